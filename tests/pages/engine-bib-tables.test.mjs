// The seated pose's whites and charts as data, without a browser: the bib's knots and
// slopes, the cell codes of a fitted bib, a pale coat and a white body, the forelegs'
// charts, the clipping of a photo tabby's stripes and its ink.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadEnginePure } from './engine-lib.mjs';

const E = loadEnginePure();
const P = E.PRESETS;
const b64 = (bytes) => Buffer.from(bytes).toString('base64');

// A version-3 front view (48 x 84 cells of 5.25 from (194, 150)) painted by a function of
// the pose-sheet point, run-length encoded.
function atlas(paint) {
  const codes = [];
  for (let j = 0; j < 84; j++) for (let i = 0; i < 48; i++) codes.push(paint(194 + 5.25 * (i + 0.5), 150 + 5.25 * (j + 0.5)));
  const bytes = [];
  for (let k = 0; k < codes.length;) {
    let n = 1;
    while (k + n < codes.length && codes[k + n] === codes[k] && n < 32) n++;
    bytes.push((n - 1) * 8 + codes[k]);
    k += n;
  }
  return { v: 3, cell: 64, front: { cols: 48, rows: 84, data: b64(bytes) } };
}

const { origin, step, cols } = E.SIT_FIELD;
const codeAt = (codes, x, y) => codes[Math.floor((y - origin[1]) / step) * cols + Math.floor((x - origin[0]) / step)];
const fieldOf = (coat, withLegs = true) => {
  const paint = E.coatPaint(coat);
  return E.sitFieldCodes(paint, E.decodeAtlasView(coat.grid, 'front'), withLegs);
};

test('monotone slopes: the harmonic mean of the neighbouring secants, none at a turn', () => {
  const cases = [
    // [what, xs, ys, slopes]
    ['rising, then rising faster', [0, 1, 2], [0, 1, 3], [0.5, 4 / 3, 2.5]],
    ['a turn gets a flat knot', [0, 1, 2], [0, 2, 1], [3.5, 0, -2.5]],
    ['flat stays flat', [0, 2, 5], [4, 4, 4], [0, 0, 0]],
    ['two knots share their secant', [0, 4], [1, 3], [0.5, 0.5]],
    ['unequal spacing', [0, 1, 4], [0, 2, 5], [2.25, 4 / 3, 0.25]],
  ];
  for (const [what, xs, ys, want] of cases) {
    const got = E.monotoneSlopes(xs, ys);
    assert.equal(got.length, want.length, what);
    got.forEach((m, i) => assert.ok(Math.abs(m - want[i]) < 1e-9, `${what}: slope ${i} is ${m}, want ${want[i]}`));
  }
});

test('the bib\'s edges: tangent-continuous cubics that never overshoot their knots', () => {
  const bezier = (p0, [c1, c2, p3], t) => {
    const u = 1 - t;
    return [0, 1].map((k) => u * u * u * p0[k] + 3 * u * u * t * c1[k] + 3 * u * t * t * c2[k] + t * t * t * p3[k]);
  };
  const coats = [
    { ...P[4], whiteChest: 2, regions: {} },
    { ...P[4], whiteChest: 3, regions: {} },
    { ...P[4], whiteChest: 2, regions: {}, photoPaint: { bib: [80, 20, 70] } },
    { ...P[4], whiteChest: 3, regions: {}, photoPaint: { bibEdges: [50, 60, 70, 20, 10, 80, 40, 5, 30, 30] } },
  ];
  for (const coat of coats) {
    const shape = E.bibShape(E.coatPaint(coat));
    for (const [knots, dir] of [[shape.right, 1], [shape.left, -1]]) {
      const segs = E.bibEdgeSegments(knots, shape.tip, dir);
      const ends = [[321 + dir * knots[0][1], knots[0][0]], ...segs.map((s) => s[2])];
      segs.forEach((seg, i) => {
        const a = ends[i], b = ends[i + 1];
        const lo = Math.min(a[0], b[0]) - 1e-6, hi = Math.max(a[0], b[0]) + 1e-6;
        let lastY = -Infinity;
        for (let k = 0; k <= 40; k++) {
          const [x, y] = bezier(a, seg, k / 40);
          assert.ok(x >= lo && x <= hi, `${JSON.stringify(coat.photoPaint || coat.whiteChest)}: segment ${i} stays between its knots (${x} not in ${lo}..${hi})`);
          assert.ok(y >= lastY - 1e-9, 'the edge runs downwards');
          lastY = y;
        }
        if (i + 1 < segs.length) {
          // c2 of this segment, the knot and c1 of the next lie on one line.
          const [c2, k, c1] = [seg[1], seg[2], segs[i + 1][0]];
          const cross = (k[0] - c2[0]) * (c1[1] - k[1]) - (k[1] - c2[1]) * (c1[0] - k[0]);
          assert.ok(Math.abs(cross) < 0.05, `tangent-continuous at knot ${i + 1}: ${cross}`);
        }
      });
      assert.deepEqual(JSON.stringify(segs.at(-1)[2]), JSON.stringify([321, shape.tip]), 'the edge ends at the tip on the centre line');
    }
  }
});

test('the bib\'s half-width and tip by level and measurement; when the white vector is in use', () => {
  const cases = [
    // [what, coat, half, tip, fitted]
    ['a chest spot is plain', { whiteChest: 1 }, 27, 437, false],
    ['a bib', { whiteChest: 2 }, 45, 472, false],
    ['a bib under a wide throat cue', { whiteChest: 2, whiteNeck: 2 }, 41, 472, false],
    ['a full chest', { whiteChest: 3 }, 61, 528, false],
    ['a photo tabby\'s full chest ends higher', { ...P[5], whiteChest: 3, photoPaint: { stripes: [5, 3, 0, 5] } }, 61, 509, false],
    ['a measured bib: 0.8 of its upper width', { whiteChest: 2, photoPaint: { bib: [50, 40, 30] } }, 40, 472, true],
    ['kept to 30 at least', { whiteChest: 2, photoPaint: { bib: [10, 40, 30] } }, 30, 472, true],
    ['and 64 at most', { whiteChest: 3, photoPaint: { bib: [100, 40, 30] } }, 64, 528, true],
    ['measured edges fit the bib too', { whiteChest: 2, photoPaint: { bibEdges: [40, 40, 40, 40, 40, 40, 40, 40, 40, 40] } }, 45, 472, true],
    ['a bib width out of range is no measurement', { whiteChest: 2, photoPaint: { bib: [50, 140, 30] } }, 45, 472, false],
  ];
  for (const [what, coat, half, tip, fitted] of cases) {
    const shape = E.bibShape(E.coatPaint({ ...P[4], ...coat }));
    assert.deepEqual({ half: shape.half, tip: shape.tip, fitted: shape.fitted }, { half, tip, fitted }, what);
  }
  assert.equal(E.bibShape(E.coatPaint({ ...P[4], whiteBackLegs: 2 })), null, 'no chest white, no bib');
  const inUse = [
    ['no white at all', {}, false],
    ['hind socks only', { whiteBackLegs: 2 }, true],
    ['one white foreleg', { frontRightWhite: 1 }, true],
    ['a chest spot', { whiteChest: 1 }, true],
    ['a white body', { photoPaint: { whiteBody: true } }, true],
    ['a tortie is one field', { ...P[3], whiteChest: 2, tortie: { dark: '#2a1f1c', warm: '#c8742f', warmPercent: 50 } }, false],
  ];
  for (const [what, coat, want] of inUse) assert.equal(E.frontWhiteInUse(E.coatPaint({ ...P[4], ...coat })), want, what);
  // The fixed part of the shape: the bib's one loop, two hind socks of level 2 or 3, or the whole torso.
  const loops = (coat) => { const paint = E.coatPaint({ ...P[4], ...coat }); return (E.frontWhiteBase(paint, E.bibShape(paint)).match(/M/g) || []).length; };
  assert.deepEqual([{ whiteChest: 2 }, { whiteChest: 2, whiteBackLegs: 1 }, { whiteChest: 2, whiteBackLegs: 2 }, { whiteBackLegs: 3 },
    { whiteChest: 2, whiteBackLegs: 3, photoPaint: { whiteBody: true } }].map(loops), [1, 1, 3, 2, 1]);
});

test('cell codes: the bib vector, a fitted bib, a pale coat, a white body and the flank bands\' exclusions', () => {
  // Observed white in the middle of the chest below a bib's tip (x 300..342, y 480..520).
  const whiteBelow = atlas((x, y) => (Math.abs(x - 321) < 21 && y > 480 && y < 520 ? 2 : 1));
  const pale = { ...P[4], fur: '#e6e2dc', white: '#ffffff', regions: {} };
  const cases = [
    // [what, coat, point, code]
    ['inside the bib vector', { ...P[4], whiteChest: 2, regions: {} }, [321, 440], 2],
    ['beside the bib', { ...P[4], whiteChest: 2, regions: {} }, [380, 440], 1],
    ['below its tip', { ...P[4], whiteChest: 2, regions: {} }, [321, 490], 1],
    ['white the atlas saw below an unfitted bib stays white', { ...P[4], whiteChest: 2, grid: whiteBelow }, [321, 500], 2],
    ['under a fitted bib it is fur', { ...P[4], whiteChest: 2, grid: whiteBelow, photoPaint: { bib: [50, 40, 30] } }, [321, 500], 1],
    ['a pale coat with a full chest and a white sleeve turns white', { ...pale, whiteChest: 3, frontRightWhite: 3 }, [230, 480], 2],
    ['not without the sleeve', { ...pale, whiteChest: 3 }, [230, 480], 1],
    ['nor without the full chest', { ...pale, whiteChest: 2, whiteFrontLegs: 3 }, [230, 480], 1],
    ['a fur 60 away from white is not pale', { ...pale, fur: '#dcd8d2', whiteChest: 3, whiteFrontLegs: 3 }, [230, 480], 1],
    ['a white body is white on the flank', { ...P[4], regions: {}, photoPaint: { whiteBody: true } }, [230, 480], 2],
    ['and on the hip', { ...P[4], regions: {}, photoPaint: { whiteBody: true } }, [400, 600], 2],
  ];
  for (const [what, coat, [x, y], want] of cases) assert.equal(codeAt(fieldOf(coat), x, y), want, what);
  // Measured flank bands (left side patch at full width): a fitted bib leaves them out.
  const row = [4, 3, 4, 3, 3, 4, 4, 3, 4, 4, 3, 4, 4];
  const banded = atlas(() => 1);
  const codes = Buffer.from(banded.front.data, 'base64');
  assert.ok(codes.length > 0);
  const bandGrid = atlas((x, y) => {
    const i = Math.round((x - 194) / 5.25 - 0.5), j = Math.round((y - 150) / 5.25 - 0.5);
    return j === 0 ? (i < row.length ? row[i] : 0) : 1;
  });
  assert.equal(codeAt(fieldOf({ ...P[4], grid: bandGrid }), 230, 487), 3, 'the band without a fitted bib');
  assert.equal(codeAt(fieldOf({ ...P[4], grid: bandGrid, whiteChest: 2, photoPaint: { bib: [50, 40, 30] } }), 230, 487), 1, 'no band under a fitted bib');
});

test('foreleg charts: the base code, socks by level, the observed colours and the sleeve\'s support', () => {
  const chart = (coat, side = 'L') => {
    const paint = E.coatPaint(coat);
    const front = coat.grid ? E.decodeAtlasView(coat.grid, 'front') : null;
    const observed = (x, y) => {
      if (!front) return 0;
      const i = Math.floor((x - 194) / 5.25), j = Math.floor((y - 150) / 5.25);
      return i >= 0 && j >= 0 && i < 48 && j < 84 ? front.codes[j * 48 + i] : 0;
    };
    return E.forelegField(paint, side, observed, !!front);
  };
  // The chart's code a fraction of the way down its 32 rows, on the axis.
  const down = (c, f) => c.at(E.CHART.top + f * E.CHART.rows * E.CHART.step, 0);
  const armWhite = atlas((x, y) => (x < 300 && y > 440 && y < 540 ? 2 : 1));
  const armFur = atlas(() => 1);
  const armPatch = atlas((x, y) => (x < 300 && y > 470 && y < 520 ? 3 : 1));
  const cases = [
    // [what, coat, sockFrom, base, support]
    ['no white', { ...P[4] }, 1, 1, true],
    ['toes from 91 %', { ...P[4], whiteFrontLegs: 1 }, 0.91, 1, true],
    ['a sock from 77 %', { ...P[4], whiteFrontLegs: 2 }, 0.77, 1, true],
    ['a sleeve given by the config alone is believed: from 52 %', { ...P[4], whiteFrontLegs: 3 }, 0.52, 1, true],
    ['a photo sleeve the atlas saw white: from 52 %', { ...P[4], whiteFrontLegs: 3, grid: armWhite }, 0.52, 1, true],
    ['a photo sleeve the atlas saw as fur has no support: a sock', { ...P[4], whiteFrontLegs: 3, grid: armFur }, 0.77, 1, false],
    ['a white arm region supports it', { ...P[4], whiteFrontLegs: 3, grid: armFur, regions: { upperArmL: 1 } }, 0.52, 2, true],
    ['a patched leg', { ...P[4], frontLeftPatch: 2 }, 1, 4, true],
    ['an arm region on a solid coat', { ...P[4], regions: { upperArmL: 2 } }, 1, 3, true],
    ['not on a tabby', { ...P[5], regions: { upperArmL: 2 } }, 1, 1, true],
  ];
  for (const [what, coat, sockFrom, base, support] of cases) {
    const c = chart(coat);
    assert.deepEqual({ sockFrom: c.sockFrom, base: c.base, support: c.support }, { sockFrom, base, support }, what);
    if (sockFrom < 1 && !coat.grid) {
      assert.equal(down(c, sockFrom + 0.02), 2, `${what}: white below the sock's top`);
      assert.equal(down(c, sockFrom - 0.04), c.base === 2 ? 2 : 1, `${what}: its own colour above it`);
    }
  }
  // Observed colours on the leg (halfway down, above any sock).
  const observedCases = [
    ['an observed patch wins on a solid coat', { ...P[4], grid: armPatch }, 3],
    ['not on a tabby', { ...P[5], grid: armPatch }, 1],
    ['observed fur wins on a white-based chart', { ...P[4], whiteFrontLegs: 1, regions: { upperArmL: 1 }, grid: armFur }, 1],
    ['observed white counts with support', { ...P[4], grid: armWhite }, 2],
    ['white seen only low on the leg has no support', { ...P[4], grid: atlas((x, y) => (x < 300 && y > 520 && y < 560 ? 2 : 1)) }, 1],
  ];
  for (const [what, coat, want] of observedCases) {
    const c = chart(coat);
    const f = what.startsWith('white seen only low') ? 0.7 : 0.45;
    assert.equal(down(c, f), want, what);
  }
});

test('the forelegs\' charts go into the legs\' copy of the field, not the torso\'s', () => {
  const coat = { ...P[4], whiteFrontLegs: 2, regions: {} };
  // Three quarters down the left leg's resting axis, on the sock.
  const rest = E.forelegRest('L');
  const p = [rest.s[0] + rest.dir[0] * rest.len * 0.9, rest.s[1] + rest.dir[1] * rest.len * 0.9];
  assert.equal(codeAt(fieldOf(coat, true), ...p), 2, 'the leg wears its sock');
  assert.equal(codeAt(fieldOf(coat, false), ...p), 1, 'the body behind it does not');
  // A shoulder region runs on over the top of the leg, above the chart.
  const top = [rest.s[0] + rest.dir[0] * 20, rest.s[1] + rest.dir[1] * 20];
  assert.equal(codeAt(fieldOf({ ...P[5], regions: { shoulderL: 2 } }), ...top), 3);
  assert.equal(E.forelegChartPlace(rest, ...top), null);
});

test('a photo tabby\'s stripes: the longest clear stretch, none too short; 4 to 6 a flank; a broken collar', () => {
  const a = [0, 0], b = [40, 0];
  const cases = [
    // [what, white from x .. to x, width, stretch]
    ['nothing white: the whole axis', null, 10, [0, 1]],
    ['white over the inner part: up to it', [25, 60], 10, [0, 0.604]],
    ['white at the edge: from beyond it', [-5, 12], 10, [0.3125, 1]],
    ['the longer of two clear stretches', [14, 20], 10, [0.5208333333333334, 1]],
    ['a stretch under 1.75 widths is dropped', [16, 60], 10, null],
    ['and one under 23 % of the axis', [9.5, 60], 4, null],
    ['white all along', [-1, 41], 4, null],
  ];
  for (const [what, white, width, want] of cases) {
    const isWhite = (x) => !!white && x >= white[0] && x <= white[1];
    const got = E.clearStretch(a, b, width, isWhite);
    if (want === null) assert.equal(got, null, what);
    else assert.ok(got && Math.abs(got[0] - want[0]) < 0.03 && Math.abs(got[1] - want[1]) < 0.03, `${what}: ${JSON.stringify(got)}`);
  }
  const ribbons = (coat, isWhite) => (E.photoTabbyStripes(E.coatPaint(coat), isWhite).match(/M/g) || []).length;
  const clear = () => false;
  const tabby = (stripes, more = {}) => ({ ...P[5], photoPaint: { stripes }, ...more });
  assert.deepEqual([2, 4, 5, 6, 7].map((n) => ribbons(tabby([n, 3, 0, 5]), clear) / 2), [4, 4, 5, 6, 6], 'the count kept to 4..6');
  assert.equal(ribbons(tabby([4, 3, 0, 5], { whiteChest: 3 }), clear) / 2, 5, 'at least 5 under a full chest');
  // A connected full chest under a wide bib adds the collar's two halves.
  assert.equal(ribbons(tabby([5, 3, 0, 5], { whiteChest: 3, regions: {} }), clear), 5 * 2 + 2);
  assert.equal(ribbons(tabby([5, 3, 0, 5], { whiteChest: 3, regions: {}, photoPaint: { stripes: [5, 3, 0, 5], bib: [50, 40, 30] } }), clear), 5 * 2,
    'a narrower measured bib has no collar');
  // White over the inner left flank: every left stripe ends before it.
  const inner = (x) => x > 236 && x < 300;
  const d = E.photoTabbyStripes(E.coatPaint(tabby([6, 3, 0, 5])), inner);
  const starts = d.split('M').filter(Boolean).map((r) => r.match(/-?[\d.]+/g).map(Number));
  const left = starts.filter((n) => n[0] < 320);
  assert.equal(left.length, 6, 'each left stripe keeps its clear stretch');
  for (const n of left) assert.ok(n[4] <= 237, `the stripe's point ${n[4]} stops at the white`);
  // The collar stops at the bib in the field itself.
  const paint = E.coatPaint(tabby([5, 3, 0, 5], { whiteChest: 3, regions: {} }));
  const collar = E.photoTabbyStripes(paint, E.sitWhiteTest(paint, null)).split('M').filter(Boolean).slice(-2)
    .map((r) => r.match(/-?[\d.]+/g).map(Number));
  for (const n of collar) assert.ok(Math.abs(n[4] - 321) > 40, `the collar is broken by the bib: it ends at x ${n[4]}`);
});

test('the tabby ink: the tail ring colour on a pale, neutral fur, else the stripe colour', () => {
  const coat = (fur, ring) => E.readCoat({ ...P[5], fur, stripe: '#5e4a32' });
  const cases = [
    ['pale and neutral', '#c8c4c0', [3, '#3a3028'], '#3a3028'],
    ['a channel at 120 is not above it', '#c8c478', [3, '#3a3028'], '#5e4a32'],
    ['a spread of 28 is not neutral', '#d0c8b4', [3, '#3a3028'], '#5e4a32'],
    ['a spread of 27 is', '#d0c8b5', [3, '#3a3028'], '#3a3028'],
    ['an upper-case ring colour is not valid', '#c8c4c0', [3, '#3A3028'], '#5e4a32'],
    ['no ring colour', '#c8c4c0', undefined, '#5e4a32'],
  ];
  for (const [what, fur, ring, want] of cases) {
    assert.equal(E.photoTabbyInk(coat(fur), ring ? { tailRings: ring } : {}), want, what);
  }
  // And it is the drawing's --tabby-ink for a photo tabby only.
  const vars = (photo) => E.coatPaint({ ...P[5], fur: '#c8c4c0', photoPaint: photo }).vars['--tabby-ink'];
  assert.equal(vars({ stripes: [5, 3, 0, 5], tailRings: [3, '#3a3028'] }), '#3a3028');
  assert.equal(vars({ tailRings: [3, '#3a3028'] }), P[5].stripe);
});

test('a photo tabby\'s sock of level 2 fills the whole sleeve mark', () => {
  const legL = (coat) => { const leg = E.coatPaint(coat).legs.L; return { sock: leg.tabbySock, stops: [...leg.sleeveStops] }; };
  const photo = { photoPaint: { stripes: [5, 3, 0, 5] } };
  assert.deepEqual(legL({ ...P[5], ...photo, whiteFrontLegs: 2 }), { sock: true, stops: [0, 0] });
  assert.deepEqual(legL({ ...P[5], whiteFrontLegs: 2 }), { sock: false, stops: [0.67, 0.67] }, 'a stock tabby keeps the sock\'s edge');
  assert.deepEqual(legL({ ...P[5], ...photo, whiteFrontLegs: 3 }), { sock: false, stops: [0, 0] }, 'a sleeve is no sock');
});
