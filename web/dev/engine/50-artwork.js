// The drawing's markup. Two coordinate systems: the 300 x 320 view box (keyboard,
// mouse, forelegs, overlays) and the pose sheet of the illustrated body, which the
// body groups map into the view box with POSE_SHEET.

const POSE_SHEET = 'translate(-42 -88.4) scale(.60)';
const HEAD_AXIS = 321;
const BODY_AXIS = 321;

// Anchor points the animation works with (view box unless noted).
const ANCHORS = {
  restL: [138, 262.5], restR: [166, 262.5], mousePaw: [61, 268],
  shoulderL: [120, 186], shoulderR: [180, 186], restAxisL: [18, 72.5], restAxisR: [-14, 72.5],
  tailRoot: [203, 251], bodyPivot: [150, 265], headBase: [150, 153], nametag: [150, 149],
  headTop: [150, 46], facePlane: [321.5, 285], neck: [320, 374], tailTip: [491, 423], // the last three on the pose sheet
};

// A path symmetric about x = axis: `segs` are cubic segments [c1, c2, end] of the
// right half, running from `start` on the axis to a point on the axis.
function symmetricPath(start, segs, axis) {
  const m = (p) => [2 * axis - p[0], p[1]];
  let d = 'M' + pt(start);
  for (const [c1, c2, e] of segs) d += 'C' + pt(c1) + ' ' + pt(c2) + ' ' + pt(e);
  const ends = [start, ...segs.map((s) => s[2])];
  for (let i = segs.length - 1; i >= 0; i--) {
    const [c1, c2] = segs[i];
    d += 'C' + pt(m(c2)) + ' ' + pt(m(c1)) + ' ' + pt(m(ends[i]));
  }
  return d + 'Z';
}

function mirrorPathData(d, axis) {
  // Only absolute commands with coordinate pairs are used in mirrored artwork.
  return d.replace(/(-?\d+(?:\.\d+)?)[ ,](-?\d+(?:\.\d+)?)/g, (_, x, y) => fmt(2 * axis - Number(x)) + ' ' + y);
}

const HEAD_PATH = symmetricPath([321, 212], [
  [[346, 211], [362, 217], [373, 227]],
  [[385, 206], [397, 188], [412, 172]],
  [[422, 194], [429, 222], [431, 250]],
  [[441, 270], [447, 298], [443, 321]],
  [[439, 343], [427, 355], [413, 363]],
  [[394, 381], [360, 397], [321, 399]],
], HEAD_AXIS);

const EAR_R = 'M371 232C385 208 397 190 412 172C422 194 429 222 431 252C413 242 392 234 371 232Z';
const EAR_INNER_R = 'M385 229C393 213 401 199 409 189C415 207 419 227 420 245C408 237 396 231 385 229Z';
const EAR_L = mirrorPathData(EAR_R, HEAD_AXIS);
const EAR_INNER_L = mirrorPathData(EAR_INNER_R, HEAD_AXIS);

const TORSO_PATH = symmetricPath([321, 356], [
  [[360, 356], [392, 370], [405, 392]],
  [[421, 414], [427, 446], [428, 480]],
  [[430, 522], [434, 556], [432, 590]],
  [[430, 614], [418, 630], [396, 634]],
  [[372, 637], [346, 637], [321, 637]],
], BODY_AXIS);

const TAIL_CENTRE = [[404, 566], [462, 598], [522, 576], [548, 516], [540, 460], [514, 428], [490, 421]];
const TAIL_WIDTHS = [36, 34, 32, 30, 28, 26, 22];
const TAIL_PATH = smoothPath(tubeOutline(TAIL_CENTRE, TAIL_WIDTHS), true);

// Forelegs at rest, view box: shoulder to paw.
const LEG_REST = {
  L: { centre: [[120, 186], [124, 212], [130, 236], [136.5, 255]], paw: ANCHORS.restL },
  R: { centre: [[180, 186], [176, 212], [170, 236], [167.5, 255]], paw: ANCHORS.restR },
};
const LEG_WIDTHS = [31, 26, 21, 18];
const LEG_POINTS = 14;

// The centre line of a foreleg from the shoulder to the wrist above the paw point,
// bent outward at the elbow by `bow` units; `elbowAt` is the elbow's place along it.
function legCentre(side, shoulder, paw, bow, elbowAt) {
  const dir = unit(paw, shoulder);
  const wrist = [paw[0] - dir[0] * 7.5, paw[1] - dir[1] * 7.5];
  const outward = side === 'L' ? -1 : 1;
  let n = [-dir[1], dir[0]];
  if (n[0] * outward < 0) n = [-n[0], -n[1]];
  const t = elbowAt;
  const elbow = [shoulder[0] + (wrist[0] - shoulder[0]) * t + n[0] * bow, shoulder[1] + (wrist[1] - shoulder[1]) * t + n[1] * bow];
  // The quadratic through the elbow at parameter t.
  const k = 2 * t * (1 - t);
  const c = [(elbow[0] - (1 - t) ** 2 * shoulder[0] - t * t * wrist[0]) / k, (elbow[1] - (1 - t) ** 2 * shoulder[1] - t * t * wrist[1]) / k];
  const points = [];
  for (let i = 0; i < LEG_POINTS; i++) {
    const u = i / (LEG_POINTS - 1);
    points.push([(1 - u) ** 2 * shoulder[0] + 2 * u * (1 - u) * c[0] + u * u * wrist[0],
      (1 - u) ** 2 * shoulder[1] + 2 * u * (1 - u) * c[1] + u * u * wrist[1]]);
  }
  return points;
}
const LEG_POINT_WIDTHS = Array.from({ length: LEG_POINTS }, (_, i) => {
  const u = i / (LEG_POINTS - 1);
  return 31 - 13 * Math.pow(u, 0.8);
});
function legPath(side, shoulder, paw, bow, elbowAt) {
  return smoothPath(tubeOutline(legCentre(side, shoulder, paw, bow, elbowAt), LEG_POINT_WIDTHS), true);
}
function restLegPath(side) {
  return legPath(side, LEG_REST[side].centre[0], LEG_REST[side].paw, 1.1, 0.404);
}
// Stripes across a foreleg at fixed fractions of its length.
function legStripes(shoulder, paw, count) {
  const fractions = count === 3 ? [0.38, 0.52, 0.66] : Array.from({ length: count }, (_, i) => 0.34 + (0.36 * i) / (count - 1));
  const d = unit(paw, shoulder);
  return fractions.map((f) => {
    const c = [shoulder[0] + (paw[0] - shoulder[0]) * f, shoulder[1] + (paw[1] - shoulder[1]) * f];
    return `M${pt([c[0] - d[1] * 9, c[1] + d[0] * 9])}L${pt([c[0] + d[1] * 9, c[1] - d[0] * 9])}`;
  }).join('');
}

const BIB_PATH = 'M321 368C362 368 380 390 373 414C366 440 341 461 321 472C301 461 276 440 269 414C262 390 280 368 321 368Z';
const HIND_PAW = (x, y) => `M${x - 46} ${y + 6}C${x - 46} ${y - 22} ${x + 46} ${y - 22} ${x + 46} ${y + 6}` +
  `C${x + 46} ${y + 22} ${x - 46} ${y + 22} ${x - 46} ${y + 6}Z`;
const HIND_TOES = (x, y) => `M${x - 16} ${y + 8}v12M${x} ${y + 9}v12M${x + 16} ${y + 8}v12`;
const HIND_AT = { L: [262, 644], R: [380, 644] };
const HIND_SOCK = (x, y) => `M${x - 40} ${y - 40}C${x - 46} ${y - 10} ${x - 46} ${y} ${x - 46} ${y + 6}C${x - 46} ${y + 22} ${x + 46} ${y + 22} ${x + 46} ${y + 6}` +
  `C${x + 46} ${y} ${x + 46} ${y - 10} ${x + 40} ${y - 40}Z`;
const CHEST_FULL_PATH = 'M321 362C372 362 388 420 386 470C382 510 350 530 321 530C292 530 260 510 256 470C254 420 270 362 321 362Z';

// Paw shapes in the paw's own coordinates (centre at the paw point).
const PAW_SHAPE = 'M-11.5 1C-11.5 -7 -6.5 -9.5 0 -9.5C6.5 -9.5 11.5 -7 11.5 1C11.5 6 6.5 7.5 0 7.5C-6.5 7.5 -11.5 6 -11.5 1Z';
// A box around the paw's outline, for what fills it.
const PAW_TILE = Object.freeze({ x: -12, y: -10, width: 24, height: 18 });
const PAW_TOES = 'M-4.2 2.4v4.4M0 2.9v4.4M4.2 2.4v4.4';
const PALM_SHAPE = 'M-11 4C-13 -6 -8 -14 0 -14C8 -14 13 -6 11 4C9 9 -9 9 -11 4Z';
const PALM_PADS = 'M-5 -9a2.6 3 0 1 0 .1 0M0 -11a2.6 3 0 1 0 .1 0M5 -9a2.6 3 0 1 0 .1 0M-4.5 1.5Q0 -4 4.5 1.5Q0 5 -4.5 1.5Z';
// The raised palm's light rim inside its outline, and the creases between its toes.
const PALM_RIM = 'M-8.8 3C-10.4 -5 -6.6 -11.8 0 -11.8C6.6 -11.8 10.4 -5 8.8 3';
const PALM_TOES = 'M-7.6 -6.4Q-5 -4.6 -2.4 -6.6M-2.6 -8.4Q0 -6.8 2.6 -8.4M2.4 -6.6Q5 -4.6 7.6 -6.4';

function regionGradient(name) {
  return `<radialGradient id="wxmRegionGrad-${name}"><stop offset="0" style="stop-color:var(--region-${name})"/>` +
    `<stop offset=".53" style="stop-color:var(--region-${name})"/>` +
    `<stop offset=".81" style="stop-color:var(--region-${name});stop-opacity:.72"/>` +
    `<stop offset="1" style="stop-color:var(--region-${name});stop-opacity:0"/></radialGradient>`;
}

// Seated-pose region layers: ellipse (cx, cy, rx, ry) on the pose sheet and the part it is clipped to.
const REGION_LAYERS = {
  tail: [[516, 520, 80, 110], 'Tail'], tailTip: [[500, 430, 38, 30], 'Tail'],
  flankL: [[246, 530, 56, 72], 'Body'], flankR: [[396, 530, 56, 72], 'Body'],
  hipL: [[238, 598, 52, 42], 'Body'], hipR: [[404, 598, 52, 42], 'Body'],
  backLegL: [[262, 644, 56, 34], 'Hind'], backLegR: [[380, 644, 56, 34], 'Hind'],
  shoulderL: [[268, 452, 52, 52], 'Body'], shoulderR: [[374, 452, 52, 52], 'Body'],
  chest: [[321, 470, 58, 74], 'Body'],
  headL: [[268, 282, 72, 96], 'Head'], headR: [[374, 282, 72, 96], 'Head'],
  earL: [[224, 210, 40, 50], 'EarL'], earR: [[418, 210, 40, 50], 'EarR'],
};
function regionLayer(name) {
  const [[cx, cy, rx, ry], clip] = REGION_LAYERS[name];
  return `<ellipse class="region-layer region-${name}" data-region="${name}" cx="${cx}" cy="${cy}" rx="${rx}" ry="${ry}"` +
    ` fill="url(#wxmRegionGrad-${name})" clip-path="url(#wxmRegionClip${clip})"/>`;
}

// Tabby tail rings: short strokes across the tube at three points of the centre line.
function tailRings() {
  return [2, 3, 4].map((i) => {
    const c = TAIL_CENTRE[i], dir = unit(TAIL_CENTRE[i + 1], TAIL_CENTRE[i - 1]);
    const h = TAIL_WIDTHS[i] * 0.7;
    const a = [c[0] - dir[1] * h, c[1] + dir[0] * h], b = [c[0] + dir[1] * h, c[1] - dir[0] * h];
    const mid = [c[0] + dir[0] * 6, c[1] + dir[1] * 6];
    return `M${pt(a)}Q${pt(mid)} ${pt(b)}`;
  }).join('');
}

const MARKUP_STYLE = `
.wxmr .mark-muzzle,.wxmr .mark-face,.wxmr .mark-chest,.wxmr .mark-bib,.wxmr .mark-hind,.wxmr .mark-arm,
.wxmr .throat-cue,.wxmr .region-layer,.wxmr .leg-mark,.wxmr .leg-chest-bib{display:none}
.wxmr[data-white-face="1"] .mark-muzzle,.wxmr[data-white-face="2"] .mark-face[data-level="2"],
.wxmr[data-white-face="3"] .mark-face[data-level="3"],.wxmr[data-white-chest="1"] .mark-chest[data-level="1"],
.wxmr[data-white-chest="2"] .mark-bib,.wxmr[data-white-chest="3"] .mark-chest[data-level="3"],
.wxmr[data-white-back="2"] .mark-hind[data-level="2"],.wxmr[data-white-back="3"] .mark-hind[data-level="3"],
.wxmr .leg[data-white="2"] .mark-arm,.wxmr .leg[data-white="3"] .mark-arm,
.wxmr[data-white-neck="1"] .throat-cue[data-width="1"],.wxmr[data-white-neck="2"] .throat-cue[data-width="2"],
.wxmr[data-white-neck="3"] .throat-cue[data-width="3"],.wxmr .region-layer[data-painted]{display:inline}
.wxmr [data-region-replaced],.wxmr .pat[data-covers][data-region-replaced]{display:none}
.wxmr .paw-colored,.wxmr .hind-colored{display:none}
.wxmr.p-color-paws .paw-stock,.wxmr.p-color-paws .hind-stock{display:none}
.wxmr.p-color-paws .paw-colored,.wxmr.p-color-paws .hind-colored{display:inline}
.wxmr.direct-coloring .paw-colored,.wxmr.direct-coloring .hind-colored,.wxmr.direct-coloring .limb-glint,
.wxmr.direct-coloring .leg-marks,.wxmr.direct-coloring .muzzle-pads{display:none}
.wxmr.direct-coloring .paw-stock,.wxmr.direct-coloring .hind-stock{display:inline}
.wxmr.p-color-paws.p-tabby:not(.regions-replaced) .leg:not([data-leg-patched]) .leg-mark-tabby,
.wxmr.p-color-paws.p-calico:not(.regions-replaced) .leg-r:not([data-leg-patched]) .leg-mark-calico{display:inline}
.wxmr.p-color-paws[data-white-chest="2"][data-idle-motion="none"]:not(.connected-coat):not(.scruffed) .leg-chest-bib{display:inline}
.wxmr .key.down .key-face{filter:brightness(.88) saturate(1.12)}
.wxmr .eye,.wxmr .paw,.wxmr .mouse-body{transform-box:fill-box;transform-origin:center}
.wxmr .arm-body-coat,.wxmr .shared-arm{display:none}
.wxmr.shared-coat:not(.connected-coat):not(.workshop-skin) .arm-body-coat,.wxmr.connected-coat:not(.workshop-skin) .shared-arm{display:inline}
.wxmr.workshop-skin .paw-atlas,.wxmr.workshop-skin .held-coloring,.wxmr.workshop-skin .held-field{display:none}
.wxmr.shared-coat .leg-marks,.wxmr.shared-coat .limb-glint,.wxmr.shared-coat .mouse-foreleg{display:none}
.wxmr.shared-coat .limb{stroke:none}
.wxmr.shared-coat .torso-rim{opacity:.42}
.wxmr.connected-coat .torso .region-layer,.wxmr.connected-coat .torso .pat:not(.pat-tabby){display:none}
.wxmr.connected-coat .leg[data-white] .mark-arm,.wxmr.front-white-coat .torso .mark-bib,.wxmr.front-white-coat .torso .mark-chest{display:none}
.wxmr.front-white-coat .leg:not([data-white="0"]) .limb-edge{stroke-width:1.05;opacity:.8}
.wxmr .scruff-body{display:none}
.wxmr.scruffed .scruff-body{display:inline}
.wxmr.scruffed .torso,.wxmr.scruffed .tail-anchor,.wxmr.scruffed .hindfeet,.wxmr.scruffed .leg,
.wxmr.scruffed .leg-chest-bib,.wxmr.scruffed .keyboard,.wxmr.scruffed .mouse,.wxmr.scruffed .cat-ground{display:none}
`;

function legMarkup(side, keyPrefixFree) {
  const s = side.toLowerCase();
  const rest = LEG_REST[side];
  const [sx, sy] = rest.centre[0];
  const [px, py] = rest.paw;
  const limb = restLegPath(side);
  const along = (f) => [sx + (px - sx) * f, sy + (py - sy) * f];
  const across = (f, w) => {
    const c = along(f);
    const d = unit([px, py], [sx, sy]);
    return `M${pt([c[0] - d[1] * w, c[1] + d[0] * w])}L${pt([c[0] + d[1] * w, c[1] - d[0] * w])}`;
  };
  const tabby = legStripes([sx, sy], [px, py], 3);
  const mouseForeleg = side === 'L'
    ? `<path class="mouse-foreleg" d="${smoothPath(tubeOutline([[120, 186], [100, 214], [78, 240], [62, 262]], LEG_WIDTHS), true)}"` +
      ` fill="url(#wxmLimbStock)" stroke="var(--outline)" stroke-width="1.6" display="none"/>` : '';
  return `<g class="leg leg-${s}" data-side="${side}">` +
    `<path id="wxmLeg${side}Contour" class="limb" d="${limb}" fill="url(#wxmLimbStock)" stroke="var(--outline)" stroke-width="1.6" stroke-linejoin="round"/>` +
    mouseForeleg +
    `<path class="limb-glint" d="M${pt(along(0.12).map((v, i) => v + (side === 'L' ? -7 : 7) * (i === 0 ? 1 : 0)))}Q${pt(along(0.35).map((v, i) => v + (i === 0 ? (side === 'L' ? -9 : 9) : 0)))} ${pt(along(0.55).map((v, i) => v + (i === 0 ? (side === 'L' ? -7 : 7) : 0)))}" fill="none" stroke="var(--fur-light)" stroke-width="1.3" stroke-linecap="round" opacity=".55"/>` +
    `<g class="arm-body-coat" clip-path="url(#wxmLegClip${side})"><g class="arm-moving-field">` +
      `<use href="#wxmSitCoatField" transform="${POSE_SHEET}"/></g></g>` +
    `<g class="leg-marks" clip-path="url(#wxmLegClip${side})">` +
      `<path class="leg-mark leg-mark-tabby" d="${tabby}" fill="none" stroke="var(--stripe)" stroke-opacity=".44" stroke-width="2.9" stroke-linecap="round"/>` +
      (side === 'R' ? `<path class="leg-mark leg-mark-calico" d="M${pt(along(0.02))}L${pt(along(0.4))}" stroke="var(--patch)" stroke-opacity=".77" stroke-width="12" stroke-linecap="round"/>` : '') +
    `</g>` +
    `<g class="shared-arm" clip-path="url(#wxmLegClip${side})"></g>` +
    `<path class="limb-edge" d="${limb}" fill="none" stroke="var(--outline)" stroke-width="1.6" stroke-linejoin="round" opacity=".9"/>` +
    `<path class="mark-arm" d="${limb}" fill="url(#wxmFrontWhite${side})"/>` +
    `<g class="paw" transform="translate(${px} ${py})">` +
      `<g class="paw-stock"><path d="${PAW_SHAPE}" fill="url(#wxmPawStock)" stroke="var(--outline)" stroke-width="1.4"/>` +
        `<path d="${PAW_TOES}" stroke="var(--paw-deep)" stroke-width="1.1" stroke-linecap="round"/></g>` +
      `<g class="paw-colored"><path d="${PAW_SHAPE}" fill="url(#wxmPawColor${side})" stroke="var(--color-paw-edge)" stroke-width="1.4"/>` +
        `<path d="${PAW_TOES}" stroke="var(--color-paw-lines)" stroke-width="1.1" stroke-linecap="round"/></g>` +
      `<g class="privacy-paw"><path d="${PALM_SHAPE}" fill="url(#wxmPrivacyGrad${side})" stroke="var(--privacy-outline)" stroke-width="1.55"/>` +
        `<path class="privacy-rim" d="${PALM_RIM}" fill="none" stroke-linecap="round"/>` +
        `<path class="privacy-pads" d="${PALM_PADS}" fill="var(--privacy-toes)" opacity=".87"/>` +
        `<path class="privacy-toes" d="${PALM_TOES}" fill="none" stroke-linecap="round"/></g>` +
      `<g class="glass-paw"><path d="${PALM_SHAPE}" fill="url(#wxmLegGrad${side})" stroke="var(--privacy-outline)" stroke-width="1.3"/>` +
        `<path d="${PALM_PADS}" fill="var(--privacy-toes)" opacity=".8"/></g>` +
      `<g class="paw-atlas"></g>` +
    `</g></g>`;
}

function keyMarkup(k) {
  const base = k.quad.map((p, i) => [p[0] + (i === 0 || i === 3 ? -0.23 : 0.23), p[1] + 1.65]);
  const fs = 2.68 + 0.52 * k.rowCentre;
  const [cx, cy] = k.centre;
  const label = k.label ? `<text class="key-label" x="${fmt(cx)}" y="${fmt(cy + 0.34 * fs)}" font-size="${fmt(fs)}"` +
    ` transform="rotate(180 ${fmt(cx)} ${fmt(cy)})" fill="${k.accent ? '#745010' : '#766a5e'}">${escapeText(k.label)}</text>` : '';
  return `<g class="key ${k.wsKey}" data-key="${k.id}"><path class="key-base" d="${roundedPolygon(base, 1.24)}"` +
    ` fill="${k.accent ? '#a96b1c' : '#a69080'}"/><g class="keytop"><path class="key-face" d="${roundedPolygon(k.quad, 1.18)}"` +
    ` fill="url(#${k.accent ? 'wxmKeyAccentGrad' : 'wxmKeyGrad'})" stroke="${k.accent ? '#ffdf83' : '#fffaf1'}" stroke-width=".46"/>` +
    label + '</g></g>';
}

function escapeText(text) {
  return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

function defsMarkup() {
  const stops = (list) => list.map(([o, c, a]) => `<stop offset="${o}" style="stop-color:${c}${a !== undefined ? ';stop-opacity:' + a : ''}"/>`).join('');
  const legGrad = (side) => {
    const [sx, sy] = LEG_REST[side].centre[0];
    const [px, py] = LEG_REST[side].paw;
    const v = (n) => `var(--${side}-color-leg-${n})`;
    return `<linearGradient id="wxmLegGrad${side}" gradientUnits="userSpaceOnUse" x1="${sx}" y1="${sy}" x2="${px}" y2="${py}">` +
      stops([[0, v('root')], [0.34, v('root')], [0.58, v('mid')], [0.79, v('mid')], [0.87, v('end')], [1, v('end')]]) + '</linearGradient>' +
      `<linearGradient id="wxmFrontWhite${side}" gradientUnits="userSpaceOnUse" x1="${sx}" y1="${sy}" x2="${px}" y2="${py + 8}">` +
      `<stop class="sleeve-stop-a" offset="0" style="stop-color:var(--white);stop-opacity:0"/>` +
      `<stop class="sleeve-stop-b" offset="0" style="stop-color:var(--white);stop-opacity:1"/>` +
      `<stop offset="1" style="stop-color:var(--white);stop-opacity:1"/></linearGradient>` +
      `<linearGradient id="wxmPrivacyGrad${side}" x1="0" y1="0" x2="0" y2="1">` +
      stops([[0, `var(--${side}-privacy-light)`], [0.55, `var(--${side}-privacy-base)`], [1, `var(--${side}-privacy-deep)`]]) +
      '</linearGradient>' +
      `<linearGradient id="wxmPawColor${side}" x1="0" y1="0" x2="0" y2="1">` +
      stops([[0, `var(--${side}-color-paw-light)`], [0.5, `var(--${side}-color-paw-base)`], [1, `var(--${side}-color-paw-deep)`]]) +
      '</linearGradient>' +
      `<clipPath id="wxmLegClip${side}"><use href="#wxmLeg${side}Contour"/></clipPath>`;
  };
  return '<defs>' +
    `<radialGradient id="wxmHeadGrad" cx="321" cy="262" r="170" gradientUnits="userSpaceOnUse">` +
      stops([[0, 'var(--ref-lift)'], [0.55, 'var(--ref-base)'], [1, 'var(--ref-shade)']]) + '</radialGradient>' +
    `<radialGradient id="wxmTorsoGrad" cx="314" cy="430" r="240" gradientUnits="userSpaceOnUse">` +
      stops([[0, 'var(--ref-lift)'], [0.5, 'var(--ref-base)'], [1, 'var(--ref-shade)']]) + '</radialGradient>' +
    `<linearGradient id="wxmTailGrad" x1="0" y1="0" x2="1" y2="1">` +
      stops([[0, 'var(--ref-lift)'], [0.6, 'var(--ref-base)'], [1, 'var(--ref-shade)']]) + '</linearGradient>' +
    `<linearGradient id="wxmLimbStock" x1="0" y1="0" x2="1" y2="0">` +
      stops([[0, 'var(--ref-lift)'], [0.55, 'var(--ref-base)'], [1, 'var(--ref-shade)']]) + '</linearGradient>' +
    `<linearGradient id="wxmPawStock" x1="0" y1="0" x2="0" y2="1">` +
      stops([[0, 'var(--paw-light)'], [0.55, 'var(--paw)'], [1, 'var(--paw-deep)']]) + '</linearGradient>' +
    `<linearGradient id="wxmHindColor" x1="0" y1="0" x2="0" y2="1">` +
      stops([[0, 'var(--color-hind-light)'], [0.55, 'var(--color-hind-base)'], [1, 'var(--color-hind-deep)']]) + '</linearGradient>' +
    ['L', 'R'].map((side) => {
      const cx = side === 'L' ? 279 : 363;
      return `<radialGradient id="wxmRefEye${side}" cx="${cx}" cy="296" r="27" gradientUnits="userSpaceOnUse">` +
        stops([[0, 'var(--ref-eye-light)'], [0.55, 'var(--ref-eye)'], [1, 'var(--ref-eye-deep)']]) + '</radialGradient>';
    }).join('') +
    legGrad('L') + legGrad('R') +
    `<linearGradient id="wxmKeyGrad" x1="0" y1="0" x2="0" y2="1">` +
      stops([[0, 'var(--key-hi, #fffefa)'], [0.5, 'var(--key-mid, #f7f0e7)'], [1, 'var(--key-lo, #e7dbcd)']]) + '</linearGradient>' +
    `<linearGradient id="wxmKeyAccentGrad" x1="0" y1="0" x2="0" y2="1">` +
      stops([[0, '#ffd77e'], [0.5, '#f7b04a'], [1, '#e8922e']]) + '</linearGradient>' +
    `<linearGradient id="wxmDeskGrad" x1="0" y1="0" x2="0" y2="1">` +
      stops([[0, 'var(--desk-hi, #4c4744)'], [0.55, 'var(--desk-mid, #343130)'], [1, 'var(--desk-lo, #262422)']]) + '</linearGradient>' +
    `<linearGradient id="wxmMouseGrad" x1="0" y1="0" x2="0" y2="1">` +
      stops([[0, 'var(--mouse-hi, #fffdf9)'], [0.5, 'var(--mouse-mid, #ece8e3)'], [1, 'var(--mouse-lo, #c4beb8)']]) + '</linearGradient>' +
    Object.keys(REGION_LAYERS).map(regionGradient).join('') +
    `<clipPath id="wxmHeadClip"><path d="${HEAD_PATH}"/></clipPath>` +
    `<clipPath id="wxmRegionClipHead"><path d="${HEAD_PATH}"/></clipPath>` +
    `<clipPath id="wxmRegionClipEarL"><path d="${EAR_L}"/></clipPath>` +
    `<clipPath id="wxmRegionClipEarR"><path d="${EAR_R}"/></clipPath>` +
    `<clipPath id="wxmRegionClipBody"><path d="${TORSO_PATH}"/></clipPath>` +
    `<clipPath id="wxmRegionClipTail"><path d="${TAIL_PATH}"/></clipPath>` +
    `<clipPath id="wxmRegionClipHind"><path d="${HIND_PAW(...HIND_AT.L)}"/><path d="${HIND_PAW(...HIND_AT.R)}"/></clipPath>` +
    `<filter id="wxmSoftEdge" x="-20%" y="-20%" width="140%" height="140%"><feGaussianBlur stdDeviation="2.4"/></filter>` +
    `<clipPath id="wxmPawClip"><path d="${PAW_SHAPE}"/></clipPath>` +
    scruffClips() +
    sitCoatFieldMarkup() +
    `<style>${MARKUP_STYLE}</style>` +
    '</defs>';
}

function headMarkup() {
  const ps = POSE_SHEET;
  const eye = (side, cx) => `<g class="eye-socket eye-socket-${side.toLowerCase()}">` +
    `<g class="eye eye-${side.toLowerCase()}">` +
      `<ellipse class="iris" cx="${cx}" cy="292" rx="25" ry="23" fill="url(#wxmRefEye${side})" stroke="#1b1519" stroke-width="3.4"/>` +
      `<path class="pupil" d="M${cx} 272C${cx + 6.5} 282 ${cx + 6.5} 302 ${cx} 312C${cx - 6.5} 302 ${cx - 6.5} 282 ${cx} 272Z" fill="#120e12"/>` +
      `<circle class="catchlight" cx="${cx + 8}" cy="282" r="5" fill="#fff"/>` +
      `<circle class="catchlight catchlight-small" cx="${cx - 8}" cy="302" r="2.4" fill="#fff" opacity=".8"/>` +
      `<path class="eye-gloss" d="M${cx - 15} 281Q${cx} 271 ${cx + 15} 281" fill="none" stroke="#fff" stroke-opacity=".38" stroke-width="2.4" stroke-linecap="round"/>` +
    `</g>` +
    `<path class="mood-lid" d="M${cx - 27} 274L${cx + 27} 274L${cx + 27} 262L${cx - 27} 262Z" fill="var(--ref-base)" opacity="0"/>` +
    `</g>`;
  const whiskers = (side) => `<g class="whisker-${side}">${whiskerMarkup(side, 0, 0)}</g>`;
  const headStrokes = 'M303 220C305 232 306 242 305 252M321 216L321 250M339 220C337 232 336 242 337 252' +
    'M224 300C238 300 250 304 262 312' + 'M418 300C404 300 392 304 380 312';
  const faceL2 = 'M224 318C258 302 290 308 321 314C352 308 384 302 418 318C422 352 382 398 321 399C260 398 220 352 224 318Z';
  const faceL3 = 'M321 232C331 248 337 270 341 298C380 304 414 316 424 330C412 370 374 399 321 399C268 399 230 370 218 330' +
    'C228 316 262 304 301 298C305 270 311 248 321 232Z';
  return `<g class="head"><g class="head-art" transform="${ps}">` +
    `<g class="music-gear music-gear-band"><path d="M214 310C206 220 258 160 321 160C384 160 436 220 428 310" fill="none" stroke="#3b3346" stroke-width="12" stroke-linecap="round" stroke-linejoin="round"/></g>` +
    `<path class="head-contour" d="${HEAD_PATH}" fill="url(#wxmHeadGrad)"/>` +
    `<path class="ear ear-l" d="${EAR_L}" fill="var(--earL)"/><path class="ear ear-r" d="${EAR_R}" fill="var(--earR)"/>` +
    `<path class="head-outline" d="${HEAD_PATH}" fill="none" stroke="var(--outline)" stroke-width="4.6" stroke-linejoin="round"/>` +
    `<path class="ear-inner-l" d="${EAR_INNER_L}" fill="var(--ear-glow)" opacity=".85"/>` +
    `<path class="ear-inner-r" d="${EAR_INNER_R}" fill="var(--ear-glow)" opacity=".85"/>` +
    regionLayer('headL') + regionLayer('headR') + regionLayer('earL') + regionLayer('earR') +
    `<path class="mark-muzzle" d="${ellipsePath(321, 342, 40, 28)}" fill="var(--white)" clip-path="url(#wxmHeadClip)"/>` +
    `<path class="mark-face" data-level="2" d="${faceL2}" fill="var(--white)" clip-path="url(#wxmHeadClip)"/>` +
    `<path class="mark-face" data-level="3" d="${faceL3}" fill="var(--white)" clip-path="url(#wxmHeadClip)"/>` +
    `<g class="pat pat-tabby" data-covers="headL headR"><path d="${headStrokes}" fill="none" stroke="var(--tabby-ink)" stroke-width="7" stroke-linecap="round"/></g>` +
    `<g class="pat pat-calico" clip-path="url(#wxmHeadClip)">` +
      `<path data-covers="headL" d="${ellipsePath(258, 236, 64, 60)}" fill="var(--patch)"/>` +
      `<path data-covers="headR" d="${ellipsePath(390, 244, 54, 50)}" fill="var(--patch2)"/></g>` +
    `<ellipse class="cheek-light" cx="252" cy="322" rx="24" ry="15" fill="var(--fur-light)" opacity=".32"/>` +
    `<ellipse class="cheek-light" cx="390" cy="322" rx="24" ry="15" fill="var(--fur-light)" opacity=".32"/>` +
    `<g class="muzzle-pads"><ellipse cx="305" cy="338" rx="17" ry="12" fill="var(--muzzle-glow)" opacity=".55"/>` +
      `<ellipse cx="337" cy="338" rx="17" ry="12" fill="var(--muzzle-glow)" opacity=".55"/></g>` +
    `<g class="head-clip" clip-path="url(#wxmHeadClip)"></g>` +
    `<g class="music-gear music-gear-cups"><ellipse cx="214" cy="314" rx="17" ry="30" fill="#4a4058"/><ellipse cx="428" cy="314" rx="17" ry="30" fill="#4a4058"/></g>` +
    `<ellipse class="forehead-probe" cx="321" cy="244" rx="44" ry="24" fill="#000" opacity="0" pointer-events="none"/>` +
    `<g class="mood-anger-mark" opacity="0"><path d="M420 170q8 8 0 16m14-16q-8 8 0 16m-14 0q8-8 14 0m-14-16q8 8 14 0" fill="none" stroke="#e0463a" stroke-width="4" stroke-linecap="round"/></g>` +
    `<g class="coat-atlas"></g>` +
    THROAT_CUES +
    `<g class="face-plane">` +
      eye('L', 279) + eye('R', 363) +
      `<g class="mood-twinkle" opacity="0"><path d="M256 262l3 7 7 3-7 3-3 7-3-7-7-3 7-3z" fill="#fff"/><path d="M386 262l3 7 7 3-7 3-3 7-3-7-7-3 7-3z" fill="#fff"/></g>` +
      `<g class="nose-mouth">` +
        `<rect class="nose-hit" x="304" y="306" width="34" height="26" fill="transparent"/>` +
        `<rect class="chin-zone" x="252" y="344" width="138" height="92" rx="40" fill="transparent" pointer-events="none"/>` +
        `<path class="nose" d="M309 316Q321 311 333 316Q329 326 321 329Q313 326 309 316Z" fill="var(--nose)"/>` +
        `<path class="mouth" d="M321 329V335M305 338Q313 344 321 335Q329 344 337 338" fill="none" stroke="var(--mouth)" stroke-width="2.8" stroke-linecap="round" stroke-linejoin="round"/>` +
      `</g>` +
      `<ellipse class="small-yawn" cx="321" cy="343" rx="9" ry="11" fill="#6b3444" opacity="0"/>` +
      `<g class="sneeze-puff" opacity="0"><circle cx="349" cy="306" r="6" fill="#fff"/></g>` +
      `<g class="effort-face" opacity="0"><path d="M258 262L298 270M384 262L344 270" stroke="var(--outline)" stroke-width="4" stroke-linecap="round"/></g>` +
      `<g class="purr-face"><path class="purr-l" d="M256 292Q279 304 302 292" fill="none" stroke="#201a22" stroke-width="3.6" stroke-linecap="round"/>` +
        `<path class="purr-r" d="M340 292Q363 304 386 292" fill="none" stroke="#201a22" stroke-width="3.6" stroke-linecap="round"/></g>` +
      `<g class="idle-lick"><path class="idle-tongue" d="M314 336Q321 352 328 336Z" fill="#e8798d" opacity="0"/></g>` +
    `</g>` +
    `<g class="whisker-cheek-fx"><circle cx="298" cy="334" r="1.8" fill="var(--whisker-root)"/><circle cx="344" cy="334" r="1.8" fill="var(--whisker-root)"/></g>` +
    whiskers('l') + whiskers('r') +
    `<g class="whisker-glints" opacity="0"></g>` +
    `</g>` +
    `<text class="zz" x="214" y="44">z z</text>` +
    `</g>`;
}

// The markings of the seated torso: stock patterns, region layers and white marks.
function torsoMarkings() {
  const flankStripes = 'M212 494C230 492 246 498 256 508M214 534C232 532 248 538 258 548';
  return `<g class="pat pat-tabby">` +
      `<path data-covers="flankL" d="${flankStripes}" fill="none" stroke="var(--tabby-ink)" stroke-width="8" stroke-linecap="round" clip-path="url(#wxmRegionClipBody)"/>` +
      `<path data-covers="flankR" d="${mirrorPathData(flankStripes, BODY_AXIS)}" fill="none" stroke="var(--tabby-ink)" stroke-width="8" stroke-linecap="round" clip-path="url(#wxmRegionClipBody)"/></g>` +
    `<g class="pat pat-calico" clip-path="url(#wxmRegionClipBody)">` +
      `<ellipse data-covers="flankL" cx="246" cy="548" rx="50" ry="62" fill="var(--patch)"/>` +
      `<ellipse data-covers="shoulderR" cx="398" cy="446" rx="44" ry="40" fill="var(--patch2)"/></g>` +
    ['shoulderL', 'shoulderR', 'flankL', 'flankR', 'hipL', 'hipR', 'chest'].map(regionLayer).join('') +
    `<ellipse class="mark-chest" data-level="1" cx="321" cy="438" rx="17" ry="21" fill="var(--white)"/>` +
    `<path class="mark-bib" d="${BIB_PATH}" fill="var(--white)"/>` +
    `<path class="mark-chest" data-level="3" d="${CHEST_FULL_PATH}" fill="var(--white)" clip-path="url(#wxmRegionClipBody)"/>`;
}

const THROAT_CUES = [1, 2, 3].map((n) => `<ellipse class="throat-cue" data-width="${n}" cx="322" cy="374" rx="${n === 1 ? 31 : 36}" ry="79" fill="var(--white)" clip-path="url(#wxmHeadClip)"/>`).join('');

// The torso's coat as one field that the forelegs copy: the body's fill and every marking
// of the torso. Copies drawn through use elements do not follow the selectors of their source,
// so setConfig shows or hides each marking in here itself.
function sitCoatFieldMarkup() {
  return `<g id="wxmSitCoatField" class="sit-coat-field">` +
    `<path d="${TORSO_PATH}" fill="url(#wxmTorsoGrad)"/>` +
    `<g clip-path="url(#wxmRegionClipBody)">` + torsoMarkings() + THROAT_CUES.replace(/wxmHeadClip/g, 'wxmRegionClipBody') + `</g>` +
    `<g class="coat-atlas field-atlas"></g></g>`;
}

function torsoMarkup() {
  return `<g class="torso" transform="${POSE_SHEET}">` +
    `<path class="torso-body" d="${TORSO_PATH}" fill="url(#wxmTorsoGrad)" stroke="var(--outline)" stroke-width="4.6" stroke-linejoin="round"/>` +
    torsoMarkings() +
    `<path class="torso-shade" d="M246 574C226 590 222 614 236 632M396 574C416 590 420 614 406 632" fill="none" stroke="var(--ref-shade)" stroke-width="5" stroke-linecap="round" opacity=".6"/>` +
    `<path class="torso-rim" d="M410 400C424 424 428 460 428 490" fill="none" stroke="var(--ref-rim)" stroke-width="4" stroke-linecap="round" opacity=".45"/>` +
    `<g class="coat-atlas"></g>` +
    `</g>`;
}

function tailMarkup() {
  const tipCentre = TAIL_CENTRE[TAIL_CENTRE.length - 1];
  return `<g class="tail-anchor"><g class="tail"><g class="tail-art" transform="${POSE_SHEET}">` +
    `<path class="tail-body" d="${TAIL_PATH}" fill="url(#wxmTailGrad)" stroke="var(--outline)" stroke-width="4.6" stroke-linejoin="round"/>` +
    regionLayer('tail') + regionLayer('tailTip') +
    `<g class="pat pat-tabby" data-covers="tail" clip-path="url(#wxmRegionClipTail)"><path d="${tailRings()}" fill="none" stroke="var(--tabby-ink)" stroke-width="9" stroke-linecap="round"/></g>` +
    `<g class="pat pat-calico" clip-path="url(#wxmRegionClipTail)"><circle data-covers="tailTip" cx="${tipCentre[0] + 6}" cy="${tipCentre[1] + 2}" r="34" fill="var(--patch2)"/></g>` +
    `<path class="tail-edge" d="${TAIL_PATH}" fill="none" stroke="var(--outline)" stroke-width="4.6" stroke-linejoin="round"/>` +
    `<g class="coat-atlas"></g>` +
    `</g></g></g>`;
}

function hindMarkup() {
  const paws = (cls, fill, edge, lines) => ['L', 'R'].map((side) => {
    const [x, y] = HIND_AT[side];
    return `<g class="${cls}-paw hind-paw-${side.toLowerCase()}"><path d="${HIND_PAW(x, y)}" fill="${fill}" stroke="${edge}" stroke-width="4.2"/>` +
      `<path d="${HIND_TOES(x, y)}" stroke="${lines}" stroke-width="2.4" stroke-linecap="round"/></g>`;
  }).join('');
  return `<g class="hindfeet" transform="${POSE_SHEET}">` +
    `<g class="hind-stock">${paws('hind-stock', 'url(#wxmPawStock)', 'var(--outline)', 'var(--paw-deep)')}</g>` +
    `<g class="hind-colored">${paws('hind-colored', 'url(#wxmHindColor)', 'var(--color-hind-edge)', 'var(--color-hind-lines)')}</g>` +
    regionLayer('backLegL') + regionLayer('backLegR') +
    ['L', 'R'].map((side) => {
      const [x, y] = HIND_AT[side];
      return `<path class="mark-hind" data-level="2" d="${HIND_PAW(x, y)}" fill="var(--white)"/>` +
        `<path class="mark-hind" data-level="3" d="${HIND_SOCK(x, y)}" fill="var(--white)"/>`;
    }).join('') +
    `</g>`;
}

function keyboardMarkup(keys) {
  const { tl, tr, bl, br } = DECK;
  const deck = roundedPolygon([tl, tr, br, bl], 5);
  const lip = roundedPolygon([[bl[0] - 0.5, bl[1] - 3], [br[0] + 0.5, br[1] - 3], [br[0] - 1.2, br[1] + 5], [bl[0] + 1.2, bl[1] + 5.4]], 3);
  return `<g class="keyboard">` +
    `<path class="desk-lip" d="${lip}" fill="var(--desk-lo, #262422)"/>` +
    `<path class="desk-deck" d="${deck}" fill="url(#wxmDeskGrad)"/>` +
    `<path class="desk-highlight" d="M${pt([tl[0] + 4, tl[1] + 0.7])}L${pt([tr[0] - 4, tr[1] + 0.7])}" stroke="#fff" stroke-opacity=".22" stroke-width=".8" stroke-linecap="round"/>` +
    `<path class="desk-shadow" d="M${pt([bl[0] + 4, bl[1] - 1.2])}L${pt([br[0] - 4, br[1] - 1.2])}" stroke="#000" stroke-opacity=".35" stroke-width=".9" stroke-linecap="round"/>` +
    `<circle class="desk-led" cx="${fmt(tr[0] - 5.5)}" cy="${fmt(tr[1] + 1.6)}" r="1" fill="#8dffb8"/>` +
    `<g class="keys">${keys.map(keyMarkup).join('')}</g>` +
    `</g>`;
}

function mouseMarkup() {
  return `<g class="mouse"><g class="mouse-body">` +
    `<path class="mouse-cord" d="M57 262C57 250 74 252 80 282" fill="none" stroke="#6f6862" stroke-width="1.2" stroke-linecap="round"/>` +
    `<path class="mouse-shell" d="M57 262C66 262 70 270 70 280C70 291 64 297 57 297C50 297 44 291 44 280C44 270 48 262 57 262Z" fill="url(#wxmMouseGrad)" stroke="#8d857d" stroke-width="1"/>` +
    `<path class="mouse-btn" d="M57 262.6C50 262.6 45 268 44.6 276Q51 277.6 57 277.6Z" fill="#fff2b8" opacity="0"/>` +
    `<path class="mouse-split" d="M57 263V277.5M44.8 276Q57 279.5 69.2 276" fill="none" stroke="#a59d95" stroke-width=".8"/>` +
    `<rect class="mouse-wheel" x="55.8" y="266" width="2.4" height="6" rx="1.2" fill="#8d857d"/>` +
    `</g></g>`;
}

// The body hanging limp below the head when the cat is held by the scruff (view box):
// its parts, each a clip for the region layers painted on it.
const SCRUFF = {
  tail: smoothPath(tubeOutline([[186, 244], [180, 268], [170, 288], [158, 296]], [15, 13, 12, 10]), true),
  torso: 'M172 122C159 140 155 172 159 204C162 230 171 250 188 253C205 250 214 230 217 204C221 172 217 140 204 122Z',
  hindL: smoothPath(tubeOutline([[176, 232], [172, 260], [169, 284]], [17, 14, 12]), true),
  hindR: smoothPath(tubeOutline([[200, 232], [204, 260], [207, 284]], [17, 14, 12]), true),
  armL: smoothPath(tubeOutline([[177, 146], [173, 176], [171, 202]], [17, 14, 12]), true),
  armR: smoothPath(tubeOutline([[199, 146], [203, 176], [205, 202]], [17, 14, 12]), true),
};
// Held-pose region layers: the tail, its tip, the far hind leg, and the near shoulder,
// flank, hip, hind leg and chest (ellipse cx, cy, rx, ry and the part it is clipped to).
const SCRUFF_REGIONS = {
  tail: [[176, 270, 24, 34], 'Tail'], tailTip: [[159, 295, 11, 9], 'Tail'], backLegR: [[205, 262, 14, 34], 'HindR'],
  shoulderL: [[172, 148, 20, 26], 'Torso'], flankL: [[170, 192, 20, 30], 'Torso'], hipL: [[175, 234, 20, 20], 'Torso'],
  backLegL: [[172, 262, 14, 34], 'HindL'], chest: [[188, 158, 14, 34], 'Torso'],
};

function scruffClips() {
  return Object.entries({ Tail: SCRUFF.tail, Torso: SCRUFF.torso, HindL: SCRUFF.hindL, HindR: SCRUFF.hindR, ArmL: SCRUFF.armL, ArmR: SCRUFF.armR })
    .map(([name, d]) => `<clipPath id="wxmScruffClip${name}"><path d="${d}"/></clipPath>`).join('');
}

function scruffMarkup() {
  const layer = (name) => {
    const [[cx, cy, rx, ry], clip] = SCRUFF_REGIONS[name];
    return `<ellipse class="region-layer held-region region-${name}" data-region="${name}" cx="${cx}" cy="${cy}" rx="${rx}" ry="${ry}"` +
      ` fill="url(#wxmRegionGrad-${name})" clip-path="url(#wxmScruffClip${clip})"/>`;
  };
  const limb = (d, paw, cls) => `<path class="${cls}" d="${d}" fill="url(#wxmTailGrad)" stroke="var(--outline)" stroke-width="1.5"/>` +
    `<ellipse class="${cls}-paw" cx="${paw[0]}" cy="${paw[1]}" rx="8" ry="5.5" fill="url(#wxmPawStock)" stroke="var(--outline)" stroke-width="1.3"/>`;
  // White of the chest and of the hind feet, by level.
  const chest = [[1, 188, 170, 8, 12], [2, 188, 172, 12, 26], [3, 188, 180, 17, 42]]
    .map(([n, cx, cy, rx, ry]) => `<ellipse class="held-white-chest" data-level="${n}" cx="${cx}" cy="${cy}" rx="${rx}" ry="${ry}" fill="var(--white)" clip-path="url(#wxmScruffClipTorso)"/>`).join('');
  const hind = [2, 3].map((n) => ['L', 'R'].map((side) => {
    const x = side === 'L' ? 170 : 206;
    return `<ellipse class="held-white-hind" data-level="${n}" cx="${x}" cy="${n === 2 ? 284 : 274}" rx="9" ry="${n === 2 ? 8 : 18}" fill="var(--white)" clip-path="url(#wxmScruffClipHind${side})"/>`;
  }).join('')).join('');
  return `<g class="scruff-body">` +
    `<path class="scruff-tail" d="${SCRUFF.tail}" fill="url(#wxmTailGrad)" stroke="var(--outline)" stroke-width="1.5"/>` +
    layer('tail') + layer('tailTip') +
    limb(SCRUFF.hindL, [168, 289], 'scruff-hind scruff-hind-l') + limb(SCRUFF.hindR, [208, 289], 'scruff-hind scruff-hind-r') +
    layer('backLegL') + layer('backLegR') + hind +
    `<path class="scruff-torso" d="${SCRUFF.torso}" fill="url(#wxmTailGrad)" stroke="var(--outline)" stroke-width="1.6"/>` +
    layer('shoulderL') + layer('flankL') + layer('hipL') + layer('chest') + chest +
    `<ellipse cx="188" cy="196" rx="15" ry="34" fill="var(--fur-light)" opacity=".35"/>` +
    limb(SCRUFF.armL, [170, 207], 'scruff-foreleg scruff-foreleg-l') + limb(SCRUFF.armR, [206, 207], 'scruff-foreleg scruff-foreleg-r') +
    `</g>`;
}

function tankRimMarkup() {
  return `<style>.wxmr .tank-rim-paws{display:none}.wxmr.tank-peek .tank-rim-paws{display:inline}` +
    `.wxmr.tank-peek .tail-anchor,.wxmr.tank-peek .torso,.wxmr.tank-peek .hindfeet,.wxmr.tank-peek .scruff-body,` +
    `.wxmr.tank-peek .leg,.wxmr.tank-peek .leg-chest-bib,.wxmr.tank-peek .keyboard,.wxmr.tank-peek .mouse,` +
    `.wxmr.tank-peek .cat-ground{display:none}</style>` +
    `<g class="tank-rim-paws"><path d="M60 196H240" stroke="#9fd4e6" stroke-width="3" stroke-linecap="round"/>` +
    [[122, 192], [178, 192]].map(([x, y]) => `<g transform="translate(${x} ${y})"><path d="${PAW_SHAPE}" fill="url(#wxmPawStock)" stroke="var(--outline)" stroke-width="1.4"/>` +
      `<path d="${PAW_TOES}" stroke="var(--paw-deep)" stroke-width="1.1"/></g>`).join('') + '</g>';
}

// The whole drawing's inner markup.
function catMarkup({ folder }) {
  const keys = keyLayout();
  return defsMarkup() +
    `<ellipse class="cat-ground" cx="172" cy="309" rx="118" ry="9" fill="#140e1e" opacity=".16"/>` +
    `<ellipse class="cat-ground cat-contact-shadow" cx="150" cy="283" rx="72" ry="6" fill="#140e1e" opacity=".22"/>` +
    `<g class="cat-aura-body">` + tailMarkup() + torsoMarkup() + hindMarkup() + (folder ? scruffMarkup() : '') + headMarkup() + `</g>` +
    tankRimMarkup() +
    keyboardMarkup(keys) +
    mouseMarkup() +
    legMarkup('L') + legMarkup('R') +
    `<g class="leg-chest-bib" transform="${POSE_SHEET}"><path d="${BIB_PATH}" fill="var(--white)"/></g>`;
}
