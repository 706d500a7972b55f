#!/usr/bin/env node
// Draws the fifteen coat sprites (web/sprites/<coat>-strut.png, -sleep-0.png and
// -sleep-1.png for the five sprite coats) from our own SVG: headless Chromium
// renders each at its exact size on a transparent background, ImageMagick
// quantises it to an 8-bit palette PNG with transparency.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import vm from 'node:vm';
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const OUT_DIR = path.join(REPO, 'web', 'sprites');

// The engine's own colour and geometry helpers.
const engine = {};
vm.createContext(engine);
for (const f of ['10-color.js', '15-geometry.js', '20-coat.js']) {
  vm.runInContext(fs.readFileSync(path.join(REPO, 'web', 'dev', 'engine', f), 'utf8'), engine);
}
const { mix, lum } = vm.runInContext('({ mix, lum })', engine);
const smooth = vm.runInContext('smoothPath', engine);
const tube = vm.runInContext('tubeOutline', engine);
const PRESETS = vm.runInContext('PRESETS', engine);

export const SPRITE_COATS = { tabby: PRESETS[5], soot: PRESETS[0], orange: PRESETS[1], calico: PRESETS[3], blue: PRESETS[4] };
export const SPRITE_SIZES = {
  strut: [215, 256], 'sleep-0': [256, 170], 'sleep-1': [256, 202],
};
export function spriteSize(coat, pose) {
  return pose === 'sleep-1' && coat === 'calico' ? [256, 201] : SPRITE_SIZES[pose];
}

function palette(c) {
  const dark = lum(c.fur) < 0.18;
  return {
    ...c,
    lift: mix(c.fur, '#fff4ec', dark ? 0.16 : 0.22),
    shade: mix(c.fur, '#0d0b10', 0.3),
    outline: dark ? mix(c.fur, '#a89ab8', 0.38) : mix(c.fur, '#201b27', 0.6),
    earInner: mix(c.fur, '#c98a9a', dark ? 0.35 : 0.55),
    nose: dark ? '#9a6a7c' : '#c98a98',
    closedEye: dark ? '#cfc3d6' : '#3a2e38',
    whisker: dark ? '#e8e0e5' : '#f4ece6',
  };
}

const tubePath = (centre, widths) => smooth(tube(centre, widths), true);

function defs(p, id) {
  return `<defs><linearGradient id="${id}f" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="${p.lift}"/>` +
    `<stop offset=".6" stop-color="${p.fur}"/><stop offset="1" stop-color="${p.shade}"/></linearGradient></defs>`;
}

// Stripes for tabbies, patches for a calico, clipped to the given shape.
function coatMarks(p, clipId, spots) {
  if (p.pattern === 'tabby') {
    return `<g clip-path="url(#${clipId})" fill="none" stroke="${p.stripe}" stroke-width="5" stroke-linecap="round">` +
      spots.stripes.map((d) => `<path d="${d}"/>`).join('') + '</g>';
  }
  if (p.pattern === 'calico') {
    return `<g clip-path="url(#${clipId})">` + spots.patches.map(([cx, cy, rx, ry, which]) =>
      `<ellipse cx="${cx}" cy="${cy}" rx="${rx}" ry="${ry}" fill="${which === 1 ? p.patch : p.patch2}"/>`).join('') + '</g>';
  }
  return '';
}

function head(p, id, { cx, cy, rx, ry, tilt, sleeping, glasses, facing = 0 }) {
  const earL = `M${cx - rx * 0.92} ${cy - ry * 0.35}L${cx - rx * 0.78} ${cy - ry * 1.32}L${cx - rx * 0.22} ${cy - ry * 0.86}Z`;
  const earR = `M${cx + rx * 0.22} ${cy - ry * 0.86}L${cx + rx * 0.78} ${cy - ry * 1.32}L${cx + rx * 0.92} ${cy - ry * 0.35}Z`;
  const inL = `M${cx - rx * 0.8} ${cy - ry * 0.5}L${cx - rx * 0.74} ${cy - ry * 1.1}L${cx - rx * 0.36} ${cy - ry * 0.82}Z`;
  const inR = `M${cx + rx * 0.36} ${cy - ry * 0.82}L${cx + rx * 0.74} ${cy - ry * 1.1}L${cx + rx * 0.8} ${cy - ry * 0.5}Z`;
  const fx = cx + facing * rx * 0.22; // the face shifts toward where the cat looks
  const eyeY = cy - ry * 0.02, eyeDx = rx * 0.42;
  const eyes = sleeping
    ? `<path d="M${fx - eyeDx - 8} ${eyeY}q8 6 16 0M${fx + eyeDx - 8} ${eyeY}q8 6 16 0" fill="none" stroke="${p.closedEye}" stroke-width="2.4" stroke-linecap="round"/>`
    : '';
  const shades = glasses
    ? `<g><path d="M${fx - eyeDx - 13} ${eyeY - 7}h24q2 0 1 3l-3 9q-2 5 -8 5h-6q-7 0 -8 -7z" fill="#17131b"/>` +
      `<path d="M${fx + eyeDx - 11} ${eyeY - 7}h24q2 0 1 3l-3 9q-2 5 -8 5h-6q-7 0 -8 -7z" fill="#17131b"/>` +
      `<path d="M${fx - eyeDx + 11} ${eyeY - 5}q${eyeDx - 11} -5 ${2 * eyeDx - 22} 0" fill="none" stroke="#17131b" stroke-width="2.4"/>` +
      `<path d="M${fx - eyeDx - 8} ${eyeY - 3}l6 -2M${fx + eyeDx - 6} ${eyeY - 3}l6 -2" stroke="#8fa6c8" stroke-width="1.8" stroke-linecap="round"/></g>`
    : '';
  const muzzleY = cy + ry * 0.34;
  const headShape = `M${cx} ${cy - ry}C${cx + rx * 0.75} ${cy - ry} ${cx + rx} ${cy - ry * 0.45} ${cx + rx} ${cy + ry * 0.05}` +
    `C${cx + rx} ${cy + ry * 0.6} ${cx + rx * 0.55} ${cy + ry} ${cx} ${cy + ry}C${cx - rx * 0.55} ${cy + ry} ${cx - rx} ${cy + ry * 0.6} ${cx - rx} ${cy + ry * 0.05}` +
    `C${cx - rx} ${cy - ry * 0.45} ${cx - rx * 0.75} ${cy - ry} ${cx} ${cy - ry}Z`;
  const marks = p.pattern === 'tabby'
    ? `<path d="M${cx - 7} ${cy - ry * 0.92}v${ry * 0.3}M${cx} ${cy - ry * 0.97}v${ry * 0.34}M${cx + 7} ${cy - ry * 0.92}v${ry * 0.3}" stroke="${p.stripe}" stroke-width="3" stroke-linecap="round"/>`
    : p.pattern === 'calico'
      ? `<g clip-path="url(#${id}h)"><ellipse cx="${cx - rx * 0.55}" cy="${cy - ry * 0.6}" rx="${rx * 0.6}" ry="${ry * 0.6}" fill="${p.patch}"/>` +
        `<ellipse cx="${cx + rx * 0.6}" cy="${cy - ry * 0.55}" rx="${rx * 0.5}" ry="${ry * 0.5}" fill="${p.patch2}"/></g>`
      : '';
  return `<g transform="rotate(${tilt} ${cx} ${cy})"><clipPath id="${id}h"><path d="${headShape}"/></clipPath>` +
    `<path d="${earL}" fill="url(#${id}f)" stroke="${p.outline}" stroke-width="2.4" stroke-linejoin="round"/>` +
    `<path d="${earR}" fill="url(#${id}f)" stroke="${p.outline}" stroke-width="2.4" stroke-linejoin="round"/>` +
    (p.pattern === 'calico' ? `<path d="${earL}" fill="${p.patch}"/><path d="${earR}" fill="${p.patch2}"/>` : '') +
    `<path d="${inL}" fill="${p.earInner}"/><path d="${inR}" fill="${p.earInner}"/>` +
    `<path d="${headShape}" fill="url(#${id}f)" stroke="${p.outline}" stroke-width="2.4"/>` + marks +
    `<ellipse cx="${fx}" cy="${muzzleY + 2}" rx="${rx * 0.34}" ry="${ry * 0.2}" fill="${mix(p.fur, '#ffffff', 0.4)}" opacity=".55"/>` +
    eyes + shades +
    `<path d="M${fx - 4} ${muzzleY - 3}h8l-4 4.5z" fill="${p.nose}"/>` +
    `<path d="M${fx} ${muzzleY + 1.5}v2.5M${fx - 5} ${muzzleY + 5}q2.5 2 5 -1q2.5 3 5 1" fill="none" stroke="${p.outline}" stroke-width="1.5" stroke-linecap="round"/>` +
    `<path d="M${fx - 10} ${muzzleY + 1}l-${rx * 0.7} -4M${fx - 10} ${muzzleY + 4}l-${rx * 0.72} 3M${fx + 10} ${muzzleY + 1}l${rx * 0.7} -4M${fx + 10} ${muzzleY + 4}l${rx * 0.72} 3" stroke="${p.whisker}" stroke-width="1.1" stroke-linecap="round" opacity=".85"/>` +
    '</g>';
}

function limb(p, id, centre, widths, paw) {
  const d = tubePath(centre, widths);
  const end = centre[centre.length - 1];
  return `<path d="${d}" fill="url(#${id}f)" stroke="${p.outline}" stroke-width="2.2" stroke-linejoin="round"/>` +
    (paw ? `<ellipse cx="${end[0]}" cy="${end[1]}" rx="${paw[0]}" ry="${paw[1]}" fill="${paw[2] || p.fur}" stroke="${p.outline}" stroke-width="2"/>` : '');
}

function sleepSprawled(p, id) {
  const body = 'M70 112C78 78 150 70 196 92C222 104 222 140 196 148C160 158 96 156 74 142C64 134 64 122 70 112Z';
  return defs(p, id) + `<clipPath id="${id}b"><path d="${body}"/></clipPath>` +
    `<ellipse cx="132" cy="158" rx="114" ry="8" fill="#140e1e" opacity=".18"/>` +
    limb(p, id, [[198, 126], [226, 120], [244, 104], [247, 86]], [15, 13, 12, 10]) +
    limb(p, id, [[178, 132], [206, 146], [228, 150]], [18, 15, 12], [9, 6]) +
    limb(p, id, [[94, 126], [66, 138], [42, 142]], [17, 14, 12], [8, 5.5]) +
    `<path d="${body}" fill="url(#${id}f)" stroke="${p.outline}" stroke-width="2.4"/>` +
    coatMarks(p, id + 'b', {
      stripes: ['M110 78q6 14 2 26', 'M134 74q6 16 2 28', 'M158 78q6 16 1 28', 'M182 88q5 14 0 24'],
      patches: [[150, 92, 36, 22, 1], [196, 118, 22, 24, 2], [96, 98, 18, 16, 2]],
    }) +
    (p.pattern === 'calico' ? '' : `<path d="M96 142C124 152 168 150 194 142" fill="none" stroke="${mix(p.fur, '#ffffff', 0.35)}" stroke-width="5" stroke-linecap="round" opacity=".45"/>`) +
    limb(p, id, [[168, 134], [200, 150], [232, 156]], [22, 16, 12], [10, 6.5]) +
    limb(p, id, [[100, 134], [72, 150], [44, 156]], [18, 14, 12], [9, 6]) +
    head(p, id, { cx: 62, cy: 106, rx: 38, ry: 32, tilt: -14, sleeping: true });
}

function sleepCurled(p, id) {
  const body = 'M40 150C30 96 90 62 150 64C210 66 240 110 232 150C226 182 180 192 130 192C80 192 46 180 40 150Z';
  return defs(p, id) + `<clipPath id="${id}b"><path d="${body}"/></clipPath>` +
    `<ellipse cx="134" cy="191" rx="112" ry="8" fill="#140e1e" opacity=".18"/>` +
    `<path d="${body}" fill="url(#${id}f)" stroke="${p.outline}" stroke-width="2.4"/>` +
    coatMarks(p, id + 'b', {
      stripes: ['M150 66q10 20 4 40', 'M176 72q10 20 2 40', 'M200 86q8 18 0 36', 'M222 108q6 14 -2 28'],
      patches: [[176, 96, 44, 30, 1], [214, 150, 26, 30, 2], [70, 110, 24, 20, 2]],
    }) +
    `<path d="M178 110C198 124 210 146 208 168" fill="none" stroke="${p.shade}" stroke-width="3" stroke-linecap="round" opacity=".5"/>` +
    limb(p, id, [[228, 158], [206, 182], [160, 190], [112, 188], [80, 180]], [17, 16, 14, 12, 10]) +
    `<ellipse cx="88" cy="176" rx="17" ry="9" fill="${p.pattern === 'calico' ? p.white : p.fur}" stroke="${p.outline}" stroke-width="2"/>` +
    `<ellipse cx="120" cy="180" rx="17" ry="9" fill="${p.pattern === 'calico' ? p.white : p.fur}" stroke="${p.outline}" stroke-width="2"/>` +
    head(p, id, { cx: 102, cy: 134, rx: 42, ry: 35, tilt: -8, sleeping: true });
}

function strut(p, id) {
  const body = 'M82 120C80 96 132 92 140 120C148 152 140 190 112 198C88 204 76 178 78 150C78 138 80 128 82 120Z';
  const belly = p.pattern === 'calico' ? p.white : mix(p.fur, '#ffffff', 0.3);
  return defs(p, id) + `<clipPath id="${id}b"><path d="${body}"/></clipPath>` +
    `<ellipse cx="110" cy="247" rx="74" ry="7" fill="#140e1e" opacity=".18"/>` +
    limb(p, id, [[80, 176], [52, 152], [40, 114], [48, 84]], [15, 13, 12, 10]) +
    limb(p, id, [[98, 118], [82, 140], [74, 158]], [15, 13, 11], [7, 6]) +
    limb(p, id, [[98, 188], [84, 216], [72, 238]], [22, 17, 14], [12, 6]) +
    `<path d="${body}" fill="url(#${id}f)" stroke="${p.outline}" stroke-width="2.4"/>` +
    `<g clip-path="url(#${id}b)"><ellipse cx="120" cy="160" rx="18" ry="34" fill="${belly}" opacity="${p.pattern === 'calico' ? 1 : 0.45}"/></g>` +
    coatMarks(p, id + 'b', {
      stripes: ['M80 130q12 4 18 14', 'M78 152q12 4 18 14', 'M82 174q12 4 16 12'],
      patches: [[86, 128, 22, 20, 1], [128, 188, 20, 18, 2]],
    }) +
    limb(p, id, [[122, 188], [140, 216], [152, 240]], [22, 17, 14], [12, 6]) +
    // The keyboard, carried flat under the arm.
    `<path d="M44 146L152 134L158 141L50 154Z" fill="#343130" stroke="#1f1c1b" stroke-width="1.5" stroke-linejoin="round"/>` +
    `<path d="M50 146L150 135" stroke="#f7f0e7" stroke-width="3.2" stroke-dasharray="4 1.6"/>` +
    `<path d="M52 150.4L154 139" stroke="#3e3a38" stroke-width="1.2"/>` +
    limb(p, id, [[118, 112], [126, 130], [116, 146]], [17, 14, 12], [8, 5.5]) +
    head(p, id, { cx: 112, cy: 72, rx: 44, ry: 38, tilt: 6, glasses: true, facing: 0.6 });
}

export function spriteSvg(coatName, pose) {
  const p = palette(SPRITE_COATS[coatName]);
  const [w, h] = spriteSize(coatName, pose);
  const id = 's' + coatName + pose.replace('-', '');
  const inner = pose === 'strut' ? strut(p, id) : pose === 'sleep-0' ? sleepSprawled(p, id) : sleepCurled(p, id);
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${w}" height="${h}" viewBox="0 0 ${w} ${h}">${inner}</svg>`;
}

export async function renderSprites() {
  const require = createRequire(path.join(REPO, 'tests', 'pages', 'package.json'));
  const { chromium } = require('playwright-core');
  const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'zephlin-sprites-'));
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'zephlin-sprite-png-'));
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: '/usr/bin/chromium', headless: true, args: ['--headless', '--no-sandbox', '--disable-gpu'],
  });
  fs.mkdirSync(OUT_DIR, { recursive: true });
  try {
    const page = await context.newPage();
    for (const coat of Object.keys(SPRITE_COATS)) {
      for (const pose of Object.keys(SPRITE_SIZES)) {
        const [w, h] = spriteSize(coat, pose);
        await page.setViewportSize({ width: w, height: h });
        await page.setContent(`<html><body style="margin:0;background:transparent">${spriteSvg(coat, pose)}</body></html>`);
        const rgba = path.join(tmp, `${coat}-${pose}.png`);
        await page.screenshot({ path: rgba, omitBackground: true, clip: { x: 0, y: 0, width: w, height: h } });
        execFileSync('/usr/bin/convert', [rgba, '-strip', '-dither', 'None', '-colors', '255', 'PNG8:' + path.join(OUT_DIR, `${coat}-${pose}.png`)]);
      }
    }
  } finally {
    await context.close();
    fs.rmSync(userDataDir, { recursive: true, force: true });
    fs.rmSync(tmp, { recursive: true, force: true });
  }
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  await renderSprites();
}
