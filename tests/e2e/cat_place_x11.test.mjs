// The cat keeps its place when it is hidden and shown again: after a move of the user's, a
// game-escort hide and its end (and OBS-only mode turned on and off) bring the window back where
// it was, and settings.json keeps the place the user chose.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { start, startX, runEnv, tempDir, waitFor, has, DATA_FOLDER_NAME } from './lib.mjs';
import { run, windowGeometry, capture, visibleWindow } from './x11_tools.mjs';

const BEHAVIOUR_TAB_Y = 180;

function stored(appdata) {
  try { return JSON.parse(fs.readFileSync(path.join(appdata, DATA_FOLDER_NAME, 'settings.json'), 'utf8')); } catch { return {}; }
}

function catWindow(xenv) {
  const ids = (run('xdotool', ['search', '--name', '^Zephlin$'], xenv) ?? '').trim().split('\n').filter(Boolean);
  return ids.map((id) => ({ id, ...windowGeometry(id, xenv) })).find((w) => w.width === 396) ?? null;
}

// The switches on the settings window's picture, top to bottom: boxes of the off track's colour
// (#4a3a30) or the on track's orange, 34 to 44 pixels wide and 16 to 26 high, right of the sidebar.
function switches({ width, height, rgb }) {
  const off = (r, g, b) => Math.abs(r - 0x4a) < 8 && Math.abs(g - 0x3a) < 8 && Math.abs(b - 0x30) < 8;
  const on = (r, g, b) => r > 215 && g > 110 && g < 200 && b < 120;
  const found = [];
  for (const [match, isOn] of [[off, false], [on, true]]) {
    const seen = new Uint8Array(width * height);
    for (let y = 0; y < height; y++) {
      for (let x = 160; x < width; x++) {
        const i = y * width + x;
        if (seen[i] || !match(rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2])) continue;
        // Flood the region of this colour (the knob splits no region: it sits inside the track).
        let [x0, y0, x1, y1] = [x, y, x, y];
        const stack = [i];
        seen[i] = 1;
        while (stack.length) {
          const j = stack.pop();
          const jx = j % width, jy = Math.floor(j / width);
          x0 = Math.min(x0, jx); x1 = Math.max(x1, jx); y0 = Math.min(y0, jy); y1 = Math.max(y1, jy);
          for (const k of [j - 1, j + 1, j - width, j + width]) {
            if (k < 0 || k >= width * height || seen[k] || Math.abs((k % width) - jx) > 1) continue;
            if (!match(rgb[k * 3], rgb[k * 3 + 1], rgb[k * 3 + 2])) continue;
            seen[k] = 1;
            stack.push(k);
          }
        }
        const w = x1 - x0 + 1, h = y1 - y0 + 1;
        if (w >= 34 && w <= 44 && h >= 16 && h <= 26) found.push({ x: (x0 + x1) >> 1, y: (y0 + y1) >> 1, on: isOn });
      }
    }
  }
  return found.sort((a, b) => a.y - b.y);
}

test('a hidden cat comes back where the user put it, and its saved place stays', { timeout: 360000 }, async (t) => {
  for (const tool of ['xdotool', 'xwininfo', 'xprop', 'import', 'convert', 'identify']) if (!has(tool)) return t.skip(`${tool} missing`);
  const x = await startX();
  if (!x) return t.skip('no Xvfb or openbox');
  const appdata = tempDir();
  fs.mkdirSync(path.join(appdata, DATA_FOLDER_NAME), { recursive: true });
  fs.writeFileSync(path.join(appdata, DATA_FOLDER_NAME, 'settings.json'),
                   // No handover scene at the start: the place it widens from is put back when it
                   // ends, which on a busy machine can be after the user's move below.
                   JSON.stringify({ catName: 'Mochi', language: 'en', auto_game_escort: true, obs_enabled: true,
                                    shiftHandoverEnabled: false }));
  const env = runEnv({ appdata, display: x.display, extra: { NO_AT_BRIDGE: '1', ZEPHLIN_SETTINGS_TEST_OPEN: '1' } });
  const xenv = { ...process.env, DISPLAY: x.display };
  const child = start([], env);
  const game = path.join(tempDir(), 'cs2.exe');
  fs.copyFileSync('/bin/sleep', game);
  let player = null;
  try {
    const cat = await waitFor(() => { const w = catWindow(xenv); return w && w.viewable ? w : null; }, { timeout: 30000 });
    await new Promise((r) => setTimeout(r, 2000));
    // Compositors are asked for no shadow around the cat, which stays above the rest and out of
    // the taskbar.
    const props = run('xprop', ['-id', cat.id, '_COMPTON_SHADOW', '_GTK_FRAME_EXTENTS', '_NET_WM_STATE'], xenv) ?? '';
    assert.match(props, /_COMPTON_SHADOW\(CARDINAL\) = 0\n/);
    assert.match(props, /_GTK_FRAME_EXTENTS\(CARDINAL\) = 0, 0, 0, 0\n/);
    assert.match(props, /_NET_WM_STATE_ABOVE/);
    assert.match(props, /_NET_WM_STATE_SKIP_TASKBAR/);
    // The user moves the cat away from its corner; that place is saved.
    run('xdotool', ['windowmove', '--sync', cat.id, '700', '350'], xenv);
    const saved = await waitFor(() => stored(appdata).x === 700 && stored(appdata).y === 350, { timeout: 30000 })
      .catch(() => false);
    if (!saved) {
      // Where the window is and what the file holds tell a lost move from a lost save.
      const now = windowGeometry(cat.id, xenv);
      const file = stored(appdata);
      assert.fail(`the moved place was not saved: the window is at ${now.x},${now.y} ` +
                  `(${now.viewable ? 'shown' : 'hidden'}) and settings.json holds x=${file.x}, y=${file.y}`);
    }
    const place = windowGeometry(cat.id, xenv);
    assert.deepEqual([place.x, place.y], [700, 350]);

    const hideAndShow = async (hide, show, what) => {
      await hide();
      await waitFor(() => !windowGeometry(cat.id, xenv).viewable, { timeout: 60000 });
      await show();
      await waitFor(() => windowGeometry(cat.id, xenv).viewable, { timeout: 60000 });
      await new Promise((r) => setTimeout(r, 800));  // late configure events would arrive now
      const back = windowGeometry(cat.id, xenv);
      assert.deepEqual([back.x, back.y], [700, 350], `${what}: the window is back in its place`);
      const saved = stored(appdata);
      assert.deepEqual([saved.x, saved.y], [700, 350], `${what}: the saved place is the user's`);
    };

    // A game in the process list hides the cat; its end (two quiet reports later) shows it.
    await hideAndShow(() => { player = spawn(game, ['120'], { stdio: 'ignore' }); },
                      () => { player.kill(); player = null; }, 'game escort');

    // OBS-only mode on and off five times, with the switch of the settings window's behaviour
    // tab (the third in the sidebar); its OBS card comes first: the overlay switch, then OBS-only.
    const settings = await waitFor(() => visibleWindow(xenv, '^Zephlin · Settings$'), { timeout: 60000 });
    run('xdotool', ['windowactivate', '--sync', settings], xenv);
    run('xdotool', ['mousemove', '--window', settings, '--sync', '70', String(BEHAVIOUR_TAB_Y), 'click', '1'], xenv);
    const flipObsOnly = async (want, round) => {
      const toggle = await waitFor(() => {
        const shot = capture(settings, xenv, `obs-only-${round}-${want ? 'on' : 'off'}.png`);
        const found = shot && switches(shot);
        return found && found.length >= 2 && found[0].on && found[1].on === !want ? found[1] : null;
      }, { timeout: 30000, interval: 300 });
      run('xdotool', ['mousemove', '--window', settings, '--sync', String(toggle.x), String(toggle.y), 'click', '1'], xenv);
    };
    for (let round = 1; round <= 5; round++) {
      await hideAndShow(() => flipObsOnly(true, round), () => flipObsOnly(false, round), `OBS-only, round ${round}`);
    }
  } finally {
    if (player) player.kill();
    child.kill('SIGKILL');
    await child.exited;
    await x.stop();
  }
});
