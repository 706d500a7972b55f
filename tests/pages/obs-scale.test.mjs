// The overlay scales the cat after mount: pop-ups, gaze and the head turn must use the
// drawing's box as it is now. A key's pop-up starts on its key at either scale; the key
// caps' face loads from the overlay server.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { launchBrowser, openPage, saveArtifact } from './lib/harness.mjs';
import { PROBE, REAL_ENGINE, assembleWeb, startProbe } from './lib/obs-probe.mjs';

const capOnKey = (id) => {
  const caps = [...document.querySelectorAll('#caps .wxmr-cap')];
  const cap = caps.at(-1);
  if (!cap) return null;
  const key = document.querySelector(`#host .key[data-key="${id}"] .key-face`).getBoundingClientRect();
  const layer = document.getElementById('caps').getBoundingClientRect();
  return { cap: [layer.left + parseFloat(cap.style.left), layer.top + parseFloat(cap.style.top)],
    key: [key.left + key.width / 2, key.top + key.height / 2], count: caps.length };
};

test('a key pop-up starts on its key at overlay scale 1.0 and 1.6; the face of the caps loads',
  { skip: (!fs.existsSync(PROBE) || !REAL_ENGINE) && 'build/probe_obs or build/web/cat.js is not built' }, async () => {
    const webDir = assembleWeb();
    const probe = await startProbe(webDir);
    const browser = await launchBrowser();
    try {
      const page = await openPage(browser, `http://127.0.0.1:${probe.port}/obs`, { viewport: { width: 800, height: 600 } });
      const shots = [];
      for (const [scale, css] of [[1.0, 1 / 1.3], [1.6, 1]]) {
        await probe.send(`settings {"preset":4,"scale":${scale},"opacity":1,"skin":null,"showLabels":true}`);
        await page.waitForFunction((css) => Math.abs(Number(document.getElementById('host').style.getPropertyValue('--obs-scale')) - css) < 1e-3 &&
          getComputedStyle(document.getElementById('host')).visibility === 'visible', css, { timeout: 30000 });
        // Let layout and the size observer settle, then type.
        await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
        // The earlier pop-up plays out first: one that left the layer while this key arrived
        // would hide the new one from a count.
        await page.waitForFunction(() => document.querySelectorAll('#caps .wxmr-cap').length === 0, null, { timeout: 30000 });
        await probe.send('key KeyJ');
        // Measured in the same look that finds the pop-up: on a slow machine it can have risen
        // away before a second look.
        const at = await (await page.waitForFunction(capOnKey, 'J', { timeout: 30000 })).jsonValue();
        await new Promise((resolve) => setTimeout(resolve, 250)); // the cap grows in before the picture
        shots.push(await page.screenshot());
        assert.ok(Math.hypot(at.cap[0] - at.key[0], at.cap[1] - at.key[1]) < 3, `scale ${scale}: pop-up at ${at.cap}, key at ${at.key}`);
      }
      saveArtifact('obs-scale-1.0.png', shots[0]);
      saveArtifact('obs-scale-1.6.png', shots[1]);
      const font = await page.evaluate(async () => (await document.fonts.load('700 13px "Space Grotesk"')).length);
      assert.equal(font, 1, 'the Space Grotesk face loads from the overlay server');
      assert.deepEqual(page.errors.map(String), []);
    } finally {
      await browser.close();
      await probe.quit();
      fs.rmSync(webDir, { recursive: true, force: true });
    }
  });
