// The workshop site in headless Chromium, served from a loopback origin on the allow-list,
// applies a free pack through the bridge of the real program under Xvfb: the cat on screen
// takes the pack's green coat.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { start, startX, runEnv, tempDir, waitFor, saveArtifact, has, DATA_FOLDER_NAME } from './lib.mjs';
import { run, visibleWindow } from './x11_tools.mjs';
import { skinPack } from './fixtures/workshop_pack.mjs';
import { startStaticServer, launchBrowser, openPage } from '../pages/lib/harness.mjs';

function capture(id, env, name) {
  const png = run('import', ['-window', id, 'PNG24:-'], env, 'buffer');
  if (!png || png.length === 0) return null;
  const file = saveArtifact(name, png);
  const rgb = run('convert', [file, 'rgb:-'], env, 'buffer');
  return rgb && { rgb };
}

// The pack's green (#20c040), shaded or lit.
function greenPixels({ rgb }) {
  let n = 0;
  for (let i = 0; i + 2 < rgb.length; i += 3) {
    const [r, g, b] = [rgb[i], rgb[i + 1], rgb[i + 2]];
    if (g > 120 && g - r > 80 && g - b > 50) n++;
  }
  return n;
}

// Anything but the black of a window without a compositor.
function drawnPixels({ rgb }) {
  let n = 0;
  for (let i = 0; i + 2 < rgb.length; i += 3) if (rgb[i] + rgb[i + 1] + rgb[i + 2] > 120) n++;
  return n;
}

test('a page on the allow-list recolours the cat through the bridge', { timeout: 300000 }, async (t) => {
  for (const tool of ['xdotool', 'import', 'convert']) if (!has(tool)) return t.skip(`${tool} missing`);
  const x = await startX();
  if (!x) return t.skip('no Xvfb or openbox');
  const appdata = tempDir();
  fs.mkdirSync(path.join(appdata, DATA_FOLDER_NAME), { recursive: true });
  fs.writeFileSync(path.join(appdata, DATA_FOLDER_NAME, 'settings.json'), '{"catName":"Mochi","shiftHandoverEnabled":false}');
  const site = await startStaticServer();
  const page = site.url('/tests/pages/fixtures/workshop-site.html');
  const env = runEnv({ appdata, display: x.display,
                       extra: { NO_AT_BRIDGE: '1', ZEPHLIN_WORKSHOP_ORIGIN: new URL(page).origin } });
  const xenv = { ...process.env, DISPLAY: x.display };
  const child = start([], env);
  const browser = await launchBrowser();
  try {
    const id = await waitFor(() => visibleWindow(xenv), { timeout: 60000 });
    // The default coat is drawn (and is not green).
    const before = await waitFor(() => {
      const shot = capture(id, xenv, 'bridge-x11-before.png');
      return shot && drawnPixels(shot) > 20000 ? shot : null;
    }, { timeout: 30000, interval: 500 });
    assert.ok(greenPixels(before) < 500, `green before: ${greenPixels(before)}`);

    const site = await openPage(browser, page);
    const applied = await site.evaluate((body) => window.WorkshopSite.call('/api/apply-skin', body), skinPack('skin_calico', '#20c040'));
    assert.equal(applied.status, 200, JSON.stringify(applied));
    saveArtifact('bridge-x11-site.png', await site.screenshot());

    const after = await waitFor(() => {
      const shot = capture(id, xenv, 'bridge-x11-after.png');
      return shot && greenPixels(shot) > 5000 ? shot : null;
    }, { timeout: 60000, interval: 500 });
    assert.ok(greenPixels(after) > 5000);
  } finally {
    await browser.close();
    await site.close();
    child.kill('SIGTERM');
    await child.exited;
    await x.stop();
  }
});
