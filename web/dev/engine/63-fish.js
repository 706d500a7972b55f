// The paw-on-the-glass game with the sibling fish-tank program: the cat watches a
// fish behind the glass, bluffs, crouches, taps and swats at it, then inspects and
// washes. The host page hands in packets and a contact callback (setFishGlass).

const FISH_STALE_MS = 3000;
const FISH_TAP = { contact: 1080, lasts: 1680 };
const FISH_SWAT = { contact: 800, lasts: 2000 };
// A fish that reports its distance gets the swat's pressed pose held 2000 ms, not 400.
const FISH_PRESS_HOLD = 1600;
// The wrist against the glass: lifted over `up` ms, lowered from `down` to the stroke's end.
const FISH_WRIST = { tap: { up: 260, down: 1520, end: 1680 }, swat: { up: 600, down: 1760, end: 2000 } };

function createFishGame(ctx, api) {
  const now = () => performance.now();
  const game = { packet: null, receivedAt: 0, sendContact: null, bout: null, glance: null, pose: null };

  function setFishGlass(packet, sendContact) {
    if (ctx.folder) return;
    game.packet = isPlainObject(packet) ? packet : null;
    game.receivedAt = now();
    game.sendContact = typeof sendContact === 'function' ? sendContact : null;
    ctx.requestFrame();
  }

  // Screen points (physical pixels) become page points.
  function toPage(point, origin) {
    if (!isPlainObject(point) && !Array.isArray(point)) return null;
    const x = Array.isArray(point) ? point[0] : point.x, y = Array.isArray(point) ? point[1] : point.y;
    const ox = origin ? (Array.isArray(origin) ? origin[0] : origin.x) : 0, oy = origin ? (Array.isArray(origin) ? origin[1] : origin.y) : 0;
    if (![x, y, ox, oy].every(Number.isFinite)) return null;
    const dpr = window.devicePixelRatio || 1;
    return [(x - ox) / dpr, (y - oy) / dpr];
  }

  function current(t) {
    const p = game.packet;
    if (!p || !isPlainObject(p.fish) || p.nearby !== true) return null;
    const f = p.fish;
    if (f.v !== 1 || f.attached !== true || !Number.isFinite(f.ts)) return null;
    if (Date.now() - f.ts > FISH_STALE_MS) return null;
    void t;
    return f;
  }

  function newBout(f, t) {
    return {
      pid: f.pid, phase: 'none', since: t, tryTap: Math.random() < 0.5, threshold: 3 + Math.floor(Math.random() * 4),
      extra: Math.random() < 0.5 ? 1 : 2, seq: Number(f.peckSeq) || 0, count: Number(f.peckCount) || 0, peckAt: -1e9,
      proximity: false, strikeAt: null, attack: null, tapSent: false, swatSent: false, afterTap: null, target: null, glass: null,
      inspectSide: null, done: false, pecks: 0,
    };
  }

  function go(b, phase, t) { b.phase = phase; b.since = t; }

  // One step of the bout's state machine.
  function step(t) {
    const f = current(t);
    let b = game.bout;
    if (!f) { game.bout = null; game.glance = null; return null; }
    const origin = game.packet.origin;
    game.glance = f.state === 'idle' ? toPage(f.glance, origin) : null;
    if (f.state === 'idle') return b;
    if (f.state === 'fled') {
      if (b && !(b.phase === 'swat' || b.phase === 'inspect' || b.phase === 'wash')) game.bout = b = null;
      if (!b) return null;
    }
    const glass = toPage(f.glass, origin);
    if ((f.state === 'approach' || f.state === 'pecking') && glass) {
      const seq = Number(f.peckSeq) || 0, count = Number(f.peckCount) || 0;
      if (!b || b.pid !== f.pid || seq < b.seq || count < b.count || (b.done && f.state === 'approach')) {
        game.bout = b = newBout(f, t);
      }
      if (seq > b.seq) { b.peckAt = t; b.pecks += seq - b.seq; }
      b.seq = seq;
      b.count = count;
      b.target = glass;
      // The contact reports the fish's own glass point, in the screen pixels it was given.
      b.glass = Array.isArray(f.glass) ? { x: f.glass[0], y: f.glass[1] } : { x: f.glass.x, y: f.glass.y };
      b.pecking = f.state === 'pecking';
      if (Number.isFinite(f.nearestB) && f.nearestB >= 0) {
        b.proximity = true;
        b.nearestB = f.nearestB;
        if (b.strikeAt === null && b.pecking && b.pecks > 0) b.strikeAt = t + 2100 + Math.random() * 1700;
      }
    }
    if (!b || b.done) return b;
    const age = t - b.since;
    switch (b.phase) {
      case 'none':
        go(b, b.proximity ? (b.nearestB <= 2 ? 'crouch' : 'notice') : 'notice', t);
        break;
      case 'notice':
        if (age >= 600 && b.pecks > 0) go(b, 'bluff', t);
        break;
      case 'bluff':
        if (age >= 1650 && b.pecks >= 2) go(b, 'crouch', t);
        break;
      case 'crouch': {
        if (b.proximity) {
          if (!b.pecking && b.nearestB > 2) { go(b, 'none', t); break; }
          if (b.strikeAt !== null) {
            const windUp = b.strikeAt - FISH_SWAT.contact - t;
            if (b.tryTap && !b.tapSent && b.strikeAt - t >= FISH_TAP.lasts + FISH_SWAT.contact) strike(b, 'tap', t);
            else if (windUp <= 0) strike(b, 'swat', t);
          }
          break;
        }
        if (!b.pecking || b.count < 3) break;
        if (b.tryTap && !b.tapSent) { if (age >= 1250) strike(b, 'tap', t); }
        else if (b.tapSent) { if (age >= 525 && b.seq >= b.afterTap) strike(b, 'swat', t); }
        else if (age >= 1250 && b.count >= b.threshold) strike(b, 'swat', t);
        break;
      }
      case 'tap':
        contact(b, t, FISH_TAP);
        if (b.attack.sent && age >= FISH_TAP.lasts) { b.afterTap = b.seq + b.extra; go(b, 'crouch', t); }
        break;
      case 'swat':
        contact(b, t, FISH_SWAT);
        if (b.attack.sent && age >= FISH_SWAT.lasts + (b.proximity ? 1600 : 0)) {
          if (b.attack.ok === true || f.state === 'fled') { b.inspectSide = b.attack.side; go(b, 'inspect', t); }
          else b.done = true;
        }
        break;
      case 'inspect':
        if (age >= 800) go(b, 'wash', t);
        break;
      case 'wash':
        if (age >= 1500) b.done = true;
        break;
      default:
        break;
    }
    return b;
  }

  function strike(b, kind, t) {
    const glassLeft = b.target && b.target[0] < api.viewToPage([150, 0])[0];
    b.attack = { seq: b.seq, glass: b.glass, target: b.target, sent: false, ok: null, side: glassLeft ? 'L' : 'R' };
    if (kind === 'tap') b.tapSent = true; else b.swatSent = true;
    go(b, kind, t);
  }

  function contact(b, t, timing) {
    const a = b.attack;
    if (a.sent || t - b.since < timing.contact) return;
    // A frame that skipped past the moment of contact moves the clock back to draw it.
    if (t - b.since > timing.contact + 50) b.since = t - timing.contact;
    a.sent = true;
    const send = game.sendContact;
    if (!send) { a.ok = false; return; }
    try {
      Promise.resolve(send(b.phase, b.pid, a.seq, a.glass)).then((ok) => { a.ok = ok === true; }, () => { a.ok = false; });
    } catch (e) { a.ok = false; }
  }

  // The pose of this frame: which paw reaches where, where the eyes look, the crouch.
  function frame(t, blocked) {
    let b = step(t);
    if (b && blocked) { if (b.phase !== 'none') go(b, 'none', t); b = null; }
    const svg = ctx.svg;
    const pose = { look: null, attention: 0, paw: null, wiggle: 0, drop: 0, tail: 0, squint: 0, pupil: 1, roll: 0 };
    if (game.glance && !b) { pose.look = game.glance; pose.attention = 0.45; pose.squint = 0.42; }
    if (b && !b.done && b.target) {
      const age = t - b.since;
      const reduced = prefersReducedMotion();
      pose.look = b.target;
      switch (b.phase) {
        case 'notice': pose.attention = 0.6; pose.pupil = 0.93; break;
        case 'bluff': {
          pose.attention = 0.5;
          pose.squint = 0.44;
          const peek = age % 1600 >= 1050 && age % 1600 < 1450;
          if (!peek) pose.look = [b.target[0] + (b.target[0] < api.viewToPage([150, 0])[0] ? 300 : -300), b.target[1] - 60];
          pose.tail = reduced ? 0 : 4 * Math.sin(age / 110) + (t - b.peckAt < 210 ? 5 * (1 - (t - b.peckAt) / 210) : 0);
          break;
        }
        case 'crouch': {
          pose.attention = 1;
          pose.squint = Math.min(1, 0.88 + 0.33 * 0.5);
          pose.pupil = 0.44 + 0.16;
          pose.tail = reduced ? 0 : -37;
          if (!reduced && age < 1400) {
            const w = Math.sin((5 * Math.PI * age) / 1400);
            pose.wiggle = 7.5 * w; pose.drop = 3.2 * Math.abs(w);
          }
          break;
        }
        case 'tap':
        case 'swat': {
          const timing = b.phase === 'tap' ? FISH_TAP : FISH_SWAT;
          const side = b.attack.side;
          const hold = b.phase === 'swat' && b.proximity ? FISH_PRESS_HOLD : 0;
          const reach = strokeReach(b.phase, age, side, hold);
          const atContact = Math.abs(age - timing.contact) < 120;
          pose.squint = atContact ? 0 : 0.88;
          pose.pupil = atContact ? 1 : 0.6;
          // Against the glass on the left the wrist lifts first and lowers after the paw is back.
          const lift = side === 'L' ? wristLift(FISH_WRIST[b.phase], age, hold) : 1;
          pose.paw = { side, reach, target: api.pageToView(b.target), lift: (reduced ? 0.5 : 1) * lift, glass: side === 'L' ? lift : 0 };
          break;
        }
        case 'inspect': pose.roll = (b.inspectSide === 'L' ? -1 : 1) * 10; pose.attention = 0.7; break;
        case 'wash': pose.roll = (b.inspectSide === 'L' ? -1 : 1) * 5; pose.squint = 0.64; pose.wash = age; break;
        default: break;
      }
    }
    setData(svg, 'fishGlass', b ? (b.done ? 'done' : b.phase) : game.glance ? 'glance' : 'none');
    setData(svg, 'fishAge', b ? String(Math.round(t - b.since)) : '0');
    game.pose = pose;
    return pose;
  }

  function wristLift(w, age, hold) {
    return pulse(age / w.up) * (1 - pulse((age - w.down - hold) / (w.end - w.down)));
  }

  // How far the striking paw is along its stroke (0 rest, 1 on the glass). A held press
  // stops the stroke's clock at its pressed pose for `hold` ms.
  function strokeReach(kind, age, side, hold) {
    if (hold && age > 1200) age = Math.max(1200, age - hold);
    if (side === 'L') {
      if (kind === 'tap') {
        const out = age < 500 ? 0.86 * pulse(age / 500) : age < 900 ? 0.86 : 0.86 + 0.14 * pulse((age - 900) / 180);
        return out * (1 - pulse((age - 1160) / 360));
      }
      return pulse(age / 800) * (1 - pulse((age - 1200) / 560));
    }
    if (kind === 'tap') {
      const out = age < 500 ? 0.8 * pulse(age / 500) : age < 900 ? 0.8 : 0.8 + 0.2 * pulse((age - 900) / 180);
      return out * (1 - pulse((age - 1160) / 520));
    }
    const u = age / FISH_SWAT.lasts;
    if (u < 0.3) return -0.25 * pulse(u / 0.3) + 1.25 * pulse((u - 0.1) / 0.2);
    if (u < 0.6) return 1;
    return 1 - pulse((u - 0.6) / 0.4);
  }

  // A bout holds the cat's idle clips back while its fish is still heard from.
  function holdsIdle() {
    const b = game.bout, p = game.packet;
    if (!b || b.done || !p || !isPlainObject(p.fish) || !Number.isFinite(p.fish.ts)) return false;
    return Date.now() - p.fish.ts < FISH_STALE_MS;
  }

  return { setFishGlass, frame, holdsIdle, get bout() { return game.bout; } };
}
