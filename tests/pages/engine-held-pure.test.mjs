// The held pose's coat under node: side underpaint of a profile, the held field's codes,
// the parts' mappings of the profile and the fade rectangles of cropped patches.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadEnginePure } from './engine-lib.mjs';

const E = loadEnginePure();

test('side underpaint carries a white or patch edge left above the seam where the seam row has it', () => {
  // A version-2 profile of cell 32: 32 x 72 cells of 21.875 from (70, -120). The seam row is
  // ⌈(590 + 120) / 21.875 − 0.5⌉ = 32; the four rows above it reach 8, 6, 4 and 2 cells.
  const cols = 32, rows = 72, seam = 32;
  const view = (cells) => {
    const codes = new Uint8Array(cols * rows);
    for (const [row, from, to, code] of cells) codes.fill(code, row * cols + from, row * cols + to);
    return { cols, rows, step: 21.875, origin: [70, -120], codes };
  };
  const row = (codes, r) => Array.from(codes.subarray(r * cols, r * cols + 14)).join('');
  const cases = [
    // [what, cells [row, from, to, code], row looked at, expected first 14 cells of it]
    ['one row up reaches 8 cells', [[seam, 0, 14, 3], [seam - 1, 10, 14, 3]], seam - 1, '00333333333333'],
    ['four rows up reach 2 cells', [[seam, 0, 14, 3], [seam - 4, 10, 14, 3]], seam - 4, '00000000333333'],
    ['five rows up is beyond the reach', [[seam, 0, 14, 3], [seam - 5, 10, 14, 3]], seam - 5, '00000000003333'],
    ['stops where the seam row lacks the code', [[seam, 6, 14, 3], [seam - 1, 10, 14, 3]], seam - 1, '00000033333333'],
    ['white is carried too', [[seam, 0, 14, 2], [seam - 2, 10, 14, 2]], seam - 2, '00002222222222'],
    ['fur is not carried', [[seam, 0, 14, 1], [seam - 1, 10, 14, 1]], seam - 1, '00000000001111'],
    ['an edge in the first column stays', [[seam, 0, 14, 3], [seam - 1, 0, 14, 3]], seam - 1, '33333333333333'],
    ['a lone edge cell stays', [[seam, 0, 14, 3], [seam - 1, 10, 11, 3], [seam - 1, 11, 14, 4]], seam - 1, '00000000003444'],
    ['the seam cell under the edge must match', [[seam, 0, 10, 3], [seam, 10, 14, 4], [seam - 1, 10, 14, 3]], seam - 1, '00000000003333'],
  ];
  for (const [what, cells, r, expected] of cases) {
    const v = view(cells);
    const before = Uint8Array.from(v.codes);
    assert.equal(row(E.sideUnderpaint(v), r), expected, what);
    assert.deepEqual(v.codes, before, `${what}: the decoded view is left as it was`);
  }
  // A profile whose seam row lies outside it is left alone.
  const short = { cols: 4, rows: 9, step: 175, origin: [70, -120], codes: new Uint8Array(36).fill(3) };
  short.codes[4 * 4] = 0;
  assert.deepEqual(Array.from(E.sideUnderpaint({ ...short, origin: [70, 900] })), Array.from(short.codes));
});

test('the parts of the held body map their stretch of the profile onto their outline; the right profile mirrored', () => {
  const targets = { Torso: [159, 122, 217, 253], ArmL: [163, 138, 186, 210], HindL: [159, 224, 185, 292], Tail: [146, 233, 200, 305] };
  for (const [part, [x0, y0, x1, y1]] of Object.entries(targets)) {
    const m = E.heldPartTransform(part);
    const [bx0, by0, bx1, by1] = E.HELD_PART_BOXES[part];
    // The box lands on the outline's bounds with two units of room (within a few units of the art).
    const lands = [m.a * bx0 + m.e, m.d * by0 + m.f, m.a * bx1 + m.e, m.d * by1 + m.f];
    lands.forEach((v, k) => assert.ok(Math.abs(v - [x0, y0, x1, y1][k]) < 6, `${part}: ${lands.map(Math.round)}`));
    const r = E.heldPartTransform(part, 'sideR');
    for (const x of [bx0, 420, bx1]) assert.ok(Math.abs(r.a * (840 - x) + r.e - (m.a * x + m.e)) < 1e-9, `${part}: the right profile at ${840 - x}`);
    assert.deepEqual([...E.heldCropBox(part, 'sideR')], [840 - bx1, by0, 840 - bx0, by1]);
  }
});

test('cropped patches fade out inside their box: inset 4 and blur 2.4 on the front, 10 and 5.5 on a profile', () => {
  const cases = [
    [[0, 0, 100, 60], false, { x: 4, y: 4, width: 92, height: 52, blur: 2.4 }],
    [[200, 170, 640, 1020], true, { x: 210, y: 180, width: 420, height: 830, blur: 5.5 }],
    [[0, 0, 6, 30], false, { x: 4, y: 4, width: 0, height: 22, blur: 2.4 }], // narrower than the inset: nothing left
  ];
  for (const [box, profile, expected] of cases) assert.deepEqual({ ...E.cropFadeRect(box, profile) }, expected);
  // A paw's box is its outline at rest on the pose sheet (23 x 17 view units).
  const [x0, y0, x1, y1] = E.pawCropBox('L');
  assert.deepEqual([Math.round((x1 - x0) * 0.6), Math.round((y1 - y0) * 0.6)], [23, 17]);
});

test('the held field: profile codes with holes filled, the held whites by level, painted regions, a tortie, a white body', () => {
  const { origin, step, cols } = E.HELD_FIELD;
  const codeAt = (codes, [x, y]) => codes[Math.floor((y - origin[1]) / step) * cols + Math.floor((x - origin[0]) / step)];
  // Profile points of view-box points, through a part's mapping.
  const fromView = (part, [vx, vy]) => { const m = E.heldPartTransform(part); return [(vx - m.e) / m.a, (vy - m.f) / m.d]; };
  const coat = { ...E.PRESETS[4] };
  // A coarse left profile: patch2 in a square of the flank, a hole (nothing observed) in its middle.
  const side = { cols: 32, rows: 72, step: 21.875, origin: [70, -120], codes: new Uint8Array(32 * 72).fill(1) };
  const cellOf = ([x, y]) => Math.floor((y + 120) / 21.875) * 32 + Math.floor((x - 70) / 21.875);
  for (let y = 400; y < 700; y += 10) for (let x = 250; x < 400; x += 10) side.codes[cellOf([x, y])] = 4;
  side.codes[cellOf([320, 550])] = 0;
  const torsoMiddle = fromView('Torso', [188, 200]);
  const cases = [
    // [what, config, profile view, point, expected code]
    ['plain fur', coat, null, torsoMiddle, 1],
    ['a full chest is white', { ...coat, whiteChest: 3 }, null, fromView('Torso', [188, 200]), 2],
    ['a small chest is not that low', { ...coat, whiteChest: 1 }, null, fromView('Torso', [188, 200]), 1],
    ['white hind socks', { ...coat, whiteBackLegs: 3 }, null, fromView('HindL', [170, 274]), 2],
    ['a painted flank region', { ...coat, regions: { flankL: 2 } }, null, fromView('Torso', [170, 192]), 3],
    ['a painted chest region in white', { ...coat, regions: { chest: 1 } }, null, fromView('Torso', [188, 158]), 2],
    ['the observed profile', coat, side, [260, 420], 4],
    ['a hole takes its neighbour\'s code', coat, side, [320, 550], 4],
    ['the profile wins over a region', { ...coat, regions: { flankL: 2 } }, side, [260, 420], 4],
    ['a white body', { ...coat, photoPaint: { whiteBody: true } }, side, [260, 420], 2],
    ['a tortie is one field', { ...E.PRESETS[4], pattern: 'calico', whiteChest: 3, tortie: { dark: '#2a2220', warm: '#c07030', warmPercent: 40 } }, side,
      fromView('Torso', [188, 200]), 1],
  ];
  for (const [what, config, view, point, expected] of cases) {
    assert.equal(codeAt(E.heldFieldCodes(E.coatPaint(config), view), point), expected, what);
  }
  // Traced in field mode: a patch of the profile becomes one closed loop.
  const shapes = E.traceHeldField(E.heldFieldCodes(E.coatPaint(coat), side));
  assert.deepEqual([...Object.keys(shapes)], ['4']);
  assert.equal((shapes[4].match(/M/g) || []).length, 1);
});
