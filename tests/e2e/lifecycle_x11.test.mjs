// The cat window under a real X server: docked at the bottom right of the work area.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { start, startX, runEnv, tempDir, waitFor, saveArtifact, has, DATA_FOLDER_NAME } from './lib.mjs';
import { run, visibleWindow, windowGeometry } from './x11_tools.mjs';

test('the cat window appears docked at the bottom right of the work area', { timeout: 180000 }, async (t) => {
  if (!has('xwininfo') || !has('xdotool') || !has('xprop')) return t.skip('X11 tools missing');
  const x = await startX();
  if (!x) return t.skip('no Xvfb or openbox');
  const appdata = tempDir();
  // A named cat: a first start would also open the name window, another window titled "Zephlin".
  fs.mkdirSync(path.join(appdata, DATA_FOLDER_NAME), { recursive: true });
  fs.writeFileSync(path.join(appdata, DATA_FOLDER_NAME, 'settings.json'), '{"catName":"Mochi"}');
  const env = runEnv({ appdata, display: x.display, extra: { NO_AT_BRIDGE: '1' } });
  const xenv = { ...process.env, DISPLAY: x.display };
  const child = start([], env);
  try {
    const id = await waitFor(() => visibleWindow(xenv), { timeout: 60000 });
    // The program places the window before it shows it; let the window manager settle.
    await new Promise((r) => setTimeout(r, 500));
    const area = (run('xprop', ['-root', '_NET_WORKAREA'], xenv) ?? '').match(/=\s*(-?\d+),\s*(-?\d+),\s*(\d+),\s*(\d+)/);
    const work = area
      ? { left: +area[1], top: +area[2], right: +area[1] + +area[3], bottom: +area[2] + +area[4] }
      : { left: 0, top: 0, right: 1920, bottom: 1080 };
    const g = windowGeometry(id, xenv);
    saveArtifact('lifecycle-window.txt', JSON.stringify({ work, window: g }, null, 2));
    assert.ok(g.viewable);
    assert.equal(g.width, 396);
    assert.equal(g.height, 402);
    assert.equal(g.x + g.width, work.right - 24, '24 px from the right edge');
    assert.equal(g.y + g.height, work.bottom, 'standing on the bottom edge');
  } finally {
    child.kill('SIGTERM');
    const end = await child.exited;
    await x.stop();
    assert.equal(end.code, 0, end.stderr);
  }
});

// An X server resets when its last client leaves, and refuses connections meanwhile: on a bare
// server the program is its only client, and its checks before GTK starts must not leave it
// without a display (it would go on headless, with no window).
test('every start on an X server with no other client shows the cat', { timeout: 300000 }, async (t) => {
  if (!has('xwininfo')) return t.skip('X11 tools missing');
  const x = await startX({ windowManager: false });
  if (!x) return t.skip('no Xvfb');
  const xenv = { ...process.env, DISPLAY: x.display };
  try {
    for (let i = 0; i < 5; i++) {
      const appdata = tempDir();
      fs.mkdirSync(path.join(appdata, DATA_FOLDER_NAME), { recursive: true });
      fs.writeFileSync(path.join(appdata, DATA_FOLDER_NAME, 'settings.json'), '{"catName":"Mochi"}');
      const child = start([], runEnv({ appdata, display: x.display, extra: { NO_AT_BRIDGE: '1' } }));
      const shown = await waitFor(() => visibleWindow(xenv), { timeout: 60000 }).then(() => true, () => false);
      child.kill('SIGTERM');
      const end = await child.exited;
      assert.ok(shown, `start ${i + 1}: the cat's window appeared: ${end.stderr.slice(-2000)}`);
      assert.equal(end.code, 0, end.stderr);
    }
  } finally {
    await x.stop();
  }
});
