// A coat from a photograph, on images drawn in the page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, startStaticServer } from './lib/harness.mjs';
import { distance, hexRgb } from './engine-lib.mjs';

let server, browser, page;
before(async () => {
  server = await startStaticServer();
  browser = await launchBrowser();
  page = await openPage(browser, server.url('/tests/pages/fixtures/engine-blank.html'));
});
after(async () => { await page?.close(); await browser?.close(); await server?.close(); });

// Draws a picture on a canvas, loads it as an image and analyses it.
function analyse(kind, base) {
  return page.evaluate(async ({ kind, base }) => {
    const canvas = document.createElement('canvas');
    canvas.width = 160;
    canvas.height = 120;
    const ctx = canvas.getContext('2d');
    const fill = (c, x, y, w, h) => { ctx.fillStyle = c; ctx.fillRect(x, y, w, h); };
    if (kind === 'solid') fill('#777777', 0, 0, 160, 120);
    if (kind === 'white') fill('#ffffff', 0, 0, 160, 120);
    if (kind === 'tabby') {
      fill('#e08a3c', 0, 0, 160, 120);
      for (let x = 20; x < 160; x += 24) fill('#a85a20', x, 0, 5, 120);
    }
    if (kind === 'tuxedo') {
      fill('#1a1a1a', 0, 0, 160, 120);
      ctx.fillStyle = '#f4f4f4';
      ctx.beginPath();
      ctx.ellipse(80, 60, 24, 30, 0, 0, Math.PI * 2);
      ctx.fill();
      fill('#f4f4f4', 0, 0, 40, 120); // outside the analysed square: never counted
    }
    const img = new Image();
    img.src = canvas.toDataURL('image/png');
    await img.decode();
    return Wexmoor.analyzePhoto(img, base);
  }, { kind, base });
}

test('photos become solid, tabby and tuxedo coats', async () => {
  const base = { ...(await page.evaluate(() => Wexmoor.PRESETS[4])), id: 'keep', eye: '#123456' };
  const solid = await analyse('solid', base);
  assert.deepEqual({ name: solid.name, fur: solid.fur, stripe: solid.stripe, pattern: solid.pattern },
    { name: '照片', fur: '#777777', stripe: '#4d4d4d', pattern: 'solid' });
  assert.equal(solid.id, 'keep', 'the base coat carries through');
  assert.equal(solid.eye, '#123456');

  const tabby = await analyse('tabby', base);
  assert.equal(tabby.pattern, 'tabby');
  // The stripes form a cluster of their own; only their blurred edges join the fur.
  assert.ok(distance(hexRgb(tabby.fur), hexRgb('#e08a3c')) < 6, tabby.fur);
  assert.equal(tabby.stripe, '#' + hexRgb(tabby.fur).map((c) => Math.round(c * 0.65).toString(16).padStart(2, '0')).join(''));

  const tuxedo = await analyse('tuxedo', base);
  assert.equal(tuxedo.pattern, 'tuxedo');
  assert.ok(distance(hexRgb(tuxedo.fur), hexRgb('#1a1a1a')) < 6, tuxedo.fur);
  assert.ok(distance(hexRgb(tuxedo.white), hexRgb('#f4f4f4')) < 6, tuxedo.white);

  // A uniformly white photo is one cluster, and white is not warm.
  const white = await analyse('white', base);
  assert.deepEqual([white.pattern, white.fur, white.white], ['solid', '#ffffff', base.white]);
  assert.deepEqual(page.errors, []);
});
