// A side window that another client destroys (XDestroyWindow, as `xdotool windowclose` does)
// is forgotten cleanly: twenty times the settings window is opened from the tray menu, its cats
// tab scrolled and the window destroyed from outside while the page still scrolls; the cat lives
// on, the window opens again each time, and the program ends normally at the end.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { start, startX, runEnv, tempDir, waitFor, has, DATA_FOLDER_NAME } from './lib.mjs';
import { run, capture, countPixels, visibleWindow, windowGeometry } from './x11_tools.mjs';
import { WATCHER, startWatcher, clickMenu } from './tray_tools.mjs';

const ROUNDS = 20;
const SETTINGS_TITLE = '^Zephlin · Settings$';
// The settings page's dark palette: background, sidebar and cards.
const near = (r, g, b, c) => Math.abs(r - (c >> 16)) < 6 && Math.abs(g - ((c >> 8) & 255)) < 6 && Math.abs(b - (c & 255)) < 6;
const settingsPalette = (r, g, b) => [0x1f1713, 0x281e18, 0x2c211b].some((c) => near(r, g, b, c));
const pause = (ms) => new Promise((r) => setTimeout(r, ms));

test('the settings window destroyed from outside twenty times: the cat lives on and it opens again', { timeout: 900000 }, async (t) => {
  for (const tool of ['xdotool', 'xwininfo', 'import', 'convert', 'identify', 'gdbus']) {
    if (!has(tool)) return t.skip(`${tool} missing`);
  }
  if (!fs.existsSync(WATCHER)) return t.skip('sni_watcher not built');
  const x = await startX();
  if (!x) return t.skip('no Xvfb or openbox');
  const appdata = tempDir();
  fs.mkdirSync(path.join(appdata, DATA_FOLDER_NAME), { recursive: true });
  fs.writeFileSync(path.join(appdata, DATA_FOLDER_NAME, 'settings.json'), '{"catName":"Mochi","language":"en"}');
  const env = runEnv({ appdata, display: x.display, extra: { NO_AT_BRIDGE: '1' } });
  if (!env.DBUS_SESSION_BUS_ADDRESS) { await x.stop(); return t.skip('no session bus'); }
  const xenv = { ...process.env, DISPLAY: x.display, DBUS_SESSION_BUS_ADDRESS: env.DBUS_SESSION_BUS_ADDRESS };
  const watcher = startWatcher(env);
  const child = start([], env);
  let ended = false;
  try {
    await waitFor(() => watcher.ready(), { timeout: 30000 });
    const item = await waitFor(() => watcher.item(), { timeout: 60000 });
    const cat = await waitFor(() => visibleWindow(xenv, '^Zephlin$'), { timeout: 60000 });
    let previous = null;
    for (let round = 1; round <= ROUNDS; round++) {
      clickMenu(item, xenv, 'Settings…');
      const settings = await waitFor(() => {
        const id = visibleWindow(xenv, SETTINGS_TITLE);
        return id && id !== previous ? id : null;
      }, { timeout: 60000, interval: 100 });
      previous = settings;
      // The page has drawn itself; then the cats tab (second in the sidebar), scrolled down.
      await waitFor(() => {
        const shot = capture(settings, xenv, 'teardown-settings.png');
        return shot && countPixels(shot, settingsPalette) > shot.width * shot.height * 0.5;
      }, { timeout: 60000, interval: 300 }).catch(() => assert.fail(`round ${round}: the page was not drawn`));
      run('xdotool', ['mousemove', '--window', settings, '--sync', '70', '140', 'click', '1'], xenv);
      await pause(300);
      run('xdotool', ['mousemove', '--window', settings, '--sync', '400', '300'], xenv);
      for (let i = 0; i < 6; i++) run('xdotool', ['click', '5'], xenv);
      // Destroyed by another client, while the scroll may still be running.
      assert.notEqual(run('xdotool', ['windowclose', settings], xenv), null, `round ${round}: windowclose`);
      await waitFor(() => visibleWindow(xenv, SETTINGS_TITLE) === null, { timeout: 60000, interval: 100 });
      await pause(200);
      assert.equal(child.exitCode, null, `round ${round}: the program ended: ${child.output().stderr.slice(-4000)}`);
      assert.ok(windowGeometry(cat, xenv).width > 0, `round ${round}: the cat's window is still there`);
    }
    child.kill('SIGTERM');
    const end = await child.exited;
    ended = true;
    assert.equal(end.code, 0, end.stderr.slice(-4000));
    assert.doesNotMatch(end.stderr, /AddressSanitizer|runtime error|corrupted|BadDrawable|BadWindow/);
  } finally {
    if (!ended) { child.kill('SIGKILL'); await child.exited; }
    watcher.kill();
    await x.stop();
  }
});
