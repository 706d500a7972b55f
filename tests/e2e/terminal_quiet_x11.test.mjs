// A minute of ordinary use under a compositing manager prints no GLib, GTK, GDK or WebKit
// warning or critical line, and no notice of the web engine's media player, on the terminal:
// start, typing in another program, the cursor over the cat, the settings window opened and
// closed, with an XEmbed tray beside. Once with a session bus (the icon docks in the XEmbed tray
// until a StatusNotifier watcher comes, then registers with it, and the settings window reopens
// from its menu; the cat is petted and purrs), and once without one (the XEmbed tray docks the
// icon). Without a session bus the web engine itself
// warns that it has none when a page first plays a sound, so that run does not pet the cat.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { start, startX, runEnv, tempDir, waitFor, has, spawnOwned, DATA_FOLDER_NAME } from './lib.mjs';
import { run, visibleWindow, windowGeometry } from './x11_tools.mjs';
import { WATCHER, startWatcher, clickMenu } from './tray_tools.mjs';

const SETTINGS_TITLE = '^Zephlin · Settings$';
const pause = (ms) => new Promise((r) => setTimeout(r, ms));
// GLib's log lines: "(zephlin:123): Gdk-WARNING **: …", "** (zephlin:123): CRITICAL **: …".
const LOG_LINE = /^.*\b(?:[\w.-]+-)?(?:CRITICAL|WARNING) \*\*.*$/gm;
// The media player's notices: "… unless gst-plugins-bad is installed", "GStreamer element … not found".
const MEDIA_NOTICE = /^.*(?:gst-plugins|GStreamer element).*$/gm;

async function closeSettings(xenv) {
  const id = await waitFor(() => visibleWindow(xenv, SETTINGS_TITLE), { timeout: 60000, interval: 200 });
  await pause(3000);  // the page loads and draws
  run('xdotool', ['windowactivate', '--sync', id, 'key', 'alt+F4'], xenv);
  await waitFor(() => visibleWindow(xenv, SETTINGS_TITLE) === null, { timeout: 60000, interval: 200 });
}

// A tray along the bottom that takes XEmbed icons; resolves once its panel shows. One that
// ends before that fails the test at once.
async function startTrayer(xenv) {
  const trayer = spawnOwned('trayer', ['--edge', 'bottom', '--align', 'right', '--widthtype', 'request', '--height', '32',
                                       '--transparent', 'true', '--alpha', '0'], { env: xenv, stdio: 'ignore' });
  await waitFor(() => trayer.exitCode !== null || run('xdotool', ['search', '--onlyvisible', '--class', 'trayer'], xenv));
  assert.equal(trayer.exitCode, null, 'trayer ended before its panel showed');
  return trayer;
}

for (const withBus of [true, false]) {
  test(`a minute of use ${withBus ? 'with' : 'without'} a session bus prints no warning`, { timeout: 300000 }, async (t) => {
    const tools = ['xdotool', 'xwininfo', 'xterm', 'xcompmgr', 'trayer'];
    for (const tool of tools) if (!has(tool)) return t.skip(`${tool} missing`);
    if (withBus && !fs.existsSync(WATCHER)) return t.skip('sni_watcher not built');
    const x = await startX();
    if (!x) return t.skip('no Xvfb or openbox');
    const appdata = tempDir();
    fs.mkdirSync(path.join(appdata, DATA_FOLDER_NAME), { recursive: true });
    fs.writeFileSync(path.join(appdata, DATA_FOLDER_NAME, 'settings.json'), '{"catName":"Mochi","language":"en"}');
    const env = runEnv({ appdata, display: x.display, extra: { ZEPHLIN_SETTINGS_TEST_OPEN: '1' } });
    if (withBus && !env.DBUS_SESSION_BUS_ADDRESS) { await x.stop(); return t.skip('no session bus'); }
    // No bus at all: an address nothing answers on (GLib would otherwise launch one).
    if (!withBus) env.DBUS_SESSION_BUS_ADDRESS = `unix:path=${path.join(tempDir(), 'no-bus')}`;
    const xenv = { ...process.env, DISPLAY: x.display, DBUS_SESSION_BUS_ADDRESS: env.DBUS_SESSION_BUS_ADDRESS };
    let watcher = null;
    let child = null;
    let ended = false;
    try {
      // A compositing manager and a tray that takes XEmbed icons, both up first.
      spawnOwned('xcompmgr', ['-c'], { env: xenv, stdio: 'ignore' });
      await startTrayer(xenv);
      const began = Date.now();
      child = start([], env);
      spawnOwned('xterm', ['-geometry', '60x10+40+40'], { env: xenv, stdio: 'ignore' });
      const cat = await waitFor(() => visibleWindow(xenv, '^Zephlin$'), { timeout: 60000, interval: 200 });
      await closeSettings(xenv);
      // Typing in the terminal, then the cursor over the cat and around it.
      const term = await waitFor(() => (run('xdotool', ['search', '--onlyvisible', '--class', 'xterm'], xenv) ?? '').trim().split('\n')[0] || null,
                                 { timeout: 60000 });
      run('xdotool', ['windowactivate', '--sync', term], xenv);
      run('xdotool', ['type', '--delay', '50', 'echo the cat watches'], xenv);
      const g = windowGeometry(cat, xenv);
      for (let i = 0; i < 10; i++) {
        run('xdotool', ['mousemove', String(g.x + 60 + i * 25), String(g.y + 120 + (i % 3) * 40)], xenv);
        await pause(300);
      }
      // Petting: the cursor rests on the forehead, a quarter down the window in its middle.
      for (const dx of withBus ? [0, 1, 0] : []) {
        run('xdotool', ['mousemove', String(g.x + 194 + dx), String(g.y + 96)], xenv);
        await pause(1500);
      }
      run('xdotool', ['windowactivate', '--sync', term, 'type', '--delay', '50', 'ls -l'], xenv);
      if (withBus) {
        // The watcher comes only now: until then the icon docked in the XEmbed tray.
        watcher = startWatcher(env);
        const item = await waitFor(() => watcher.item(), { timeout: 30000 });
        clickMenu(item, xenv, 'Settings…');
        await closeSettings(xenv);
      }
      // The rest of the minute at rest, with a key now and then.
      while (Date.now() - began < 60000) {
        run('xdotool', ['key', 'space'], xenv);
        await pause(2000);
      }
      child.kill('SIGTERM');
      const end = await child.exited;
      ended = true;
      assert.equal(end.code, 0, end.stderr.slice(-4000));
      assert.deepEqual(end.stderr.match(LOG_LINE) ?? [], []);
      assert.deepEqual(end.stderr.match(MEDIA_NOTICE) ?? [], []);
    } finally {
      // The tray, the terminal and the compositing manager end with the test.
      if (child && !ended) { child.kill('SIGKILL'); await child.exited; }
      watcher?.kill();
      await x.stop();
    }
  });
}
