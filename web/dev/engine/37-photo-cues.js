// Cues measured from a photograph (photoPaint): tail rings, tail and tip colours,
// flank stripes, a two-coloured head, forehead bars and the white of the face.

const FACE_MASK = /^[0-9a-f]{108}$/;

// A 24 x 18 mask: each hex digit gives four cells, most significant bit first.
function decodeFaceMask(text) {
  if (typeof text !== 'string' || !FACE_MASK.test(text)) return null;
  const cells = new Uint8Array(24 * 18);
  for (let k = 0; k < 108; k++) {
    const v = parseInt(text[k], 16);
    for (let b = 0; b < 4; b++) cells[k * 4 + b] = (v >> (3 - b)) & 1;
  }
  return cells;
}

function paintPhotoCues(ctx, paint, add) {
  const { svg } = ctx;
  const raw = paint.coat.raw;
  const photo = isPlainObject(raw.photoPaint) ? raw.photoPaint : null;
  const classes = { 'round19-striped': false, 'round19-tail-detail': false, 'round19-white-body': false, 'round19-head-detail': false,
    'round20-white': false, 'round20-bars': false, 'round22-tabby': paint.photoTabby };
  if (photo) {
    const stripes = Array.isArray(photo.stripes) ? photo.stripes : null;
    const tabby = paint.coat.pattern === 'tabby';
    classes['round19-striped'] = !!stripes;
    classes['round19-tail-detail'] = ['tailRings', 'tailBase', 'tail', 'tip'].some((k) => photo[k] !== undefined);
    classes['round19-white-body'] = photo.whiteBody === true && paint.coat.pattern === 'tuxedo';
    classes['round19-head-detail'] = Array.isArray(photo.head);
    const colourOfCode = (code) => [null, 'var(--white)', 'var(--patch)', 'var(--patch2)'][code];
    // The tail: a base colour, rings for tabbies and a coloured tip.
    const tailParts = [];
    const base = isHex6(photo.tailBase) ? photo.tailBase : intIn(photo.tail, 1, 3) ? colourOfCode(photo.tail) : null;
    if (base) tailParts.push(`<path d="${TAIL_PATH}" fill="${base}"/>`);
    const ringColour = Array.isArray(photo.tailRings) && isHex6Lower(photo.tailRings[1]) ? photo.tailRings[1] : 'var(--stripe)';
    let rings = Array.isArray(photo.tailRings) && Number.isInteger(photo.tailRings[0]) ? photo.tailRings[0]
      : photo.tip === undefined && stripes && Number.isInteger(stripes[2]) ? stripes[2] : 0;
    const darkRing = isHex6Lower(ringColour) && hex2rgb(ringColour).every((c) => c < 58);
    if (paint.photoTabby && rings === 2 && darkRing) rings = 3;
    if (tabby && rings >= 2) {
      rings = Math.min(8, rings);
      const width = paint.photoTabby ? 12 : 3 + 0.55 * (stripes && Number.isFinite(stripes[3]) ? stripes[3] : 5);
      let d = '';
      for (let k = 0; k < rings; k++) {
        const f = 0.2 + (0.72 * k) / Math.max(1, rings - 1);
        const i = Math.min(TAIL_CENTRE.length - 2, Math.floor(f * (TAIL_CENTRE.length - 1)));
        const c = TAIL_CENTRE[i], dir = unit(TAIL_CENTRE[i + 1], TAIL_CENTRE[Math.max(0, i - 1)]);
        const h = TAIL_WIDTHS[i] * 0.7;
        const a = [c[0] - dir[1] * h, c[1] + dir[0] * h], b = [c[0] + dir[1] * h, c[1] - dir[0] * h];
        d += paint.photoTabby ? `M${pt(a)}L${pt(b)}` : `M${pt(a)}Q${pt([c[0] + dir[0] * 6, c[1] + dir[1] * 6])} ${pt(b)}`;
      }
      tailParts.push(`<path d="${d}" fill="none" stroke="${ringColour}" stroke-width="${fmt(width)}" stroke-linecap="round"/>`);
    }
    const tipColour = intIn(photo.tip, 1, 3) ? colourOfCode(photo.tip) : paint.photoTabby && darkRing ? ringColour : null;
    if (tipColour) {
      const tip = TAIL_CENTRE[TAIL_CENTRE.length - 1];
      tailParts.push(`<circle cx="${tip[0] + 6}" cy="${tip[1] + 2}" r="34" fill="${tipColour}"/>`);
    }
    if (tailParts.length) add('.tail-art', 'wxmRegionClipTail', tailParts.join(''), '.tail-edge');
    // Flank stripes of an ordinary tabby.
    if (tabby && !paint.photoTabby && stripes && intIn(stripes[0], 2, 7)) {
      const n = stripes[0], width = 2 + 0.66 * (Number.isFinite(stripes[3]) ? stripes[3] : 5);
      let d = '';
      for (let k = 0; k < n; k++) {
        const y = 432 + ((536 - 432) * k) / Math.max(1, n - 1), len = 29 + (10 * k) / Math.max(1, n - 1);
        d += `M212 ${fmt(y)}q${fmt(len * 0.6)} -3 ${fmt(len)} 8M430 ${fmt(y)}q${fmt(-len * 0.6)} -3 ${fmt(-len)} 8`;
      }
      add('.torso', 'wxmRegionClipBody', `<path d="${d}" fill="none" stroke="var(--tabby-ink)" stroke-width="${fmt(width)}" stroke-linecap="round"/>`);
    }
    // A photo tabby's flank stripes: tapered ribbons from the torso's edge inwards, evenly
    // spread down each flank, in the tabby ink, stopping where white begins (39-tabby-stripes.js).
    if (paint.photoTabby) {
      const front = isPlainObject(raw.grid) ? decodeAtlasView(raw.grid, 'front') : null;
      const d = photoTabbyStripes(paint, sitWhiteTest(paint, front));
      add('.torso', 'wxmRegionClipBody', `<path class="photo-tabby-stripes" d="${d}" fill="var(--tabby-ink)"/>`);
    }
    // A calico head in two colours, split by a wavy seam.
    if (paint.coat.pattern === 'calico' && !paint.tortie && Array.isArray(photo.head) && intIn(photo.head[0], 2, 3) && intIn(photo.head[1], 2, 3)) {
      const colours = Array.isArray(photo.headColours) && photo.headColours.every(isHex6Lower) ? photo.headColours
        : photo.head.map((c) => colourOfCode(c));
      const seam = 'M321 150C330 200 312 240 324 280C334 320 314 360 321 420';
      let parts = `<path d="${seam}L150 420L150 150Z" fill="${colours[0]}"/><path d="${seam}L500 420L500 150Z" fill="${colours[1]}"/>`;
      if (paint.levels.face >= 1) parts += '<path d="M321 236C331 252 339 280 345 310C380 320 380 400 321 400C262 400 262 320 297 310C303 280 311 252 321 236Z" fill="var(--white)"/>';
      add('.head-art', 'wxmHeadClip', parts, '.face-plane');
    }
    // Forehead bars.
    if (intIn(photo.faceBars, 30, 100)) {
      classes['round20-bars'] = true;
      const bars = 'M300 222C302 236 303 246 302 256M321 216C321 232 321 244 321 256M342 222C340 236 339 246 340 256';
      add('.head-art', 'wxmHeadClip', `<path d="${bars}" fill="none" stroke="var(--stripe)" stroke-width="6" stroke-linecap="round" opacity="${fmt(0.43 + (0.28 * photo.faceBars) / 100)}"/>`, '.face-plane');
    }
    // The white of the face, traced from its mask (cells of 9.4 units from (208, 219)).
    const mask = decodeFaceMask(photo.faceWhite);
    if (mask) {
      classes['round20-white'] = true;
      const codes = mask.map((v) => (v ? 2 : 0));
      const d = coatOutline(codes, 24, 18, 2, [208 - 9.4 / 3, 219 - 9.4 / 3], 9.4, 'direct');
      if (d) add('.head-art', 'wxmHeadClip', `<path d="${d}" fill="var(--white)" fill-rule="evenodd"/>`, '.face-plane');
    }
  }
  for (const [name, on] of Object.entries(classes)) svg.classList.toggle(name, on);
}
