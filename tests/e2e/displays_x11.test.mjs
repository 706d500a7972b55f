// The real program on one wide X screen split into two RandR monitors: the cat docks at the
// bottom right of its preferred monitor, follows to the primary one when that monitor is
// removed, and comes back when it is added again.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { REPO, start, startX, runEnv, tempDir, waitFor, saveArtifact, has, DATA_FOLDER_NAME } from './lib.mjs';
import { run, visibleWindow } from './x11_tools.mjs';

const PROBE = path.join(path.dirname(process.env.ZEPHLIN_BIN ?? path.join(REPO, 'build', 'zephlin')), 'probe_monitors');

// The monitor probe: one command a line, one "ok" or "error" a line back.
function monitors(env) {
  const child = spawn(PROBE, [], { env, stdio: ['pipe', 'pipe', 'inherit'] });
  const answers = [];
  let waiting = null;
  let buffer = '';
  child.stdout.on('data', (d) => {
    buffer += d;
    for (let i; (i = buffer.indexOf('\n')) >= 0;) {
      answers.push(buffer.slice(0, i));
      buffer = buffer.slice(i + 1);
      if (waiting) { const w = waiting; waiting = null; w(); }
    }
  });
  return {
    async send(line) {
      const done = new Promise((r) => { waiting = r; });
      child.stdin.write(line + '\n');
      await done;
      const answer = answers.shift();
      assert.equal(answer, 'ok', line);
    },
    stop() { child.stdin.end(); child.kill(); },
  };
}

function geometry(id, env) {
  const out = run('xdotool', ['getwindowgeometry', '--shell', id], env);
  if (!out) return null;
  const v = Object.fromEntries(out.trim().split('\n').map((l) => l.split('=')));
  return { x: Number(v.X), y: Number(v.Y), width: Number(v.WIDTH), height: Number(v.HEIGHT) };
}

function screenshot(env, name) {
  const png = run('import', ['-window', 'root', 'PNG24:-'], env, 'buffer');
  return png && saveArtifact(name, png);
}

test('the cat keeps to its preferred monitor as monitors come and go', { timeout: 300000 }, async (t) => {
  for (const tool of ['xdotool', 'import']) if (!has(tool)) return t.skip(`${tool} missing`);
  if (!fs.existsSync(PROBE)) return t.skip('probe_monitors not built');
  const x = await startX({ screen: '3840x1080x24' });
  if (!x) return t.skip('no Xvfb or openbox');
  const xenv = { ...process.env, DISPLAY: x.display };
  const probe = monitors(xenv);
  const appdata = tempDir();
  fs.mkdirSync(path.join(appdata, DATA_FOLDER_NAME), { recursive: true });
  fs.writeFileSync(path.join(appdata, DATA_FOLDER_NAME, 'settings.json'), '{"preferred_display":"RIGHT","catName":"Mochi"}');
  let child = null;
  const log = [];
  try {
    // LEFT carries the screen's one output (so it replaces the automatic monitor) and is primary.
    await probe.send('set LEFT 0 0 1920 1080 1 screen');
    await probe.send('set RIGHT 1920 0 1920 1080 0 -');

    child = start([], runEnv({ appdata, display: x.display, extra: { NO_AT_BRIDGE: '1' } }));
    const id = await waitFor(() => visibleWindow(xenv), { timeout: 60000 });
    let last = null;
    const at = (left) => waitFor(() => {
      const g = geometry(id, xenv);
      last = g;
      return g && g.x === left && g.y === 1080 - 402 ? g : null;
    }, { timeout: 30000, interval: 50 }).catch((e) => {
      log.push(`waiting for x=${left}: the window is at ${JSON.stringify(last)}; ${run('xrandr', ['--listmonitors'], xenv)}`);
      throw e;
    });

    // Docked at the bottom right of RIGHT: 24 px from its right edge, standing on its bottom.
    const first = await at(3840 - 24 - 396);
    assert.equal(first.width, 396);
    log.push(`docked on RIGHT at ${first.x},${first.y}`);
    await new Promise((r) => setTimeout(r, 6000));  // the web process draws the page before the picture
    screenshot(xenv, 'displays-x11-1-right.png');

    let since = Date.now();
    await probe.send('del RIGHT');
    const moved = await at(1920 - 24 - 396);
    log.push(`RIGHT removed: on LEFT at ${moved.x},${moved.y} after ${Date.now() - since} ms`);
    screenshot(xenv, 'displays-x11-2-left.png');

    since = Date.now();
    await probe.send('set RIGHT 1920 0 1920 1080 0 -');
    const back = await at(3840 - 24 - 396);
    log.push(`RIGHT added back: on RIGHT at ${back.x},${back.y} after ${Date.now() - since} ms`);
    await new Promise((r) => setTimeout(r, 500));
    screenshot(xenv, 'displays-x11-3-back.png');
  } finally {
    saveArtifact('displays-x11.log', log.join('\n') + '\n');
    if (child) { child.kill('SIGKILL'); await child.exited; }
    probe.stop();
    await x.stop();
  }
});
