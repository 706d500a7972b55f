// The cat's window as the screen shows it while the page draws (its web process running): the
// screen is read from the X server's memory every 20 ms, at rest, while typing, while petted and
// while dragged, without a compositing manager (the window cut to its drawing) under two window
// managers, and with one. No look may show a pixel that is neither the root's colour nor the
// cat's: the page never draws pure black, and the X server shows pure black exactly where the
// window holds a transparent pixel inside its shape. The X server draws no cursor, which is black.
// ZEPHLIN_TEST_FLICKER_FULL=1 watches 30 s at rest and 10 s in each of the other states.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { start, startX, runEnv, tempDir, waitFor, has, DATA_FOLDER_NAME } from './lib.mjs';
import { paintRoot, catWindow, look, faults, screenMemory } from './window_shape_tools.mjs';
import { run } from './x11_tools.mjs';

const pause = (ms) => new Promise((r) => setTimeout(r, ms));
const FULL = process.env.ZEPHLIN_TEST_FLICKER_FULL === '1';
const WATCH = FULL ? { rest: 30000, typing: 10000, petting: 10000, dragging: 10000 }
  : { rest: 6000, typing: 3000, petting: 3000, dragging: 3000 };

// Runs `command` on the test's display and resolves when it has ended.
function act(xenv, args) {
  return new Promise((resolve) => {
    const p = spawn('xdotool', args, { env: xenv, stdio: 'ignore' });
    p.once('exit', resolve);
    p.once('error', resolve);
  });
}

// What the user does in each state, until `until` (ms since the epoch).
const ACTIONS = {
  rest: async () => {},
  typing: async (xenv, cat, until) => {
    while (Date.now() < until) await act(xenv, ['key', '--delay', '90', ...'asdfjklqwe'.split('')]);
  },
  // A hand resting on the forehead, moving a little.
  petting: async (xenv, cat, until) => {
    for (let i = 0; Date.now() < until; i++) {
      await act(xenv, ['mousemove', String(cat.x + 194 + (i % 4) * 3), String(cat.y + 96 + (i % 3) * 3)]);
      await pause(120);
    }
    await act(xenv, ['mousemove', '5', '5']);
  },
  // The body held and the cat carried back and forth.
  dragging: async (xenv, cat, until) => {
    await act(xenv, ['mousemove', String(cat.x + 198), String(cat.y + 250)]);
    await act(xenv, ['mousedown', '1']);
    for (let i = 0; Date.now() < until; i++) {
      await act(xenv, ['mousemove_relative', '--', String(i % 40 < 20 ? -6 : 6), String(i % 40 < 20 ? -3 : 3)]);
      await pause(30);
    }
    await act(xenv, ['mouseup', '1']);
    await act(xenv, ['mousemove', '5', '5']);
  },
};

const CASES = [
  { manager: 'openbox', compositor: false },
  { manager: 'fluxbox', compositor: false },
  { manager: 'openbox', compositor: true },
];

for (const { manager, compositor } of CASES) {
  const name = `${manager}${compositor ? ' with xcompmgr' : ' without a compositing manager'}`;
  test(`under ${name} the live screen never shows black in the cat's window`, { timeout: 300000 }, async (t) => {
    for (const tool of ['xdotool', 'xwininfo', manager, ...(compositor ? ['xcompmgr'] : [])]) {
      if (!has(tool)) return t.skip(`${tool} missing`);
    }
    if (!fs.existsSync('/usr/bin/python3')) return t.skip('no python3');
    const fbdir = tempDir('zephlin-screen-');
    const x = await startX({ screen: '1024x768x24', manager, xvfbArgs: ['-fbdir', fbdir, '-nocursor'] });
    if (!x) return t.skip(`no Xvfb or ${manager}`);
    const xenv = { ...process.env, DISPLAY: x.display };
    let child = null, cm = null, screen = null;
    try {
      // fluxbox draws a wallpaper of its own once started, and reports a missing wallpaper tool
      // in a window of its own: that window is closed and the root painted after them.
      await pause(1000);
      for (const id of (run('xdotool', ['search', '--class', 'xmessage'], xenv) ?? '').trim().split('\n').filter(Boolean)) {
        run('xdotool', ['windowkill', id], xenv);
      }
      paintRoot(xenv);
      if (compositor) cm = spawn('xcompmgr', [], { env: xenv, stdio: 'ignore' });
      const appdata = tempDir();
      fs.mkdirSync(path.join(appdata, DATA_FOLDER_NAME), { recursive: true });
      fs.writeFileSync(path.join(appdata, DATA_FOLDER_NAME, 'settings.json'),
                       JSON.stringify({ catName: 'Mochi', language: 'en', shiftHandoverEnabled: false }));
      child = start([], runEnv({ appdata, display: x.display, extra: { NO_AT_BRIDGE: '1' } }));
      const cat = await waitFor(() => catWindow(xenv), { timeout: 60000, interval: 200 });
      await waitFor(() => {
        const v = look(cat.id, xenv);
        return v && v.shaped === !compositor && faults(v, v, { composited: compositor }).drawn > 20000;
      }, { timeout: 60000, interval: 300 });
      await pause(1500);

      // fluxbox's toolbar (with the program's tray icon) along the bottom is left out.
      screen = screenMemory(fbdir, { bottom: manager === 'fluxbox' ? 32 : 0 });
      const found = [];
      for (const [state, ms] of Object.entries(WATCH)) {
        const until = Date.now() + ms;
        const acting = ACTIONS[state](xenv, catWindow(xenv) ?? cat, until);
        let looks = 0, most = 0;
        const black = [];
        while (Date.now() < until) {
          const began = Date.now();
          const seen = screen.census();
          looks++;
          most = Math.max(most, seen.other);
          if (seen.black > 0 && black.push(seen.black) === 1) {
            t.diagnostic(`${state}: ${screen.save(`flicker-${manager}${compositor ? '-xcompmgr' : ''}-${state}.png`)}`);
          }
          await pause(Math.max(0, 20 - (Date.now() - began)));
        }
        await acting;
        t.diagnostic(`${state}: ${looks} looks, ${black.length} with black (at most ${Math.max(0, ...black)} pixels)`);
        assert.ok(most > 20000, `${state}: the cat is on the screen (${most} pixels)`);
        if (black.length) found.push(`${state}: ${black.length} of ${looks} looks, up to ${Math.max(...black)} pixels`);
      }
      assert.deepEqual(found, [], 'looks with pure black pixels');
    } finally {
      screen?.close();
      if (child) {
        child.kill('SIGKILL');
        await child.exited;
      }
      cm?.kill();
      await x.stop();
      fs.rmSync(fbdir, { recursive: true, force: true });
    }
  });
}
