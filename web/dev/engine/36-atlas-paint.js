// Painting a coat atlas or a direct colouring grid onto the drawing: each pigment of
// the front view is traced once into a shared, softened shape, and copies of it are
// clipped into the body parts. Both painters remember their inputs and skip repeats.

const PIGMENT_FILL = { 2: 'var(--white)', 3: 'var(--patch)', 4: 'var(--patch2)' };
// The tail's tip, past the front sheet's right edge (pose sheet; clipped to the tail).
const DIRECT_TIP_BLOCK = Object.freeze({ x: '446', y: '380', width: '140', height: '66' });
// The pose-sheet height of the forepaws' resting points, where the front sheet paints feet.
const DIRECT_FOOT_LINE = 584.8;

function createAtlasPainter(ctx) {
  const { svg } = ctx;
  let memo = '';
  const id = (name) => ctx.prefix + name;
  const defs = () => svg.querySelector('defs');
  // Made before the first frame, so that the head's projection moves its holes with the face.
  if (svg.querySelector('.head-art')) headCutMask(svg, ctx.prefix);

  function clear() {
    for (const el of svg.querySelectorAll('.atlas-def, .atlas-copy')) el.remove();
  }

  function use(ref, attrs) {
    const el = svgEl('use', Object.assign({ href: '#' + id(ref) }, attrs || {}));
    return el;
  }

  // A copy of shared shapes in a part of the drawing, clipped to that part.
  function copyInto(parentSel, clip, refs, viewSpace, before) {
    const parent = svg.querySelector(parentSel);
    if (!parent || !refs.length) return;
    const g = svgEl('g', { class: 'atlas-copy', 'clip-path': `url(#${id(clip)})` });
    const inner = viewSpace ? svgEl('g', { transform: POSE_SHEET }) : g;
    if (viewSpace) g.appendChild(inner);
    for (const ref of refs) inner.appendChild(use(ref));
    parent.insertBefore(g, before ? parent.querySelector(before) : null);
    return g;
  }

  function paintDirect(grid) {
    const front = decodeAtlasView(grid, 'front');
    const { cols, rows } = front;
    // Padded by three rows repeating the last one.
    const codes = new Uint8Array(cols * (rows + 3));
    codes.set(front.codes);
    for (let r = 0; r < 3; r++) codes.set(front.codes.subarray((rows - 1) * cols, rows * cols), (rows + r) * cols);
    const field = svgEl('g', { id: id('wxmDirectFront'), class: 'atlas-def' });
    field.appendChild(svgEl('rect', { x: '194', y: '150', width: '252', height: fmt((rows + 3) * 5.25), fill: 'var(--fur)' }));
    for (const code of [2, 3, 4]) {
      const d = coatOutline(codes, cols, rows + 3, code, [194, 150], 5.25, 'direct');
      if (d) field.appendChild(svgEl('path', { d, fill: PIGMENT_FILL[code], 'fill-rule': 'evenodd' }));
    }
    defs().appendChild(field);
    copyInto('.torso', 'wxmRegionClipBody', ['wxmDirectFront'], false);
    const tail = copyInto('.tail-art', 'wxmRegionClipTail', ['wxmDirectFront'], false);
    // The front sheet ends before the tail's tip; the held profiles show it.
    const tip = directTailTipCode(grid);
    tail.appendChild(svgEl('rect', { ...DIRECT_TIP_BLOCK, fill: PIGMENT_FILL[tip] || 'var(--fur)' }));
    copyInto('.head-art', 'wxmHeadClip', ['wxmDirectFront'], false, '.coat-atlas');
    for (const side of ['L', 'R']) {
      const s = side.toLowerCase();
      copyInto('.leg-' + s, 'wxmLegClip' + side, ['wxmDirectFront'], true, '.limb-edge');
      // The sheet paints each paw 1.45 times its size about the paw's resting point.
      const [px, py] = LEG_REST[side].paw;
      const paw = fieldPattern('wxmDirectPaw' + side, PAW_TILE, `scale(${fmt(1 / 1.45)}) translate(${-px} ${-py}) ${POSE_SHEET}`);
      overPaint(svg.querySelector(`.leg-${s} .paw-stock`), PAW_SHAPE, paw, '1.4');
      // The hind paws stand below the sheet: they wear its bottom, at the forepaws' height.
      const [hx, hy] = HIND_AT[side];
      const hind = fieldPattern('wxmDirectHind' + side, { x: hx - 48, y: hy - 24, width: 96, height: 48 },
        `translate(0 ${fmt(hy - DIRECT_FOOT_LINE)})`);
      overPaint(svg.querySelector('.hind-stock-paw.hind-paw-' + s), HIND_PAW(hx, hy), hind, '4.2');
    }
  }

  // The direct front field, drawn through `transform`, as a pattern over a tile.
  function fieldPattern(name, tile, transform) {
    const inner = svgEl('g', { transform });
    inner.appendChild(use('wxmDirectFront'));
    return tilePattern(name, tile, inner);
  }

  // A part's own outline filled through a pattern of `content` keeps the part's box, which it
  // turns and scales about (a copy inside the part would widen it and move the part). The tile
  // (user space) covers the outline; its content is drawn from the tile's corner, hence the shift.
  function tilePattern(name, tile, content) {
    const pattern = svgEl('pattern', { id: id(name), class: 'atlas-def', patternUnits: 'userSpaceOnUse',
      x: fmt(tile.x), y: fmt(tile.y), width: fmt(tile.width), height: fmt(tile.height) });
    const shifted = svgEl('g', { transform: `translate(${fmt(-tile.x)} ${fmt(-tile.y)})` });
    shifted.appendChild(content);
    pattern.appendChild(shifted);
    defs().appendChild(pattern);
    return `url(#${id(name)})`;
  }

  // Paints a part's outline with `fill` over the part's own fill, under its lines.
  function overPaint(part, d, fill, strokeWidth) {
    if (!part) return;
    part.insertBefore(svgEl('path', { class: 'atlas-copy', d, fill, stroke: 'var(--outline)', 'stroke-width': strokeWidth }),
      part.firstElementChild.nextSibling);
  }

  // A tortoiseshell coat is one warm-dark field in every part.
  function paintTortie() {
    const field = svgEl('rect', { id: id('wxmTortieField'), class: 'atlas-def', x: '0', y: '-200', width: '700', height: '1600',
      fill: 'var(--photo-tortie-front)' });
    defs().appendChild(field);
    copyInto('.torso', 'wxmRegionClipBody', ['wxmTortieField'], false);
    copyInto('.tail-art', 'wxmRegionClipTail', ['wxmTortieField'], false, '.tail-edge');
    copyInto('.head-art', 'wxmHeadClip', ['wxmTortieField'], false, '.cheek-light');
    for (const side of ['L', 'R']) copyInto('.leg-' + side.toLowerCase(), 'wxmLegClip' + side, ['wxmTortieField'], true, '.limb-edge');
  }

  function paintAtlas(grid, paint) {
    const front = decodeAtlasView(grid, 'front');
    if (!front) return;
    const present = new Set(front.codes);
    const refs = {};
    if (!svg.querySelector('#' + CSS.escape(id('wxmAtlasBlur')))) {
      const f = svgEl('filter', { id: id('wxmAtlasBlur'), class: 'atlas-def', x: '-10%', y: '-10%', width: '120%', height: '120%' });
      f.appendChild(svgEl('feGaussianBlur', { stdDeviation: '2.4' }));
      defs().appendChild(f);
    }
    for (const code of [2, 3, 4]) {
      if (!present.has(code)) continue;
      const d = coatOutline(front.codes, front.cols, front.rows, code, front.origin, front.step, front.fine ? 'fine' : 'coarse', { r: 10.5 });
      if (!d) continue;
      const name = 'wxmAtlasFront' + code;
      defs().appendChild(svgEl('path', { id: id(name), class: 'atlas-def', d, fill: PIGMENT_FILL[code], 'fill-rule': 'evenodd',
        filter: `url(#${id('wxmAtlasBlur')})` }));
      refs[code] = name;
    }
    // The torso and the forelegs take the connected field traced from the same view
    // (38-coat-field.js), so that their pigment edges meet; the head keeps the atlas's own.
    // Head patches keep away from the eyes, nose and mouth; none under a head split.
    if (!hasHeadSplit(paint)) {
      const head = copyInto('.head-art', 'wxmHeadClip', [3, 4].filter((c) => refs[c]).map((c) => refs[c]), false, '.coat-atlas');
      if (head) head.setAttribute('mask', `url(#${headCutMask(svg, ctx.prefix)})`);
    }
    // Each paw shows the atlas where it rests (white toes included), clipped to the paw.
    const tortie = paint.tortie !== null;
    for (const side of ['L', 'R']) {
      const level = paint.legs[side].level;
      const pawRefs = [2, 3, 4].filter((c) => refs[c] && !(c > 2 && (level === 3 || tortie))).map((c) => refs[c]);
      const slot = svg.querySelector('.leg-' + side.toLowerCase() + ' .paw-atlas');
      if (!slot || !pawRefs.length) continue;
      const [px, py] = LEG_REST[side].paw;
      const inner = svgEl('g', { transform: `translate(${-px} ${-py}) ${POSE_SHEET}` });
      // The patch fades out at the edge of the paw's crop box.
      inner.setAttribute('mask', `url(#${cropFadeMask(svg, ctx.prefix, 'Paw' + side, pawCropBox(side), false)})`);
      for (const ref of pawRefs) inner.appendChild(use(ref));
      slot.appendChild(svgEl('path', { class: 'atlas-copy', d: PAW_SHAPE, fill: tilePattern('wxmPawAtlas' + side, PAW_TILE, inner) }));
    }
  }

  // The profile views of a direct colouring grid, for the parts of the held pose. The
  // profiles were drawn over a held cat of 700 x 1575 pose-sheet units; each part of the
  // held body shows its own stretch of them.
  function paintDirectProfiles(grid) {
    for (const view of ['sideL', 'sideR']) {
      const side = decodeAtlasView(grid, view);
      if (!side) continue;
      const { cols, rows } = side;
      // Padded by five columns repeating each row's last cell.
      const w = cols + 5;
      const codes = new Uint8Array(w * rows);
      for (let j = 0; j < rows; j++) {
        codes.set(side.codes.subarray(j * cols, (j + 1) * cols), j * w);
        codes.fill(side.codes[(j + 1) * cols - 1], j * w + cols, (j + 1) * w);
      }
      const field = svgEl('g', { id: id('wxmDirect' + view), class: 'atlas-def' });
      field.appendChild(svgEl('rect', { x: '70', y: '-120', width: fmt(w * 10.9375), height: fmt(rows * 10.9375), fill: 'var(--fur)' }));
      for (const code of [2, 3, 4]) {
        const d = coatOutline(codes, w, rows, code, [70, -120], 10.9375, 'direct');
        if (d) field.appendChild(svgEl('path', { d, fill: PIGMENT_FILL[code], 'fill-rule': 'evenodd' }));
      }
      defs().appendChild(field);
      intoHeldPose(svg, ctx.prefix, 'atlas-copy held-coloring', view, ['wxmDirect' + view], false);
    }
  }

  // The held pose wears the atlas's left profile through the held field (39-held-field.js).

  // Paints the coat's grid; returns whether it was a direct colouring grid.
  function paint(paintData) {
    const raw = paintData.coat.raw;
    const grid = isPlainObject(raw.grid) ? raw.grid : null;
    const direct = !!grid && isDirectColouringGrid(grid);
    const c = paintData.coat, L = paintData.levels;
    const key = JSON.stringify([grid, direct, c.fur, c.white, c.patch, c.patch2, c.stripe, raw.regions, L.chest, L.back, L.front,
      raw.frontLeftWhite, raw.frontRightWhite, raw.frontLeftPatch, raw.frontRightPatch, L.neck, paintData.tortie, raw.photoPaint, c.pattern]);
    svg.classList.toggle('direct-coloring', direct);
    if (key === memo) return direct;
    memo = key;
    clear();
    if (direct) { paintDirect(grid); paintDirectProfiles(grid); }
    else {
      if (paintData.tortie) paintTortie();
      if (grid) paintAtlas(grid, paintData);
      paintPhotoCues(ctx, paintData, (parentSel, clip, markup, before) => {
        const parent = svg.querySelector(parentSel);
        const g = svgEl('g', { class: 'atlas-copy photo-cue', 'clip-path': `url(#${id(clip)})` });
        g.innerHTML = markup;
        parent.insertBefore(g, before ? parent.querySelector(before) : null);
      });
    }
    return direct;
  }

  return { paint };
}
