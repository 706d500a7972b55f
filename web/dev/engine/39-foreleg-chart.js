// The foreleg charts: each foreleg's own pigment codes, 16 x 32 cells of 6 units laid
// along the leg's resting axis (from above the shoulder's round down past the toes),
// read from the level of its white, its patch and arm colours and what the atlas saw there.

const CHART = { cols: 16, rows: 32, step: 6, top: -47 };

// Whether white seen on a foreleg may count: the upper half of the leg in the atlas is
// mostly white, or the arm or shoulder region is painted white.
function sleeveSupport(side, regions, observedAlong) {
  if (regions['upperArm' + side] === 1 || regions['shoulder' + side] === 1) return true;
  let seen = 0, white = 0;
  for (let j = 0; j < CHART.rows / 2; j++) {
    const along = CHART.top + (j + 0.5) * CHART.step;
    if (along < 30) continue;
    for (const across of [-9, -3, 3, 9]) {
      const c = observedAlong(along, across);
      if (!c) continue;
      seen++;
      if (c === 2) white++;
    }
  }
  return seen > 0 && white * 2 >= seen;
}

// The chart of one foreleg. `observed(x, y)` gives the atlas's code at a pose-sheet point
// (0 when nothing was seen). Answers { codes, base, support, sockFrom, at(along, across) }.
function forelegField(paint, side, observed, hasAtlas) {
  const leg = paint.legs[side];
  const regions = readRegions(paint.coat.raw);
  const tabby = paint.coat.pattern === 'tabby';
  const rest = forelegRest(side);
  const normal = [-rest.dir[1], rest.dir[0]];
  const point = (along, across) => [rest.s[0] + rest.dir[0] * along + normal[0] * across, rest.s[1] + rest.dir[1] * along + normal[1] * across];
  const observedAlong = (along, across) => observed(...point(along, across));
  const whiteBody = whiteBodyOf(paint);
  // A sleeve given by the config alone is believed; one from a photo must be seen.
  const support = whiteBody || !hasAtlas || sleeveSupport(side, regions, observedAlong);
  const whiteSleeve = leg.level > 0 && (regions['upperArm' + side] === 1 || whiteBody);
  const base = leg.patchLevel > 0 ? 2 + leg.patchLevel : whiteSleeve ? 2
    : !tabby && regions['upperArm' + side] !== undefined ? regions['upperArm' + side] + 1 : 1;
  // Where the white sock begins, as a fraction of the chart's length (a level 3 without
  // support still gets the sock of a level 2).
  const sockFrom = leg.level === 3 && support ? 0.52 : leg.level >= 2 ? 0.77 : leg.level > 0 ? 0.91 : 1;
  const { cols, rows, step, top } = CHART;
  const codes = new Uint8Array(cols * rows);
  for (let j = 0; j < rows; j++) {
    const along = top + (j + 0.5) * step;
    for (let i = 0; i < cols; i++) {
      const across = (i + 0.5) * step - (cols * step) / 2;
      let code = base;
      if ((j + 0.5) / rows >= sockFrom) code = 2;
      else {
        const seen = observedAlong(along, across);
        if ((seen === 3 || seen === 4) && !tabby) code = seen;
        else if (seen === 1 && base === 2 && !whiteBody) code = 1;
        else if (seen === 2 && support) code = 2;
      }
      codes[j * cols + i] = code;
    }
  }
  const at = (along, across) => {
    const j = clampTo(Math.floor((along - top) / step), 0, rows - 1);
    const i = clampTo(Math.floor((across + (cols * step) / 2) / step), 0, cols - 1);
    return codes[j * cols + i];
  };
  return { codes, base, support, sockFrom, at };
}

// Whether a pose-sheet point lies on a foreleg's part of the seated field, and where along
// and across its resting axis: below the shoulder's round (a shoulder's colour runs on
// over the top of the leg), within the limb's half-width, the
// inner edge curving out toward the shoulder as it rises (the chest between the legs stays
// the body's).
function forelegChartPlace(rest, x, y) {
  const rx = x - rest.s[0], ry = y - rest.s[1];
  const along = rx * rest.dir[0] + ry * rest.dir[1];
  if (along < 30 || along > rest.len + 14) return null;
  const across = rx * -rest.dir[1] + ry * rest.dir[0];
  const f = Math.min(1, along / rest.len);
  const half = (31 - 13 * Math.pow(f, 0.8)) / 2 / PS_SCALE;
  // The body's centre line lies on the inner side.
  const inner = across * -rest.dir[1] * (BODY_AXIS - rest.s[0]) > 0;
  const limit = inner ? half * (0.25 + 0.75 * smoothstep01((along - 30) / (0.4 * rest.len))) : half;
  return Math.abs(across) <= limit ? { along, across } : null;
}
