// Other programs' windows under a real X server with openbox: which windows cover a point.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import path from 'node:path';
import { REPO, startX, waitFor, saveArtifact, has } from './lib.mjs';
import { run as runTool } from './x11_tools.mjs';

const PROBE = path.join(path.dirname(process.env.ZEPHLIN_BIN ?? path.join(REPO, 'build', 'zephlin')), 'probe_windows');

// The tool's trimmed output, '' when it failed or timed out.
const run = (command, args, env) => (runTool(command, args, env) ?? '').trim();

test('a window over the point covers it; minimised, desktop, tool, click-through and the fish program\'s windows do not',
  { timeout: 180000 }, async (t) => {
    if (!has('xmessage') || !has('xdotool') || !has('xprop') || !has('xwininfo')) return t.skip('X11 tools missing');
    const x = await startX();
    if (!x) return t.skip('no Xvfb or openbox');
    const env = { ...process.env, DISPLAY: x.display };
    const children = [];
    // An xmessage window of the given size at the given place, once the window manager
    // manages it; resolves its X window id.
    const managed = () => run('xprop', ['-root', '_NET_CLIENT_LIST_STACKING'], env);
    const open = async (name, geometry) => {
      const child = spawn('xmessage', ['-name', name, '-geometry', geometry, name], { env, stdio: 'ignore' });
      children.push(child);
      const id = await waitFor(() => run('xdotool', ['search', '--classname', `^${name}$`], env).split('\n')[0]);
      await waitFor(() => managed().includes(`0x${Number(id).toString(16)}`));
      return id;
    };
    const probe = (px, py, ignored) =>
      run(PROBE, ['covered', String(px), String(py), ...(ignored ? [String(ignored)] : [])], env);
    try {
      await waitFor(() => run('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], env).includes('window id'));
      const normal = await open('normal', '400x300+100+100');
      const small = await open('small', '200x200+700+100');
      const tool = await open('tool', '200x200+1000+100');
      const desk = await open('desk', '400x300+100+600');
      const minimised = await open('minimised', '400x300+700+600');
      const fish = await open('fishtank', '400x300+1300+600');
      const through = spawn(PROBE, ['click-through', '1300', '100', '400', '300'], { env, stdio: ['ignore', 'pipe', 'ignore'] });
      children.push(through);
      const throughId = await new Promise((resolve) => through.stdout.once('data', (d) => resolve(String(d).trim())));
      await waitFor(() => managed().includes(`0x${Number(throughId).toString(16)}`));
      // Let openbox place and frame them all.
      await new Promise((r) => setTimeout(r, 500));

      run('xprop', ['-id', tool, '-f', '_NET_WM_WINDOW_TYPE', '32a', '-set', '_NET_WM_WINDOW_TYPE',
        '_NET_WM_WINDOW_TYPE_UTILITY'], env);
      run('xprop', ['-id', desk, '-f', '_NET_WM_WINDOW_TYPE', '32a', '-set', '_NET_WM_WINDOW_TYPE',
        '_NET_WM_WINDOW_TYPE_DESKTOP'], env);
      run('xprop', ['-id', fish, '-f', '_NET_WM_PID', '32c', '-set', '_NET_WM_PID', '4242'], env);
      run('xdotool', ['windowminimize', '--sync', minimised], env);
      saveArtifact('fish-windows-x11.png', spawnSync('import', ['-window', 'root', 'PNG24:-'], { env }).stdout);

      const cases = [
        ['inside a normal window', 300, 250, undefined, 'covered'],
        ['beside every window', 50, 50, undefined, 'clear'],
        ['inside a normal 200 x 200 window', 800, 200, undefined, 'covered'],
        ['inside a 200 x 200 utility window', 1100, 200, undefined, 'clear'],
        ['inside a desktop-type window', 300, 750, undefined, 'clear'],
        ['where a minimised window was', 900, 750, undefined, 'clear'],
        ['inside another program\'s tank', 1500, 750, undefined, 'covered'],
        ['inside a click-through window', 1500, 250, undefined, 'clear'],
        ['inside the fish program\'s own tank', 1500, 750, 4242, 'clear'],
      ];
      const answers = cases.map(([name, px, py, ignored]) => [name, probe(px, py, ignored)]);
      saveArtifact('fish-windows-x11.txt', answers.map(([n, a]) => `${n}: ${a}`).join('\n') + '\n');
      for (const [i, [name, , , , expected]] of cases.entries()) assert.equal(answers[i][1], expected, name);

      // The outer rectangle includes the frame openbox drew around the client.
      const info = run('xwininfo', ['-id', normal], env);
      const field = (n) => Number(info.match(new RegExp(`${n}:\\s+(-?\\d+)`))[1]);
      const extents = run('xprop', ['-id', normal, '_NET_FRAME_EXTENTS'], env).match(/(\d+), (\d+), (\d+), (\d+)/).slice(1).map(Number);
      const [l, tp, r, b] = run(PROBE, ['rect', normal], env).split(' ').map(Number);
      const cx = field('Absolute upper-left X'), cy = field('Absolute upper-left Y');
      assert.deepEqual([l, tp, r, b], [cx - extents[0], cy - extents[2], cx + field('Width') + extents[1],
        cy + field('Height') + extents[3]]);
      assert.equal(run(PROBE, ['rect', '0x7fffffff'], env), 'none', 'no such window');
      // Asked in one go, the window system gives the same answers as asked one by one.
      for (const id of [normal, '0x7fffffff']) {
        const [batched, single] = run(PROBE, ['geometry', id], env).split('\n');
        assert.equal(batched, single, `geometry of ${id}`);
      }
      assert.match(run(PROBE, ['geometry', normal], env), /^-?\d+ -?\d+ \d+ \d+ \/ -?\d+ -?\d+ \d+ \d+ \/ shown/);
    } finally {
      for (const child of children) child.kill();
      await x.stop();
    }
  });

test('a window\'s geometry kept between changes is what the X server answers after each change', { timeout: 180000 },
  async (t) => {
    if (!has('xmessage') || !has('xdotool') || !has('xprop')) return t.skip('X11 tools missing');
    const x = await startX();
    if (!x) return t.skip('no Xvfb or openbox');
    const env = { ...process.env, DISPLAY: x.display };
    const children = [];
    try {
      await waitFor(() => run('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], env).includes('window id'));
      const cat = spawn('xmessage', ['-name', 'cat', '-geometry', '300x200+100+100', 'cat'], { env, stdio: 'ignore' });
      children.push(cat);
      const id = await waitFor(() => run('xdotool', ['search', '--classname', '^cat$'], env).split('\n')[0]);
      await waitFor(() => run('xprop', ['-root', '_NET_CLIENT_LIST_STACKING'], env).includes(`0x${Number(id).toString(16)}`));
      await new Promise((r) => setTimeout(r, 300));
      const watch = spawn(PROBE, ['watch', id], { env, stdio: ['pipe', 'pipe', 'ignore'] });
      children.push(watch);
      let buffered = '';
      const ask = () => new Promise((resolve) => {
        const take = () => {
          const lines = buffered.split('\n');
          if (lines.length < 3) return false;
          buffered = lines.slice(2).join('\n');
          resolve(lines.slice(0, 2));
          return true;
        };
        const onData = (d) => { buffered += d; if (take()) watch.stdout.off('data', onData); };
        watch.stdout.on('data', onData);
        watch.stdin.write('?\n');
      });
      // Each change, then the window manager's and the server's own time to carry it out.
      const changes = [
        ['at rest', null],
        ['asked again at rest', null],
        ['moved', ['windowmove', '--sync', id, '400', '300']],
        ['resized', ['windowsize', '--sync', id, '350', '250']],
        ['minimised', ['windowminimize', '--sync', id]],
        ['restored', ['windowactivate', '--sync', id]],
        ['withdrawn', ['windowunmap', '--sync', id]],
        ['mapped again', ['windowmap', '--sync', id]],
        ['moved after mapping', ['windowmove', '--sync', id, '120', '140']],
      ];
      const seen = [];
      for (const [name, command] of changes) {
        if (command) run('xdotool', command, env);
        await new Promise((r) => setTimeout(r, 300));
        const [kept, fresh] = await ask();
        seen.push(`${name}: ${kept}`);
        assert.equal(kept, fresh, name);
      }
      saveArtifact('fish-windows-watch-x11.txt', seen.join('\n') + '\n');
      // The changes were real: the answers moved, hid and came back.
      assert.notEqual(seen[2].split(': ')[1], seen[0].split(': ')[1]);
      assert.match(seen[4], /not-shown$/);
      assert.match(seen[5], / shown$/);
    } finally {
      for (const child of children) child.kill();
      await x.stop();
    }
  });

test('the foreground window follows every change of the active window', { timeout: 180000 },
  async (t) => {
    if (!has('xmessage') || !has('xdotool') || !has('xprop')) return t.skip('X11 tools missing');
    const x = await startX();
    if (!x) return t.skip('no Xvfb or openbox');
    const env = { ...process.env, DISPLAY: x.display };
    const children = [];
    try {
      await waitFor(() => run('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], env).includes('window id'));
      const open = async (name, geometry) => {
        children.push(spawn('xmessage', ['-name', name, '-geometry', geometry, name], { env, stdio: 'ignore' }));
        const id = await waitFor(() => run('xdotool', ['search', '--classname', `^${name}$`], env).split('\n')[0]);
        await waitFor(() => run('xprop', ['-root', '_NET_CLIENT_LIST_STACKING'], env).includes(`0x${Number(id).toString(16)}`));
        return id;
      };
      const first = await open('first', '300x200+100+100');
      const second = await open('second', '300x200+600+100');
      const watch = spawn(PROBE, ['foreground'], { env, stdio: ['pipe', 'pipe', 'ignore'] });
      children.push(watch);
      const lines = [];
      watch.stdout.on('data', (d) => lines.push(...String(d).trim().split('\n')));
      const ask = async () => {
        const before = lines.length;
        watch.stdin.write('?\n');
        await waitFor(() => lines.length > before);
        return lines[before];
      };
      const active = () => {
        const m = run('xprop', ['-root', '_NET_ACTIVE_WINDOW'], env).match(/0x[0-9a-f]+/);
        return m ? String(Number(m[0])) : 'none';
      };
      const steps = [
        ['first activated', ['windowactivate', '--sync', first]],
        ['asked again', null],
        ['second activated', ['windowactivate', '--sync', second]],
        ['asked again', null],
        ['first activated again', ['windowactivate', '--sync', first]],
        ['second closed', ['windowkill', second]],
      ];
      for (const [name, command] of steps) {
        if (command) run('xdotool', command, env);
        await new Promise((r) => setTimeout(r, 300));
        const answer = await ask();
        const expected = active();
        if (expected === '0' || expected === 'none') assert.equal(answer, 'none', name);
        else assert.equal(answer.split(' ')[0], expected, name);
      }
      assert.ok(lines.some((l) => l.startsWith(`${second} `)), 'the second window was seen in front');
    } finally {
      for (const child of children) child.kill();
      await x.stop();
    }
  });
