// Workshop skins: a reversible overlay over the coat. It recolours through
// "--ws-s-" variables and the class workshop-skin, reshapes through a few scale
// factors and pose offsets that the frame loop reads from ctx.ws, and paints
// free-form markings and picture layers into nine clipped body parts.

const WS_PARTS = {
  head: { box: [186, 178, 268, 268], space: 'sheet', parent: '.head-art', clip: 'wxmHeadClip' },
  ears: { box: [189, 81, 262, 262], space: 'sheet', parent: '.head-art', clip: 'wxmWsEarsClip' },
  eyes: { box: [242, 207, 160, 160], space: 'sheet', parent: '.face-plane', clip: 'wxmWsEyesClip' },
  body: { box: [180, 333, 280, 280], space: 'sheet', parent: '.torso', clip: 'wxmRegionClipBody' },
  hindLegs: { box: [205, 418, 228, 228], space: 'sheet', parent: '.torso', clip: 'wxmRegionClipBody' },
  hindPaws: { box: [230, 490, 184, 184], space: 'sheet', parent: '.hindfeet', clip: 'wxmRegionClipHind' },
  leftArm: { box: [63, 158, 132, 132], space: 'view', parent: '.leg-l', clip: 'wxmLegClipL' },
  rightArm: { box: [116, 158, 132, 132], space: 'view', parent: '.leg-r', clip: 'wxmLegClipR' },
  tail: { box: [349, 386, 194, 194], space: 'sheet', parent: '.tail-art', clip: 'wxmRegionClipTail' },
};
const WS_PROPORTIONS = { bodyWidth: 0.22, tailLength: 0.7, tailThickness: 0.52, headSize: 0.18, earSize: 0.36, earBaseWidth: 0.28,
  cheekFullness: 0.24, neckWidth: 0.16 };
const WS_COLOUR = /^#[0-9a-fA-F]{6}(?:[0-9a-fA-F]{2})?$/;

// The neutral shape: every factor 1, no offsets.
function neutralWorkshopShape() {
  return { bodyWidth: 1, tailLength: 1, tailThickness: 1, headSize: 1, earSize: 1, earBaseWidth: 1, cheekFullness: 1, neckWidth: 1,
    earPoint: 0, hindStagger: 0, armSpread: 0, tailAngle: 0, headLift: 0, earSpread: 0, version: 0 };
}

function finiteIn(v, lo, hi) {
  return typeof v === 'number' && Number.isFinite(v) && v >= lo && v <= hi;
}

function readWorkshopShape(skin, version) {
  const shape = neutralWorkshopShape();
  shape.version = version;
  const p = isPlainObject(skin.proportions) ? skin.proportions : {};
  for (const [name, strength] of Object.entries(WS_PROPORTIONS)) {
    if (finiteIn(p[name], 0.75, 1.25)) shape[name] = 1 + (p[name] - 1) * strength;
  }
  if (finiteIn(p.earPointiness, 0, 1)) shape.earPoint = p.earPointiness - 0.5;
  if (finiteIn(p.hindPawStagger, 0, 1)) shape.hindStagger = (p.hindPawStagger - 0.5) * 22;
  const k = isPlainObject(skin.skeleton) ? skin.skeleton : {};
  if (finiteIn(k.armSpread, -40, 40)) shape.armSpread = 0.42 * k.armSpread;
  if (finiteIn(k.tailAngle, -180, 180)) shape.tailAngle = 0.54 * k.tailAngle;
  if (finiteIn(k.headOffsetY, -40, 40)) shape.headLift = 0.35 * k.headOffsetY;
  if (finiteIn(k.earSpread, -40, 40)) shape.earSpread = 0.35 * k.earSpread;
  return shape;
}

// Reshapes a head point (pose sheet) before it is turned in depth.
function workshopHeadPoint(x, y, ws) {
  const s = Math.sign(x - 321);
  if (y < 252 && Math.abs(x - 321) > 22) {
    const root = [321 + s * 72, 252];
    x = root[0] + (x - root[0]) * ws.earSize * ws.earBaseWidth + s * ws.earSpread;
    y = root[1] + (y - root[1]) * ws.earSize - ws.earPoint * 20 * clamp01((230 - y) / 50);
  }
  const cheek = clamp01(1 - Math.abs(y - 320) / 60) * clamp01((Math.abs(x - 321) - 60) / 40);
  x = 321 + (x - 321) * (1 + (ws.cheekFullness - 1) * cheek);
  const neck = clamp01((y - 360) / 40);
  x = 321 + (x - 321) * (1 + (ws.neckWidth - 1) * neck);
  return [x, y];
}

function catmullRomClosed(points) {
  return smoothPath(points, true);
}

function createWorkshopSkin(ctx) {
  const { svg, q } = ctx;
  let version = 0;
  const id = (name) => ctx.prefix + name;

  function ensureClips() {
    const defs = svg.querySelector('defs');
    if (!svg.querySelector('#' + CSS.escape(id('wxmWsEarsClip')))) {
      const ears = svgEl('clipPath', { id: id('wxmWsEarsClip') });
      for (const el of svg.querySelectorAll('.head-art .ear')) ears.appendChild(svgEl('use', { href: '#' + ensureId(el, 'wxmWsEar' + (el.classList.contains('ear-l') ? 'L' : 'R')) }));
      const eyes = svgEl('clipPath', { id: id('wxmWsEyesClip') });
      for (const el of svg.querySelectorAll('.iris')) eyes.appendChild(svgEl('ellipse', { cx: el.getAttribute('cx'), cy: el.getAttribute('cy'), rx: el.getAttribute('rx'), ry: el.getAttribute('ry') }));
      // The head part fades out toward the neck, where the head's turn fades out too.
      const fade = svgEl('linearGradient', { id: id('wxmWsHeadFadeGrad'), gradientUnits: 'userSpaceOnUse', x1: '0', y1: '339', x2: '0', y2: '396' });
      fade.innerHTML = '<stop offset="0" stop-color="#fff"/><stop offset="1" stop-color="#000"/>';
      const [hx, hy, hw, hh] = WS_PARTS.head.box;
      const mask = svgEl('mask', { id: id('wxmWsHeadFade'), maskUnits: 'userSpaceOnUse', x: hx, y: hy, width: hw, height: hh });
      mask.appendChild(svgEl('rect', { x: hx, y: hy, width: hw, height: hh, fill: `url(#${id('wxmWsHeadFadeGrad')})` }));
      defs.append(ears, eyes, fade, mask);
    }
  }
  function ensureId(el, name) {
    if (!el.id) el.id = id(name);
    return el.id;
  }

  function clear() {
    for (const el of svg.querySelectorAll('.ws-part, .ws-patch')) el.remove();
    ctx.ws = neutralWorkshopShape();
    ctx.ws.version = ++version;
    ctx.wsArms = false;
  }

  function apply(skin) {
    clear();
    if (!isPlainObject(skin)) return;
    ctx.ws = readWorkshopShape(skin, ++version);
    ensureClips();
    const colours = isPlainObject(skin.colors) ? skin.colors : {};
    const colour = (name) => (typeof colours[name] === 'string' && WS_COLOUR.test(colours[name]) ? colours[name] : null);
    // Soft patches: a chest or tail tip unlike the fur, and a face mask.
    const patch = (parent, clip, cx, cy, rx, ry, fill, opacity) => {
      const el = svgEl('ellipse', { class: 'ws-patch', cx, cy, rx, ry, fill, opacity: String(opacity), filter: `url(#${id('wxmSoftEdge')})`,
        'clip-path': `url(#${id(clip)})` });
      q(parent).appendChild(el);
    };
    if (colour('chest') && colour('chest') !== colour('fur')) patch('.torso', 'wxmRegionClipBody', 321, 440, 52, 70, colour('chest'), 1);
    if (colour('tailTip') && colour('tailTip') !== colour('tail')) patch('.tail-art', 'wxmRegionClipTail', 496, 430, 34, 30, colour('tailTip'), 1);
    const maskAlpha = Number(colours.maskAlpha);
    if (colour('mask') && Number.isFinite(maskAlpha) && maskAlpha > 0) patch('.head-art', 'wxmHeadClip', 321, 292, 96, 34, colour('mask'), Math.min(1, maskAlpha));
    // Picture layers and markings, one clipped group per body part.
    const layers = isPlainObject(skin.partLayers) ? skin.partLayers : {};
    const markings = Array.isArray(skin.bezMarkings) ? skin.bezMarkings : [];
    for (const [name, part] of Object.entries(WS_PARTS)) {
      const [bx, by, bw, bh] = part.box;
      const clipped = svgEl('g', { class: 'ws-part ws-part-' + name, 'clip-path': `url(#${id(part.clip)})` });
      // The arm parts ride with their limb (the frame sets this inner group's transform); the clip is the live limb already.
      const group = part.space === 'view' ? clipped.appendChild(svgEl('g', { class: 'ws-part-follow' })) : clipped;
      if (name === 'head') group.setAttribute('mask', `url(#${id('wxmWsHeadFade')})`);
      if (typeof layers[name] === 'string' && /^data:image\/(png|svg\+xml)[;,]/.test(layers[name])) {
        const img = svgEl('image', { x: bx, y: by, width: bw, height: bh, preserveAspectRatio: 'none' });
        img.setAttribute('href', layers[name]);
        group.appendChild(img);
      }
      for (const m of markings) {
        if (!isPlainObject(m) || m.part !== name || !Array.isArray(m.points) || m.points.length < 3) continue;
        const points = m.points.filter((p) => Array.isArray(p) && finiteIn(p[0], 0, 1) && finiteIn(p[1], 0, 1)).map(([u, v]) => [bx + u * bw, by + v * bh]);
        if (points.length < 3 || typeof m.color !== 'string' || !WS_COLOUR.test(m.color)) continue;
        group.appendChild(svgEl('path', { class: 'ws-marking', d: catmullRomClosed(points), fill: m.color,
          opacity: String(finiteIn(m.opacity, 0, 1) ? m.opacity : 1) }));
      }
      if (!group.childNodes.length) continue;
      const parent = q(part.parent);
      const paw = parent.querySelector(':scope > .paw');
      parent.insertBefore(clipped, paw || null);
      if (part.space === 'view') ctx.wsArms = true;
    }
  }

  // The outlines, colour keys and boxes of the nine parts, for the workshop editor.
  function parts() {
    const d = (sel) => Array.from(svg.querySelectorAll(sel)).map((el) => el.getAttribute('d')).filter(Boolean);
    const shapes = {
      head: d('.head-contour').map((path) => ({ path, colorKey: 'fur' })),
      ears: [...d('.ear').map((path) => ({ path, colorKey: 'earOuter' })), ...d('.ear-inner-l, .ear-inner-r').map((path) => ({ path, colorKey: 'earInner' }))],
      eyes: ['L', 'R'].map((s) => ({ path: ellipsePath(s === 'L' ? 279 : 363, 292, 25, 23), colorKey: s === 'L' ? 'eyeLeft' : 'eyeRight' })),
      body: d('.torso-body').map((path) => ({ path, colorKey: 'fur' })),
      hindLegs: d('.torso-shade').map((path) => ({ path, colorKey: 'fur' })),
      hindPaws: d('.hind-colored-paw > path:first-child').map((path) => ({ path, colorKey: 'paws' })),
      leftArm: [...d('.leg-l .limb').map((path) => ({ path, colorKey: 'limbs' }))],
      rightArm: [...d('.leg-r .limb').map((path) => ({ path, colorKey: 'limbs' }))],
      tail: d('.tail-body').map((path) => ({ path, colorKey: 'tail' })),
    };
    const details = {
      head: [...d('.nose').map((path) => ({ path, colorKey: 'nose' })), ...d('.mouth').map((path) => ({ path, colorKey: 'mouth' })),
        ...d('.whisker-strand').map((path) => ({ path, colorKey: 'whiskers' }))],
      eyes: d('.pupil').map((path) => ({ path, colorKey: 'pupil' })),
    };
    return Object.entries(WS_PARTS).map(([name, part]) => ({
      part: name, space: part.space, shapes: shapes[name], details: details[name] || [],
      bounds: { x: part.box[0], y: part.box[1], width: part.box[2], height: part.box[3] },
    }));
  }

  clear();
  return { apply, clear, parts };
}

function ellipsePath(cx, cy, rx, ry) {
  const k = 0.5523;
  return `M${fmt(cx)} ${fmt(cy - ry)}C${fmt(cx + k * rx)} ${fmt(cy - ry)} ${fmt(cx + rx)} ${fmt(cy - k * ry)} ${fmt(cx + rx)} ${fmt(cy)}` +
    `C${fmt(cx + rx)} ${fmt(cy + k * ry)} ${fmt(cx + k * rx)} ${fmt(cy + ry)} ${fmt(cx)} ${fmt(cy + ry)}` +
    `C${fmt(cx - k * rx)} ${fmt(cy + ry)} ${fmt(cx - rx)} ${fmt(cy + k * ry)} ${fmt(cx - rx)} ${fmt(cy)}` +
    `C${fmt(cx - rx)} ${fmt(cy - k * ry)} ${fmt(cx - k * rx)} ${fmt(cy - ry)} ${fmt(cx)} ${fmt(cy - ry)}Z`;
}
