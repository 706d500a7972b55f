// Timing constants and easing shared by the frame loop.

const TAP = 150;
const CONTACT = 105;
const RELEASE = 292;
const POINTER_ACTIVE = 275;
const FAST_KEYS = 6;
const FAST_WINDOW = 790;
const HEAD_DEAD_ZONE = 12;
const CURSOR_GAZE_IDLE = 3000;
const REST_L = [138, 262.5];
const REST_R = [166, 262.5];
const MOUSE_PAW = [61, 268];
const COAT_REST = { L: { at: [120, 186], axis: [18, 72.5] }, R: { at: [180, 186], axis: [-14, 72.5] } };
const HEAD_YAW = 23;
const HEAD_PITCH = 7.5;
const MOOD = Object.freeze({
  nearPx: 48, keysPerSecond: 5, rateKeys: 10, continuousMs: 600, angerMs: 15000, minTestMs: 2000, releaseMs: 1500,
  sparkleInMs: 800, sparkleOutMs: 600, markOutMs: 250, earsOutMs: 500,
});
const MODIFIER_CODE = /^(?:(?:shift|control|ctrl|alt|meta|os|super|win)(?:left|right)?|altgraph|fn|fnlock|capslock|numlock|scrolllock)$/i;

const clamp = (v, lo, hi) => (v < lo ? lo : v > hi ? hi : v);
const clamp01 = (v) => clamp(v, 0, 1);
const pulse = (t) => 0.5 - 0.5 * Math.cos(Math.PI * clamp01(t));
const smoothstep = (t) => { const x = clamp01(t); return x * x * (3 - 2 * x); };
const rad = (deg) => (deg * Math.PI) / 180;

// Moves a toward b by 1 - e^(-dt/tau) and snaps when closer than `snap`.
function smooth(a, b, tau, dt, snap = 0.008) {
  if (tau <= 0) return b;
  const next = a + (b - a) * (1 - Math.exp(-dt / tau));
  return Math.abs(b - next) < snap ? b : next;
}

// Typing mood: fast, continuous typing fills a meter over D ms; when the typing
// stops the meter is released and the ears and the anger mark fade out.
function makeTypingMood(angerSeconds) {
  const fromPage = Number(angerSeconds) * 1000;
  const D = fromPage >= MOOD.minTestMs && fromPage <= MOOD.angerMs ? fromPage : MOOD.angerMs;
  let fast = 0, fullAt = null, markFrom = null, recent = [], lastKey = -Infinity, released = 0, releasedFull = false, releaseAt = -Infinity;
  function expire(now) {
    if (lastKey > -Infinity && now >= lastKey + MOOD.continuousMs + MOOD.releaseMs) {
      if (fast > 0) {
        released = fast / D;
        releasedFull = fast >= D;
        releaseAt = lastKey + MOOD.continuousMs + MOOD.releaseMs;
      }
      fast = 0; fullAt = null; recent = []; lastKey = -Infinity;
    }
  }
  return {
    duration: D,
    key(now, code) {
      if (MODIFIER_CODE.test(String(code))) return;
      expire(now);
      if (now - lastKey > MOOD.continuousMs) recent = [];
      recent.push(now);
      if (recent.length > MOOD.rateKeys) recent.shift();
      if (recent.length > 1 && recent[recent.length - 1] - recent[0] <= ((recent.length - 1) * 1000) / MOOD.keysPerSecond) {
        fast = Math.min(D, fast + (now - lastKey));
        if (fast >= D && fullAt === null) fullAt = markFrom = now;
      }
      lastKey = now;
    },
    read(now) {
      expire(now);
      const age = now - releaseAt;
      const ears = Math.max(fast / D, released * (1 - smoothstep(age / MOOD.earsOutMs)));
      const annoyed = fast >= D ? 1 : releasedFull ? 1 - smoothstep(age / MOOD.markOutMs) : 0;
      // The anger mark keeps its age (and so its throb) while it fades after a release.
      return { ears, annoyed, angerAge: annoyed > 0 && markFrom !== null ? now - markFrom : -1 };
    },
  };
}

// Turns a point of depth z by the head's yaw t and pitch p (radians); `wide`
// widens surfaces that wrap around the skull. The rig fades out toward the neck.
function turnPoint(x, y, z, t, p, wide) {
  const w = smoothstep((396 - y) / 57);
  const u = x - 321, v = y - 285;
  const dd = z * Math.cos(t) - u * Math.sin(t);
  const h = v * Math.cos(p) + dd * Math.sin(p);
  const depth = dd * Math.cos(p) - v * Math.sin(p);
  const zoom = 1 + clamp((depth - z) * 0.00212, -0.175, 0.175);
  const a = (u * (Math.cos(t) + (1 - Math.cos(t)) * wide) + z * Math.sin(t)) * zoom;
  return [x + (321 + a - x) * w, y + (285 + h * zoom - y) * w];
}

// Whiskers: cubic strands in depth from the muzzle pads, drawn as tapered ribbons
// with a cast shadow and a highlight. The side turned toward the viewer opens,
// the far side tucks in.
const WHISKERS = [
  [[300, 336, 65], [276, 328, 60], [252, 322, 52], [224, 320, 44]],
  [[300, 341, 65], [274, 340, 60], [250, 342, 52], [222, 347, 44]],
  [[301, 346, 65], [278, 352, 60], [256, 361, 52], [232, 372, 44]],
];

// The outline of each whisker strand (a tapered ribbon) and of its shine line, the head
// turned by yaw t and pitch p.
function whiskerShapes(side, t, p) {
  const s = side === 'l' ? -1 : 1;
  const near = -s * Math.sign(t); // the left side comes nearer as the head turns right
  const open = 1 + (near > 0 ? 0.3 : -0.35) * Math.min(1, Math.abs(t) / rad(HEAD_YAW));
  return WHISKERS.map((strand) => {
    const pts = strand.map(([x, y, z]) => [side === 'l' ? x : 642 - x, y, z]);
    const root = pts[0];
    const centre = [];
    for (let i = 0; i <= 20; i++) {
      const u = i / 20, a = (1 - u) ** 3, b = 3 * u * (1 - u) ** 2, c = 3 * u * u * (1 - u), d = u ** 3;
      let x = a * pts[0][0] + b * pts[1][0] + c * pts[2][0] + d * pts[3][0];
      const y = a * pts[0][1] + b * pts[1][1] + c * pts[2][1] + d * pts[3][1];
      const z = a * pts[0][2] + b * pts[1][2] + c * pts[2][2] + d * pts[3][2];
      x = root[0] + (x - root[0]) * open;
      centre.push(turnPoint(x, y, z, t, p, 0));
    }
    const widths = centre.map((_, i) => 2.6 - 2.2 * (i / 20));
    return { ribbon: smoothPath(tubeOutline(centre, widths), true), shine: smoothPath(centre.slice(1, 12).map(([x, y]) => [x, y - 0.5]), false) };
  });
}

// Three paths a strand: its shadow, the strand and its shine. A turned head rewrites their
// outlines in place (whiskerShapes), so the elements are made once.
function whiskerMarkup(side, t, p) {
  return whiskerShapes(side, t, p).map(({ ribbon, shine }) =>
    `<path class="whisker-shadow" d="${ribbon}" transform="translate(1.2 1.8)" fill="var(--whisker-shadow)" opacity=".28"/>` +
    `<path class="whisker-strand" d="${ribbon}" fill="var(--whisker)" stroke="var(--whisker-edge)" stroke-width=".35" stroke-opacity=".45"/>` +
    `<path class="whisker-shine" d="${shine}" fill="none" stroke="var(--whisker-hi)" stroke-width=".5" stroke-linecap="round" opacity=".7"/>`).join('');
}

// CSS's ease-in-out, cubic-bezier(0.42, 0, 0.58, 1): x(s) solved for s by Newton steps
// (bisection where the slope is flat), then y(s).
const easeBx = (s) => 3 * 0.42 * s * (1 - s) * (1 - s) + 3 * 0.58 * s * s * (1 - s) + s * s * s;
function easeInOut(x) {
  if (x <= 0) return 0;
  if (x >= 1) return 1;
  const bx = easeBx;
  const by = (s) => 3 * s * s * (1 - s) + s * s * s;
  let s = x;
  for (let i = 0; i < 8; i++) {
    const d = (bx(s + 1e-6) - bx(s - 1e-6)) / 2e-6;
    if (Math.abs(d) < 1e-6) break;
    const next = s - (bx(s) - x) / d;
    if (Math.abs(next - s) < 1e-9) { s = next; break; }
    s = Math.min(1, Math.max(0, next));
  }
  return by(s);
}

// The x at which easeInOut reaches y: y(s) = 3s² − 2s³ has a closed-form inverse.
function easeInOutInverse(y) {
  if (y <= 0) return 0;
  if (y >= 1) return 1;
  return easeBx(0.5 - Math.sin(Math.asin(1 - 2 * y) / 3));
}

// 0 → 1 → 0 over one cycle, eased in and out on each half (a CSS ease-in-out keyframe
// pair there and back, as the tail's swish and the sleepy letters' bob).
function thereAndBack(cycles) {
  const p = cycles - Math.floor(cycles);
  return p < 0.5 ? easeInOut(2 * p) : 1 - easeInOut(2 * p - 1);
}

// The first moment from t on at which a there-and-back swing (thereAndBack, `period` ms a
// cycle from `start`) stands at least `d` away from the value `from` it had when last
// drawn: t itself when it already does, Infinity when it never does (d > 1).
function swingLeaves(from, d, t, start, period) {
  const cycles = (t - start) / period;
  const c = Math.floor(cycles);
  if (Math.abs(thereAndBack(cycles) - from) >= d) return t;
  const up = from + d <= 1 ? easeInOutInverse(from + d) / 2 : null;             // on the rising half
  const down = from - d >= 0 ? (1 + easeInOutInverse(1 - (from - d))) / 2 : null; // on the falling half
  const rising = cycles - c < 0.5;
  const phase = rising ? (up !== null ? up : down !== null ? down : null)
    : (down !== null ? down : up !== null ? 1 + up : null);
  return phase === null ? Infinity : Math.max(t, start + (c + phase) * period);
}
