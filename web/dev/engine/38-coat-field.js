// The connected coat: one field of pigment codes for the seated pose, traced as one set
// of shapes, so that the torso, the shoulders and the forelegs share the same pigment
// edges. Each foreleg carries a copy of the traced shapes that bends with it every frame.

const SIT_FIELD = { origin: [164, 308], cols: 84, rows: 83, step: 4, s: 10.5 };
const FIELD_FEATHER = 0.7;
const PS_SCALE = 0.6, PS_X = -42, PS_Y = -88.4; // the pose sheet in the view box
const toView = (p) => [p[0] * PS_SCALE + PS_X, p[1] * PS_SCALE + PS_Y];
const toSheet = (p) => [(p[0] - PS_X) / PS_SCALE, (p[1] - PS_Y) / PS_SCALE];

// Absolute path data (M, L, C, Q, Z) flattened into closed polygons.
function flattenPath(d) {
  const polys = [];
  let cur = null, at = [0, 0];
  const re = /([MLCQZ])([^MLCQZ]*)/g;
  let mm;
  while ((mm = re.exec(d))) {
    const nums = (mm[2].match(/-?\d*\.?\d+(?:e-?\d+)?/g) || []).map(Number);
    const cmd = mm[1];
    if (cmd === 'M') { cur = [[nums[0], nums[1]]]; polys.push(cur); at = [nums[0], nums[1]]; continue; }
    if (cmd === 'Z') { continue; }
    const per = cmd === 'L' ? 2 : cmd === 'Q' ? 4 : 6;
    for (let k = 0; k + per <= nums.length; k += per) {
      const seg = nums.slice(k, k + per);
      for (let s = 1; s <= 8; s++) {
        const t = s / 8, u = 1 - t;
        let p;
        if (cmd === 'L') p = [at[0] + (seg[0] - at[0]) * t, at[1] + (seg[1] - at[1]) * t];
        else if (cmd === 'Q') p = [u * u * at[0] + 2 * u * t * seg[0] + t * t * seg[2], u * u * at[1] + 2 * u * t * seg[1] + t * t * seg[3]];
        else p = [u * u * u * at[0] + 3 * u * u * t * seg[0] + 3 * u * t * t * seg[2] + t * t * t * seg[4],
          u * u * u * at[1] + 3 * u * u * t * seg[1] + 3 * u * t * t * seg[3] + t * t * t * seg[5]];
        if (cmd === 'L' && s < 8) continue;
        cur.push(p);
      }
      at = [seg[per - 2], seg[per - 1]];
    }
  }
  return polys;
}

// Even-odd point-in-polygon over a list of polygons.
function insidePolygons(polys, x, y) {
  let inside = false;
  for (const poly of polys) {
    for (let i = 0, j = poly.length - 1; i < poly.length; j = i++) {
      const [xi, yi] = poly[i], [xj, yj] = poly[j];
      if ((yi > y) !== (yj > y) && x < ((xj - xi) * (y - yi)) / (yj - yi) + xi) inside = !inside;
    }
  }
  return inside;
}

const insideEllipse = (x, y, cx, cy, rx, ry) => ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1;

// The pigment code of a decoded atlas view at a pose-sheet point; 0 outside it.
function sampleAtlasView(view, x, y) {
  if (!view) return 0;
  const i = Math.floor((x - view.origin[0]) / view.step), j = Math.floor((y - view.origin[1]) / view.step);
  if (i < 0 || j < 0 || i >= view.cols || j >= view.rows) return 0;
  return view.codes[j * view.cols + i];
}

// Which forelegs of an atlas coat end in white toes: at height 571 or 581, three of four
// points across the paw sample white in the front view.
function atlasWhiteToes(front) {
  const out = { L: false, R: false };
  if (!front) return out;
  for (const [side, x] of [['L', 246], ['R', 342]]) {
    out[side] = [571, 581].some((y) => [13, 23, 34, 44].filter((dx) => sampleAtlasView(front, x + dx, y) === 2).length >= 3);
  }
  return out;
}

// A coat is connected when its body carries a grid, regions, a throat cue or a tortie.
function isConnectedCoat(paint) {
  const raw = paint.coat.raw;
  const grid = isPlainObject(raw.grid) && !isDirectColouringGrid(raw.grid);
  return grid || isPlainObject(raw.regions) || paint.levels.neck > 0 || paint.tortie !== null;
}

// The stock white marks of the torso as polygons on the pose sheet, by level.
let whiteShapeCache = null;
function torsoWhiteShapes() {
  if (!whiteShapeCache) {
    whiteShapeCache = {
      chest1: (x, y) => insideEllipse(x, y, 321, 438, 17, 21),
      chest2: ((p) => (x, y) => insidePolygons(p, x, y))(flattenPath(BIB_PATH)),
      chest3: ((p) => (x, y) => insidePolygons(p, x, y))(flattenPath(CHEST_FULL_PATH)),
      hind2: ((p) => (x, y) => insidePolygons(p, x, y))(['L', 'R'].flatMap((s) => flattenPath(HIND_PAW(...HIND_AT[s])))),
      hind3: ((p) => (x, y) => insidePolygons(p, x, y))(['L', 'R'].flatMap((s) => flattenPath(HIND_SOCK(...HIND_AT[s])))),
    };
  }
  return whiteShapeCache;
}

// The foreleg at rest on the pose sheet: shoulder, paw and the half-width along it.
function forelegRest(side) {
  const s = toSheet(LEG_REST[side].centre[0]), p = toSheet(LEG_REST[side].paw);
  return { s, p, len: Math.hypot(p[0] - s[0], p[1] - s[1]), dir: unit(p, s) };
}

// The body region a point of the seated torso belongs to, by height and side; the
// shoulder also takes in the round of the shoulder over the top of the foreleg, as its
// painted layer does, so that its colour runs on down the leg.
function bodyRegionAt(x, y) {
  const side = x < BODY_AXIS ? 'L' : 'R';
  const [[cx, cy, rx, ry]] = REGION_LAYERS['shoulder' + side];
  const shoulder = y < 448 || insideEllipse(x, y, cx, cy, rx, ry);
  const byHeight = shoulder ? 'shoulder' + side : y < 505 ? 'flank' + side : y < 548 ? 'hip' + side : 'backLeg' + side;
  return insideEllipse(x, y, 321, 470, 58, 74) ? ['chest', byHeight] : [byHeight];
}

// The torso's half-width at a height: nine bisection steps of a point-in-outline test
// between 0 and 112 units from x = 320.
let torsoOutline = null;
function torsoHalfWidth(y) {
  if (!torsoOutline) torsoOutline = flattenPath(TORSO_PATH);
  let lo = 0, hi = 112;
  for (let k = 0; k < 9; k++) {
    const mid = (lo + hi) / 2;
    if (insidePolygons(torsoOutline, 320 + mid, y) && insidePolygons(torsoOutline, 320 - mid, y)) lo = mid; else hi = mid;
  }
  return lo;
}

const BAND_HEIGHTS = [438, 487, 529];

// A side's measured flank band at a height: its code and relative width, interpolated
// between the measured sections (the nearest one beyond them), or null.
function flankBandAt(sections, y) {
  const known = sections.map((b, j) => b && { y: BAND_HEIGHTS[j], ...b }).filter(Boolean);
  if (!known.length) return null;
  if (y <= known[0].y) return known[0];
  for (let k = 0; k + 1 < known.length; k++) {
    const a = known[k], b = known[k + 1];
    if (y <= b.y) {
      const t = (y - a.y) / (b.y - a.y);
      return { code: t < 0.5 ? a.code : b.code, width: a.width + (b.width - a.width) * t };
    }
  }
  return known[known.length - 1];
}

// The seated field's codes (1 fur, 2 white, 3 patch, 4 patch2), row by row.
function sitFieldCodes(paint, front, withLegs = true) {
  return sitFieldCodesBoth(paint, front)[withLegs ? 'legs' : 'torso'];
}

// Both variants of the seated field in one pass: with the forelegs' charts (the legs' copy)
// and without them (the torso's).
function sitFieldCodesBoth(paint, front) {
  const { cols, rows, step, origin } = SIT_FIELD;
  const codes = new Uint8Array(cols * rows), torsoCodes = new Uint8Array(cols * rows);
  const raw = paint.coat.raw;
  const regions = readRegions(raw);
  const white = torsoWhiteShapes();
  const L = paint.levels;
  // A connected coat's chest white is the white bib vector (39-white-bib.js).
  const bib = isConnectedCoat(paint) && frontWhiteInUse(paint) ? bibShape(paint) : null;
  const fitted = !!bib && bib.fitted;
  const chestShape = bib ? ((p) => (x, y) => insidePolygons(p, x, y))(flattenPath(bibPath(bib))) : L.chest > 0 ? white['chest' + L.chest] : null;
  const hindShape = L.back >= 2 ? white['hind' + L.back] : null;
  const legs = ['L', 'R'].map((side) => ({ side, rest: forelegRest(side), leg: paint.legs[side] }));
  // Measured flank bands redraw each side of the torso: an outer band of the measured
  // code, white inside it.
  const whiteBody = isPlainObject(raw.photoPaint) && raw.photoPaint.whiteBody === true;
  const bands = front && front.bands && !paint.tortie && !whiteBody && !fitted ? front.bands : null;
  // A pale coat with a full chest and a white sleeve is white all over its fur.
  const pale = L.chest === 3 && (paint.legs.L.level === 3 || paint.legs.R.level === 3) && paleFur(paint.coat);
  const bandTop = paint.coat.pattern === 'tabby' ? 350 : 414;
  const observed = (x, y) => {
    if (whiteBody) return 2;
    const c = sampleAtlasView(front, x, y);
    if (c || !front) return c;
    // A hole takes the nearest observed code in the eight directions.
    for (const d of [11, 22, 33]) {
      for (const [dx, dy] of [[1, 0], [-1, 0], [0, 1], [0, -1], [1, 1], [1, -1], [-1, 1], [-1, -1]]) {
        const n = sampleAtlasView(front, x + dx * d, y + dy * d);
        if (n) return n;
      }
    }
    return 0;
  };
  const charts = legs.map(({ side }) => forelegField(paint, side, observed, !!front));
  for (let j = 0; j < rows; j++) {
    for (let i = 0; i < cols; i++) {
      const x = origin[0] + (i + 0.5) * step, y = origin[1] + (j + 0.5) * step;
      let code = 1, torsoCode = -1;
      if (paint.tortie) code = 1;
      else if ((chestShape && chestShape(x, y)) || (hindShape && hindShape(x, y)) ||
          (L.neck > 0 && insideEllipse(x, y, 322, 374, L.neck === 1 ? 31 : 36, 79))) code = 2;
      else {
        let seen = observed(x, y);
        // Under a fitted bib, white seen near the centre is the bib's own: the vector draws it.
        if (fitted && seen === 2 && Math.abs(x - 320) <= 86 && y < 525) seen = 1;
        const band = bands && y >= bandTop && y <= 573 ? flankBandAt(bands[x < 320 ? 0 : 1], y) : null;
        if (band) {
          const half = torsoHalfWidth(y), off = Math.abs(x - 320);
          code = off >= half * (1 - band.width) ? band.code : 2;
        } else if (seen) code = seen;
        else {
          const name = bodyRegionAt(x, y).find((n) => regions[n] !== undefined);
          code = name ? regions[name] + 1 : 1;
        }
        torsoCode = code;
        // Near a foreleg's rest axis the leg's own chart decides (39-foreleg-chart.js).
        legs.forEach(({ rest }, k) => {
          const place = forelegChartPlace(rest, x, y);
          if (place) code = charts[k].at(place.along, place.across);
        });
      }
      if (torsoCode < 0) torsoCode = code;
      torsoCodes[j * cols + i] = pale && torsoCode === 1 ? 2 : torsoCode;
      if (pale && code === 1) code = 2;
      codes[j * cols + i] = code;
    }
  }
  return { legs: codes, torso: torsoCodes };
}

// The traced shapes of the seated field: { code: path data on the pose sheet }.
function traceSitField(codes) {
  const out = {};
  const { cols, rows, step, origin, s } = SIT_FIELD;
  for (const code of [2, 3, 4]) {
    if (!codes.includes(code)) continue;
    const d = coatOutline(codes, cols, rows, code, origin, step, 'field', { s });
    if (d) out[code] = d;
  }
  return out;
}

// A traced path split into its commands and the coordinates they carry, in view-box
// units, keeping only the loops that reach the foreleg's resting place.
function legContourTemplate(d, side) {
  const rest = LEG_REST[side];
  const [sx, sy] = rest.centre[0], [px, py] = rest.paw;
  const box = [Math.min(sx, px) - 24, Math.min(sy, py) - 24, Math.max(sx, px) + 24, Math.max(sy, py) + 24];
  const loops = d.split('M').filter(Boolean).map((loop) => 'M' + loop);
  const cmds = [], xy = [];
  for (const loop of loops) {
    const nums = loop.match(/-?\d*\.?\d+/g).map(Number);
    const pts = [];
    for (let k = 0; k < nums.length; k += 2) pts.push(toView([nums[k], nums[k + 1]]));
    if (!pts.some((p) => p[0] >= box[0] && p[0] <= box[2] && p[1] >= box[1] && p[1] <= box[3])) continue;
    // Every loop is M, then quadratics of two points each, then Z.
    cmds.push(pts.length);
    for (const p of pts) xy.push(p[0], p[1]);
  }
  return { cmds, xy: Float64Array.from(xy) };
}

// Moves a template from torso space onto the bent limb: points on the shoulder cap stay
// with the body, points further down turn with the limb about its shoulder, blended
// smoothly over 28 units so that the coat runs on across the shoulder. Down the limb the
// copy also stretches with it (current over resting length), so that a sock painted at
// the paw stays at the paw while the leg reaches for a far key.
function moveCoatContours(tpl, side, shoulder, paw, bodyPoint) {
  const rest = LEG_REST[side];
  const rs = rest.centre[0], rp = rest.paw;
  const axis = unit(rp, rs);
  const turn = Math.atan2(paw[1] - shoulder[1], paw[0] - shoulder[0]) - Math.atan2(rp[1] - rs[1], rp[0] - rs[0]);
  const stretch = Math.hypot(paw[0] - shoulder[0], paw[1] - shoulder[1]) / Math.hypot(rp[0] - rs[0], rp[1] - rs[1]) - 1;
  const c = Math.cos(turn), s = Math.sin(turn);
  let d = '', k = 0;
  for (const n of tpl.cmds) {
    for (let i = 0; i < n; i++, k += 2) {
      const x = tpl.xy[k], y = tpl.xy[k + 1];
      const along = (x - rs[0]) * axis[0] + (y - rs[1]) * axis[1];
      const w = smoothstep01((along - 17) / 28);
      const body = bodyPoint([x, y]);
      const grow = along * stretch * w;
      const dx = x - rs[0] + axis[0] * grow, dy = y - rs[1] + axis[1] * grow;
      const limb = [shoulder[0] + dx * c - dy * s, shoulder[1] + dx * s + dy * c];
      const p = [body[0] + (limb[0] - body[0]) * w, body[1] + (limb[1] - body[1]) * w];
      d += (i === 0 ? 'M' : (i % 2 === 1 ? 'Q' : ' ')) + pt(p);
    }
    d += 'Z';
  }
  return d;
}

function smoothstep01(t) {
  const u = Math.max(0, Math.min(1, t));
  return u * u * (3 - 2 * u);
}

// ---- the drawing's side --------------------------------------------------------------

function createCoatField(ctx) {
  const { svg } = ctx;
  const id = (name) => ctx.prefix + name;
  const state = { connected: false, templates: { L: [], R: [] }, key: '', legKeys: { L: '', R: '' }, white: null };
  const legEls = { L: svg.querySelector('.leg-l'), R: svg.querySelector('.leg-r') };

  function clear() {
    for (const el of svg.querySelectorAll('.connected-def, .connected-copy')) el.remove();
    state.templates = { L: [], R: [] };
    state.legKeys = { L: '', R: '' };
    state.white = null;
  }

  // Paints (or clears) the connected field for a coat; remembers its inputs.
  function paint(paintData, front) {
    const connected = isConnectedCoat(paintData) && !svg.classList.contains('direct-coloring');
    const raw = paintData.coat.raw;
    const key = connected ? JSON.stringify([raw.grid, raw.regions, paintData.levels, paintData.tortie && paintData.tortie.blend,
      ['L', 'R'].map((s) => [paintData.legs[s].patchLevel, paintData.legs[s].arm, paintData.legs[s].level]), paintData.coat.pattern,
      raw.photoPaint, paintData.coat.fur, paintData.coat.white]) : '';
    const white = connected && frontWhiteInUse(paintData);
    svg.classList.toggle('front-white-coat', white);
    for (const side of ['L', 'R']) legEls[side].classList.toggle('tabby-sock', paintData.legs[side].tabbySock);
    state.connected = connected;
    svg.classList.toggle('connected-coat', connected);
    if (key === state.key) return;
    state.key = key;
    clear();
    if (!connected) return;
    // The torso's shapes leave the forelegs' charts out: where a leg moves away, the body
    // behind it shows, not a ghost of the leg's sock.
    const shapes = traceSitField(sitFieldCodesOf(paintData, front, false));
    const legShapes = traceSitField(sitFieldCodesOf(paintData, front, true));
    const defs = svg.querySelector('defs');
    const filter = svgEl('filter', { id: id('wxmConnectedFeather'), class: 'connected-def', x: '-10%', y: '-10%', width: '120%', height: '120%' });
    filter.appendChild(svgEl('feGaussianBlur', { stdDeviation: String(FIELD_FEATHER) }));
    defs.appendChild(filter);
    const torso = svg.querySelector('.torso .coat-atlas');
    const g = svgEl('g', { class: 'connected-copy connected-torso', 'clip-path': `url(#${id('wxmRegionClipBody')})` });
    for (const [code, d] of Object.entries(shapes)) {
      defs.appendChild(svgEl('path', { id: id('wxmSitCoat' + code), class: 'connected-def', d, fill: PIGMENT_FILL[code],
        'fill-rule': 'evenodd', filter: `url(#${id('wxmConnectedFeather')})` }));
      const copy = g.appendChild(svgEl('use', { href: '#' + id('wxmSitCoat' + code) }));
      // Under a full chest the patches keep away from the central bib.
      if (code !== '2' && paintData.levels.chest === 3) copy.setAttribute('mask', `url(#${bibCutMask(svg, ctx.prefix)})`);
    }
    torso.appendChild(g);
    if (white) state.white = addFrontWhite(paintData, g);
    for (const side of ['L', 'R']) {
      const layer = svg.querySelector('.leg-' + side.toLowerCase() + ' .shared-arm');
      if (state.white && state.white.base) layer.appendChild(svgEl('rect', { class: 'connected-copy', x: '0', y: '0', width: '300', height: '320', fill: 'var(--white)' }));
      for (const [code, d] of Object.entries(legShapes)) {
        const tpl = legContourTemplate(d, side);
        if (!tpl.cmds.length) continue;
        const path = svgEl('path', { class: 'connected-copy arm-contour', fill: PIGMENT_FILL[code], 'fill-rule': 'evenodd',
          filter: `url(#${id('wxmConnectedFeather')})` });
        layer.appendChild(path);
        state.templates[side].push({ tpl, path });
      }
      if (state.white) {
        const use = svgEl('use', { class: 'connected-copy front-white-copy', href: '#' + id('wxmFrontWhiteShape'), transform: POSE_SHEET });
        layer.appendChild(use);
        state.white.uses[side] = use;
      }
      // Drawn at rest at once (a still drawing has no frames); frames bend it from there.
      moveLeg(side, LEG_REST[side].centre[0], LEG_REST[side].paw, (p) => p, '');
    }
    ctx.requestFrame();
  }

  // The white bib vector: one shared path under the torso's contours' copies and in each
  // foreleg; a pale coat or a white body also gets a white base under its field.
  function addFrontWhite(paintData, torsoCopy) {
    const defs = svg.querySelector('defs');
    const shape = bibShape(paintData);
    const sleeves = {};
    for (const side of ['L', 'R']) if (paintData.legs[side].level === 3) sleeves[side] = [LEG_REST[side].centre[0], LEG_REST[side].paw];
    const fixed = frontWhiteBase(paintData, shape);
    const path = svgEl('path', { id: id('wxmFrontWhiteShape'), class: 'connected-def', d: frontWhiteShape(fixed, sleeves),
      fill: 'var(--white)', filter: `url(#${id('wxmConnectedFeather')})` });
    defs.appendChild(path);
    const L = paintData.levels;
    const base = whiteBodyOf(paintData) || (L.chest === 3 && (sleeves.L || sleeves.R) && paleFur(paintData.coat));
    if (base) torsoCopy.insertBefore(svgEl('path', { d: TORSO_PATH, fill: 'var(--white)' }), torsoCopy.firstChild);
    torsoCopy.appendChild(svgEl('use', { class: 'front-white-copy', href: '#' + id('wxmFrontWhiteShape') }));
    return { fixed, sleeves, path, base, uses: {}, bodyKeys: { L: '', R: '' } };
  }

  // A leg's copy of the white follows the body's lean; a level-3 sleeve is rebuilt from
  // where the paw is now.
  function moveWhite(side, shoulder, paw, bodyPoint, bodyKey) {
    const w = state.white;
    if (w.uses[side] && w.bodyKeys[side] !== bodyKey) {
      w.bodyKeys[side] = bodyKey;
      w.uses[side].setAttribute('transform', (bodyKey + ' ' + POSE_SHEET).trim());
    }
    if (!w.sleeves[side]) return;
    const back = inverseAffine(bodyPoint);
    const leg = legEls[side].dataset;
    const flex = Number(leg.elbow) || 0;
    w.sleeves[side] = [back(shoulder), back(paw), Number(leg.bow) || 1.1, 0.404 - (0.404 - 0.266) * flex];
    const d = frontWhiteShape(w.fixed, w.sleeves);
    if (d !== w.path.getAttribute('d')) w.path.setAttribute('d', d);
  }

  // Each frame: the contour copies follow the limb (only when the limb moved).
  function moveLeg(side, shoulder, paw, bodyPoint, bodyKey) {
    const list = state.templates[side];
    if (!list.length && !state.white) return;
    // A white sleeve also follows the elbow's bend.
    const bend = state.white && state.white.sleeves[side] ? ' ' + legEls[side].dataset.bow : '';
    const key = pt(shoulder) + ' ' + pt(paw) + ' ' + bodyKey + bend;
    if (key === state.legKeys[side]) return;
    state.legKeys[side] = key;
    for (const { tpl, path } of list) path.setAttribute('d', moveCoatContours(tpl, side, shoulder, paw, bodyPoint));
    if (state.white) moveWhite(side, shoulder, paw, bodyPoint, bodyKey);
  }

  return { paint, moveLeg, get connected() { return state.connected; } };
}
