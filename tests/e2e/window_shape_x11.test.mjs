// The cat's window on a desktop without a compositing manager: the root painted a colour, every
// pixel the page leaves transparent shows it and every pixel of the cat shows whole, at rest and
// while typing (the key caps pop up), with the cat window cut to its drawing; a compositing
// manager started while the cat runs takes the cut away and shows the same picture blended,
// and its end brings the cut back. Each state is held still (the web process stopped) while it
// is looked at without, with and again without the compositing manager, so the three looks are
// of one frame; the look with the compositing manager, whose window is whole, is the truth.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { start, startX, runEnv, tempDir, waitFor, has, DATA_FOLDER_NAME } from './lib.mjs';
import { paintRoot, catWindow, look, saveShown, faults, webProcesses } from './window_shape_tools.mjs';

const pause = (ms) => new Promise((r) => setTimeout(r, ms));

test('without a compositing manager the cat window shows the desktop wherever the page is transparent',
  { timeout: 300000 }, async (t) => {
    for (const tool of ['xdotool', 'xwininfo', 'convert', 'xcompmgr']) if (!has(tool)) return t.skip(`${tool} missing`);
    if (!fs.existsSync('/usr/bin/python3')) return t.skip('no python3');
    const x = await startX();
    if (!x) return t.skip('no Xvfb or openbox');
    const xenv = { ...process.env, DISPLAY: x.display };
    paintRoot(xenv);
    const appdata = tempDir();
    fs.mkdirSync(path.join(appdata, DATA_FOLDER_NAME), { recursive: true });
    fs.writeFileSync(path.join(appdata, DATA_FOLDER_NAME, 'settings.json'),
                     JSON.stringify({ catName: 'Mochi', language: 'en', shiftHandoverEnabled: false }));
    const child = start([], runEnv({ appdata, display: x.display, extra: { NO_AT_BRIDGE: '1' } }));
    let compositor = null;
    let stopped = [];
    const startCompositor = () => { compositor = spawn('xcompmgr', [], { env: xenv, stdio: 'ignore' }); };
    const stopCompositor = async () => {
      const ended = new Promise((r) => compositor.once('exit', r));
      compositor.kill();
      await ended;
      compositor = null;
    };
    try {
      const cat = await waitFor(() => catWindow(xenv), { timeout: 60000, interval: 200 });
      // Drawn: the page has painted the cat, and the window is cut to it.
      await waitFor(() => {
        const v = look(cat.id, xenv);
        return v && v.shaped && faults(v, v, { composited: false }).drawn > 20000;
      }, { timeout: 60000, interval: 300 });

      // One state held still and looked at three times: without, with and again without the
      // compositing manager.
      const check = async (state) => {
        stopped = webProcesses(child.pid);
        assert.ok(stopped.length > 0, 'the web process is found');
        for (const pid of stopped) process.kill(pid, 'SIGSTOP');
        await pause(400);  // a frame on its way lands
        const before = look(cat.id, xenv);
        startCompositor();
        const truth = await waitFor(async () => {
          const v = look(cat.id, xenv);
          // Unshaped, then drawn whole again: a second look that agrees with the first.
          if (!v || v.shaped) return null;
          await pause(300);
          const again = look(cat.id, xenv);
          return again && Buffer.compare(again.shown, v.shown) === 0 ? again : null;
        }, { timeout: 30000, interval: 200 });
        await stopCompositor();
        const after = await waitFor(() => { const v = look(cat.id, xenv); return v && v.shaped ? v : null; },
                                    { timeout: 30000, interval: 200 });
        await pause(300);
        const afterSettled = look(cat.id, xenv);
        for (const pid of stopped) process.kill(pid, 'SIGCONT');
        stopped = [];
        const shots = [['without', before], ['xcompmgr', truth], ['without-again', afterSettled]]
          .map(([name, v]) => saveShown(v, `window-shape-${state}-${name}.png`));
        t.diagnostic(`${state}: ${shots.join(', ')}`);
        assert.ok(before.shaped, `${state}: cut to the drawing without a compositing manager`);
        assert.ok(after.shaped, `${state}: cut again once the compositing manager has gone`);
        const none = { transparentCovered: 0, opaqueWrong: 0, neither: 0 };
        for (const [name, v, composited] of [['without', before, false], ['xcompmgr', truth, true],
                                             ['without, again', afterSettled, false]]) {
          const { drawn, ...found } = faults(v, truth, { composited });
          assert.ok(drawn > 20000, `${state}, ${name}: the cat is drawn (${drawn} pixels)`);
          assert.deepEqual(found, none, `${state}, ${name}: pixels of the desktop and of the cat`);
        }
        return truth;
      };

      await pause(1500);
      const rest = await check('rest');
      // Typing: the paws move and the key caps pop up over the keyboard; held still mid-typing.
      const typist = spawn('xdotool', ['key', '--delay', '120', ...'asdfjklqwertyuiop'.split('')], { env: xenv, stdio: 'ignore' });
      await pause(700);
      const typing = await check('typing');
      await new Promise((r) => (typist.exitCode === null ? typist.once('exit', r) : r()));
      // What typing drew differs from the cat at rest (the state was caught mid-typing).
      let differ = 0;
      for (let i = 3; i < rest.own.length; i += 4) if ((rest.own[i] > 0) !== (typing.own[i] > 0)) differ++;
      assert.ok(differ > 200, `typing changed the drawing's outline (${differ} pixels)`);
    } finally {
      for (const pid of stopped) { try { process.kill(pid, 'SIGCONT'); } catch { /* gone */ } }
      if (compositor) compositor.kill();
      child.kill('SIGKILL');
      await child.exited;
      await x.stop();
    }
  });
