// Helpers shared by the drawing engine's tests.
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { REPO } from './lib/harness.mjs';

export { pixelsOf } from './lib/harness.mjs';

// The engine's pure pieces (colour maths, coat reading, painting as data, key
// layout) evaluated in a bare context, without a browser.
export function loadEnginePure() {
  const context = vm.createContext({ atob });
  for (const f of ['10-color.js', '15-geometry.js', '20-coat.js', '30-paint.js', '35-atlas.js', '37-photo-cues.js', '38-coat-field.js',
    '39-foreleg-chart.js', '39-held-field.js', '39-tabby-stripes.js', '39-white-bib.js', '40-keyboard.js', '50-artwork.js']) {
    vm.runInContext(fs.readFileSync(path.join(REPO, 'web', 'dev', 'engine', f), 'utf8'), context, { filename: f });
  }
  return vm.runInContext(`({ hex2rgb, rgb2hex, mix, lum, mixLinearLight, PRESETS, readCoat, coatPaint, spriteCoatFor, resolveKey, keyLayout,
    decodeAtlasView, isDirectColouringGrid, coatOutline, simplifyCoatRing, decodeFaceMask, sitFieldCodes, traceSitField, SIT_FIELD,
    atlasWhiteToes, isConnectedCoat, moveCoatContours, legContourTemplate, flattenPath, insidePolygons, LEG_REST,
    monotoneSlopes, bibEdgeSegments, bibShape, bibPath, frontWhiteInUse, frontWhiteBase, frontWhiteShape, paleFur, forelegField, forelegChartPlace,
    forelegRest, CHART, clearStretch, photoStripeCount, photoTabbyStripes, sitWhiteTest, photoTabbyInk, torsoHalfWidth,
    sideUnderpaint, heldFieldCodes, traceHeldField, HELD_FIELD, heldPartTransform, heldCropBox, cropFadeRect, pawCropBox, HELD_PART_BOXES })`, context);
}

export const hexRgb = (hex) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
export const distance = (a, b) => Math.hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
