// The main window at its base size with the default coat, saved as an artifact to look at;
// pixel checks catch a blank or misplaced drawing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { saveArtifact } from './lib/harness.mjs';
import { useMainPages, whenReady, ENGINES, BASE_WINDOW } from './fixtures/main-setup.mjs';

const main = useMainPages();

const FUR = [0x9a, 0xa4, 0xb3]; // the default coat's fur

// Counts the fur-coloured pixels of a PNG and where they sit, decoded in a blank page.
async function furPixels(png) {
  const page = await main.browser.context.newPage();
  try {
    return await page.evaluate(async ([b64, fur]) => {
      const image = new Image();
      image.src = 'data:image/png;base64,' + b64;
      await image.decode();
      const canvas = document.createElement('canvas');
      canvas.width = image.width;
      canvas.height = image.height;
      const ctx = canvas.getContext('2d');
      ctx.drawImage(image, 0, 0);
      const { data } = ctx.getImageData(0, 0, image.width, image.height);
      let count = 0, sx = 0, sy = 0;
      for (let i = 0; i < data.length; i += 4) {
        const d = Math.hypot(data[i] - fur[0], data[i + 1] - fur[1], data[i + 2] - fur[2]);
        if (d < 40) {
          const p = i / 4;
          count += 1;
          sx += p % image.width;
          sy += Math.floor(p / image.width);
        }
      }
      return { count, cx: count ? sx / count : -1, cy: count ? sy / count : -1, width: image.width, height: image.height };
    }, [png.toString('base64'), FUR]);
  } finally {
    await page.close();
  }
}

for (const engine of ENGINES) {
  test(`the cat with the default coat at the base window size (${engine} engine)`, async () => {
    const page = await main.open({
      engine,
      shell: { onReady: [['preset', 4], ['init', { sleepIdleMs: 1800000, meritCount: 0, meritGlowEnabled: true,
        bubble: null, bubbleKind: null, referralNudgeOff: false,
        nametag: { enabled: false, name: null, lang: 'en' }, shiftHandoverEnabled: true, shiftHandoverAudio: false,
        opacity: 1.0, showKeyboard: true, showMouse: true, locked: false, greenScreen: false,
        keyColor: null, deskColor: null, mouseColor: null, preset: 4, showLabels: true, mysteryBox: null }]] },
    });
    try {
      await whenReady(page);
      await page.waitForTimeout(400);
      const host = await page.locator('#host').boundingBox();
      // At the base window the drawing is exactly 300 CSS px wide.
      assert.equal(Math.round(host.width), 300);
      const png = await page.screenshot({ type: 'png' });
      saveArtifact(`main-page-default-coat-${engine}.png`, png);
      const fur = await furPixels(png);
      assert.equal(fur.width, BASE_WINDOW.width);
      assert.ok(fur.count > 0.02 * host.width * host.height, `enough fur drawn (${fur.count} px)`);
      assert.ok(Math.abs(fur.cx - BASE_WINDOW.width / 2) < 50, `the cat sits centred (x ${fur.cx})`);
      assert.ok(fur.cy > BASE_WINDOW.height * 0.3, `the cat sits low in the window (y ${fur.cy})`);
      assert.deepEqual(page.errors, []);
    } finally {
      await page.dispose();
    }
  });
}
