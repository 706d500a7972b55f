// Draws the program's icon (a black cat's head from the front with yellow-green eyes, white
// whiskers and a thin white outline, on a transparent background) as icons/zephlin.svg and
// renders the PNGs the program and its bundle use, through Debian's chromium.
//
//   node tools/icons/make-icons.mjs        (run after changing the drawing; commit the output)

import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const require = createRequire(path.join(root, 'tests/pages/package.json'));
const { chromium } = require('playwright-core');

const head = 'M74 236 L104 44 L226 142 Q256 136 286 142 L408 44 L438 236 Q466 300 440 372 Q400 468 256 474 Q112 468 72 372 Q46 300 74 236 Z';
const svg = `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 512 512" width="512" height="512">
  <path d="${head}" fill="#ffffff" stroke="#ffffff" stroke-width="20" stroke-linejoin="round"/>
  <path d="${head}" fill="#141414"/>
  <path d="M114 84 L132 190 L196 146 Z M398 84 L380 190 L316 146 Z" fill="#3b3b3b"/>
  <g fill="#b8e02a">
    <ellipse cx="178" cy="300" rx="50" ry="58"/>
    <ellipse cx="334" cy="300" rx="50" ry="58"/>
  </g>
  <g fill="#0a0a0a">
    <ellipse cx="178" cy="304" rx="14" ry="44"/>
    <ellipse cx="334" cy="304" rx="14" ry="44"/>
  </g>
  <g fill="#ffffff">
    <circle cx="194" cy="276" r="10"/>
    <circle cx="350" cy="276" r="10"/>
  </g>
  <path d="M240 372 L272 372 L256 392 Z" fill="#d98c9a"/>
  <g stroke="#ffffff" stroke-width="7" stroke-linecap="round" fill="none">
    <path d="M206 392 Q120 378 28 370"/>
    <path d="M206 406 Q120 410 34 426"/>
    <path d="M306 392 Q392 378 484 370"/>
    <path d="M306 406 Q392 410 478 426"/>
  </g>
</svg>
`;

const outputs = [
  ['tray-512.png', 512],
  ['128x128@2x.png', 256],
  ['128x128.png', 128],
  ['32x32.png', 32],
];

fs.writeFileSync(path.join(root, 'icons/zephlin.svg'), svg);
const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'zephlin-icons-'));
const context = await chromium.launchPersistentContext(userDataDir, {
  executablePath: '/usr/bin/chromium', headless: true,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run'],
});
try {
  const page = await context.newPage();
  for (const [name, size] of outputs) {
    await page.setViewportSize({ width: size, height: size });
    await page.setContent(`<html><body style="margin:0;background:transparent">` +
      svg.replace('width="512" height="512"', `width="${size}" height="${size}"`) + `</body></html>`);
    await page.locator('svg').screenshot({ path: path.join(root, 'icons', name), omitBackground: true });
  }
} finally {
  await context.close();
  fs.rmSync(userDataDir, { recursive: true, force: true });
}
