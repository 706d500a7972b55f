// The stats window in the real program under a real X server: the settings window's data tab
// opens it through its menu action, and its page draws the counts of activity.json.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { start, startX, runEnv, tempDir, waitFor, saveArtifact, has, DATA_FOLDER_NAME } from './lib.mjs';
import { run, capture, countPixels, visibleWindow } from './x11_tools.mjs';

const near = (r, g, b, [R, G, B], d = 6) => Math.abs(r - R) < d && Math.abs(g - G) < d && Math.abs(b - B) < d;
const settingsBackground = (r, g, b) => near(r, g, b, [0x1f, 0x17, 0x13]);
const statsBackground = (r, g, b) => near(r, g, b, [0xfc, 0xf5, 0xe9]);
const statsText = (r, g, b) => r < 0x70 && g < 0x60 && b < 0x50;

// The local day number of today, as the program counts days.
function today() {
  const now = new Date();
  return Math.floor((now.getTime() - now.getTimezoneOffset() * 60000) / 86400000);
}

test('the data tab opens the stats window, which draws the counts', { timeout: 360000 }, async (t) => {
  for (const tool of ['xdotool', 'import', 'convert', 'identify']) {
    if (!has(tool)) return t.skip(`${tool} missing`);
  }
  const x = await startX();
  if (!x) return t.skip('no Xvfb or openbox');
  const appdata = tempDir();
  const data = path.join(appdata, DATA_FOLDER_NAME);
  fs.mkdirSync(data, { recursive: true });
  fs.writeFileSync(path.join(data, 'settings.json'), '{"language":"en","catName":"Mochi"}');
  const day = today();
  fs.writeFileSync(path.join(data, 'activity.json'), JSON.stringify({
    days: { [day - 30]: { keys: 900000, meters: 800.5 }, [day]: { keys: 4321, meters: 12.75 } },
    all: { keys: 904321, meters: 813.25 }, unsent: { keys: 0, meters: 0 }, seconds: 0, pending: null, sequence: 0, generation: 0 }));
  const env = runEnv({ appdata, display: x.display, extra: { NO_AT_BRIDGE: '1', ZEPHLIN_SETTINGS_TEST_OPEN: '1' } });
  const xenv = { ...process.env, DISPLAY: x.display };
  const child = start([], env);
  try {
    const settings = await waitFor(() => visibleWindow(xenv, '^Zephlin · Settings$'), { timeout: 60000 });
    await waitFor(() => {
      const shot = capture(settings, xenv, 'stats-x11-settings.png');
      return shot && countPixels(shot, settingsBackground) > shot.width * shot.height * 0.2;
    }, { timeout: 30000, interval: 500 });

    // The data tab is the fifth in the sidebar; its card's primary button is the menu action
    // that opens the stats window. Find the button by its orange fill and click it.
    run('xdotool', ['windowactivate', '--sync', settings], xenv);
    const stats = await waitFor(() => {
      run('xdotool', ['mousemove', '--window', settings, '--sync', '70', '255'], xenv);
      run('xdotool', ['click', '1'], xenv);
      const shot = capture(settings, xenv, 'stats-x11-data-tab.png');
      if (!shot) return null;
      const orange = (r, g, b) => r > 225 && g > 130 && g < 200 && b < 110;
      let sx = 0, sy = 0, n = 0;
      for (let y = 0; y < shot.height; y++) {
        for (let xx = 200; xx < shot.width; xx++) {
          const i = (y * shot.width + xx) * 3;
          if (orange(shot.rgb[i], shot.rgb[i + 1], shot.rgb[i + 2])) { sx += xx; sy += y; n++; }
        }
      }
      if (n < 200) return null;
      run('xdotool', ['mousemove', '--window', settings, '--sync', String(Math.round(sx / n)), String(Math.round(sy / n))], xenv);
      run('xdotool', ['click', '1'], xenv);
      return waitFor(() => visibleWindow(xenv, '^My stats$'), { timeout: 30000 }).catch(() => null);
    }, { timeout: 60000, interval: 1000 });
    assert.ok(stats, 'the stats window opened');

    // Its page: the warm light sheet with dark text on it (the counts, the join option).
    const page = await waitFor(() => {
      const shot = capture(stats, xenv, 'stats-x11-window.png');
      return shot && countPixels(shot, statsBackground) > shot.width * shot.height * 0.3 &&
        countPixels(shot, statsText) > 1500 ? shot : null;
    }, { timeout: 30000, interval: 500 });
    assert.ok(page.width >= 360 && page.height >= 380, `${page.width}x${page.height}`);

    // However often the button was clicked, there is one stats window.
    const all = (run('xdotool', ['search', '--name', '^My stats$'], xenv) ?? '').trim().split('\n').filter(Boolean);
    assert.equal(all.length, 1);
    const screen = run('import', ['-window', 'root', 'PNG24:-'], xenv, 'buffer');
    if (screen) saveArtifact('stats-x11-screen.png', screen);
  } finally {
    child.kill('SIGKILL');
    await child.exited;
    await x.stop();
  }
});
