// The white of the chest and of white sleeves as one vector path on the pose sheet (the
// torso's coordinates), shared by the torso and both forelegs: a rounded bib from the
// chin whose edges are monotone cubics through knots, and, for a foreleg of level 3, a
// band down the sleeve to the paw that is rebuilt from where the paw is.

const BIB_TOP = 362; // hidden under the chin
const BIB_AXIS = 321;
// Level-based knots: (fraction of the way from the top to the tip, fraction of the half-width).
const BIB_PROFILE = [[0, 0.84], [0.24, 1], [0.52, 0.86], [0.8, 0.48]];
// Measured knots: the three widths of `bib` and the five edge pairs of `bibEdges`.
const BIB_MEASURED_AT = [0.24, 0.52, 0.8];
const BIB_EDGES_AT = [0.1, 0.3, 0.5, 0.7, 0.86];

const clampTo = (v, lo, hi) => Math.max(lo, Math.min(hi, v));

// Slopes at the knots of a cubic through (xs, ys) that never overshoots: an inner knot
// takes the harmonic mean of its neighbouring secants (0 where the data turns), which is
// at most twice the smaller one; the ends take a one-sided estimate kept to their secant.
function monotoneSlopes(xs, ys) {
  const n = xs.length;
  if (n < 2) return n ? [0] : [];
  const h = [], d = [];
  for (let i = 0; i + 1 < n; i++) { h.push(xs[i + 1] - xs[i]); d.push((ys[i + 1] - ys[i]) / h[i]); }
  if (n === 2) return [d[0], d[0]];
  const m = new Array(n).fill(0);
  for (let i = 1; i < n - 1; i++) m[i] = d[i - 1] * d[i] > 0 ? 2 / (1 / d[i - 1] + 1 / d[i]) : 0;
  const end = (h0, h1, d0, d1) => {
    let s = ((2 * h0 + h1) * d0 - h0 * d1) / (h0 + h1);
    if (Math.sign(s) !== Math.sign(d0)) s = 0;
    else if (Math.sign(d0) !== Math.sign(d1) && Math.abs(s) > Math.abs(3 * d0)) s = 3 * d0;
    return s;
  };
  m[0] = end(h[0], h[1], d[0], d[1]);
  m[n - 1] = end(h[n - 2], h[n - 3], d[n - 2], d[n - 3]);
  return m;
}

// One edge of the bib: the knots [height, half-width] down to the tip, as cubic segments
// [c1, c2, end] in pose-sheet points on the given side (1 right, -1 left). The last
// segment meets the tip level, so the two edges close in a round.
function bibEdgeSegments(knots, tip, dir) {
  const ys = knots.map((k) => k[0]).concat([tip]);
  const ws = knots.map((k) => k[1]).concat([0]);
  const m = monotoneSlopes(ys, ws);
  const at = (y, w) => [BIB_AXIS + dir * w, y];
  const segs = [];
  for (let i = 0; i + 1 < ys.length; i++) {
    const h = ys[i + 1] - ys[i];
    const c1 = at(ys[i] + h / 3, ws[i] + (m[i] * h) / 3);
    // The tip is rounded: the last segment arrives level.
    const last = i + 2 === ys.length;
    const c2 = last ? at(tip, ws[i] * 0.55) : at(ys[i + 1] - h / 3, ws[i + 1] - (m[i + 1] * h) / 3);
    segs.push([c1, c2, at(ys[i + 1], ws[i + 1])]);
  }
  return segs;
}

// The measured cues of the bib: three widths, five edge pairs, or neither.
function bibMeasure(photo) {
  const edges = Array.isArray(photo.bibEdges) && photo.bibEdges.length === 10 && photo.bibEdges.every(Number.isFinite) ? photo.bibEdges : null;
  const bib = Array.isArray(photo.bib) && photo.bib.length === 3 && photo.bib.every((w) => Number.isFinite(w) && w >= 0 && w <= 100) ? photo.bib : null;
  return { edges, bib };
}

// The bib's size and knots for a coat: { half, tip, left, right } (knots [height,
// half-width] from the top), or null when the coat has no chest white.
function bibShape(paint) {
  const L = paint.levels;
  const photo = isPlainObject(paint.coat.raw.photoPaint) ? paint.coat.raw.photoPaint : {};
  if (L.chest < 1 && L.neck < 1) return null;
  const { edges, bib } = bibMeasure(photo);
  const half = bib ? clampTo(0.8 * bib[0], 30, 64) : L.chest >= 3 ? 61 : L.neck >= 2 ? 41 : L.chest === 2 ? 45 : 27;
  const tip = L.chest >= 3 ? (paint.photoTabby ? 509 : 528) : L.chest === 2 ? 472 : 437;
  const y = (t) => BIB_TOP + (tip - BIB_TOP) * t;
  let left, right;
  if (edges) {
    const side = (k) => BIB_EDGES_AT.map((t, j) => [y(t), clampTo(0.8 * Math.abs(edges[2 * j + k]), 0, 64)]);
    left = side(0);
    right = side(1);
    left.unshift([BIB_TOP, left[0][1]]);
    right.unshift([BIB_TOP, right[0][1]]);
  } else if (bib) {
    const knots = [[BIB_TOP, half * BIB_PROFILE[0][1]]].concat(BIB_MEASURED_AT.map((t, j) => [y(t), j === 0 ? half : clampTo(0.8 * bib[j], 0, 64)]));
    left = right = knots;
  } else {
    left = right = BIB_PROFILE.map(([t, f]) => [y(t), half * f]);
  }
  return { half, tip, left, right, fitted: !!(edges || bib) };
}

// The bib as one closed path on the pose sheet.
function bibPath(shape) {
  const r = bibEdgeSegments(shape.right, shape.tip, 1), l = bibEdgeSegments(shape.left, shape.tip, -1);
  let d = `M${pt([BIB_AXIS - shape.left[0][1], BIB_TOP])}L${pt([BIB_AXIS + shape.right[0][1], BIB_TOP])}`;
  for (const [c1, c2, e] of r) d += 'C' + pt(c1) + ' ' + pt(c2) + ' ' + pt(e);
  // Back up the left edge: each segment reversed.
  const starts = [[BIB_AXIS - shape.left[0][1], BIB_TOP], ...l.map((s) => s[2])];
  for (let i = l.length - 1; i >= 0; i--) d += 'C' + pt(l[i][1]) + ' ' + pt(l[i][0]) + ' ' + pt(starts[i]);
  return d + 'Z';
}

// Whether the white bib vector is in use: a connected coat (no tortie) with any chest,
// throat, back or foreleg white, or a white body.
function frontWhiteInUse(paint) {
  if (paint.tortie) return false;
  const L = paint.levels;
  return L.chest > 0 || L.neck > 0 || L.back > 0 || paint.legs.L.level > 0 || paint.legs.R.level > 0 || whiteBodyOf(paint);
}

function whiteBodyOf(paint) {
  const photo = paint.coat.raw.photoPaint;
  return isPlainObject(photo) && photo.whiteBody === true;
}

// The sleeve of a level-3 foreleg on the pose sheet, from its shoulder and paw (view box,
// before the body's lean) and the elbow's bend: the limb's own tube from a fifth of the
// way down to the paw, so that the torso's copy hides behind the limb.
function sleevePath(side, shoulder, paw, bow = 1.1, elbowAt = 0.404) {
  const centre = legCentre(side, shoulder, paw, bow, elbowAt);
  const from = Math.round(0.2 * (centre.length - 1));
  const pts = centre.slice(from);
  const widths = pts.map((_, i) => LEG_POINT_WIDTHS[Math.min(LEG_POINT_WIDTHS.length - 1, from + i)]);
  const ring = tubeOutline(pts, widths).map(toSheet);
  // Wound like the bib, so that where they overlap the non-zero fill keeps both.
  let area = 0;
  for (let i = 0; i < ring.length; i++) { const a = ring[i], b = ring[(i + 1) % ring.length]; area += a[0] * b[1] - b[0] * a[1]; }
  return smoothPath(area < 0 ? ring.reverse() : ring, true);
}

// The fixed part of the white shape: the bib and the two hind socks of level 2 or 3, or
// the whole torso for a white body.
function frontWhiteBase(paint, shape) {
  if (whiteBodyOf(paint)) return TORSO_PATH;
  const back = paint.levels.back;
  const socks = back >= 2 ? ['L', 'R'].map((s) => (back === 2 ? HIND_PAW : HIND_SOCK)(...HIND_AT[s])).join('') : '';
  return (shape ? bibPath(shape) : '') + socks;
}

// The whole white shape: its fixed part and the sleeves of the given legs
// ({ L: [shoulder, paw, bow, elbowAt] } in the view box, before the body's lean).
function frontWhiteShape(base, sleeves) {
  let d = base;
  for (const side of ['L', 'R']) if (sleeves[side]) d += sleevePath(side, ...sleeves[side]);
  return d;
}

// The inverse of the body's lean (an affine map of the view box), from three of its points.
function inverseAffine(f) {
  const o = f([0, 0]), ex = f([1, 0]), ey = f([0, 1]);
  const a = ex[0] - o[0], b = ex[1] - o[1], c = ey[0] - o[0], dd = ey[1] - o[1];
  const det = a * dd - b * c || 1;
  return (p) => {
    const x = p[0] - o[0], y = p[1] - o[1];
    return [(dd * x - c * y) / det, (-b * x + a * y) / det];
  };
}

// A pale fur lies within 55 of the coat's white (RGB distance).
function paleFur(coat) {
  const a = hex2rgb(coat.fur), b = hex2rgb(coat.white);
  return Math.hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]) < 55;
}
