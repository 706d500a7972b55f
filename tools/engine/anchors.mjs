// The fixed points the cat's artwork has to fit: where the paws rest, where the
// joints turn, where overlays and accessories attach, and the boxes that painted
// coats and workshop parts are laid over. `space` is "view" (the 300 x 320 view
// box) or "sheet" (the pose sheet, which maps to the view box as
// (0.6x - 42, 0.6y - 88.4)). Used by the skeleton sheet and the debug overlay.

export const toView = ([x, y]) => [0.6 * x - 42, 0.6 * y - 88.4];

export const POINTS = [
  { name: 'paw rest L', space: 'view', at: [138, 262.5] },
  { name: 'paw rest R', space: 'view', at: [166, 262.5] },
  { name: 'mouse grip', space: 'view', at: [61, 268] },
  { name: 'shoulder L', space: 'view', at: [120, 186], axis: [18, 72.5] },
  { name: 'shoulder R', space: 'view', at: [180, 186], axis: [-14, 72.5] },
  { name: 'tail root', space: 'view', at: [203, 251] },
  { name: 'body pivot', space: 'view', at: [150, 265] },
  { name: 'head base', space: 'view', at: [150, 153] },
  { name: 'name tag', space: 'view', at: [150, 149] },
  { name: 'head top', space: 'view', at: [150, 46] },
  { name: 'pie', space: 'view', at: [271, 251] },
  { name: 'face', space: 'sheet', at: [321.5, 285] },
  { name: 'neck', space: 'sheet', at: [320, 374] },
  { name: 'tail tip', space: 'sheet', at: [491, 423] },
  { name: 'yawn', space: 'sheet', at: [321, 334] },
  { name: 'sneeze', space: 'sheet', at: [349, 306] },
  { name: 'head pivot', space: 'sheet', at: [321, 285] },
  ...[13, 23, 34, 44].flatMap((dx) => [
    { name: 'toe L', space: 'sheet', at: [246 + dx, 576] },
    { name: 'toe R', space: 'sheet', at: [342 + dx, 576] },
  ]),
];

// Lines: the head's centre line, the crown height, the ear-fold height, the neck fade.
export const LINES = [
  { name: 'head centre', space: 'sheet', from: [321, 160], to: [321, 400] },
  { name: 'crown', space: 'sheet', from: [280, 222], to: [362, 222] },
  { name: 'ear fold', space: 'sheet', from: [200, 247], to: [442, 247] },
  { name: 'neck fade', space: 'sheet', from: [240, 396], to: [402, 396] },
];

// Boxes [x, y, width, height].
export const BOXES = [
  { name: 'keyboard deck', space: 'view', quad: [[84, 281.7], [257.7, 278.6], [273.2, 304.2], [74, 307.8]] },
  { name: 'head part', space: 'sheet', box: [186, 178, 268, 268] },
  { name: 'eyes part', space: 'sheet', box: [242, 207, 160, 160] },
  { name: 'body part', space: 'sheet', box: [180, 333, 280, 280] },
  { name: 'hind legs part', space: 'sheet', box: [205, 418, 228, 228] },
  { name: 'hind paws part', space: 'sheet', box: [230, 490, 184, 184] },
  { name: 'tail part', space: 'sheet', box: [349, 386, 194, 194] },
  { name: 'left arm part', space: 'view', box: [63, 158, 132, 132] },
  { name: 'right arm part', space: 'view', box: [116, 158, 132, 132] },
  { name: 'front atlas', space: 'sheet', box: [194, 150, 252, 441] },
];

// SVG markup (view-box units) that plots every point, line and box.
export function overlayMarkup() {
  const v = (space, p) => (space === 'sheet' ? toView(p) : p);
  const r = (n) => Math.round(n * 100) / 100;
  let out = '';
  for (const b of BOXES) {
    const corners = b.quad ?? [[b.box[0], b.box[1]], [b.box[0] + b.box[2], b.box[1]],
      [b.box[0] + b.box[2], b.box[1] + b.box[3]], [b.box[0], b.box[1] + b.box[3]]];
    out += `<polygon points="${corners.map((c) => v(b.space, c).map(r).join(',')).join(' ')}" fill="none" stroke="#00a0ff" stroke-width=".5" stroke-dasharray="2 1"/>`;
  }
  for (const l of LINES) {
    const [a, b] = [v(l.space, l.from), v(l.space, l.to)];
    out += `<line x1="${r(a[0])}" y1="${r(a[1])}" x2="${r(b[0])}" y2="${r(b[1])}" stroke="#ff00c8" stroke-width=".5"/>`;
  }
  for (const p of POINTS) {
    const [x, y] = v(p.space, p.at);
    if (p.axis) out += `<line x1="${r(x)}" y1="${r(y)}" x2="${r(x + p.axis[0])}" y2="${r(y + p.axis[1])}" stroke="#ff3b00" stroke-width=".7"/>`;
    out += `<circle cx="${r(x)}" cy="${r(y)}" r="1.6" fill="#ff3b00" stroke="#fff" stroke-width=".4"/>`;
  }
  return out;
}
