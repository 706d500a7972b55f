// The held pose's coat: the left profile of a coat atlas (the cat held up by the scruff,
// head to the viewer's right) sampled into one field of pigment codes, traced once and
// laid over the parts of the held body, each part taking its own stretch of the profile.
// Also the soft masks of the atlas patches: the cut-out around the eyes, nose and mouth,
// the cut-out of a full chest, and the fade of a patch at the edge of its crop box.

const HELD_FIELD = { origin: [65, 155], cols: 83, rows: 133, step: 9, s: 21.875 };
const HELD_FEATHER = 2.3;
// Profile units to view-box units (the held body is about 0.165 of the profile).
const HELD_SHEET_SCALE = 0.165;
// The stretch of the left profile that each part of the held body shows (profile units:
// x0, y0, x1, y1). Both forelegs and both hind legs show the one limb the profile sees.
const HELD_PART_BOXES = {
  Torso: [200, 170, 640, 1020], ArmL: [470, 330, 650, 960], ArmR: [470, 330, 650, 960],
  HindL: [330, 880, 580, 1352], HindR: [330, 880, 580, 1352], Tail: [90, 930, 330, 1455],
};
// The right profile is the left one mirrored about the middle of the profile sheet.
const PROFILE_MIRROR_X = 840;

// The view-box box of each part of the held body (its outline's bounds).
let heldTargetCache = null;
function heldPartTargets() {
  if (!heldTargetCache) {
    heldTargetCache = {};
    const paths = { Torso: SCRUFF.torso, ArmL: SCRUFF.armL, ArmR: SCRUFF.armR, HindL: SCRUFF.hindL, HindR: SCRUFF.hindR, Tail: SCRUFF.tail };
    for (const [part, d] of Object.entries(paths)) {
      const pts = flattenPath(d).flat();
      const xs = pts.map((p) => p[0]), ys = pts.map((p) => p[1]);
      // A little room around the outline, so that the fade at the crop box's edge falls
      // about the part's outline rather than inside it.
      heldTargetCache[part] = [Math.min(...xs) - 2, Math.min(...ys) - 2, Math.max(...xs) + 2, Math.max(...ys) + 2];
    }
  }
  return heldTargetCache;
}

// The mapping of a profile onto one part of the held body: x' = a·x + e, y' = d·y + f.
// The right profile is mirrored first, so that it lands as the left one does (the held
// body is mirrored as a whole when it shows the right profile).
function heldPartTransform(part, view = 'sideL') {
  const [bx0, by0, bx1, by1] = HELD_PART_BOXES[part];
  const [tx0, ty0, tx1, ty1] = heldPartTargets()[part];
  const sx = (tx1 - tx0) / (bx1 - bx0), sy = (ty1 - ty0) / (by1 - by0);
  if (view === 'sideR') return { a: -sx, d: sy, e: tx0 + sx * (PROFILE_MIRROR_X - bx0), f: ty0 - sy * by0 };
  return { a: sx, d: sy, e: tx0 - sx * bx0, f: ty0 - sy * by0 };
}
// Five decimals: a scale of about 0.15 must not be rounded to two.
const heldPartMatrix = (m) => `matrix(${[m.a, 0, 0, m.d, m.e, m.f].map((v) => String(Number(v.toFixed(5)))).join(' ')})`;
const heldToView = (m, p) => [m.a * p[0] + m.e, m.d * p[1] + m.f];

// The crop box of a part on its view (the right profile's boxes are mirrored).
function heldCropBox(part, view = 'sideL') {
  const [x0, y0, x1, y1] = HELD_PART_BOXES[part];
  return view === 'sideR' ? [PROFILE_MIRROR_X - x1, y0, PROFILE_MIRROR_X - x0, y1] : [x0, y0, x1, y1];
}

// The visible rectangle of a patch with a crop box: the box inset by 4 units on the front
// view or 10 on a profile, blurred by 2.4 or 5.5 so that the patch fades out at its edge.
function cropFadeRect(box, profile) {
  const inset = profile ? 10 : 4;
  return { x: box[0] + inset, y: box[1] + inset, width: Math.max(0, box[2] - box[0] - 2 * inset),
    height: Math.max(0, box[3] - box[1] - 2 * inset), blur: profile ? 5.5 : 2.4 };
}

// The crop box of a paw's atlas patch on the front view: the bounds of the paw's outline
// at rest, taken over to the pose sheet.
function pawCropBox(side) {
  const [px, py] = LEG_REST[side].paw;
  const a = toSheet([px - 11.5, py - 9.5]), b = toSheet([px + 11.5, py + 7.5]);
  return [a[0], a[1], b[0], b[1]];
}

// The parts of the face a head patch keeps away from (pose sheet): the eyes, and the
// nose with the mouth; cut out softly (blurred by 2.6).
const HEAD_CUTOUTS = [[279, 292, 31, 29], [363, 292, 31, 29], [321, 328, 23, 20]];
const HEAD_CUT_BLUR = 2.6;

// ---- side underpaint ----------------------------------------------------------------

// A profile's shoulder and flank charts change width abruptly at height 590: cells left of
// a white or patch edge just above that seam take its code when the seam row carries it
// below, so the pigment does not step back at the seam. Only empty cells are filled.
function sideUnderpaint(view) {
  const { cols, rows, step, origin } = view;
  const codes = Uint8Array.from(view.codes);
  const seam = Math.ceil((590 - origin[1]) / step - 0.5);
  if (seam < 0 || seam >= rows) return codes;
  const depth = Math.ceil(85 / step);
  for (let d = 0; d <= depth; d++) {
    const row = seam - d;
    if (row < 0) break;
    let first = -1;
    for (let i = 0; i < cols; i++) if (codes[row * cols + i]) { first = i; break; }
    if (first <= 0) continue;
    const code = codes[row * cols + first];
    if (code < 2 || code > 4) continue;
    if (first + 1 >= cols || codes[row * cols + first + 1] !== code || codes[seam * cols + first] !== code) continue;
    const reach = Math.round(((depth + 1 - d) * 43.75) / step);
    for (let k = 1; k <= reach && first - k >= 0; k++) {
      const i = first - k;
      if (codes[seam * cols + i] !== code) break;
      if (codes[row * cols + i] === 0) codes[row * cols + i] = code;
    }
  }
  return codes;
}

// A profile view ready to paint: versions 2 and 3 are underpainted first.
function paintableProfile(grid, name) {
  const view = decodeAtlasView(grid, name);
  if (!view) return null;
  return grid.v === 2 || grid.v === 3 ? { ...view, codes: sideUnderpaint(view) } : view;
}

// ---- the held field -------------------------------------------------------------------

// The held pose's white chest and hind marks and its region layers (view box), as in
// its artwork.
const HELD_WHITE_CHEST = { 1: [188, 170, 8, 12], 2: [188, 172, 12, 26], 3: [188, 180, 17, 42] };
const HELD_WHITE_HIND = { 2: [170, 284, 9, 8], 3: [170, 274, 9, 18] };

// The held field's codes (1 fur, 2 white, 3 patch, 4 patch2), row by row, from the left
// profile (already underpainted), the held pose's white marks and its painted regions.
function heldFieldCodes(paint, side) {
  const { cols, rows, step, origin } = HELD_FIELD;
  const codes = new Uint8Array(cols * rows);
  const raw = paint.coat.raw;
  const regions = readRegions(raw);
  const L = paint.levels;
  const whiteBody = isPlainObject(raw.photoPaint) && raw.photoPaint.whiteBody === true;
  const maps = Object.fromEntries(Object.keys(HELD_PART_BOXES).map((part) => [part, heldPartTransform(part)]));
  const inBox = (part, x, y) => { const b = HELD_PART_BOXES[part]; return x >= b[0] && x <= b[2] && y >= b[1] && y <= b[3]; };
  const chest = HELD_WHITE_CHEST[L.chest], hind = HELD_WHITE_HIND[L.back];
  // Painted held regions, feathered layers counted out to 80 % of their radius.
  const painted = Object.entries(SCRUFF_REGIONS).filter(([name]) => regions[name] !== undefined)
    .map(([name, [[cx, cy, rx, ry], part]]) => ({ code: regions[name] + 1, part, e: [cx, cy, rx * 0.8, ry * 0.8] }));
  const sample = (x, y) => sampleAtlasView(side, x, y);
  const observed = (x, y) => {
    const c = sample(x, y);
    if (c || !side) return c;
    // A hole takes the nearest observed code in the eight directions.
    for (const dd of [22, 44, 66]) {
      for (const [dx, dy] of [[1, 0], [-1, 0], [0, 1], [0, -1], [1, 1], [1, -1], [-1, 1], [-1, -1]]) {
        const n = sample(x + dx * dd, y + dy * dd);
        if (n) return n;
      }
    }
    return 0;
  };
  for (let j = 0; j < rows; j++) {
    for (let i = 0; i < cols; i++) {
      const x = origin[0] + (i + 0.5) * step, y = origin[1] + (j + 0.5) * step;
      let code = 1;
      if (paint.tortie) code = 1;
      else if (whiteBody) code = 2;
      else if ((chest && inBox('Torso', x, y) && insideEllipse(...heldToView(maps.Torso, [x, y]), ...chest)) ||
          (hind && inBox('HindL', x, y) && insideEllipse(...heldToView(maps.HindL, [x, y]), ...hind))) code = 2;
      else {
        const seen = observed(x, y);
        if (seen) code = seen;
        else {
          const region = painted.find((r) => inBox(r.part, x, y) && insideEllipse(...heldToView(maps[r.part], [x, y]), ...r.e));
          if (region) code = region.code;
        }
      }
      codes[j * cols + i] = code;
    }
  }
  return codes;
}

function traceHeldField(codes) {
  const out = {};
  const { cols, rows, step, origin, s } = HELD_FIELD;
  for (const code of [2, 3, 4]) {
    if (!codes.includes(code)) continue;
    const d = coatOutline(codes, cols, rows, code, origin, step, 'field', { s });
    if (d) out[code] = d;
  }
  return out;
}

// A photo tabby's stripes in the held pose (view box): the measured count of body stripes
// along the near flank, two across the near hind leg, three across each foreleg whose
// sleeve is not white.
function heldTabbyStripes(paint) {
  const photo = paint.coat.raw.photoPaint;
  const n = Math.max(2, Math.min(7, photo.stripes[0]));
  const ribbon = (x0, x1, y, w) => `M${fmt(x0)} ${fmt(y - w / 2)}Q${fmt((x0 + x1) / 2)} ${fmt(y - w * 0.3)} ${fmt(x1)} ${fmt(y + 1)}` +
    `Q${fmt((x0 + x1) / 2)} ${fmt(y + w * 0.45)} ${fmt(x0)} ${fmt(y + w / 2)}Z`;
  const out = { Torso: '', HindL: '', ArmL: '', ArmR: '' };
  for (let k = 0; k < n; k++) {
    const y = 150 + (85 * k) / Math.max(1, n - 1);
    out.Torso += ribbon(156, 178 + 3 * (k % 2), y, 4.6);
  }
  for (const y of [256, 270]) out.HindL += ribbon(158, 186, y, 3.6);
  for (const side of ['L', 'R']) {
    if (paint.legs[side].level > 0) continue;
    const [x0, x1] = side === 'L' ? [160, 190] : [188, 218];
    for (const y of [160, 176, 192]) out['Arm' + side] += ribbon(x0, x1, y, 3.2);
  }
  return out;
}

// A calico head in two colours (a head split) keeps the atlas's patches off the head.
function hasHeadSplit(paint) {
  const photo = paint.coat.raw.photoPaint;
  return paint.coat.pattern === 'calico' && !paint.tortie && isPlainObject(photo) && Array.isArray(photo.head) &&
    intIn(photo.head[0], 2, 3) && intIn(photo.head[1], 2, 3);
}

// ---- the drawing's side --------------------------------------------------------------

// The soft masks of the drawing: one per shape, made once and kept in the defs.
function ensureSoftMask(svg, id, build) {
  if (svg.querySelector('#' + CSS.escape(id))) return id;
  const mask = build();
  mask.setAttribute('id', id);
  svg.querySelector('defs').appendChild(mask);
  return id;
}

function blurFilter(id, std) {
  const f = svgEl('filter', { id, x: '-50%', y: '-50%', width: '200%', height: '200%' });
  f.appendChild(svgEl('feGaussianBlur', { stdDeviation: String(std) }));
  return f;
}

// A head patch keeps away from the eyes, nose and mouth (pose sheet). The holes ride on the
// face plane: they carry its class, so the head's projection moves them with the face as
// it turns. The mask sits at the end of the head, after the face plane it follows, so that
// a look-up of the face plane still finds the face.
function headCutMask(svg, prefix) {
  const id = prefix + 'wxmHeadCut';
  if (svg.querySelector('#' + CSS.escape(id))) return id;
  const head = svg.querySelector('.head-art');
  svg.querySelector('defs').appendChild(blurFilter(prefix + 'wxmHeadCutBlur', HEAD_CUT_BLUR));
  const mask = svgEl('mask', { id, class: 'atlas-mask', maskUnits: 'userSpaceOnUse', x: '100', y: '100', width: '450', height: '420' });
  mask.appendChild(svgEl('rect', { x: '100', y: '100', width: '450', height: '420', fill: '#fff' }));
  const holes = svgEl('g', { class: 'face-plane face-cut', filter: `url(#${prefix}wxmHeadCutBlur)` });
  const face = head.querySelector('.face-plane');
  if (face && face.getAttribute('transform')) holes.setAttribute('transform', face.getAttribute('transform'));
  for (const [cx, cy, rx, ry] of HEAD_CUTOUTS) holes.appendChild(svgEl('ellipse', { cx, cy, rx, ry, fill: '#000' }));
  mask.appendChild(holes);
  head.appendChild(mask);
  return id;
}

// Body patches keep away from the central bib of a full chest (pose sheet).
function bibCutMask(svg, prefix) {
  return ensureSoftMask(svg, prefix + 'wxmBibCut', () => {
    const mask = svgEl('mask', { class: 'atlas-mask', maskUnits: 'userSpaceOnUse', x: '100', y: '250', width: '450', height: '500' });
    svg.querySelector('defs').appendChild(blurFilter(prefix + 'wxmBibCutBlur', 2.4));
    mask.appendChild(svgEl('rect', { x: '100', y: '250', width: '450', height: '500', fill: '#fff' }));
    mask.appendChild(svgEl('path', { d: CHEST_FULL_PATH, fill: '#000', filter: `url(#${prefix}wxmBibCutBlur)` }));
    return mask;
  });
}

// A patch fades out at the edge of its crop box.
function cropFadeMask(svg, prefix, name, box, profile) {
  return ensureSoftMask(svg, prefix + 'wxmCropFade' + name, () => {
    const r = cropFadeRect(box, profile);
    const pad = 4 * r.blur;
    const mask = svgEl('mask', { class: 'atlas-mask', maskUnits: 'userSpaceOnUse', x: fmt(box[0] - pad), y: fmt(box[1] - pad),
      width: fmt(box[2] - box[0] + 2 * pad), height: fmt(box[3] - box[1] + 2 * pad) });
    svg.querySelector('defs').appendChild(blurFilter(prefix + 'wxmCropFadeBlur' + name, r.blur));
    mask.appendChild(svgEl('rect', { x: fmt(r.x), y: fmt(r.y), width: fmt(r.width), height: fmt(r.height), fill: '#fff',
      filter: `url(#${prefix}wxmCropFadeBlur${name})` }));
    return mask;
  });
}

// Copies of profile shapes in the parts of the held pose, each part seeing its own
// stretch of the profile; `fade` fades each copy out at the edge of its crop box.
function intoHeldPose(svg, prefix, cls, view, refs, fade, skip = () => false) {
  const body = svg.querySelector('.scruff-body');
  if (!body || !refs.length) return;
  // The body's parts lie under the forelegs, the forelegs' parts over them.
  for (const [parts, before] of [[['Tail', 'HindL', 'HindR', 'Torso'], body.querySelector('.scruff-foreleg-l')], [['ArmL', 'ArmR'], null]]) {
    const layer = svgEl('g', { class: cls, 'data-view': view });
    for (const part of parts) {
      const partRefs = refs.filter((ref) => !skip(part, ref));
      if (!partRefs.length) continue;
      const g = svgEl('g', { 'clip-path': `url(#${prefix}wxmScruffClip${part})`, 'data-part': part });
      const inner = svgEl('g', { transform: heldPartMatrix(heldPartTransform(part, view)) });
      if (fade) inner.setAttribute('mask', `url(#${cropFadeMask(svg, prefix, part + view, heldCropBox(part, view), true)})`);
      for (const ref of partRefs) inner.appendChild(svgEl('use', { href: '#' + prefix + ref }));
      g.appendChild(inner);
      layer.appendChild(g);
    }
    if (layer.children.length) body.insertBefore(layer, before);
  }
}

function createHeldField(ctx) {
  const { svg, prefix } = ctx;
  const id = (name) => prefix + name;
  const state = { key: '' };

  function clear() {
    for (const el of svg.querySelectorAll('.held-def, .held-field')) el.remove();
  }

  // Paints (or clears) the held pose's field for a coat; remembers its inputs. The held
  // pose's own region and white layers give way to the field, which carries them.
  function paint(paintData, connected) {
    const body = svg.querySelector('.scruff-body');
    if (!body) return;
    const raw = paintData.coat.raw;
    const soft = svg.classList.contains('photo-paint');
    for (const el of body.querySelectorAll('.held-region')) el.style.visibility = connected ? 'hidden' : '';
    for (const el of body.querySelectorAll('.held-white-chest, .held-white-hind')) {
      if (connected) el.style.display = 'none';
      // Photo coats soften the white marks; the held body is drawn small, so the softening
      // is given in profile units.
      if (soft) el.setAttribute('filter', `url(#${id('wxmHeldSoftEdge')})`); else el.removeAttribute('filter');
    }
    const key = connected || paintData.photoTabby ? JSON.stringify([connected, raw.grid, raw.regions, paintData.levels, !!paintData.tortie,
      raw.photoPaint, ['L', 'R'].map((s) => paintData.legs[s].level), paintData.photoTabby]) : '';
    if (key === state.key) return;
    state.key = key;
    clear();
    const defs = svg.querySelector('defs');
    if (!svg.querySelector('#' + CSS.escape(id('wxmHeldSoftEdge')))) {
      const f = blurFilter(id('wxmHeldSoftEdge'), fmt(11 * HELD_SHEET_SCALE));
      f.setAttribute('class', 'held-soft-def');
      defs.appendChild(f);
    }
    if (connected) paintField(paintData);
    if (paintData.photoTabby) {
      const stripes = heldTabbyStripes(paintData);
      for (const [part, d] of Object.entries(stripes)) {
        if (!d) continue;
        const g = svgEl('g', { class: 'held-field held-tabby-stripes', 'clip-path': `url(#${id('wxmScruffClip' + part)})`, 'data-part': part });
        g.appendChild(svgEl('path', { d, fill: 'var(--tabby-ink)' }));
        body.insertBefore(g, part.startsWith('Arm') ? null : body.querySelector('.scruff-foreleg-l'));
      }
    }
  }

  function paintField(paintData) {
    const raw = paintData.coat.raw;
    const defs = svg.querySelector('defs');
    const refs = [];
    // A tortie's field is its warm-dark blend throughout.
    if (paintData.tortie) {
      const { origin, cols, rows, step } = HELD_FIELD;
      defs.appendChild(svgEl('rect', { id: id('wxmHeldBase'), class: 'held-def', x: String(origin[0]), y: String(origin[1]),
        width: String(cols * step), height: String(rows * step), fill: 'var(--photo-tortie-side)' }));
      refs.push('wxmHeldBase');
    }
    const grid = isPlainObject(raw.grid) && !isDirectColouringGrid(raw.grid) ? raw.grid : null;
    const side = grid ? paintableProfile(grid, 'sideL') : null;
    const shapes = traceHeldField(heldFieldCodes(paintData, side));
    const feather = blurFilter(id('wxmHeldFeather'), HELD_FEATHER);
    feather.setAttribute('class', 'held-def');
    defs.appendChild(feather);
    for (const [code, d] of Object.entries(shapes)) {
      defs.appendChild(svgEl('path', { id: id('wxmHeldCoat' + code), class: 'held-def', d, fill: PIGMENT_FILL[code],
        'fill-rule': 'evenodd', filter: `url(#${id('wxmHeldFeather')})` }));
      refs.push('wxmHeldCoat' + code);
    }
    // White on a foreleg without white and patches on a foreleg of level 3 stay off it.
    const skip = (part, ref) => {
      if (!part.startsWith('Arm')) return false;
      const level = paintData.legs[part.slice(3)].level;
      return ref === 'wxmHeldCoat2' ? level === 0 : level === 3;
    };
    intoHeldPose(svg, prefix, 'held-field', 'sideL', refs, true, skip);
  }

  return { paint };
}
