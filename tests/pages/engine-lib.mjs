// Helpers shared by the drawing engine's tests.
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { REPO } from './lib/harness.mjs';

// The engine's pure pieces (colour maths, coat reading, painting as data, key
// layout) evaluated in a bare context, without a browser.
export function loadEnginePure() {
  const context = vm.createContext({});
  for (const f of ['10-color.js', '15-geometry.js', '20-coat.js', '30-paint.js', '40-keyboard.js']) {
    vm.runInContext(fs.readFileSync(path.join(REPO, 'web', 'dev', 'engine', f), 'utf8'), context, { filename: f });
  }
  return vm.runInContext('({ hex2rgb, rgb2hex, mix, lum, mixLinearLight, PRESETS, readCoat, coatPaint, spriteCoatFor, resolveKey, keyLayout })', context);
}

// Decodes a PNG screenshot in the page itself: { width, height, at(x, y) -> [r, g, b, a] }.
export async function pixelsOf(page, png) {
  const { width, height, data } = await page.evaluate(async (b64) => {
    const img = new Image();
    img.src = 'data:image/png;base64,' + b64;
    await img.decode();
    const canvas = document.createElement('canvas');
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    const ctx = canvas.getContext('2d');
    ctx.drawImage(img, 0, 0);
    return { width: canvas.width, height: canvas.height, data: Array.from(ctx.getImageData(0, 0, canvas.width, canvas.height).data) };
  }, png.toString('base64'));
  return { width, height, at: (x, y) => data.slice((y * width + x) * 4, (y * width + x) * 4 + 4) };
}

export const hexRgb = (hex) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
export const distance = (a, b) => Math.hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
