// The cat's window under window managers that frame it and focus windows their own way.
// Click-through (openbox, fluxbox): with clickThrough on, clicks on the cat's transparent corner
// and on its body reach the terminal below, which becomes the active window, and the cat does
// not take the focus. The focus (fluxbox, icewm): a terminal that has the focus keeps it when
// the cat starts and when the cat shows again after a full-screen window hid it (every letter
// typed reaches the terminal); a click on the cat then gives it the focus, a right click opens
// its menu, and a drag moves it.
// ZEPHLIN_E2E_FULL=1 runs every check under every window manager (icewm's click-through too).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { start, startX, runEnv, tempDir, waitFor, has, DATA_FOLDER_NAME } from './lib.mjs';
import { run, windowGeometry } from './x11_tools.mjs';
import { paintRoot, catWindow, look, faults } from './window_shape_tools.mjs';

const FULL = process.env.ZEPHLIN_E2E_FULL === '1';
const pause = (ms) => new Promise((r) => setTimeout(r, ms));
const LETTERS = 'abcdefghijklmnopqrst';

const CASES = [
  { manager: 'openbox', clickThrough: true, focus: FULL },
  { manager: 'fluxbox', clickThrough: true, focus: true },
  { manager: 'icewm', clickThrough: FULL, focus: true },
].filter((c) => c.clickThrough || c.focus);

// A terminal whose typed letters land in `file`, and its window once mapped.
async function terminal(xenv, geometry, file) {
  const name = `term-${path.basename(file)}`;
  const p = spawn('xterm', ['-geometry', geometry, '-title', name, '-e', 'sh', '-c', `stty -icanon -echo; cat > '${file}'`],
                  { env: xenv, stdio: 'ignore' });
  const id = await waitFor(() => (run('xdotool', ['search', '--onlyvisible', '--name', `^${name}$`], xenv) ?? '').trim()
    .split('\n')[0] || null, { timeout: 30000 });
  return { p, id, typed: () => { try { return fs.readFileSync(file, 'utf8'); } catch { return ''; } } };
}

const activeWindow = (xenv) => Number((run('xdotool', ['getactivewindow'], xenv) ?? '0').trim());
const focusedWindow = (xenv) => Number((run('xdotool', ['getwindowfocus'], xenv) ?? '0').trim());

// Makes `id` the active window. The request is sent again until the manager has done it: on a
// busy machine a manager may pass by one that comes while it is still taking the window on.
async function activate(xenv, id) {
  await waitFor(async () => {
    run('xdotool', ['windowactivate', id], xenv);
    return waitFor(() => activeWindow(xenv) === Number(id), { timeout: 1000 }).then(() => true, () => false);
  }, { timeout: 30000, interval: 0 });
}

async function withCat(manager, settings, body) {
  const x = await startX({ manager });
  if (!x) return false;
  const xenv = { ...process.env, DISPLAY: x.display };
  paintRoot(xenv);
  const appdata = tempDir();
  fs.mkdirSync(path.join(appdata, DATA_FOLDER_NAME), { recursive: true });
  fs.writeFileSync(path.join(appdata, DATA_FOLDER_NAME, 'settings.json'),
                   JSON.stringify({ catName: 'Mochi', language: 'en', shiftHandoverEnabled: false, ...settings }));
  const env = runEnv({ appdata, display: x.display, extra: { NO_AT_BRIDGE: '1' } });
  const others = [];
  let child = null;
  try {
    await body({
      xenv, others,
      startCat: async () => {
        child = start([], env);
        const cat = await waitFor(() => catWindow(xenv), { timeout: 60000, interval: 200 });
        await waitFor(() => { const v = look(cat.id, xenv); return v && faults(v, v, { composited: false }).drawn > 20000; },
                      { timeout: 60000, interval: 300 });
        return cat;
      },
    });
  } finally {
    for (const p of others) p.kill();
    if (child) { child.kill('SIGKILL'); await child.exited; }
    await x.stop();
  }
  return true;
}

for (const { manager, clickThrough, focus } of CASES) {
  if (clickThrough) {
    test(`${manager}: with click-through on, clicks on the cat reach the window below`, { timeout: 240000 }, async (t) => {
      for (const tool of ['xdotool', 'xwininfo', 'xterm', manager]) if (!has(tool)) return t.skip(`${tool} missing`);
      const ran = await withCat(manager, { clickThrough: true }, async ({ xenv, others, startCat }) => {
        // A terminal over the whole screen under the cat, and a small one elsewhere that has the focus.
        const cat = await startCat();
        const g = windowGeometry(cat.id, xenv);
        const below = await terminal(xenv, `100x40+${g.x - 100}+${g.y - 100}`, path.join(tempDir(), 'below'));
        others.push(below.p);
        const aside = await terminal(xenv, '30x5+0+0', path.join(tempDir(), 'aside'));
        others.push(aside.p);
        // The terminal stands under the cat's whole window.
        const under = windowGeometry(below.id, xenv);
        assert.ok(under.x <= g.x && under.y <= g.y && under.x + under.width >= g.x + g.width &&
                  under.y + under.height >= g.y + g.height, `the terminal is under the cat (${JSON.stringify(under)})`);
        for (const [what, dx, dy] of [['transparent corner', 6, 6], ['body', 198, 240]]) {
          await activate(xenv, aside.id);
          run('xdotool', ['mousemove', '--sync', String(g.x + dx), String(g.y + dy), 'click', '1'], xenv);
          const became = await waitFor(() => activeWindow(xenv) === Number(below.id), { timeout: 10000 }).catch(() => false);
          assert.ok(became, `${what}: the terminal below became active (active: ${activeWindow(xenv)}, ` +
                            `terminal ${Number(below.id)}, cat ${Number(cat.id)})`);
          assert.notEqual(focusedWindow(xenv), Number(cat.id), `${what}: the cat did not take the focus`);
        }
      });
      if (!ran) t.skip(`no Xvfb or ${manager}`);
    });
  }
  if (focus) {
    test(`${manager}: the cat never takes the focus when it starts or shows again`, { timeout: 240000 }, async (t) => {
      for (const tool of ['xdotool', 'xwininfo', 'xterm', manager]) if (!has(tool)) return t.skip(`${tool} missing`);
      const ran = await withCat(manager, {}, async ({ xenv, others, startCat }) => {
        const user = await terminal(xenv, '60x8+20+20', path.join(tempDir(), 'user'));
        others.push(user.p);
        await activate(xenv, user.id);
        const typeInto = async (round) => {
          const before = user.typed().length;
          run('xdotool', ['type', '--delay', '40', LETTERS], xenv);
          const reached = await waitFor(() => user.typed().length - before >= LETTERS.length, { timeout: 10000 })
            .then(() => LETTERS.length).catch(() => user.typed().length - before);
          assert.equal(reached, LETTERS.length, `${round}: ${reached} of ${LETTERS.length} letters reached the terminal ` +
                       `(focus: ${focusedWindow(xenv)}, active: ${activeWindow(xenv)}, terminal ${Number(user.id)}, cat ${Number(cat.id)})`);
        };
        const cat = await startCat();
        await pause(2000);
        await typeInto('after the start');

        // A full-screen window in front hides the cat; back to the terminal, the cat shows again.
        const full = spawn('xterm', ['-fullscreen', '-title', 'full', '-e', 'sleep', '600'], { env: xenv, stdio: 'ignore' });
        others.push(full);
        await waitFor(() => !windowGeometry(cat.id, xenv).viewable, { timeout: 60000, interval: 200 });
        await activate(xenv, user.id);
        await waitFor(() => windowGeometry(cat.id, xenv).viewable, { timeout: 60000, interval: 200 });
        await pause(2000);
        await typeInto('after showing again');
        // The full-screen window behind would take any click that misses the cat from here on.
        full.kill();

        // A click on the cat's body gives it the focus; a drag moves it.
        const g = windowGeometry(cat.id, xenv);
        run('xdotool', ['mousemove', '--sync', String(g.x + 198), String(g.y + 240), 'click', '1'], xenv);
        const focused = await waitFor(() => focusedWindow(xenv) === Number(cat.id), { timeout: 10000 }).catch(() => false);
        assert.ok(focused, `a click gives the cat the focus (focus: ${focusedWindow(xenv)}, cat ${Number(cat.id)})`);
        // A right click opens the menu, a popup of the program's own ("zephlin", matched without
        // regard to case, so the cat's window is one of them too); Escape closes it.
        const popups = () => (run('xdotool', ['search', '--onlyvisible', '--name', '^zephlin$'], xenv) ?? '')
          .split('\n').filter(Boolean).map(Number).filter((id) => id !== Number(cat.id));
        const before = new Set(popups());
        run('xdotool', ['click', '3'], xenv);
        const menu = await waitFor(() => popups().find((id) => !before.has(id)) ?? null, { timeout: 15000 }).catch(() => null);
        assert.ok(menu, 'a right click on the cat opens its menu');
        run('xdotool', ['key', 'Escape'], xenv);
        const closed = await waitFor(() => !popups().includes(menu), { timeout: 5000 }).then(() => true, () => false);
        assert.ok(closed, 'Escape closes the menu');
        // The pointer is still where the right click was: xdotool's --sync would wait for a move
        // that never comes, give up and leave the button up.
        run('xdotool', ['mousemove', String(g.x + 198), String(g.y + 240), 'mousedown', '1'], xenv);
        await pause(300);  // the page takes the press before the pointer moves
        // The pointer keeps moving until the window manager has taken the drag on (the page asks
        // for it through the native side, which takes a while on a busy machine) and moved the cat.
        let moved = windowGeometry(cat.id, xenv);
        for (let i = 1; i <= 150 && moved.x >= g.x - 60; i++) {
          run('xdotool', ['mousemove', '--sync', String(g.x + 198 - i * 5), String(g.y + 240 - i)], xenv);
          await pause(100);
          moved = windowGeometry(cat.id, xenv);
        }
        run('xdotool', ['mouseup', '1'], xenv);
        assert.ok(moved.x < g.x - 60, `the drag moved the cat (from ${g.x},${g.y} to ${moved.x},${moved.y})`);
      });
      if (!ran) t.skip(`no Xvfb or ${manager}`);
    });
  }
}
