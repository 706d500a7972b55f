// A photo tabby's flank stripes: tapered ribbons from the torso's edge inwards, evenly
// spread down each flank, each cut to the longest stretch of its axis that crosses no
// white; a full chest under a wide bib also gets a collar broken by the bib.

// The seated field's codes (with or without the forelegs' charts), worked out once per
// coat for both the stripes and the field.
const sitCodesMemo = new WeakMap();
function sitFieldCodesOf(paint, front, withLegs) {
  if (!sitCodesMemo.has(paint)) sitCodesMemo.set(paint, sitFieldCodesBoth(paint, front));
  return sitCodesMemo.get(paint)[withLegs ? 'legs' : 'torso'];
}

// The longest clear stretch of the axis a -> b as [t0, t1] (fractions of the axis), or
// null when it is shorter than 23 % of the axis or 1.75 stripe widths.
function clearStretch(a, b, width, isWhite, samples = 48) {
  const len = Math.hypot(b[0] - a[0], b[1] - a[1]);
  let best = null, start = -1;
  for (let k = 0; k <= samples + 1; k++) {
    const t = k / samples;
    const clear = k <= samples && !isWhite(a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t);
    if (clear && start < 0) start = k;
    if (!clear && start >= 0) {
      const run = [start / samples, (k - 1) / samples];
      if (!best || run[1] - run[0] > best[1] - best[0]) best = run;
      start = -1;
    }
  }
  if (!best) return null;
  const stretch = (best[1] - best[0]) * len;
  return stretch < 0.23 * len || stretch < 1.75 * width ? null : best;
}

// A ribbon along a -> b over the stretch [t0, t1]: wide where it starts, pointed where it ends.
function stripeRibbon(a, b, span, width) {
  const at = (t) => [a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t];
  const s = at(span[0]), e = at(span[1]), m = at((span[0] + span[1]) / 2);
  return `M${pt([s[0], s[1] - width / 2])}Q${pt([m[0], m[1] - width * 0.3 - 1.5])} ${pt(e)}` +
    `Q${pt([m[0], m[1] + width * 0.45 - 1.5])} ${pt([s[0], s[1] + width / 2])}Z`;
}

// How many stripes a flank wears: the measured count kept to 4..6, at least 5 under a full chest.
function photoStripeCount(paint) {
  return Math.max(paint.levels.chest === 3 ? 5 : 4, Math.min(6, paint.coat.raw.photoPaint.stripes[0]));
}

// The path of a photo tabby's stripes; `isWhite(x, y)` tells white on the pose sheet.
function photoTabbyStripes(paint, isWhite) {
  const n = photoStripeCount(paint);
  let d = '';
  for (let k = 0; k < n; k++) {
    const y = 446 + ((554 - 446) * k) / (n - 1);
    const length = 32 + (11 * ((k * 7) % n)) / Math.max(1, n - 1), width = 9.6 + (1.5 * k) / Math.max(1, n - 1);
    const half = torsoHalfWidth(y);
    for (const dir of [-1, 1]) {
      const a = [320 + dir * (half + 3), y], b = [320 + dir * (half - length), y + 3];
      const span = clearStretch(a, b, width, isWhite);
      if (span) d += stripeRibbon(a, b, span, width);
    }
  }
  // The collar: one stripe each side across the top of the chest, stopping at the bib.
  const bib = paint.levels.chest === 3 && isConnectedCoat(paint) ? bibShape(paint) : null;
  if (bib && bib.half >= 50) {
    const y = 404, half = torsoHalfWidth(y);
    for (const dir of [-1, 1]) {
      const a = [320 + dir * (half + 3), y], b = [320 + dir * 6, y + 6];
      const span = clearStretch(a, b, 9.6, isWhite);
      if (span) d += stripeRibbon(a, b, span, 9.6);
    }
  }
  return d;
}

// White on the pose sheet as the seated field has it (its cells of 4 units).
function sitWhiteTest(paint, front) {
  const codes = sitFieldCodesOf(paint, front, false);
  const { cols, rows, step, origin } = SIT_FIELD;
  return (x, y) => {
    const i = Math.floor((x - origin[0]) / step), j = Math.floor((y - origin[1]) / step);
    return i >= 0 && j >= 0 && i < cols && j < rows && codes[j * cols + i] === 2;
  };
}
