// Small geometry helpers for building path data.

const round2 = (n) => Math.round(n * 100) / 100;
const fmt = (n) => String(round2(n));
const pt = (p) => fmt(p[0]) + ' ' + fmt(p[1]);

// A smooth path through points (Catmull-Rom turned into cubic Béziers).
function smoothPath(points, closed) {
  const n = points.length;
  if (n < 2) return '';
  const at = (i) => (closed ? points[(i + n) % n] : points[Math.max(0, Math.min(n - 1, i))]);
  let d = 'M' + pt(points[0]);
  const segments = closed ? n : n - 1;
  for (let i = 0; i < segments; i++) {
    const p0 = at(i - 1), p1 = at(i), p2 = at(i + 1), p3 = at(i + 2);
    const c1 = [p1[0] + (p2[0] - p0[0]) / 6, p1[1] + (p2[1] - p0[1]) / 6];
    const c2 = [p2[0] - (p3[0] - p1[0]) / 6, p2[1] - (p3[1] - p1[1]) / 6];
    d += 'C' + pt(c1) + ' ' + pt(c2) + ' ' + pt(p2);
  }
  return closed ? d + 'Z' : d;
}

// The outline of a tapered tube along a centre line, with round ends.
function tubeOutline(centre, widths) {
  const n = centre.length;
  const left = [], right = [];
  for (let i = 0; i < n; i++) {
    const a = centre[Math.max(0, i - 1)], b = centre[Math.min(n - 1, i + 1)];
    let dx = b[0] - a[0], dy = b[1] - a[1];
    const len = Math.hypot(dx, dy) || 1;
    dx /= len; dy /= len;
    const h = widths[i] / 2;
    left.push([centre[i][0] - dy * h, centre[i][1] + dx * h]);
    right.push([centre[i][0] + dy * h, centre[i][1] - dx * h]);
  }
  const cap = (p, q, c, dir) => {
    // A point beyond the end to round it off.
    const mx = (p[0] + q[0]) / 2, my = (p[1] + q[1]) / 2;
    const r = Math.hypot(p[0] - q[0], p[1] - q[1]) / 2;
    const t = [c[0] - mx, c[1] - my];
    return [mx + dir[0] * r * 0.9 + t[0], my + dir[1] * r * 0.9 + t[1]];
  };
  const dirEnd = unit(centre[n - 1], centre[n - 2]);
  const dirStart = unit(centre[0], centre[1]);
  const endCap = cap(left[n - 1], right[n - 1], centre[n - 1], dirEnd);
  const startCap = cap(right[0], left[0], centre[0], dirStart);
  return [...left, endCap, ...right.reverse(), startCap];
}

function unit(to, from) {
  const dx = to[0] - from[0], dy = to[1] - from[1];
  const len = Math.hypot(dx, dy) || 1;
  return [dx / len, dy / len];
}

// Mirrors a list of points about a vertical line.
function mirrorPoints(points, axisX) {
  return points.map((p) => [2 * axisX - p[0], p[1]]);
}

// A polygon with rounded corners: each edge is cut at min(0.32, r / length) of
// its length from a corner and the cuts are joined by a quadratic through the corner.
function roundedPolygon(corners, radius) {
  const n = corners.length;
  let d = '';
  for (let i = 0; i < n; i++) {
    const prev = corners[(i + n - 1) % n], cur = corners[i], next = corners[(i + 1) % n];
    const lenIn = Math.hypot(cur[0] - prev[0], cur[1] - prev[1]) || 1;
    const lenOut = Math.hypot(next[0] - cur[0], next[1] - cur[1]) || 1;
    const fIn = Math.min(0.32, radius / lenIn), fOut = Math.min(0.32, radius / lenOut);
    const a = [cur[0] + (prev[0] - cur[0]) * fIn, cur[1] + (prev[1] - cur[1]) * fIn];
    const b = [cur[0] + (next[0] - cur[0]) * fOut, cur[1] + (next[1] - cur[1]) * fOut];
    d += (i === 0 ? 'M' : 'L') + pt(a) + 'Q' + pt(cur) + ' ' + pt(b);
  }
  return d + 'Z';
}
