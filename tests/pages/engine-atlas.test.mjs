// The coat atlas's pure parts under node: view shapes and decoding, face masks, contour
// tracing and simplification, the connected field's codes, white toes, and the bending of
// the field's contours onto a moving foreleg.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadEnginePure } from './engine-lib.mjs';

const E = loadEnginePure();
const b64 = (bytes) => Buffer.from(bytes).toString('base64');
const run = (length, code) => (length - 1) * 8 + code;
// A run-encoded view of `n` cells from a list of [length, code] pieces (split at 32).
function runs(pieces) {
  const out = [];
  for (const [length, code] of pieces) for (let left = length; left > 0; left -= 32) out.push(run(Math.min(32, left), code));
  return out;
}

test('view shapes and decoding: sizes by version and cell, the length limit, broken text and runs', () => {
  const packed = (cols, rows) => b64(new Uint8Array(Math.ceil((3 * cols * rows) / 8)));
  const cases = [
    // [what, grid, view, expected cols x rows or null]
    ['v1 cell 1 front', { v: 1, cell: 1, front: { cols: 4, rows: 7, data: packed(4, 7) } }, 'front', [4, 7]],
    ['v1 cell 8 front', { v: 1, cell: 8, front: { cols: 12, rows: 20, data: packed(12, 20) } }, 'front', [12, 20]],
    ['v1 cell 1 profile', { v: 1, cell: 1, sideL: { cols: 4, rows: 9, data: packed(4, 9) } }, 'sideL', [4, 9]],
    ['v1 cell 8 profile', { v: 1, cell: 8, sideR: { cols: 12, rows: 26, data: packed(12, 26) } }, 'sideR', [12, 26]],
    ['v1 cell 3 is no size', { v: 1, cell: 3, front: { cols: 4, rows: 7, data: packed(4, 7) } }, 'front', null],
    ['v2 cell 64 front', { v: 2, cell: 64, front: { cols: 48, rows: 84, data: packed(48, 84) } }, 'front', [48, 84]],
    ['v2 cell 96 is no size', { v: 2, cell: 96, front: { cols: 72, rows: 126, data: packed(72, 126) } }, 'front', null],
    ['v3 cell 96 profile', { v: 3, cell: 96, sideL: { cols: 96, rows: 216, data: b64(runs([[96 * 216, 1]])) } }, 'sideL', [96, 216]],
    ['v3 cell 32 is no size', { v: 3, cell: 32, front: { cols: 24, rows: 42, data: b64(runs([[1008, 1]])) } }, 'front', null],
    ['rows given as text', { v: 1, cell: 1, front: { cols: 4, rows: '7', data: packed(4, 7) } }, 'front', null],
    ['data that is not Base64', { v: 1, cell: 1, front: { cols: 4, rows: 7, data: '@@@@' } }, 'front', null],
    ['packed data one byte long', { v: 1, cell: 1, front: { cols: 4, rows: 7, data: b64(new Uint8Array(12)) } }, 'front', null],
    ['runs that stop short', { v: 3, cell: 64, front: { cols: 48, rows: 84, data: b64(runs([[4000, 1]])) } }, 'front', null],
    ['runs of a code above 4', { v: 3, cell: 64, front: { cols: 48, rows: 84, data: b64(runs([[4032, 6]])) } }, 'front', null],
    // The text limit: ⌈n/3⌉·4 characters for runs; padding past it is refused even if it decodes.
    ['run text over its limit', { v: 3, cell: 64, front: { cols: 48, rows: 84, data: b64(runs([[4032, 1]])) + ' '.repeat(5376) } }, 'front', null],
    ['a view that is not an object', { v: 3, cell: 64, front: 'abc' }, 'front', null],
  ];
  for (const [what, grid, view, expected] of cases) {
    const got = E.decodeAtlasView(grid, view);
    assert.deepEqual(got && [got.cols, got.rows], expected, what);
  }
  // Packed codes read three bits at a time, little-endian across bytes.
  const bits = [1, 2, 3, 4, 0, 1, 2, 3];
  let word = 0n;
  bits.forEach((c, k) => { word |= BigInt(c) << BigInt(3 * k); });
  const bytes = [0, 1, 2].map((i) => Number((word >> BigInt(8 * i)) & 0xffn));
  const grid = { v: 1, cell: 1, front: { cols: 4, rows: 7, data: b64([...bytes, ...new Uint8Array(8)]) } };
  assert.deepEqual([...E.decodeAtlasView(grid, 'front').codes.subarray(0, 8)], bits);
});

test('face masks are 108 lower-case hex digits, four cells each, most significant bit first', () => {
  const mask = 'a' + '0'.repeat(106) + '1';
  const cells = E.decodeFaceMask(mask);
  assert.deepEqual([...cells.subarray(0, 4)], [1, 0, 1, 0]);
  assert.deepEqual([...cells.subarray(428, 432)], [0, 0, 0, 1]);
  for (const [what, text] of [['107 digits', mask.slice(1)], ['109 digits', mask + '0'], ['upper case', mask.toUpperCase()],
    ['not text', 42], ['a stray letter', 'g' + mask.slice(1)]]) {
    assert.equal(E.decodeFaceMask(text), null, what);
  }
});

test('tracing keeps what is big enough for its mode and smooths it into closed quadratic loops', () => {
  const cols = 20, rows = 20;
  const grid = (cells) => { const c = new Uint8Array(cols * rows); for (const [i0, i1, j0, j1, code] of cells) for (let j = j0; j < j1; j++) for (let i = i0; i < i1; i++) c[j * cols + i] = code; return c; };
  const loops = (d) => (d.match(/M/g) || []).length;
  const block = grid([[4, 12, 4, 12, 3]]);
  const ring = grid([[2, 18, 2, 18, 2], [7, 13, 7, 13, 0]]);
  const two = grid([[1, 7, 1, 7, 4], [12, 19, 12, 19, 4]]);
  const speck = grid([[9, 10, 9, 10, 3]]);
  const cases = [
    // [what, codes, code, mode, options, loops]
    ['a block, direct', block, 3, 'direct', {}, 1],
    ['a block, field of a small step', block, 3, 'field', { s: 10 }, 1],
    ['a block too small for a field of a coarse step', block, 3, 'field', { s: 40 }, 0],
    ['a block, fine atlas', block, 3, 'fine', { r: 10 }, 1],
    ['a block, coarse atlas', block, 3, 'coarse', {}, 1],
    ['a ring keeps its hole (even-odd)', ring, 2, 'direct', {}, 2],
    ['two blocks are two loops', two, 4, 'direct', {}, 2],
    ['one cell is too small for a patch of an atlas', speck, 3, 'coarse', {}, 0],
    ['one cell is kept in direct colouring', speck, 3, 'direct', {}, 1],
    ['an absent code traces nothing', block, 4, 'direct', {}, 0],
  ];
  for (const [what, codes, code, mode, opts, expected] of cases) {
    const d = E.coatOutline(codes, cols, rows, code, [0, 0], 10, mode, opts);
    assert.equal(loops(d), expected, what);
    if (expected) assert.match(d, /^(M[\d. -]+(Q[\d. -]+ [\d. -]+)+Z)+$/, what);
  }
  // A simplified ring of a square keeps its corners; too few points fall back to thirds.
  const square = [];
  for (let k = 0; k < 10; k++) square.push([k, 0]);
  for (let k = 0; k < 10; k++) square.push([10, k]);
  for (let k = 10; k > 0; k--) square.push([k, 10]);
  for (let k = 10; k > 0; k--) square.push([0, k]);
  const simple = Array.from(E.simplifyCoatRing(square, 0.5), (p) => p.join(',')).sort();
  assert.deepEqual(simple, ['0,0', '0,10', '10,0', '10,10']);
  const line = [[0, 0], [1, 0], [2, 0], [3, 0], [4, 0], [5, 0]];
  assert.equal(E.simplifyCoatRing(line, 1).length, 3);
});

test('the connected field: whites, throat cue, regions by height and side, observed atlas codes, a leg colour, a tortie', () => {
  const P = E.PRESETS;
  const { origin, step, cols } = E.SIT_FIELD;
  const codeAt = (codes, x, y) => codes[Math.floor((y - origin[1]) / step) * cols + Math.floor((x - origin[0]) / step)];
  // A version-3 front view with patch2 on the viewer's left half, nothing observed elsewhere.
  const front = () => {
    const bytes = [];
    for (let j = 0; j < 84; j++) bytes.push(run(24, 4), run(24, 0));
    return { v: 3, cell: 64, front: { cols: 48, rows: 84, data: b64(bytes) } };
  };
  const cases = [
    // [what, coat, [x, y] on the pose sheet, code]
    ['a bib is white', { ...P[4], whiteChest: 2 }, [321, 420], 2],
    ['beside the bib is fur', { ...P[4], whiteChest: 2 }, [240, 420], 1],
    ['a throat cue carries white down the chest', { ...P[4], whiteChest: 2, whiteNeck: 3 }, [352, 345], 2],
    ['a narrow throat cue leaves that point', { ...P[4], whiteChest: 2, whiteNeck: 1 }, [352, 345], 1],
    ['a hind sock is white', { ...P[4], whiteBackLegs: 2 }, [262, 636], 2],
    ['the shoulder is above 448', { ...P[5], regions: { shoulderL: 2 } }, [240, 430], 3],
    ['the shoulder runs over the top of the foreleg', { ...P[5], regions: { shoulderL: 2 } }, [270, 480], 3],
    ['the other shoulder is fur', { ...P[5], regions: { shoulderL: 2 } }, [400, 430], 1],
    ['the flank lies below the shoulder', { ...P[5], regions: { flankR: 3 } }, [410, 500], 4],
    ['the hip', { ...P[5], regions: { hipL: 1 } }, [230, 530], 2],
    ['the hind leg below 548', { ...P[5], regions: { backLegR: 2 } }, [420, 600], 3],
    ['the chest', { ...P[4], regions: { chest: 3 } }, [321, 470], 4],
    ['a region painted fur', { ...P[3], regions: { flankL: 0 } }, [230, 480], 1],
    ['a patched foreleg colours its resting place', { ...P[4], regions: { flankL: 1 }, frontLeftPatch: 1 }, [285, 540], 3],
    ['an upper-arm region colours a solid coat\'s foreleg', { ...P[4], regions: { upperArmR: 3 } }, [358, 540], 4],
    ['a tortie is one field', { ...P[3], tortie: { dark: '#2a1f1c', warm: '#c8742f', warmPercent: 50 }, whiteChest: 2 }, [321, 420], 1],
  ];
  for (const [what, coat, [x, y], expected] of cases) {
    const paint = E.coatPaint(coat);
    assert.equal(codeAt(E.sitFieldCodes(paint, null), x, y), expected, what);
  }
  // Observed codes win over regions; holes take the nearest observed code.
  const grid = front();
  const view = E.decodeAtlasView(grid, 'front');
  assert.ok(view);
  const paint = E.coatPaint({ ...P[4], grid, regions: { shoulderR: 2 } });
  const codes = E.sitFieldCodes(paint, view);
  assert.equal(codeAt(codes, 250, 420), 4, 'observed on the left');
  assert.equal(codeAt(codes, 330, 420), 4, 'a hole beside it takes the nearest observed code');
  assert.equal(codeAt(codes, 420, 420), 3, 'far from anything observed the region decides');
  // Traced shapes are one path per code present.
  assert.deepEqual(Object.keys(E.traceSitField(codes)).sort(), ['3', '4']);
});

test('measured flank bands redraw each side: an outer band of the measured code, white within', () => {
  // Encodes a list of codes as runs (equal neighbours grouped, at most 32 a run).
  const encode = (codes) => {
    const out = [];
    for (let k = 0; k < codes.length;) {
      let n = 1;
      while (k + n < codes.length && codes[k + n] === codes[k] && n < 32) n++;
      out.push(run(n, codes[k]));
      k += n;
    }
    return out;
  };
  // Reserved first row: the viewer's left side in patch at full width (hi 4, lo 4), the right
  // side in patch2 at 20/24 of its half-width (hi 4, lo 0); everything else fur.
  const codes = new Array(48 * 84).fill(1);
  const row = [4, 3, 4, 3, 3, 4, 4, 3, 4, 4, 3, 4, 4, 4, 4, 0, 4, 4, 0, 4, 4, 0];
  for (let i = 0; i < 48; i++) codes[i] = i < row.length ? row[i] : 0;
  const grid = { v: 3, cell: 64, front: { cols: 48, rows: 84, data: b64(encode(codes)) } };
  const view = E.decodeAtlasView(grid, 'front');
  assert.deepEqual(JSON.parse(JSON.stringify(view.bands)), [[{ code: 3, width: 1 }, { code: 3, width: 1 }, { code: 3, width: 1 }],
    [{ code: 4, width: 20 / 24 }, { code: 4, width: 20 / 24 }, { code: 4, width: 20 / 24 }]]);
  const { origin, step, cols } = E.SIT_FIELD;
  const codeAt = (coat, x, y) => E.sitFieldCodes(E.coatPaint({ ...coat, grid }), view)[Math.floor((y - origin[1]) / step) * cols + Math.floor((x - origin[0]) / step)];
  const P = E.PRESETS;
  const cases = [
    ['the left side is patch across', P[4], [260, 487], 3],
    ['the right side\'s outer band', P[4], [415, 487], 4],
    ['inside the right band is white', P[4], [335, 487], 2],
    ['above 414 a solid coat keeps its atlas', P[4], [260, 400], 1],
    ['a tabby\'s bands start at 350', P[5], [260, 400], 3],
    ['below 573 the bands end', P[4], [260, 600], 1],
    ['a white body takes no bands: it is white all over', { ...P[4], photoPaint: { whiteBody: true } }, [260, 487], 2],
  ];
  for (const [what, coat, [x, y], expected] of cases) assert.equal(codeAt(coat, x, y), expected, what);
});

test('connected and shared coats: which coats are which, from the members as given', () => {
  const P = E.PRESETS;
  const direct = { v: 3, cell: 64, front: { cols: 48, rows: 84, data: b64(runs([[1, 4], [1, 3], [1, 4], [1, 3], [1, 0], [1, 4], [1, 3], [1, 0], [1, 4], [1, 3], [4022, 1]])) } };
  const cases = [
    // [what, coat, shared, connected]
    ['a plain preset', P[4], false, false],
    ['regions', { ...P[4], regions: { earL: 1 } }, true, true],
    ['empty regions are given regions', { ...P[4], regions: {} }, true, true],
    ['a throat cue without a bib is still given', { ...P[4], whiteNeck: 2, whiteChest: 1 }, true, false],
    ['an invalid throat width is given too', { ...P[4], whiteNeck: 7 }, true, false],
    ['a throat cue with a bib', { ...P[4], whiteNeck: 2, whiteChest: 2 }, true, true],
    ['a grid that is not an object', { ...P[4], grid: 'none' }, true, false],
    ['a direct colouring grid paints itself', { ...P[4], grid: direct }, false, false],
    ['a tortie', { ...P[3], tortie: { dark: '#2a1f1c', warm: '#c8742f', warmPercent: 40 } }, true, true],
  ];
  for (const [what, coat, shared, connected] of cases) {
    const paint = E.coatPaint(coat);
    assert.deepEqual([paint.sharedCoat, E.isConnectedCoat(paint)], [shared, connected], what);
  }
});

test('white toes: three of four points across a paw sample white at 571 or 581; the palm turns white', () => {
  const frontWith = (white) => {
    // Front view of version 3, cell 64 (5.25 units a cell from (194, 150)).
    const codes = new Uint8Array(48 * 84).fill(1);
    for (const [x0, x1, y] of white) {
      for (let i = Math.floor((x0 - 194) / 5.25); i <= Math.floor((x1 - 194) / 5.25); i++) codes[Math.floor((y - 150) / 5.25) * 48 + i] = 2;
    }
    const bytes = [];
    let k = 0, prev = -1, prevLength = 0;
    while (k < codes.length) {
      let length = 1;
      while (k + length < codes.length && codes[k + length] === codes[k] && length < 32) length++;
      if (codes[k] === prev && prevLength !== 32) throw new Error('unencodable');
      bytes.push(run(length, codes[k])); prev = codes[k]; prevLength = length; k += length;
    }
    return { v: 3, cell: 64, front: { cols: 48, rows: 84, data: b64(bytes) } };
  };
  const cases = [
    // [what, white spans [x0, x1, y], toes]
    ['both paws white at 571', [[255, 295, 571], [350, 392, 571]], { L: true, R: true }],
    ['the left paw white at 581', [[255, 295, 581]], { L: true, R: false }],
    ['two points are not enough', [[255, 270, 571]], { L: false, R: false }],
    ['white at another height', [[255, 295, 600]], { L: false, R: false }],
  ];
  for (const [what, spans, toes] of cases) {
    const grid = frontWith(spans);
    assert.deepEqual({ ...E.atlasWhiteToes(E.decodeAtlasView(grid, 'front')) }, toes, what);
    const paint = E.coatPaint({ ...E.PRESETS[0], grid });
    assert.equal(paint.legs.L.palm, toes.L ? E.PRESETS[0].white : '#191717', what + ': palm');
  }
});

test('the field\'s contours stay with the body at the shoulder and turn with the limb further down', () => {
  const side = 'L';
  const rest = E.LEG_REST[side];
  const [sx, sy] = rest.centre[0], [px, py] = rest.paw;
  // One loop in view units: a point on the shoulder cap, one halfway, one near the paw.
  const near = [sx + 2, sy + 4], mid = [sx + (px - sx) * 0.6, sy + (py - sy) * 0.6], far = [px - 2, py - 10];
  const tpl = { cmds: [3], xy: Float64Array.from([...near, ...mid, ...far]) };
  const pointsOf = (d) => d.match(/-?[\d.]+/g).map(Number).reduce((out, v, k) => (k % 2 ? out[out.length - 1].push(v) : out.push([v]), out), []);
  const identity = (p) => p;
  const atRest = pointsOf(E.moveCoatContours(tpl, side, [sx, sy], [px, py], identity));
  assert.deepEqual(atRest.map((p) => p.map((v) => Math.round(v * 10) / 10)), [near, mid, far].map((p) => p.map((v) => Math.round(v * 10) / 10)));
  // The paw swings 40 units toward the mouse: the cap stays, the far point turns with the limb.
  const paw = [px - 40, py];
  const moved = pointsOf(E.moveCoatContours(tpl, side, [sx, sy], paw, identity));
  assert.ok(Math.hypot(moved[0][0] - near[0], moved[0][1] - near[1]) < 0.01, 'the shoulder cap stays with the body');
  // Further down the point turns with the limb and keeps its distance from the paw in
  // proportion to the limb's length: a sock stays at the paw.
  const restLength = Math.hypot(px - sx, py - sy), length = Math.hypot(paw[0] - sx, paw[1] - sy);
  const fromPaw = (p, q) => Math.hypot(p[0] - q[0], p[1] - q[1]);
  assert.ok(Math.abs(fromPaw(moved[2], paw) - fromPaw(far, [px, py]) * length / restLength) < 0.02, `${moved[2]} keeps to the paw ${paw}`);
  const bearing = (p) => Math.atan2(p[1] - sy, p[0] - sx);
  assert.ok(Math.abs(bearing(moved[2]) - bearing(far) - (bearing(paw) - bearing([px, py]))) < 1e-3, 'turned with the limb');
  // Only loops that reach the resting leg are carried.
  const onLeg = [(sx + 42) / 0.6 + 10, (sy + 88.4) / 0.6 + 60]; // pose-sheet point on the resting leg
  const d = 'M0 0Q10 0 10 10Q10 20 0 20Z' + `M${onLeg[0]} ${onLeg[1]}Q${onLeg[0] + 5} ${onLeg[1]} ${onLeg[0] + 5} ${onLeg[1] + 5}Z`;
  assert.equal(E.legContourTemplate(d, side).cmds.length, 1);
});
