#!/usr/bin/env node
// Draws the ten layers of the standing handover cat (web/sprites/handover-<pose>-<layer>.png,
// pose walk or standoff, layer mask, shade, ear, eyes, whiskers) from our own SVG. Each pose
// is drawn in art pixels over its crop and rendered at 1.5 times that size by headless
// Chromium on a transparent background; ImageMagick writes 32-bit RGBA PNGs.
//
//   node tools/handover/make-handover-sprites.mjs
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const OUT_DIR = path.join(REPO, 'web', 'sprites');

// Crop (x, y, width, height) in art pixels and the rendered size of each pose.
export const POSES = {
  walk: { crop: [81, 73, 266, 236], size: [399, 354] },
  standoff: { crop: [97, 422, 254, 257], size: [381, 386] },
};
export const LAYERS = ['mask', 'shade', 'ear', 'eyes', 'whiskers'];

const limb = (points, width) =>
  `<path d="M${points.map((p) => p.join(' ')).join(' L')}" fill="none" stroke="#000" stroke-width="${width}" stroke-linecap="round" stroke-linejoin="round"/>`;
const paw = (x, y, rx) => `<ellipse cx="${x}" cy="${y}" rx="${rx}" ry="7"/>`;

// The cat facing right: tail on the left, nose at the right edge, paws on the ground line.
const ART = {
  walk: {
    tail: 'M124 182 C104 168 94 140 96 116 C98 98 92 86 86 80',
    tailWidth: 17,
    body: 'M116 196 C112 168 140 150 186 150 C226 150 258 148 276 160 C292 172 290 214 266 226 C236 238 176 238 146 232 C126 228 118 214 116 196 Z',
    legs: [
      { from: [146, 212], to: [92, 298], width: 24, far: true },
      { from: [222, 214], to: [218, 298], width: 24, far: true },
      { from: [156, 214], to: [142, 298], width: 28 },
      { from: [262, 210], to: [280, 298], width: 26 },
    ],
    paws: [[94, 299, 15], [218, 299, 17], [144, 299, 18], [282, 299, 16]],
    head: { cx: 300, cy: 150, rx: 37, ry: 33 },
    muzzle: { cx: 326, cy: 164, rx: 19, ry: 14 },
    ears: ['M270 134 L278 96 L300 122 Z', 'M298 120 L320 90 L328 128 Z'],
    inner: ['M276 128 L281 104 L294 121 Z', 'M304 119 L318 99 L322 124 Z'],
    eyes: [{ cx: 314, cy: 146, rx: 7.5, ry: 6 }, { cx: 336, cy: 145, rx: 4, ry: 5.5 }],
    nose: 'M340 156 L346 160 L339 164 Z',
    mouth: 'M339 166 Q336 172 330 172',
    whiskers: [[330, 168, 382, 160], [330, 171, 380, 176], [322, 168, 276, 160], [322, 171, 278, 178]],
  },
  standoff: {
    tail: 'M132 596 C112 572 104 530 106 490 C108 466 104 446 102 432',
    tailWidth: 24,
    body: 'M122 612 C112 574 138 520 186 504 C226 492 258 514 272 540 C286 566 282 604 262 618 C230 634 170 634 144 628 C130 624 124 618 122 612 Z',
    legs: [
      { from: [130, 612], to: [108, 668], width: 26, far: true },
      { from: [248, 610], to: [250, 668], width: 25, far: true },
      { from: [152, 616], to: [151, 668], width: 29 },
      { from: [272, 606], to: [282, 668], width: 27 },
    ],
    paws: [[108, 668, 16], [250, 668, 17], [152, 668, 18], [284, 668, 16]],
    head: { cx: 306, cy: 560, rx: 37, ry: 33 },
    muzzle: { cx: 330, cy: 574, rx: 19, ry: 14 },
    ears: ['M276 548 L282 512 L304 534 Z', 'M302 532 L328 504 L334 542 Z'],
    inner: ['M282 542 L286 520 L298 534 Z', 'M308 531 L324 512 L328 538 Z'],
    eyes: [{ cx: 318, cy: 556, rx: 7.5, ry: 5 }, { cx: 340, cy: 555, rx: 4, ry: 4.5 }],
    nose: 'M344 566 L350 570 L343 574 Z',
    mouth: 'M343 576 Q339 584 331 582',
    whiskers: [[334, 578, 386, 566], [334, 581, 386, 588], [326, 578, 280, 568], [326, 581, 282, 590]],
  },
};

function silhouette(a) {
  return `<g fill="#000">` +
    `<path d="${a.tail}" fill="none" stroke="#000" stroke-width="${a.tailWidth}" stroke-linecap="round"/>` +
    a.legs.map((l) => limb([l.from, l.to], l.width)).join('') +
    a.paws.map(([x, y, rx]) => paw(x, y, rx)).join('') +
    `<path d="${a.body}"/>` +
    `<path d="M258 166 C268 140 286 126 300 124 L306 176 C292 190 270 196 258 184 Z"/>` +
    `<ellipse cx="${a.head.cx}" cy="${a.head.cy}" rx="${a.head.rx}" ry="${a.head.ry}"/>` +
    `<ellipse cx="${a.muzzle.cx}" cy="${a.muzzle.cy}" rx="${a.muzzle.rx}" ry="${a.muzzle.ry}"/>` +
    a.ears.map((d) => `<path d="${d}" stroke="#000" stroke-width="4" stroke-linejoin="round"/>`).join('') +
    `</g>`;
}

function layer(name, pose) {
  const a = ART[pose];
  // The neck piece sits between body and head for either pose.
  const art = pose === 'standoff'
    ? { ...a, body: a.body + ' M262 580 C270 552 290 538 304 536 L310 588 C296 600 274 604 262 594 Z' }
    : a;
  switch (name) {
    case 'mask':
      return silhouette(art);
    case 'ear':
      return art.inner.map((d) => `<path d="${d}" fill="#000"/>`).join('');
    case 'eyes':
      return art.eyes.map((e) => `<ellipse cx="${e.cx}" cy="${e.cy}" rx="${e.rx}" ry="${e.ry}" fill="#000"/>`).join('');
    case 'whiskers':
      return `<g stroke="#f4ede6" stroke-width="1.6" stroke-linecap="round" opacity=".95">` +
        art.whiskers.map(([x1, y1, x2, y2]) => `<path d="M${x1} ${y1} Q${(x1 + x2) / 2} ${Math.min(y1, y2) - 3} ${x2} ${y2}"/>`).join('') +
        `</g>`;
    case 'shade': {
      // Shading and line work over the paint: outline, belly and far-side shadow, pupils, nose.
      const far = art.legs.filter((l) => l.far);
      return `<defs><clipPath id="sil">${silhouette(art).replace(/<g fill="#000">|<\/g>$/g, '')}</clipPath>` +
        `<linearGradient id="belly" x1="0" y1="0" x2="0" y2="1"><stop offset=".45" stop-color="#1a1320" stop-opacity="0"/>` +
        `<stop offset="1" stop-color="#1a1320" stop-opacity=".32"/></linearGradient>` +
        `<linearGradient id="lift" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#fff" stop-opacity=".22"/>` +
        `<stop offset=".35" stop-color="#fff" stop-opacity="0"/></linearGradient></defs>` +
        `<g clip-path="url(#sil)">` +
        `<rect x="0" y="0" width="400" height="700" fill="url(#belly)"/>` +
        `<path d="${art.body}" fill="url(#lift)"/>` +
        far.map((l) => limb([l.from, l.to], l.width).replace('stroke="#000"', 'stroke="#1a1320" stroke-opacity=".26"')).join('') +
        `</g>` +
        `<g fill="none" stroke="#2a2030" stroke-opacity=".62" stroke-width="2.2" stroke-linejoin="round" stroke-linecap="round">` +
        `<path d="${art.body}"/>` +
        `<ellipse cx="${art.head.cx}" cy="${art.head.cy}" rx="${art.head.rx}" ry="${art.head.ry}"/>` +
        art.ears.map((d) => `<path d="${d}"/>`).join('') +
        art.legs.map((l) => `<path d="M${l.from.join(' ')} L${l.to.join(' ')}" stroke-width="1.4" stroke-opacity=".35"/>`).join('') +
        `<path d="${art.mouth}"/>` +
        `</g>` +
        art.eyes.map((e) => `<ellipse cx="${e.cx + 1.5}" cy="${e.cy}" rx="${e.rx * 0.32}" ry="${e.ry * 0.9}" fill="#140e14"/>` +
          `<circle cx="${e.cx + 2.5}" cy="${e.cy - 2}" r="1.3" fill="#fff"/>`).join('') +
        `<path d="${art.nose}" fill="#c98a98" stroke="#7a4a58" stroke-width="1"/>`;
    }
    default:
      throw new Error('unknown layer ' + name);
  }
}

export function layerSvg(pose, name) {
  const { crop: [x, y, w, h], size: [pw, ph] } = POSES[pose];
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${pw}" height="${ph}" viewBox="${x} ${y} ${w} ${h}" ` +
    `preserveAspectRatio="none">${layer(name, pose)}</svg>`;
}

async function main() {
  const require = createRequire(path.join(REPO, 'tests', 'pages', 'package.json'));
  const { chromium } = require('playwright-core');
  const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'handover-sprites-'));
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'handover-layers-'));
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: '/usr/bin/chromium', headless: true, args: ['--headless', '--no-sandbox', '--disable-gpu'],
  });
  try {
    const page = await context.newPage();
    for (const pose of Object.keys(POSES)) {
      const [w, h] = POSES[pose].size;
      await page.setViewportSize({ width: w, height: h });
      for (const name of LAYERS) {
        await page.setContent(`<html><body style="margin:0;background:transparent">${layerSvg(pose, name)}</body></html>`);
        const shot = path.join(work, `${pose}-${name}.png`);
        await page.screenshot({ path: shot, omitBackground: true, clip: { x: 0, y: 0, width: w, height: h } });
        execFileSync('/usr/bin/convert', [shot, '-strip', '-define', 'png:color-type=6', 'PNG32:' + path.join(OUT_DIR, `handover-${pose}-${name}.png`)]);
      }
    }
  } finally {
    await context.close();
    fs.rmSync(userDataDir, { recursive: true, force: true });
    fs.rmSync(work, { recursive: true, force: true });
  }
}

if (process.argv[1] === fileURLToPath(import.meta.url)) await main();
