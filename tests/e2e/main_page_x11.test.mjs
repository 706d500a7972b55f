// The real program under a real X server: the cat page is drawn in the window "main", the page's
// handshake brings the stored coat back from the native side, and SIGTERM plays the farewell
// before the program ends.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { start, startX, runEnv, tempDir, waitFor, has, DATA_FOLDER_NAME } from './lib.mjs';
import { run, capture, visibleWindow } from './x11_tools.mjs';

// The window's pixels as raw RGB, through ImageMagick; also kept as a PNG artefact.
// Orange fur: the marmalade coat's body, never the default blue-grey coat.
function orangePixels({ rgb }) {
  let n = 0;
  for (let i = 0; i + 2 < rgb.length; i += 3) {
    const [r, g, b] = [rgb[i], rgb[i + 1], rgb[i + 2]];
    if (r > 190 && g > 100 && g < 190 && b < 110 && r - b > 110) n++;
  }
  return n;
}

function differingPixels(a, b) {
  let n = 0;
  for (let i = 0; i < Math.min(a.rgb.length, b.rgb.length); i += 3) {
    if (Math.abs(a.rgb[i] - b.rgb[i]) + Math.abs(a.rgb[i + 1] - b.rgb[i + 1]) + Math.abs(a.rgb[i + 2] - b.rgb[i + 2]) > 30) n++;
  }
  return n;
}

test('the cat page is drawn with the stored coat, and the farewell plays before the end', { timeout: 240000 }, async (t) => {
  for (const tool of ['xdotool', 'xwininfo', 'import', 'convert', 'identify']) {
    if (!has(tool)) return t.skip(`${tool} missing`);
  }
  const x = await startX();
  if (!x) return t.skip('no Xvfb or openbox');
  const appdata = tempDir();
  fs.mkdirSync(path.join(appdata, DATA_FOLDER_NAME), { recursive: true });
  // Preset 1 is the marmalade coat; the page only shows it once its handshake got "preset" back.
  // A named cat: a first start would also open the name window, another window titled "Zephlin".
  // Without a stored coat the page's first coat change would play the shift handover (which
  // widens the window); this test is about the restored coat, so the scene is off.
  fs.writeFileSync(path.join(appdata, DATA_FOLDER_NAME, 'settings.json'),
                   '{"preset":1,"catName":"Mochi","shiftHandoverEnabled":false}');
  const env = runEnv({ appdata, display: x.display, extra: { NO_AT_BRIDGE: '1' } });
  const xenv = { ...process.env, DISPLAY: x.display };
  const child = start([], env);
  let ended = false;
  try {
    const id = await waitFor(() => visibleWindow(xenv), { timeout: 60000 });

    // The web process starts, the page mounts the engine and asks for its state.
    const before = await waitFor(() => {
      const shot = capture(id, xenv, 'main-page-x11.png');
      return shot && orangePixels(shot) > 5000 ? shot : null;
    }, { timeout: 30000, interval: 500 });
    assert.equal(before.width, 396);
    assert.equal(before.height, 402);

    const signalledAt = Date.now();
    child.kill('SIGTERM');
    // Mid-farewell the window is still there and the drawing has changed.
    await new Promise((r) => setTimeout(r, 1800));
    const during = capture(id, xenv, 'main-page-x11-farewell.png');
    assert.ok(during, 'the window is still shown during the farewell');
    assert.ok(differingPixels(before, during) > 2000, 'the farewell changes the drawing');

    const end = await child.exited;
    ended = true;
    const elapsed = Date.now() - signalledAt;
    assert.equal(end.code, 0, end.stderr);
    assert.ok(elapsed < 5450 + 1500, `ended ${elapsed} ms after SIGTERM`);
  } finally {
    if (!ended) { child.kill('SIGKILL'); await child.exited; }
    await x.stop();
  }
});
