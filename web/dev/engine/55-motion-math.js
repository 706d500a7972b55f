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
  let fast = 0, fullAt = null, recent = [], lastKey = -Infinity, released = 0, releasedFull = false, releaseAt = -Infinity;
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
        if (fast >= D && fullAt === null) fullAt = now;
      }
      lastKey = now;
    },
    read(now) {
      expire(now);
      const age = now - releaseAt;
      const ears = Math.max(fast / D, released * (1 - smoothstep(age / MOOD.earsOutMs)));
      const annoyed = fast >= D ? 1 : releasedFull ? 1 - smoothstep(age / MOOD.markOutMs) : 0;
      return { ears, annoyed, angerAge: fullAt === null ? -1 : now - fullAt };
    },
  };
}
