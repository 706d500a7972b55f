// Coat atlases: pigment grids over the pose sheet (codes 0 nothing observed, 1 fur,
// 2 white, 3 patch, 4 patch2), their two encodings, and the tracing of one pigment
// into smooth shapes.

const ATLAS_VIEWS = {
  front: { origin: [194, 150], width: 252, height: 441 },
  sideL: { origin: [70, -120], width: 700, height: 1575 },
  sideR: { origin: [70, -120], width: 700, height: 1575 },
};
const DIRECT_PREFIX = [4, 3, 4, 3, 0, 4, 3, 0, 4, 3];

function base64Bytes(text) {
  try {
    const binary = atob(text);
    const out = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) out[i] = binary.charCodeAt(i);
    return out;
  } catch (e) {
    return null;
  }
}

// The expected shape of a view for the grid's version and cell size, or null.
function atlasViewShape(grid, name) {
  const side = name !== 'front';
  const v = grid.v, cell = grid.cell;
  if (v === 1 && [1, 2, 4, 8].includes(cell)) {
    const step = (side ? 175 : 63) / Math.sqrt(cell);
    const { width, height } = ATLAS_VIEWS[name];
    return { cols: Math.ceil(width / step - 1e-9), rows: Math.ceil(height / step - 1e-9), step, encoding: 'packed', fine: false };
  }
  if ((v === 2 && [16, 32, 64].includes(cell)) || (v === 3 && [64, 96].includes(cell))) {
    const s = cell / 32;
    return { cols: (side ? 32 : 24) * s, rows: (side ? 72 : 42) * s, step: (side ? 21.875 : 10.5) / s,
      encoding: v === 3 ? 'runs' : 'packed', fine: v === 3 };
  }
  return null;
}

function decodePacked(bytes, n) {
  if (bytes.length !== Math.ceil((3 * n) / 8)) return null;
  const codes = new Uint8Array(n);
  for (let k = 0; k < n; k++) {
    const i = Math.floor((3 * k) / 8);
    codes[k] = ((bytes[i] + 256 * (bytes[i + 1] || 0)) >> ((3 * k) % 8)) & 7;
  }
  return codes;
}

// Each byte is (run length - 1) * 8 + code; two runs of one code in a row are allowed
// only after a run of the full 32.
function decodeRuns(bytes, n) {
  const codes = new Uint8Array(n);
  let at = 0, prevCode = -1, prevLength = 0;
  for (const b of bytes) {
    const code = b & 7, length = (b >> 3) + 1;
    if (code > 4 || at + length > n) return null;
    if (code === prevCode && prevLength !== 32) return null;
    codes.fill(code, at, at + length);
    at += length;
    prevCode = code;
    prevLength = length;
  }
  return at === n ? codes : null;
}

// A view of the grid: { cols, rows, step, origin, codes, fine, bands } or null when invalid.
function decodeAtlasView(grid, name) {
  if (!isPlainObject(grid) || !isPlainObject(grid[name])) return null;
  const shape = atlasViewShape(grid, name);
  const view = grid[name];
  if (!shape || view.cols !== shape.cols || view.rows !== shape.rows || typeof view.data !== 'string') return null;
  const n = shape.cols * shape.rows;
  const limit = shape.encoding === 'runs' ? Math.ceil(n / 3) * 4 : Math.ceil(Math.ceil((3 * n) / 8) / 3) * 4;
  if (view.data.length > limit) return null;
  const bytes = base64Bytes(view.data);
  if (!bytes) return null;
  const codes = shape.encoding === 'runs' ? decodeRuns(bytes, n) : decodePacked(bytes, n);
  if (!codes) return null;
  const out = { ...shape, origin: ATLAS_VIEWS[name].origin, codes, bytes, bands: null };
  // A front view may carry measured torso sides in its first row, which is then cleared.
  if (name === 'front' && (grid.v === 3 || (grid.v === 2 && grid.cell === 32)) &&
      codes[0] === 4 && codes[1] === 3 && codes[2] === 4 && codes[3] === 3) {
    out.bands = [0, 1].map((s) => [0, 1, 2].map((j) => {
      const at = 4 + 9 * s + 3 * j;
      const [code, hi, lo] = [codes[at], codes[at + 1], codes[at + 2]];
      return code >= 1 && code <= 4 && hi <= 4 && lo <= 4 ? { code, width: (5 * hi + lo) / 24 } : null;
    }));
    codes.fill(0, 0, shape.cols);
  }
  return out;
}

function isDirectColouringGrid(grid) {
  if (!isPlainObject(grid) || grid.v !== 3 || grid.cell !== 64 || !isPlainObject(grid.front)) return false;
  const front = decodeAtlasView(grid, 'front');
  if (!front || front.cols !== 48 || front.rows !== 84) return false;
  return DIRECT_PREFIX.every((b, i) => front.bytes[i] === b);
}

// The pigment the held profiles of a direct colouring grid show at the hanging tail's
// tip: the left profile's, else the right one's; 1 (fur) when neither shows one.
const DIRECT_TAIL_TIP = [178, 1405];
function directTailTipCode(grid) {
  for (const name of ['sideL', 'sideR']) {
    const code = sampleAtlasView(decodeAtlasView(grid, name), ...DIRECT_TAIL_TIP);
    if (code >= 1) return code;
  }
  return 1;
}

// ---- tracing ------------------------------------------------------------------------

// Traces the cells holding `code` into one even-odd path. mode: 'direct', 'field',
// 'fine' (version-3 atlas, reference step r) or 'coarse'.
function coatOutline(codes, cols, rows, code, origin, step, mode, opts = {}) {
  const W = 3 * cols + 3, H = 3 * rows + 3;
  const at = (i, j) => (i >= 0 && j >= 0 && i < cols && j < rows && codes[j * cols + i] === code ? 1 : 0);
  // 1. Upsample the indicator bilinearly at a third of a cell.
  let field = new Float64Array(W * H);
  for (let j = 0; j < H; j++) {
    for (let i = 0; i < W; i++) {
      const gx = (i - 1) / 3 - 0.5, gy = (j - 1) / 3 - 0.5;
      const x0 = Math.floor(gx), y0 = Math.floor(gy), fx = gx - x0, fy = gy - y0;
      field[j * W + i] = at(x0, y0) * (1 - fx) * (1 - fy) + at(x0 + 1, y0) * fx * (1 - fy) +
        at(x0, y0 + 1) * (1 - fx) * fy + at(x0 + 1, y0 + 1) * fx * fy;
    }
  }
  // 2. Low-pass.
  const d = mode === 'fine' ? Math.max(1, Math.round((opts.r || step) / (step / 3) / 3)) : 1;
  const blurred = new Float64Array(field);
  for (let j = d; j < H - d; j++) {
    for (let i = d; i < W - d; i++) {
      const v = (k, l) => field[(j + l) * W + (i + k)];
      blurred[j * W + i] = (4 * v(0, 0) + 2 * (v(d, 0) + v(-d, 0) + v(0, d) + v(0, -d)) + (v(d, d) + v(-d, d) + v(d, -d) + v(-d, -d))) / 16;
    }
  }
  field = blurred;
  // 3. Threshold.
  const thr = mode === 'direct' ? 0.49 : mode === 'field' ? 0.5 : code === 2 ? 0.5 : 0.56;
  const pitch = step / 3;
  const world = (i, j) => [origin[0] + (i - 1) * pitch, origin[1] + (j - 1) * pitch];
  // 4. Marching squares; edges are numbered so neighbouring squares share crossings.
  const points = new Map();
  const links = new Map();
  const crossing = (id, a, b, ia, ja, ib, jb) => {
    if (!points.has(id)) {
      const t = (thr - a) / (b - a);
      const pa = world(ia, ja), pb = world(ib, jb);
      points.set(id, [pa[0] + (pb[0] - pa[0]) * t, pa[1] + (pb[1] - pa[1]) * t]);
    }
    return id;
  };
  const link = (a, b) => {
    if (!links.has(a)) links.set(a, []);
    if (!links.has(b)) links.set(b, []);
    links.get(a).push(b);
    links.get(b).push(a);
  };
  for (let j = 0; j < H - 1; j++) {
    for (let i = 0; i < W - 1; i++) {
      const v0 = field[j * W + i], v1 = field[j * W + i + 1], v2 = field[(j + 1) * W + i + 1], v3 = field[(j + 1) * W + i];
      const s0 = v0 >= thr, s1 = v1 >= thr, s2 = v2 >= thr, s3 = v3 >= thr;
      const xs = [];
      if (s0 !== s1) xs.push(crossing(2 * (j * W + i), v0, v1, i, j, i + 1, j));
      if (s1 !== s2) xs.push(crossing(2 * (j * W + i + 1) + 1, v1, v2, i + 1, j, i + 1, j + 1));
      if (s3 !== s2) xs.push(crossing(2 * ((j + 1) * W + i), v3, v2, i, j + 1, i + 1, j + 1));
      if (s0 !== s3) xs.push(crossing(2 * (j * W + i) + 1, v0, v3, i, j, i, j + 1));
      if (xs.length === 2) link(xs[0], xs[1]);
      else if (xs.length === 4) {
        const mean = (v0 + v1 + v2 + v3) / 4;
        if ((mean >= thr) === s0) { link(xs[0], xs[1]); link(xs[2], xs[3]); } else { link(xs[1], xs[2]); link(xs[3], xs[0]); }
      }
    }
  }
  // 5. Walk the joins into closed loops.
  const seen = new Set();
  const loops = [];
  for (const start of links.keys()) {
    if (seen.has(start)) continue;
    const loop = [start];
    seen.add(start);
    let prev = null, cur = start, closed = false;
    for (;;) {
      const next = (links.get(cur) || []).find((n) => n !== prev && !seen.has(n));
      if (next === undefined) { closed = (links.get(cur) || []).includes(start) && loop.length > 2; break; }
      seen.add(next);
      loop.push(next);
      prev = cur;
      cur = next;
    }
    if (closed && loop.length >= 4) loops.push(loop.map((id) => points.get(id)));
  }
  // 6. Drop small or hair-thin loops; 7. smooth; 8. one even-odd path.
  const u = mode === 'fine' ? opts.r || step : step;
  const s = opts.s || step;
  let out = '';
  for (const loop of loops) {
    let area = 0, perimeter = 0;
    for (let k = 0; k < loop.length; k++) {
      const a = loop[k], b = loop[(k + 1) % loop.length];
      area += a[0] * b[1] - b[0] * a[1];
      perimeter += Math.hypot(b[0] - a[0], b[1] - a[1]);
    }
    area = Math.abs(area) / 2;
    const width = perimeter > 0 ? (2 * area) / perimeter : 0;
    if (mode === 'direct' && area < 0.14 * step * step) continue;
    if (mode === 'field' && (area < 9 * s * s || width < 1.05 * s)) continue;
    if ((mode === 'fine' || mode === 'coarse') &&
        (area < (code === 2 ? 3.5 : 7) * u * u || width < (code === 2 ? 0.82 : 1.21) * u)) continue;
    let pts;
    if (mode === 'coarse') {
      pts = [];
      for (let k = 0; k < loop.length; k++) {
        const a = loop[k], b = loop[(k + 1) % loop.length];
        pts.push([a[0] + (b[0] - a[0]) * 0.25, a[1] + (b[1] - a[1]) * 0.25], [a[0] + (b[0] - a[0]) * 0.75, a[1] + (b[1] - a[1]) * 0.75]);
      }
    } else {
      const tol = mode === 'direct' ? 0.28 * step : mode === 'field' ? 0.91 * s : 0.44 * (opts.r || step);
      pts = simplifyCoatRing(loop, tol);
    }
    out += quadraticLoop(pts);
  }
  return out;
}

function quadraticLoop(pts) {
  const n = pts.length;
  const mid = (a, b) => [(a[0] + b[0]) / 2, (a[1] + b[1]) / 2];
  let d = 'M' + pt(mid(pts[n - 1], pts[0]));
  for (let k = 0; k < n; k++) d += 'Q' + pt(pts[k]) + ' ' + pt(mid(pts[k], pts[(k + 1) % n]));
  return d + 'Z';
}

// Douglas-Peucker on the two arcs between the loop's two most distant points.
function simplifyCoatRing(loop, tol) {
  const n = loop.length;
  const far = (from) => { let best = 0, bd = -1; loop.forEach((p, k) => { const dd = Math.hypot(p[0] - from[0], p[1] - from[1]); if (dd > bd) { bd = dd; best = k; } }); return best; };
  const a = far(loop[0]), b = far(loop[a]);
  const arc = (from, to) => { const out = []; for (let k = from; ; k = (k + 1) % n) { out.push(loop[k]); if (k === to) break; } return out; };
  const dp = (pts) => {
    if (pts.length < 3) return pts;
    const [p0, p1] = [pts[0], pts[pts.length - 1]];
    const len = Math.hypot(p1[0] - p0[0], p1[1] - p0[1]) || 1;
    let best = 0, bd = -1;
    for (let k = 1; k < pts.length - 1; k++) {
      const dd = Math.abs((p1[0] - p0[0]) * (p0[1] - pts[k][1]) - (p0[0] - pts[k][0]) * (p1[1] - p0[1])) / len;
      if (dd > bd) { bd = dd; best = k; }
    }
    if (bd <= tol) return [p0, p1];
    const left = dp(pts.slice(0, best + 1)), right = dp(pts.slice(best));
    return left.slice(0, -1).concat(right);
  };
  const first = dp(arc(a, b)), second = dp(arc(b, a));
  const joined = first.slice(0, -1).concat(second.slice(0, -1));
  return joined.length >= 3 ? joined : [loop[a], loop[(a + Math.floor(n / 3)) % n], loop[(a + Math.floor((2 * n) / 3)) % n]];
}
