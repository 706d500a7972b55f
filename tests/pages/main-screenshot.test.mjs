// The main window at its base size with the default coat, saved as an artifact to look at;
// pixel checks catch a blank or misplaced drawing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { saveArtifact, pixelsOf } from './lib/harness.mjs';
import { useMainPages, whenReady, ENGINES, BASE_WINDOW } from './fixtures/main-setup.mjs';

const main = useMainPages();

const FUR = [0x9a, 0xa4, 0xb3]; // the default coat's fur

// Counts the fur-coloured pixels of a PNG and where they sit, decoded in a blank page.
async function furPixels(png) {
  const page = await main.browser.context.newPage();
  try {
    const { width, height, at } = await pixelsOf(page, png);
    let count = 0, sx = 0, sy = 0;
    for (let y = 0; y < height; y++) {
      for (let x = 0; x < width; x++) {
        const [r, g, b] = at(x, y);
        if (Math.hypot(r - FUR[0], g - FUR[1], b - FUR[2]) < 40) { count += 1; sx += x; sy += y; }
      }
    }
    return { count, cx: count ? sx / count : -1, cy: count ? sy / count : -1, width, height };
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
