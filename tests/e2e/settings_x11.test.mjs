// The settings window in the real program under a real X server: it opens (through the test
// hook until the tray opens it), draws its page from the native view, and a switch flipped
// with the mouse reaches settings.json and the cat's own window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { start, startX, runEnv, tempDir, waitFor, has, DATA_FOLDER_NAME } from './lib.mjs';
import { run, capture, countPixels, visibleWindow } from './x11_tools.mjs';

function differingPixels(a, b) {
  let n = 0;
  for (let i = 0; i < Math.min(a.rgb.length, b.rgb.length); i += 3) {
    if (Math.abs(a.rgb[i] - b.rgb[i]) + Math.abs(a.rgb[i + 1] - b.rgb[i + 1]) + Math.abs(a.rgb[i + 2] - b.rgb[i + 2]) > 30) n++;
  }
  return n;
}

// The settings page's warm dark background.
const settingsBackground = (r, g, b) => Math.abs(r - 0x1f) < 6 && Math.abs(g - 0x17) < 6 && Math.abs(b - 0x13) < 6;

// Waits until the window shows something else than `before` (a busy machine draws a tab switch or
// a scroll later than a fixed pause allows), and a moment more for the rest of it.
async function drawnAnew(id, xenv, before) {
  await waitFor(() => {
    const shot = capture(id, xenv, 'settings-x11-drawing.png');
    return shot && before && !shot.rgb.equals(before.rgb);
  }, { timeout: 20000, interval: 200 }).catch(() => {});
  await new Promise((r) => setTimeout(r, 500));
}

test('the settings window opens, and the keyboard switch reaches settings.json and the cat', { timeout: 360000 }, async (t) => {
  for (const tool of ['xdotool', 'import', 'convert', 'identify']) {
    if (!has(tool)) return t.skip(`${tool} missing`);
  }
  const x = await startX();
  if (!x) return t.skip('no Xvfb or openbox');
  const appdata = tempDir();
  const data = path.join(appdata, DATA_FOLDER_NAME);
  fs.mkdirSync(data, { recursive: true });
  fs.writeFileSync(path.join(data, 'settings.json'), '{"preset":1,"language":"en","catName":"Mochi"}');
  const env = runEnv({ appdata, display: x.display, extra: { NO_AT_BRIDGE: '1', ZEPHLIN_SETTINGS_TEST_OPEN: '1' } });
  const xenv = { ...process.env, DISPLAY: x.display };
  const child = start([], env);
  try {
    const settings = await waitFor(() => visibleWindow(xenv, '^Zephlin · Settings$'), { timeout: 60000 });
    const main = await waitFor(() => visibleWindow(xenv, '^Zephlin$'), { timeout: 60000 });

    // The page has drawn itself from the native view: mostly the dark background, the brand's
    // orange badge at the top of the sidebar (the window's own backdrop, shown while the page
    // loads, has the dark colours but no badge), and the English title in the window's name.
    const badge = (r, g, b) => r > 220 && g > 120 && g < 210 && b < 120;
    const page = await waitFor(() => {
      const shot = capture(settings, xenv, 'settings-x11-window.png');
      if (!shot || countPixels(shot, settingsBackground) < shot.width * shot.height * 0.2) return null;
      let orange = 0;
      for (let y = 0; y < 80; y++) {
        for (let xx = 0; xx < 70; xx++) {
          const i = (y * shot.width + xx) * 3;
          if (badge(shot.rgb[i], shot.rgb[i + 1], shot.rgb[i + 2])) orange++;
        }
      }
      return orange > 200 ? shot : null;
    }, { timeout: 60000, interval: 500 });
    assert.ok(page.width >= 640 && page.height >= 460, `${page.width}x${page.height}`);

    // The light keycaps of the cat's keyboard, in the lowest quarter of a capture.
    const keycaps = (shot) => {
      let n = 0;
      for (let y = Math.floor(shot.height * 0.75); y < shot.height; y++) {
        for (let xx = 0; xx < shot.width; xx++) {
          const i = (y * shot.width + xx) * 3;
          if (shot.rgb[i] > 225 && shot.rgb[i + 1] > 225 && shot.rgb[i + 2] > 210) n++;
        }
      }
      return n;
    };
    // The cat with its keyboard, once it has settled (a busy machine draws it late).
    await waitFor(() => {
      const shot = capture(main, xenv, 'settings-x11-cat-before.png');
      return shot && keycaps(shot) > 1500;
    }, { timeout: 60000, interval: 500 }).catch(() => assert.fail('the keyboard is drawn at first'));
    await new Promise((r) => setTimeout(r, 1500));
    const settled = capture(main, xenv, 'settings-x11-cat-before.png');
    assert.ok(settled && keycaps(settled) > 1500, 'the keyboard stays drawn');

    // A first opening shows the release notes; go to the cats tab (second in the sidebar),
    // scroll it to its end and click the keyboard switch: the last card's first switch.
    run('xdotool', ['windowactivate', '--sync', settings], xenv);
    run('xdotool', ['mousemove', '--window', settings, '--sync', '70', '140'], xenv);
    const notes = capture(settings, xenv, 'settings-x11-notes.png');
    run('xdotool', ['click', '1'], xenv);
    await drawnAnew(settings, xenv, notes);
    const geometry = run('xdotool', ['getwindowgeometry', '--shell', settings], xenv) ?? '';
    const [wx, wy, ww, wh] = ['X', 'Y', 'WIDTH', 'HEIGHT'].map((k) => Number((geometry.match(new RegExp(`^${k}=(\\d+)`, 'm')) ?? [])[1]));
    run('xdotool', ['mousemove', '--sync', String(wx + ww / 2), String(wy + wh / 2)], xenv);
    const cats = capture(settings, xenv, 'settings-x11-cats.png');
    for (let i = 0; i < 10; i++) run('xdotool', ['click', '5'], xenv);
    await drawnAnew(settings, xenv, cats);
    const scrolled = capture(settings, xenv, 'settings-x11-cats-end.png');
    // The switch sits at the right edge of the peripherals card; find its knob row from the
    // picture: the lowest two orange "on" switches are keyboard and mouse.
    const on = (r, g, b) => r > 220 && g > 130 && g < 200 && b < 110;
    const rows = new Map();
    for (let y = 0; y < scrolled.height; y++) {
      let n = 0;
      for (let xx = scrolled.width - 80; xx < scrolled.width; xx++) {
        const i = (y * scrolled.width + xx) * 3;
        if (on(scrolled.rgb[i], scrolled.rgb[i + 1], scrolled.rgb[i + 2])) n++;
      }
      if (n > 4) rows.set(y, n);
    }
    const ys = [...rows.keys()];
    assert.ok(ys.length > 0, 'no switch that is on was found');
    // Group rows into switches and take the first of the last two (keyboard, then mouse).
    const groups = [];
    for (const y of ys) {
      if (groups.length && y - groups[groups.length - 1].at(-1) <= 2) groups[groups.length - 1].push(y);
      else groups.push([y]);
    }
    const keyboard = groups[groups.length - 2];
    const switchY = keyboard[Math.floor(keyboard.length / 2)];
    let switchX = 0;
    for (let xx = scrolled.width - 1; xx > 0; xx--) {
      const i = (switchY * scrolled.width + xx) * 3;
      if (on(scrolled.rgb[i], scrolled.rgb[i + 1], scrolled.rgb[i + 2])) { switchX = xx - 12; break; }
    }
    run('xdotool', ['mousemove', '--window', settings, '--sync', String(switchX), String(switchY)], xenv);
    run('xdotool', ['click', '1'], xenv);

    const file = path.join(data, 'settings.json');
    await waitFor(() => JSON.parse(fs.readFileSync(file, 'utf8')).showKeyboard === false, { timeout: 30000, interval: 100 });
    // The cat settles onto the empty desk; then the light keycaps are gone (the mouse stays).
    const after = await waitFor(() => {
      const shot = capture(main, xenv, 'settings-x11-cat-after.png');
      return shot && keycaps(settled) - keycaps(shot) > 1000 ? shot : null;
    }, { timeout: 60000, interval: 500 });
    assert.ok(differingPixels(settled, after) > 1500);
    capture(settings, xenv, 'settings-x11-after-click.png');
  } finally {
    child.kill('SIGKILL');
    await child.exited;
    await x.stop();
  }
});
