// The frame loop's motion: typing paws, the desk mouse, the typing mood, gaze,
// head and body, blinking, sleepiness, the privacy cover and the music bob.
// Input methods only record times and targets; each frame derives the pose.

// The paw's outlines (the stock paw and the raised palm) as points about their common
// box centre, which the paw turns and scales about.
const PAW_OUTLINE = (() => {
  const points = [PAW_SHAPE, PALM_SHAPE].flatMap((d) => flattenPath(d).flat());
  const xs = points.map((p) => p[0]), ys = points.map((p) => p[1]);
  const centre = [(Math.min(...xs) + Math.max(...xs)) / 2, (Math.min(...ys) + Math.max(...ys)) / 2];
  return { centre, points: points.map((p) => [p[0] - centre[0], p[1] - centre[1]]) };
})();

// How far the paw's outline reaches left of the paw's point at a roll and scale.
function pawLeftExtent(roll, sx, sy) {
  const a = rad(-roll), c = Math.cos(a), s = Math.sin(a);
  let left = Infinity;
  for (const [x, y] of PAW_OUTLINE.points) left = Math.min(left, c * sx * x - s * sy * y);
  return -(PAW_OUTLINE.centre[0] + left);
}

function createMotion(ctx) {
  const { svg, state } = ctx;
  // The drawing's elements never change, so lookups on the frame path are cached.
  const qCache = new Map(), qaCache = new Map();
  const q = (sel) => { let el = qCache.get(sel); if (!el) { el = ctx.q(sel); if (el) qCache.set(sel, el); } return el; };
  const qa = (sel) => { let list = qaCache.get(sel); if (!list) { list = ctx.qa(sel); if (list.length) qaCache.set(sel, list); } return list; };
  const now = () => performance.now();
  const paws = {
    L: { x: REST_L[0], y: REST_L[1], tx: REST_L[0], ty: REST_L[1], hold: 0, tap: -1e9, keyedAt: -1e9, flex: 0, gripping: false, gripBlend: 0 },
    R: { x: REST_R[0], y: REST_R[1], tx: REST_R[0], ty: REST_R[1], hold: 0, tap: -1e9, keyedAt: -1e9, flex: 0 },
  };
  const m = {
    pointer: { x: 0, y: 0, present: false, anchorX: NaN, anchorY: NaN },
    follow: null, pointerAt: -1e9, mouseUntil: -1e9, duetUntil: -1e9, mouseTapAt: -1e9,
    mouse: { x: 0, y: 0, tx: 0, ty: 0 },
    keyTimes: [], beats: [], fastUntil: -1e9, lastKeyAt: -1e9, streak: { side: null, count: 0 },
    lookKey: null, mood: null, moodState: { ears: 0, annoyed: 0, angerAge: -1 },
    focus: 0, concentration: 0, round: 0, dilate: 1, sparkle: 0, sparkleTarget: 0,
    pupils: { L: [0, 0], R: [0, 0] }, eyeCentres: null, eyeCentresAt: -1e9,
    body: { angle: 0, shear: 0, drop: 0 }, head: { roll: 0, drop: 0, yaw: 0, pitch: 0 },
    cover: 0, coverFrom: 0, coverAt: -1e9, coverTarget: 0, privacyBlend: 0,
    music: { motion: 0, phase: 0, noteAt: -1e9, side: 1 },
    lastInputAt: now(), lastFrameAt: null, deskSleepAt: null, revision: 0, headKey: '', written: new Map(), geometry: 0,
    strokeFade: { side: null, x: 0, y: 0, glass: 0 }, fishRoll: 0,
  };
  const legEls = {
    L: { leg: q('.leg-l'), limb: q('.leg-l .limb'), edge: q('.leg-l .limb-edge'), arm: q('.leg-l .mark-arm'), paw: q('.leg-l .paw'),
      tabby: q('.leg-l .leg-mark-tabby'), calico: null, glint: q('.leg-l .limb-glint'), field: q('.leg-l .arm-moving-field') },
    R: { leg: q('.leg-r'), limb: q('.leg-r .limb'), edge: q('.leg-r .limb-edge'), arm: q('.leg-r .mark-arm'), paw: q('.leg-r .paw'),
      tabby: q('.leg-r .leg-mark-tabby'), calico: q('.leg-r .leg-mark-calico'), glint: q('.leg-r .limb-glint'), field: q('.leg-r .arm-moving-field') },
  };
  const byId = (id) => svg.querySelector('#' + CSS.escape(ctx.prefix + id));
  const keyLayoutById = new Map(keyLayout().map((k) => [k.id, k]));
  const keyEls = new Map(qa('.keys .key').map((el) => [el.dataset.key, el]));

  function set(el, name, value) {
    if (!el) return;
    let cache = m.written.get(el);
    if (!cache) m.written.set(el, (cache = {}));
    if (cache[name] === value) return;
    cache[name] = value;
    // Moving the head moves the forehead: boxes measured from it are stale now.
    if (name === 'transform' && (el === q('.head') || el === q('.forehead-probe') || el === q('.head-art'))) m.geometry++;
    if (name.startsWith('--')) el.style.setProperty(name, value);
    else if (name === 'opacity') el.style.opacity = value;
    else if (name === 'style-transform') el.style.transform = value;
    else el.setAttribute(name, value);
  }

  const reduced = () => prefersReducedMotion();
  const deskState = () => (ctx.desk ? ctx.desk.sleep.state : 'normal');
  const deskBusy = () => state.privacy || (ctx.desk && ctx.desk.handover && ctx.desk.handover.active) || deskState() !== 'normal';
  const dragging = () => !!window.__zephlinDragging;
  // The desk's reaction (ears, annoyance, the anger mark) is always there as values; it moves
  // only until it has blended back to rest.
  const deskReacting = () => {
    const r = ctx.desk && ctx.desk.sleep.reaction;
    return !!r && (r.ears > 0 || r.annoyed > 0 || r.markOpacity > 0);
  };
  // A desk that sleeps is at rest: only its letters move, drawn with the idle motion.
  const deskMoving = () => state.privacy || (ctx.desk.handover && ctx.desk.handover.active) ||
    (deskState() !== 'normal' && deskState() !== 'sleep') || deskReacting();
  const moodBlocked = () => ctx.folder || state.away || state.clockOff || state.sleepy || deskBusy() || dragging() || state.held;

  function markInput(t) {
    m.lastInputAt = t;
    if (state.sleepy) setSleepy(false);
  }

  function setSleepy(on) {
    state.sleepy = on;
    if (on) m.zzStart = now();
    svg.classList.toggle('sleepy', on);
  }

  // The endless idle motion: the tail's swish (2.8 s, 0.7 s while typing fast) and the
  // sleepy letters' bob (2.4 s from the moment they show), each an ease-in-out there and
  // back. Drawn from the frame clock so a loop at rest can draw them alone, and only as
  // often as they move by a device pixel (nextIdleDraw).
  const swishStart = now();
  const swishPeriod = () => (svg.classList.contains('fast') ? 700 : 2800);
  const ZZ_BOB = 5, ZZ_PERIOD = 2400;
  // The sleeping desk's three letters: 6 units up and back at .82 to full opacity, 2.8 s,
  // each 0.8 s ahead of the one before.
  const DESK_Z_BOB = 6, DESK_Z_PERIOD = 2800, DESK_Z_LEAD = 800;
  // Where each swing stood (0..1) at its last drawing, null while it is not drawn; and
  // how many view-box units a unit of a letter's bob is (the desk's letters sit on the
  // pose sheet), measured as each bob starts.
  const idleDrawn = { tail: null, zz: null, deskZ: null, zzUnit: 1, deskZUnit: 1 };
  const unitOf = (el) => { const c = el.getCTM(); return c ? Math.hypot(c.c, c.d) : 1; };
  function idleSwing(t) {
    const tail = q('.tail');
    idleDrawn.tail = null;
    if (reduced() || !tail) set(tail, 'style-transform', '');
    else {
      idleDrawn.tail = thereAndBack((t - swishStart) / swishPeriod());
      set(tail, 'style-transform', `rotate(${fmt(-4 + 9 * idleDrawn.tail)}deg)`);
    }
    const zz = q('.zz');
    const bobbing = !!zz && state.sleepy && !reduced();
    if (bobbing && idleDrawn.zz === null) idleDrawn.zzUnit = unitOf(zz);
    idleDrawn.zz = bobbing ? thereAndBack((t - m.zzStart) / ZZ_PERIOD) : null;
    if (zz) set(zz, 'style-transform', bobbing ? `translateY(${fmt(-ZZ_BOB * idleDrawn.zz)}px)` : '');
    // The desk's letters keep their last place once it wakes: they fade out there.
    const letters = qa('.desk-zzz .z');
    const asleep = letters.length > 0 && deskState() === 'sleep' && !reduced();
    if (asleep && m.deskSleepAt === null) { m.deskSleepAt = t; idleDrawn.deskZUnit = unitOf(letters[0]); }
    if (!asleep) m.deskSleepAt = null;
    idleDrawn.deskZ = asleep ? letters.map((_, i) => thereAndBack((t - m.deskSleepAt + i * DESK_Z_LEAD) / DESK_Z_PERIOD)) : null;
    if (asleep) {
      for (const [i, z] of letters.entries()) {
        set(z, 'style-transform', `translateY(${fmt(-DESK_Z_BOB * idleDrawn.deskZ[i])}px)`);
        set(z, 'opacity', fmt(0.82 + 0.18 * idleDrawn.deskZ[i]));
      }
    }
  }

  // How far the tail reaches from its root in view-box units (its outline and half its
  // stroke): the tip's arc is the fastest path of the idle motion. Measured once.
  let tailReach = 0;
  function measureTailReach() {
    const art = q('.tail-art'), body = q('.tail-body');
    if (!art || !body) return 0;
    const sheet = art.transform.baseVal.consolidate();
    const toView = sheet ? sheet.matrix : new DOMMatrix();
    const length = body.getTotalLength();
    let reach = 0;
    for (let i = 0; i < 200; i++) {
      const p = body.getPointAtLength((length * i) / 200).matrixTransform(toView);
      reach = Math.max(reach, Math.hypot(p.x - ANCHORS.tailRoot[0], p.y - ANCHORS.tailRoot[1]));
    }
    return reach + ((Number(body.getAttribute('stroke-width')) || 0) / 2) * Math.hypot(toView.a, toView.b);
  }

  // The moment the idle motion's fastest point will have moved `stepPx` device pixels from
  // where it was last drawn: the tail's tip on its arc (9 degrees end to end) or the sleepy
  // letters (5 units) or the sleeping desk's (6 units). Near either end of a swing that takes a few hundred ms, mid-swing
  // about 45 ms at the drawing's usual size.
  function nextIdleDraw(t, stepPx) {
    const devicePx = box().scale * (window.devicePixelRatio || 1);
    let at = Infinity;
    if (idleDrawn.tail !== null) {
      if (!tailReach) tailReach = measureTailReach();
      const span = tailReach * rad(9) * devicePx;
      if (span > 0) at = Math.min(at, swingLeaves(idleDrawn.tail, stepPx / span, t, swishStart, swishPeriod()));
    }
    if (idleDrawn.zz !== null) {
      at = Math.min(at, swingLeaves(idleDrawn.zz, stepPx / (ZZ_BOB * idleDrawn.zzUnit * devicePx), t, m.zzStart, ZZ_PERIOD));
    }
    if (idleDrawn.deskZ !== null) {
      const d = stepPx / (DESK_Z_BOB * idleDrawn.deskZUnit * devicePx);
      for (const [i, f] of idleDrawn.deskZ.entries()) at = Math.min(at, swingLeaves(f, d, t, m.deskSleepAt - i * DESK_Z_LEAD, DESK_Z_PERIOD));
    }
    return at;
  }

  // ---- geometry ------------------------------------------------------------------

  // The drawing's box in page pixels, cached until the window is resized.
  function box() {
    if (state.boxDirty || !state.box) {
      const r = svg.getBoundingClientRect();
      // The drawing's element spans its grown box (DRAWING_REACH); the box is the 300 x 320 inside.
      const reach = drawingReach(ctx.folder);
      const scale = r.width / (300 + reach.left + reach.right) || 1;
      state.box = { left: r.left + window.scrollX + reach.left * scale, top: r.top + window.scrollY + reach.top * scale,
        width: r.width - (reach.left + reach.right) * scale, height: r.height - (reach.top + reach.bottom) * scale, scale };
      state.boxDirty = false;
    }
    return state.box;
  }
  const viewToPage = (p) => { const b = box(); return [b.left + p[0] * b.scale, b.top + p[1] * b.scale]; };

  // Points on the body follow the torso's dip, rock and lean.
  function bodyPoint(p) {
    const { angle, shear, drop } = m.body;
    const x1 = p[0] - shear * (p[1] - 265);
    const a = rad(angle);
    const dx = x1 - 150, dy = p[1] - 265;
    return [150 + dx * Math.cos(a) - dy * Math.sin(a), 265 + dx * Math.sin(a) + dy * Math.cos(a) + drop];
  }
  function bodyTransform() {
    const { angle, shear, drop } = m.body;
    if (!angle && !shear && !drop) return '';
    const skew = (-Math.atan(shear) * 180) / Math.PI;
    return `translate(0 ${fmt(drop)}) rotate(${fmt(angle)} 150 265) translate(0 265) skewX(${fmt(skew)}) translate(0 -265)`;
  }

  // ---- input ---------------------------------------------------------------------

  function chooseTypingPaw(k, t) {
    if (t < m.duetUntil) return 'R';
    if (t - m.lastKeyAt > 810) m.streak = { side: null, count: 0 };
    const natural = k.across <= 0.5 ? 'L' : 'R';
    const other = natural === 'L' ? 'R' : 'L';
    const fromCentre = Math.abs(k.across - 0.5);
    let side = natural;
    if (m.streak.side === natural && (fromCentre <= 0.17 || m.streak.count >= (fromCentre > 0.34 ? 4 : 2))) side = other;
    m.streak = side === m.streak.side ? { side, count: m.streak.count + 1 } : { side, count: 1 };
    return side;
  }

  function key(code, char) {
    if (state.privacy || state.destroyed) return undefined;
    const t = now();
    // Waking a sleeping desk takes this key; it is not typed.
    const busyBefore = deskBusy();
    if (ctx.desk) ctx.desk.sleep.activity(true);
    const resolved = resolveKey(code, char);
    markInput(t);
    if (busyBefore || deskBusy()) return resolved;
    const k = keyLayoutById.get(resolved.id);
    if (!moodBlocked()) {
      if (!m.mood) m.mood = makeTypingMood(window.__zephlinMood && window.__zephlinMood.angerSeconds);
      m.mood.key(t, code);
    }
    const previous = m.lastKeyAt;
    m.keyTimes.push(t);
    while (m.keyTimes.length && m.keyTimes[0] < t - 1500) m.keyTimes.shift();
    if (t - m.mouseTapAt <= POINTER_ACTIVE && !state.onForehead) m.duetUntil = t + 460;
    const side = chooseTypingPaw(k, t);
    const paw = paws[side];
    paw.tx = k.centre[0];
    paw.ty = k.centre[1] - 1;
    paw.hold = t + 600;
    paw.tap = t;
    paw.keyedAt = t;
    m.beats.push({ t, side });
    m.lastKeyAt = t;
    const n = m.keyTimes.length;
    if (t - previous < 185 && n >= FAST_KEYS && t - m.keyTimes[n - FAST_KEYS] <= FAST_WINDOW) m.fastUntil = t + 240;
    const revision = m.revision;
    setTimeout(() => {
      if (state.destroyed || revision !== m.revision || deskBusy()) return;
      const el = keyEls.get(k.id);
      if (el) {
        el.classList.add('down');
        setTimeout(() => el.classList.remove('down'), 110);
      }
      if (side === 'L' && now() < m.duetUntil) paw.hold = Math.min(paw.hold, now() + 35);
      ctx.overlays.keyContact(k, resolved, side);
    }, CONTACT);
    m.lookKey = { at: k.centre, until: t + 700 };
    requestFrame();
    return resolved;
  }

  function pointer(x, y) {
    if (state.privacy || state.destroyed) return;
    const t = now();
    const p = m.pointer;
    const moved = !p.present || Math.abs(x - p.x) + Math.abs(y - p.y) > 0.5;
    p.x = x; p.y = y; p.present = true;
    if (!moved) return;
    if (ctx.desk) ctx.desk.sleep.activity(false);
    if (!m.follow) m.follow = [x, y];
    const fx = x - m.follow[0], fy = y - m.follow[1], fd = Math.hypot(fx, fy);
    if (fd > HEAD_DEAD_ZONE) {
      m.follow[0] += fx * (1 - HEAD_DEAD_ZONE / fd);
      m.follow[1] += fy * (1 - HEAD_DEAD_ZONE / fd);
    }
    if (!(Math.hypot(x - p.anchorX, y - p.anchorY) < 5.8)) {
      p.anchorX = x; p.anchorY = y;
      m.mouseTapAt = t;
    }
    markInput(t);
    m.pointerAt = t;
    m.mouseUntil = t + 1150;
    if (t - m.mouseTapAt <= POINTER_ACTIVE && (t - paws.L.keyedAt <= 260 || t - paws.R.keyedAt <= 260)) {
      m.duetUntil = t + 460;
      if (paws.L.hold > t) paws.L.hold = Math.min(paws.L.hold, paws.L.tap + CONTACT + 35);
    }
    requestFrame();
  }

  function pointerOff() {
    m.pointer.present = false;
    state.onForehead = false;
    if (pet.active || pet.since !== null) {
      pet.active = false; pet.since = null; pet.lockBox = null;
      svg.dataset.pet = 'idle';
      if (purr) purr.set(false);
    }
  }

  function mouse(nx, ny) {
    if (state.privacy || state.destroyed) return;
    const tx = -27 * clamp(Number(nx) || 0, -0.5, 0.5), ty = -15 * clamp(Number(ny) || 0, -0.5, 0.5);
    if (tx !== m.mouse.tx || ty !== m.mouse.ty) {
      if (ctx.desk) ctx.desk.sleep.activity(false);
      markInput(now());
    }
    m.mouse.tx = tx; m.mouse.ty = ty;
    m.mouseTargetSet = true;
  }

  function click() {
    if (state.privacy || state.destroyed) return;
    if (ctx.desk) ctx.desk.sleep.activity(false);
    const t = now();
    markInput(t);
    if (deskBusy() || state.onForehead) return;
    m.mouseTapAt = t;
    m.dilate = 1.22;
    if (fishRunning()) return;
    const btn = q('.mouse-btn');
    set(btn, 'opacity', '1');
    setTimeout(() => set(btn, 'opacity', '0'), 160);
    m.mouseUntil = t + 1150;
    paws.L.hold = 0;
    paws.L.tap = t + 60;
    requestFrame();
  }

  // Paws back to rest, no holds or taps, highlights cleared, typing history emptied.
  function stopDeskMotion(freezeMouse) {
    for (const side of ['L', 'R']) {
      const p = paws[side];
      const rest = side === 'L' ? REST_L : REST_R;
      p.tx = rest[0]; p.ty = rest[1]; p.hold = 0; p.tap = -1e9; p.keyedAt = -1e9; p.gripping = false;
    }
    m.mouseUntil = -1e9; m.duetUntil = -1e9; m.keyTimes = []; m.beats = []; m.fastUntil = -1e9;
    for (const el of keyEls.values()) el.classList.remove('down');
    set(q('.mouse-btn'), 'opacity', '0');
    if (!freezeMouse) { m.mouse.tx = 0; m.mouse.ty = 0; }
  }

  function setPrivacyGuard(active, showCover) {
    const on = !!active;
    const cover = on && (showCover === undefined ? true : !!showCover);
    const was = state.privacy;
    state.privacy = on;
    state.privacyCover = cover;
    svg.classList.toggle('privacy-guard', on);
    if (on && !was) {
      ctx.setMusicBeat(null);
      m.revision++;
      m.privacyBlend = 1;
      const handoverRan = !!(ctx.desk && ctx.desk.handover && ctx.desk.handover.active);
      if (ctx.desk && ctx.desk.handover) ctx.desk.handover.cancel(false);
      stopDeskMotion(handoverRan);
      m.mood = null;
      if (ctx.caps) ctx.caps.replaceChildren();
    }
    const target = cover ? 1 : 0;
    if (target !== m.coverTarget) {
      m.coverFrom = m.cover;
      m.coverTarget = target;
      m.coverAt = now();
    }
    requestFrame();
  }

  // ---- per-frame pieces -------------------------------------------------------------

  function placeLeg(side, t, dt, coverPose) {
    const p = paws[side];
    const el = legEls[side];
    p.x += (p.tx - p.x) * 0.4;
    p.y += (p.ty - p.y) * 0.4;
    if (Math.abs(p.tx - p.x) < 0.01) p.x = p.tx;
    if (Math.abs(p.ty - p.y) < 0.01) p.y = p.ty;
    const age = t - p.tap;
    let lift = 0, squash = 1;
    if (age >= 0 && age < 54) lift = 9 * Math.sin((age / 54) * (Math.PI / 2));
    else if (age >= 54 && age < CONTACT) lift = 9 * (0.5 + 0.5 * Math.cos((Math.PI * (age - 54)) / (CONTACT - 54)));
    else if (age >= CONTACT && age < TAP + 46) squash = 0.86 + 0.14 * pulse((age - CONTACT) / (TAP + 46 - CONTACT));
    lift += Math.min(20, Math.hypot(p.tx - p.x, p.ty - p.y) / 4);
    const press = coverPose > 0 ? 0 : kneadPress(side, t);
    lift -= 4.5 * press;
    squash *= 1 - 0.1 * press;
    let scale = 0.87 + 0.012 * lift;
    // The elbow curls with the key's age, then rebounds.
    const k = t - p.keyedAt;
    let curl = 0;
    if (k >= 0 && k < 57) curl = pulse(k / 57);
    else if (k >= 57 && k < CONTACT) curl = 1 - 0.79 * pulse((k - 57) / (CONTACT - 57));
    else if (k >= CONTACT && k < 216) { const u = (k - CONTACT) / (216 - CONTACT); curl = (0.21 + 0.27 * Math.sin(Math.PI * u)) * (1 - u); }
    if (reduced()) curl *= 0.58;
    p.flex = smooth(p.flex, curl, 23, dt);
    const spread = ctx.ws ? ctx.ws.armSpread * (side === 'L' ? -1 : 1) : 0;
    const shoulder = bodyPoint([COAT_REST[side].at[0] + spread, COAT_REST[side].at[1]]);
    let paw = [p.x, p.y - lift];
    let roll, width = 1;
    if (coverPose > 0) {
      // Over the eye: the paw rises to the closed eye line.
      const eye = headToView(side === 'L' ? [125.4, 90.4] : [175.8, 90.4]); // the middle of each closed-eye line
      const c = pulse(coverPose);
      paw = [paw[0] + (eye[0] - paw[0]) * c, paw[1] + (eye[1] - paw[1]) * c];
      width = 1 - 0.17 * c;
      scale = scale + (1 - scale) * c;
    }
    const dx = paw[0] - shoulder[0], dy = paw[1] - shoulder[1];
    const colored = svg.classList.contains('p-color-paws');
    roll = clamp((Math.atan2(dx, dy) * 180) / Math.PI, -23, 37) * (colored ? 1 : 0.75);
    if (coverPose > 0) roll = roll + ((side === 'L' ? 14 : -14) - roll) * pulse(coverPose);
    const clip = m.idle;
    if (side === 'R' && clip && clip.name !== 'yawn' && clip.weight > 0) roll += (-clip.pawRoll - roll) * clip.weight;
    const bow = 1.1 + 10.2 * p.flex;
    const elbowAt = 0.404 - (0.404 - 0.266) * p.flex;
    const d = legPath(side, shoulder, paw, bow, elbowAt);
    set(el.limb, 'd', d);
    set(el.edge, 'd', d);
    set(el.arm, 'd', d);
    p.roll = roll; p.sx = (scale * width) / 0.87; p.sy = (scale * squash) / 0.87;
    set(el.paw, 'transform', `translate(${fmt(paw[0])} ${fmt(paw[1])}) rotate(${fmt(-roll)}) scale(${fmt(p.sx)} ${fmt(p.sy)})`);
    set(el.tabby, 'd', legStripes(shoulder, paw, state.forelegStripes || 3));
    if (el.calico) {
      const a = shoulder, b = [shoulder[0] + (paw[0] - shoulder[0]) * 0.4, shoulder[1] + (paw[1] - shoulder[1]) * 0.4];
      set(el.calico, 'd', `M${pt(a)}L${pt(b)}`);
    }
    for (const id of ['wxmLegGrad' + side, 'wxmFrontWhite' + side]) {
      const g = byId(id);
      set(g, 'x1', fmt(shoulder[0])); set(g, 'y1', fmt(shoulder[1]));
      set(g, 'x2', fmt(paw[0])); set(g, 'y2', fmt(paw[1] + (id.startsWith('wxmFront') ? 8 : 0)));
    }
    // Workshop pictures and markings on the arm follow the limb from its resting line.
    const follow = ctx.wsArms ? el.leg.querySelector(':scope > .ws-part > .ws-part-follow') : null;
    if (follow) {
      const rs = LEG_REST[side].centre[0], rp = LEG_REST[side].paw;
      const turn = Math.atan2(dy, dx) - Math.atan2(rp[1] - rs[1], rp[0] - rs[0]);
      const stretch = Math.hypot(dx, dy) / (Math.hypot(rp[0] - rs[0], rp[1] - rs[1]) || 1);
      set(follow, 'transform', `translate(${pt(shoulder)}) rotate(${fmt((turn * 180) / Math.PI)}) scale(${fmt(stretch)}) translate(${-rs[0]} ${-rs[1]})`);
    }
    const glint = (f, off) => [shoulder[0] + dx * f + (side === 'L' ? -off : off), shoulder[1] + dy * f];
    set(el.glint, 'd', `M${pt(glint(0.12, 7))}Q${pt(glint(0.35, 9))} ${pt(glint(0.55, 7))}`);
    const elbowPoint = legCentre(side, shoulder, paw, bow, elbowAt)[Math.round(elbowAt * (LEG_POINTS - 1))];
    set(el.leg, 'data-elbow', fmt(p.flex));
    set(el.leg, 'data-elbow-point', pt(elbowPoint));
    set(el.leg, 'data-bow', fmt(bow));
    set(el.leg, 'data-shoulder', pt(shoulder));
    set(el.leg, 'data-local-shoulder', pt(COAT_REST[side].at));
    // The body's coat runs on down the leg: its copy turns with the limb about the shoulder,
    // and the connected field's contours bend onto the limb.
    const rs = LEG_REST[side].centre[0], rp = LEG_REST[side].paw;
    const turn = ((Math.atan2(dy, dx) - Math.atan2(rp[1] - rs[1], rp[0] - rs[0])) * 180) / Math.PI;
    set(el.field, 'transform', `translate(${pt(shoulder)}) rotate(${fmt(turn)}) translate(${-rs[0]} ${-rs[1]})`);
    if (ctx.coatField) ctx.coatField.moveLeg(side, shoulder, paw, bodyPoint, bodyTransform());
  }

  // A point of the head group (view box units) where the moved head shows it.
  function headToView(p) {
    const h = m.headPlace;
    if (!h) return p;
    const a = rad(h.roll), dx = p[0] - 150, dy = p[1] - 153;
    return [150 + dx * Math.cos(a) - dy * Math.sin(a) + h.x, 153 + dx * Math.sin(a) + dy * Math.cos(a) + h.y];
  }

  function updatePaws(t, dt, coverPose) {
    const L = paws.L, R = paws.R;
    if (t > R.hold && coverPose === 0) { R.tx = REST_R[0]; R.ty = REST_R[1]; }
    const clip = m.idle;
    if (clip && clip.name !== 'yawn' && coverPose === 0 && t > R.hold) {
      R.tx = REST_R[0] + (clip.paw[0] - REST_R[0]) * clip.weight;
      R.ty = REST_R[1] + (clip.paw[1] - REST_R[1]) * clip.weight;
    }
    const strike = m.fish && m.fish.paw;
    const free = coverPose === 0 && !(strike && strike.side === 'L') && kneadPress('L', t) === 0;
    const wantsGrip = free && t > L.hold && m.mouseUntil > t && !state.onForehead && !chin.active;
    L.gripping = wantsGrip;
    L.gripBlend = smooth(L.gripBlend, wantsGrip ? 1 : 0, 55, dt);
    if (L.gripBlend > 0.55) {
      m.mouse.x += (m.mouse.tx - m.mouse.x) * 0.2;
      m.mouse.y += (m.mouse.ty - m.mouse.y) * 0.2;
      L.tx = MOUSE_PAW[0] + m.mouse.x;
      L.ty = MOUSE_PAW[1] + m.mouse.y;
    } else {
      if (t > L.hold && coverPose === 0) { L.tx = REST_L[0]; L.ty = REST_L[1]; }
      m.mouse.tx = m.mouse.x;
      m.mouse.ty = m.mouse.y;
    }
    const fade = m.strokeFade;
    if (strike && coverPose === 0) {
      const P = paws[strike.side];
      const rest = strike.side === 'L' ? REST_L : REST_R;
      const goal = [strike.target[0], clamp(strike.target[1], 145, 215)];
      // Pressed flat against the glass, the paw's leading edge stops 2 screen pixels short of it.
      if (strike.side === 'L') goal[0] += pawLeftExtent(P.roll || 0, P.sx || 1, P.sy || 1) + 2 / ((window.devicePixelRatio || 1) * box().scale);
      const k = clamp(strike.reach, -0.3, 1);
      P.tx = rest[0] + (goal[0] - rest[0]) * k;
      P.ty = rest[1] + (goal[1] - rest[1]) * k - (1 - Math.abs(k)) * 20 * strike.lift * (k > 0 ? 1 : 0);
      P.hold = t + 50;
      if (strike.side === 'L') L.gripping = false;
      Object.assign(fade, { side: strike.side, x: P.tx, y: P.ty, glass: strike.glass, hold: P.hold });
    } else if (fade.side) {
      // A stroke that ends (the fish went quiet, the cat was distracted) eases back.
      const P = paws[fade.side], rest = fade.side === 'L' ? REST_L : REST_R;
      fade.x = smooth(fade.x, rest[0], 70, dt, 0.05);
      fade.y = smooth(fade.y, rest[1], 70, dt, 0.05);
      fade.glass = smooth(fade.glass, 0, 65, dt);
      // Only while the paw has nothing else to do (a key it types wins).
      if ((t > P.hold || P.hold === fade.hold) && coverPose === 0) { P.tx = fade.x; P.ty = fade.y; }
      if (fade.x === rest[0] && fade.y === rest[1] && fade.glass === 0) fade.side = null;
    }
    const glass = fade.side === 'L' ? clamp01(fade.glass) : 0;
    legEls.L.leg.classList.toggle('glass-press-paw', glass > 0);
    set(legEls.L.leg, '--glass-paw-blend', fmt(glass));
    set(q('.mouse'), 'transform', m.mouse.x || m.mouse.y ? `translate(${fmt(m.mouse.x)} ${fmt(m.mouse.y)})` : '');
    placeLeg('L', t, dt, coverPose);
    placeLeg('R', t, dt, coverPose);
  }

  function updateBody(t, dt) {
    let sum = 0, signed = 0;
    m.beats = m.beats.filter((b) => t - b.t <= RELEASE);
    for (const b of m.beats) {
      const age = t - b.t;
      const w = age < CONTACT ? pulse(age / CONTACT) : pulse((RELEASE - age) / (RELEASE - CONTACT));
      sum += w;
      signed += b.side === 'L' ? -w : w;
    }
    const dip = 1.52 * (1 - Math.exp(-sum));
    const rock = 0.88 * Math.tanh(1.25 * signed);
    let lean = 0;
    if (m.pointer.present) {
      const b = box();
      const dx = m.pointer.x - (b.left + b.width / 2);
      const near = Math.pow(clamp01((Math.abs(dx) - 17) / Math.max(0.85 * b.width, 185)), 0.72);
      const reach = pulse((m.mouseUntil - t) / 300);
      const duet = t < m.duetUntil;
      lean = Math.sign(dx) * near * reach * (duet ? 0.98 : 1 - 0.33 * m.focus);
    }
    const still = reduced();
    const duet = t < m.duetUntil;
    const fp = m.fish || { wiggle: 0, drop: 0 };
    m.body.angle = smooth(m.body.angle, still ? 0 : 3.8 * 0.77 * lean + 0.84 * rock + fp.wiggle, 68, dt);
    m.body.shear = smooth(m.body.shear, still ? 0 : lean * 0.77 * (duet ? 0.292 : 0.262), 76, dt);
    m.body.drop = smooth(m.body.drop, still ? 0 : 0.86 * dip + fp.drop, 130, dt);
    const ws = ctx.ws || neutralWorkshopShape();
    const widen = ws.bodyWidth !== 1 ? ` translate(321 0) scale(${fmt(ws.bodyWidth)} 1) translate(-321 0)` : '';
    set(q('.torso'), 'transform', (bodyTransform() + ' ' + POSE_SHEET + widen).trim());
    set(q('.tail-art'), 'transform', POSE_SHEET + (ws.tailLength !== 1 || ws.tailThickness !== 1
      ? ` translate(404 566) scale(${fmt(ws.tailLength)} ${fmt(ws.tailLength * ws.tailThickness)}) translate(-404 -566)` : ''));
    set(q('.head-art'), 'transform', POSE_SHEET + (ws.headSize !== 1 ? ` translate(321 300) scale(${fmt(ws.headSize)}) translate(-321 -300)` : ''));
    const stagger = ws.hindStagger;
    for (const el of qa('.hind-paw-l')) set(el, 'transform', stagger ? `translate(0 ${fmt(-stagger)})` : '');
    for (const el of qa('.hind-paw-r')) set(el, 'transform', stagger ? `translate(0 ${fmt(stagger)})` : '');
  }

  // An angry desk thumps the tail about its root.
  function updateTail(t) {
    const state2 = deskState();
    const angry = state2 === 'angry1' || state2 === 'angry2';
    const tail = q('.tail-anchor');
    const turn = ctx.ws && ctx.ws.tailAngle ? `rotate(${fmt(ctx.ws.tailAngle)} 203 251) ` : '';
    const fishTail = m.fish && m.fish.tail ? `rotate(${fmt(m.fish.tail)} 203 251) ` : '';
    if (!angry || smallMotionBlocked()) { set(tail, 'transform', (turn + fishTail).trim()); return; }
    const hard = state2 === 'angry2';
    const period = hard ? 440 : 690;
    const c = (t % period) / period;
    const rise = pulse(c / 0.45) * (1 - pulse((c - 0.45) / 0.19));
    const slap = pulse((c - 0.48) / 0.16) * (1 - pulse((c - 0.69) / 0.25));
    const angle = (hard ? 64 : 58) * slap - (hard ? 25 : 15) * rise;
    set(tail, 'transform', turn + `rotate(${fmt(angle)} 203 251) translate(203 251) scale(${fmt(1 - 0.31 * slap)} 1) translate(-203 -251)`);
  }
  function smallMotionBlocked() {
    return !ctx.desk || ctx.folder || state.away || state.clockOff || state.privacy ||
      (ctx.desk.handover && ctx.desk.handover.active) || deskState() === 'sleep' || dragging() || state.held || reduced();
  }

  // The head's contour points turned in depth (yaw and pitch) and the ears folded.
  const headSurfaces = [];
  function collectHeadSurfaces() {
    const sel = '.head-contour, .head-outline, .ear, .ear-inner-l, .ear-inner-r, .mark-muzzle, .mark-face, .head-art > .pat-tabby path, ' +
      '.head-art > .pat-calico path, .music-gear-band path';
    // The white marks of the muzzle and face sit on the front of the face.
    for (const el of qa(sel)) headSurfaces.push({ el, d: el.getAttribute('d'), front: el.matches('.mark-muzzle, .mark-face') });
    for (const id of ['wxmHeadClip', 'wxmRegionClipHead', 'wxmRegionClipEarL', 'wxmRegionClipEarR']) {
      const path = byId(id) && byId(id).querySelector('path');
      if (path) headSurfaces.push({ el: path, d: path.getAttribute('d') });
    }
  }
  function headPoint(x, y, yaw, pitch, fold, anger, front = false) {
    if (ctx.ws && ctx.ws.version && (x !== 321 || y !== 284)) [x, y] = workshopHeadPoint(x, y, ctx.ws);
    // Ears fold back about their roots and, with anger, flatten outward.
    if (y < 247 && Math.abs(x - 321) > 22) {
      const s = Math.sign(x - 321);
      const w = clamp01((247 - y) / 75);
      const root = [321 + s * 72, 250];
      const a = s * 0.205 * fold;
      const rx = x - root[0], ry = y - root[1];
      x = root[0] + rx * Math.cos(a) - ry * Math.sin(a);
      y = root[1] + rx * Math.sin(a) + ry * Math.cos(a) + 7.1 * fold * w;
      const ang = Math.pow(anger, 1.45);
      x += s * 32 * ang * w;
      y += 63 * ang * w;
    }
    const ring = 9 + 26 * (1 - Math.min(Math.abs(x - 321) / 111, 1));
    const earDepth = -13 - 9 * clamp01((212 - y) / 43);
    const b = clamp01((248 - y) / 56);
    let z = front ? 56 : ring + (earDepth - ring) * b;
    if (!front && y <= 222 && Math.abs(x - 321) <= 22) z += 9;
    return turnPoint(x, y, z, rad(yaw * HEAD_YAW), rad(pitch * HEAD_PITCH), 0.32);
  }
  // The head contour's points near the crown, which the head accessory anchor follows.
  let crownCache = null;
  function crownPoints() {
    if (crownCache) return crownCache;
    const contour = headSurfaces.find((s) => s.el.classList.contains('head-contour'));
    const points = [];
    if (contour) {
      for (const [, x, y] of contour.d.matchAll(/(-?\d+(?:\.\d+)?)[ ,](-?\d+(?:\.\d+)?)/g)) {
        if (Number(y) <= 222 && Math.abs(Number(x) - 321) <= 22) points.push([Number(x), Number(y)]);
      }
    }
    crownCache = points.length ? points : [[310, 214], [332, 214]];
    return crownCache;
  }

  // The strands keep their elements while the head turns: an element made per frame of
  // a turn would leave memory behind in the web engine for each one.
  function turnWhiskers(side, t, p) {
    const paths = q('.whisker-' + side).children;
    whiskerShapes(side, t, p).forEach(({ ribbon, shine }, i) => {
      set(paths[3 * i], 'd', ribbon);
      set(paths[3 * i + 1], 'd', ribbon);
      set(paths[3 * i + 2], 'd', shine);
    });
  }

  function projectHead(yaw, pitch, fold, anger) {
    const keyText = [yaw, pitch, fold, anger].map((v) => v.toFixed(3)).join(' ') + ' ' + (ctx.ws ? ctx.ws.version : 0);
    if (keyText === m.headKey) return;
    m.headKey = keyText;
    if (!headSurfaces.length) collectHeadSurfaces();
    for (const s of headSurfaces) {
      s.el.setAttribute('d', s.d.replace(/(-?\d+(?:\.\d+)?)[ ,](-?\d+(?:\.\d+)?)/g, (_, x, y) =>
        pt(headPoint(Number(x), Number(y), yaw, pitch, fold, anger, s.front))));
    }
    // The face plane rides on the projection of its centre, foreshortened.
    const t = rad(yaw * HEAD_YAW), p = rad(pitch * HEAD_PITCH);
    const c = turnPoint(321, 284, 58, t, p, 0);
    const face = `translate(${fmt(c[0])} ${fmt(c[1])}) scale(${fmt(Math.cos(t))} ${fmt(Math.cos(p))}) translate(-321 -284)`;
    const rest = Math.abs(yaw) < 1e-3 && Math.abs(pitch) < 1e-3;
    for (const side of ['l', 'r']) turnWhiskers(side, t, p);
    for (const el of qa('.face-plane, .whisker-cheek-fx, .muzzle-pads, .forehead-probe')) {
      set(el, 'transform', rest ? '' : face);
    }
    // Eye sockets widen toward the turn; the cheek turned away catches more light.
    ['L', 'R'].forEach((side) => {
      const cx = side === 'L' ? 279 : 363, s2 = side === 'L' ? -1 : 1;
      const widen = 1 + 0.1 * yaw * s2;
      set(q('.eye-socket-' + side.toLowerCase()), 'transform', rest ? '' :
        `translate(${cx} 292) skewY(${fmt(-4 * yaw)}) scale(${fmt(widen)} 1) translate(${-cx} -292)`);
    });
    // Cheek lights ride on the head's surface; the one on the far side of the turn brightens.
    qa('.cheek-light').forEach((el) => {
      const cx = Number(el.getAttribute('cx')), cy = Number(el.getAttribute('cy'));
      const c2 = headPoint(cx, cy, yaw, pitch, 0, 0);
      set(el, 'transform', rest ? '' : `translate(${fmt(c2[0] - cx)} ${fmt(c2[1] - cy)})`);
      const away = cx < 321 ? -yaw : yaw;
      set(el, 'opacity', fmt(0.32 * (1 + 0.7 * Math.max(0, away))));
    });
    // Headphone cups turn with the head.
    const cups = q('.music-gear-cups');
    if (cups) {
      [...cups.children].forEach((cup, i) => {
        const side = i === 0 ? -1 : 1;
        const c2 = headPoint(Number(cup.getAttribute('cx')), Number(cup.getAttribute('cy')), yaw, pitch, 0, 0);
        set(cup, 'transform', `translate(${fmt(c2[0] - Number(cup.getAttribute('cx')))} ${fmt(c2[1] - Number(cup.getAttribute('cy')))}) ` +
          `rotate(${fmt(-10 * side - 6 * t)} ${cup.getAttribute('cx')} ${cup.getAttribute('cy')})`);
      });
    }
    // The head accessory anchor follows the crown (pose-sheet movement times 0.6 in the view box).
    const crown = crownPoints();
    let mx = 0, my = 0;
    for (const [x, y] of crown) { const c3 = headPoint(x, y, yaw, pitch, fold, anger); mx += c3[0] - x; my += c3[1] - y; }
    set(q('.head-accessory'), 'transform', rest && !fold && !anger ? '' : `translate(${fmt((0.6 * mx) / crown.length)} ${fmt((0.6 * my) / crown.length)})`);
    ctx.overlays.headTurned(t, p);
    set(q('.head'), 'data-yaw', fmt((yaw * HEAD_YAW)));
    set(q('.head'), 'data-pitch', fmt((pitch * HEAD_PITCH)));
  }

  function updateHead(t, dt, gazeHeld, lookAt) {
    const b = box();
    const centre = [b.left + b.width / 2, b.top + b.height * 0.35];
    let ox = 0, oy = 0;
    if (m.follow) {
      ox = clamp((m.follow[0] - centre[0]) / Math.max(2 * b.width, 600), -1, 1);
      oy = clamp((m.follow[1] - centre[1]) / Math.max(2 * b.width, 600), -1, 1);
    }
    const still = reduced();
    m.head.roll = smooth(m.head.roll, still ? 0 : 2.05 * ox, 150, dt, 0.01);
    m.head.drop = smooth(m.head.drop, still ? 0 : 1.6 * oy, 150, dt, 0.01);
    let yaw = 0, pitch = 0;
    const looking = lookAt || (m.pointer.present ? [m.pointer.x, m.pointer.y] : null);
    if (gazeHeld && looking && !reduced2()) {
      const face = viewToPage([150.9, 82.6]);
      const dx = looking[0] - face[0], dy = looking[1] - face[1];
      yaw = Math.sign(dx) * Math.pow(clamp01((Math.abs(dx) - 17) / Math.max(150, 0.61 * b.width)), 0.84) * (1 - 0.51 * m.focus);
      pitch = Math.sign(dy) * clamp01((Math.abs(dy) - 23) / Math.max(160, 0.5 * b.height)) * (1 - 0.42 * m.focus);
    }
    m.head.yaw = smooth(m.head.yaw, yaw, 128, dt);
    m.head.pitch = smooth(m.head.pitch, pitch, 145, dt);
    // Music bob and tilt.
    const mu = m.music;
    const listening = !!state.music && !state.away && !state.clockOff && !state.sleepy && !deskBusy() && !dragging() && !state.held &&
      document.visibilityState !== 'hidden';
    svg.classList.toggle('music-listening', listening);
    const beat = listening ? clamp01((Number(state.music.strength) || 0) / 100) : 0;
    mu.motion = smooth(mu.motion, still ? 0 : beat, beat > mu.motion ? 66 : 178, dt);
    mu.phase += 0.008 * dt;
    if (listening && !still && beat >= 0.53 && t - mu.noteAt >= 2800) {
      mu.noteAt = t;
      mu.side = -mu.side;
      ctx.overlays.musicNote(mu.side);
    }
    const bob = 0.95 * mu.motion;
    const tilt = Math.sin(mu.phase) * mu.motion * (gazeHeld ? 0.9 : 2.15);
    const base = bodyPoint([150, 153]);
    const x = base[0] - 150, y = base[1] - 153 + m.head.drop + 0.16 * m.body.drop + bob;
    const clip = m.idle;
    const w = clip ? clip.weight : 0;
    const sn = m.sneezeNow || { recoil: 0 }, ch = m.chinNow || { blend: 0, lean: 0 };
    m.fishRoll = smooth(m.fishRoll, m.fish && !reduced() ? m.fish.roll : 0, 65, dt);
    const fishRoll = m.fishRoll;
    const roll = m.head.roll + tilt + (clip ? clip.headRoll * w : 0) + 2.8 * ch.lean * ch.blend - 3.8 * sn.recoil + fishRoll;
    const lift = (ctx.ws ? ctx.ws.headLift : 0) - (clip ? clip.head[1] * w : 0) + 2.4 * ch.blend + 4.6 * sn.recoil;
    const x2 = x + (clip ? clip.head[0] * w : 0) + 2.4 * ch.lean * ch.blend;
    set(q('.head'), 'transform', x2 || y || roll || lift ? `translate(${fmt(x2)} ${fmt(y - lift)}) rotate(${fmt(roll)} 150 153)` : '');
    m.headPlace = { x: x2, y: y - lift, roll };
  }

  function reduced2() { return reduced() && !!(m.fish && m.fish.look) && !m.pointer.present; }

  function updateEyes(t, dt, gazeTarget) {
    // Pupil roundness from the typing rhythm.
    const recent = m.keyTimes.filter((k) => k >= t - 1500);
    const chain = [];
    for (let i = recent.length - 1; i >= 0 && chain.length < 5; i--) {
      if (chain.length && chain[0] - recent[i] >= 830) break;
      chain.unshift(recent[i]);
    }
    let round = 0;
    if (chain.length >= 2) {
      const gaps = chain.length - 1;
      const meanGap = (chain[chain.length - 1] - chain[0]) / gaps;
      const lastGap = chain[chain.length - 1] - chain[chain.length - 2];
      const gap = Math.max(meanGap, lastGap);
      round = pulse((435 - gap) / 306) * Math.min(gaps / 3, 1) * (1 - pulse((t - chain[chain.length - 1] - 185) / 560));
    }
    if (reduced()) round = 0;
    round = Math.max(round, m.sparkle);
    m.round = smooth(m.round, round, round > m.round ? 145 : 320, dt);
    m.dilate = 1 + (m.dilate - 1) * 0.94;
    const scale = Math.max(m.dilate, 1 + 0.39 * m.sparkle) * (m.fish ? m.fish.pupil : 1);
    // Gaze: each pupil moves up to 12 units toward its target.
    if (!m.eyeCentres || t - m.eyeCentresAt >= 48) {
      m.eyeCentres = ['l', 'r'].map((s) => { const r = q('.eye-socket-' + s + ' .iris').getBoundingClientRect(); return [r.left + window.scrollX + r.width / 2, r.top + window.scrollY + r.height / 2]; });
      m.eyeCentresAt = t;
    }
    const b = box();
    // Crossed eyes: the cursor on the bridge of the nose anchors the gaze there.
    const [eL, eR] = m.eyeCentres;
    const eyeDist = Math.hypot(eR[0] - eL[0], eR[1] - eL[1]) || 1;
    const bridge = [(eL[0] + eR[0]) / 2, (eL[1] + eR[1]) / 2];
    const p = m.pointer;
    if (p.present && !deskBusy()) {
      const e = Math.hypot((p.x - bridge[0]) / (0.32 * eyeDist), (p.y - bridge[1]) / (0.27 * eyeDist));
      if (!m.crossAnchor && e < 0.62) m.crossAnchor = [p.x, p.y];
      if (m.crossAnchor && Math.hypot(p.x - m.crossAnchor[0], p.y - m.crossAnchor[1]) > eyeDist / 4) m.crossAnchor = null;
    } else m.crossAnchor = null;
    const crossGoal = m.crossAnchor ? 1 : 0;
    m.cross = smooth(m.cross || 0, crossGoal, crossGoal > (m.cross || 0) ? 67 : 88, dt);
    ['L', 'R'].forEach((side, i) => {
      let target = [0, 0];
      if (gazeTarget) {
        const [ex, ey] = m.eyeCentres[i];
        const dx = gazeTarget[0] - ex, dy = gazeTarget[1] - ey;
        const dist = Math.hypot(dx, dy);
        if (dist > 0) {
          const reach = 12 * Math.min(1, dist / (60 * b.scale)) * (1 - 0.3 * m.round);
          target = [(dx / dist) * reach, (dy / dist) * reach * 0.8];
        }
      }
      if (m.cross > 0) target = [target[0] + ((side === 'L' ? 15 : -15) - target[0]) * m.cross, target[1] * (1 - m.cross)];
      const pp = m.pupils[side];
      pp[0] = smooth(pp[0], target[0], 53, dt);
      pp[1] = smooth(pp[1], target[1], 53, dt);
      const cx = side === 'L' ? 279 : 363;
      const pupil = q('.eye-socket-' + side.toLowerCase() + ' .pupil');
      set(pupil, 'd', pupilPath(cx + pp[0], 292 + pp[1], m.round, scale * (1 - 0.12 * m.cross)));
    });
    // Sparkle lights.
    for (const el of qa('.catchlight')) set(el, 'opacity', fmt((el.classList.contains('catchlight-small') ? 0.8 : 1) * m.sparkle));
    set(q('.mood-twinkle'), 'opacity', fmt(m.sparkle));
  }

  function pupilPath(cx, cy, round, scale) {
    const w = (6.5 + (17.75 - 6.5) * round) * scale * 0.9;
    const h = (20 + (17.75 - 20) * round) * Math.min(scale, 1.1);
    const kv = 0.5523 * w * round; // handles at top and bottom: none for the pointed slit
    const kh = 0.5523 * h;
    return `M${pt([cx, cy - h])}C${pt([cx + kv, cy - h])} ${pt([cx + w, cy - kh])} ${pt([cx + w, cy])}` +
      `C${pt([cx + w, cy + kh])} ${pt([cx + kv, cy + h])} ${pt([cx, cy + h])}` +
      `C${pt([cx - kv, cy + h])} ${pt([cx - w, cy + kh])} ${pt([cx - w, cy])}` +
      `C${pt([cx - w, cy - kh])} ${pt([cx - kv, cy - h])} ${pt([cx, cy - h])}Z`;
  }

  // Sparkle: is the cursor near the painted outline of the cat?
  function nearOutline(px, py, t) {
    if (m.nearAt !== undefined && t - m.nearAt < 80 && m.nearX === px && m.nearY === py) return m.nearValue;
    const zoom = Number(window.__zephlinMood && window.__zephlinMood.zoom) || 1;
    const radius = MOOD.nearPx / zoom;
    const b = box();
    let hit = false;
    if (px >= b.left - radius - 48 && px <= b.left + b.width + radius + 48 && py >= b.top - radius - 48 && py <= b.top + b.height + radius + 48) {
      const cx = px - window.scrollX, cy = py - window.scrollY;
      for (const shape of qa('.head-contour, .torso-body, .tail-body, .leg .limb, .paw-stock path:first-child, .paw-colored path:first-child')) {
        const r = shape.getBoundingClientRect();
        const pad = radius + 2;
        if (r.width === 0 || cx < r.left - pad || cx > r.right + pad || cy < r.top - pad || cy > r.bottom + pad) continue;
        const ctm = shape.getScreenCTM();
        if (!ctm) continue;
        const local = new DOMPoint(cx, cy).matrixTransform(ctm.inverse());
        if (shape.isPointInFill(local)) { hit = true; break; }
        const samples = outlineSamples(shape, ctm);
        if (samples.some(([sx, sy]) => Math.hypot(sx - cx, sy - cy) <= radius)) { hit = true; break; }
      }
    }
    m.nearAt = t; m.nearX = px; m.nearY = py; m.nearValue = hit;
    return hit;
  }
  function outlineSamples(shape, ctm) {
    const d = shape.getAttribute('d') + '|' + ctm.a.toFixed(3) + ctm.e.toFixed(1) + ctm.f.toFixed(1);
    const cached = transientCaches.outlineSamples.get(shape);
    if (cached && cached.d === d) return cached.points;
    const length = shape.getTotalLength();
    const count = Math.max(8, Math.ceil((length * Math.abs(ctm.a || 1)) / 3));
    const points = [];
    for (let i = 0; i < count; i++) {
      const p = shape.getPointAtLength((length * i) / count).matrixTransform(ctm);
      points.push([p.x, p.y]);
    }
    transientCaches.outlineSamples.set(shape, { d, points });
    return points;
  }

  // ---- the frame -------------------------------------------------------------------

  function frame(t) {
    const dt = m.lastFrameAt === null ? 16 : clamp(t - m.lastFrameAt, 0, 50);
    m.lastFrameAt = t;
    const busy = deskBusy();
    if (ctx.desk) {
      const wasAsleep = deskState() === 'sleep';
      ctx.desk.sleep.tick(t, state.privacy || state.away || state.clockOff || (ctx.desk.handover && ctx.desk.handover.active) || dragging() || state.held);
      if (!wasAsleep && deskState() === 'sleep') stopDeskMotion(false);
      if (ctx.desk.handover) ctx.desk.handover.tick(t);
    }
    const chinBlend = chinState(t, dt);
    petState(t, dt);
    m.sneezeNow = sneezeState(t);
    m.chinNow = { blend: chinBlend, lean: chin.lean };
    let clip = idlePose(t);
    m.idle = clip;
    // Sleepy without desk modes.
    if (!ctx.desk && !ctx.folder) {
      const quiet = t - m.lastInputAt >= (reduced() ? 15000 : 59000) && !pet.active && !clip;
      if (quiet !== !!state.sleepy) setSleepy(quiet);
    }
    // Typing mood and sparkle.
    if (moodBlocked()) m.mood = null;
    m.moodState = m.mood ? m.mood.read(t) : { ears: 0, annoyed: 0, angerAge: -1 };
    const annoyed = m.moodState.annoyed;
    const p = m.pointer;
    // A cursor petting the forehead lets the eyes close instead of sparkle.
    const near = p.present && !busy && !annoyed && !moodBlocked() && !pet.active && !chin.active && nearOutline(p.x, p.y, t);
    const sparkleGoal = near ? 1 : 0;
    if (sparkleGoal !== m.sparkleTarget) { m.sparkleTarget = sparkleGoal; m.sparkleFrom = m.sparkle; m.sparkleAt = t; }
    if (m.sparkleAt !== undefined) {
      const span = m.sparkleTarget ? MOOD.sparkleInMs : MOOD.sparkleOutMs;
      m.sparkle = m.sparkleFrom + (m.sparkleTarget - m.sparkleFrom) * smoothstep((t - m.sparkleAt) / span);
    }
    // The fish game.
    const fishBlocked = pet.active || state.grooming || t < state.stretchUntil || deskState() === 'sleep' || t - m.lastKeyAt < 760 ||
      annoyed > 0 || m.sparkle > 0 || moodBlocked() || deskBusy();
    const fp = ctx.folder ? null : fish.frame(t, fishBlocked);
    m.fish = fp;
    // After a swat the cat washes: the grooming paw is drawn by its own clip.
    if (fp && fp.wash !== undefined && !clip) m.idle = clip = Object.assign(sampleClip(FISH_WASH, fp.wash), { name: 'fish-wash' });
    // Focus and effort.
    const intent = 1 - pulse((t - m.fastUntil) / 250);
    m.focus = smooth(m.focus, intent, intent > m.focus ? 72 : 87, dt);
    const idleWeight = clip ? clip.weight : 0;
    const deskAnnoyed = ctx.desk && ctx.desk.sleep.reaction ? clamp01(Number(ctx.desk.sleep.reaction.annoyed) || 0) : 0;
    const effort = Math.max(m.focus * (1 - pet.blend) * (1 - idleWeight) * (1 - Math.max(m.sparkle, annoyed)), deskAnnoyed);
    set(q('.effort-face'), 'opacity', fmt(effort));
    m.concentration = smooth(m.concentration, reduced() ? 0 : intent, intent > m.concentration ? 156 : 310, dt);
    // Privacy cover.
    const span = m.coverTarget ? 240 : 320;
    m.cover = reduced() ? m.coverTarget : m.coverFrom + (m.coverTarget - m.coverFrom) * pulse((t - m.coverAt) / span);
    const palmBlend = clamp01((m.cover - 0.2) / (0.68 - 0.2));
    for (const side of ['L', 'R']) {
      legEls[side].leg.classList.toggle('eye-cover-paw', m.cover > 0);
      set(legEls[side].leg, '--privacy-palm-blend', fmt(palmBlend));
    }
    // Closed eyes.
    const yawnOpen = clip && clip.name === 'yawn' ? clip.squint * clip.weight : 0;
    const groomSquint = clip && clip.name !== 'yawn' ? clip.squint * clip.weight : 0;
    const chinSquint = chinBlend > 0.9 ? 1 : chinBlend;
    m.privacyBlend = state.privacy ? 1 : smooth(m.privacyBlend, 0, 50, dt);
    const closed = skit.running ? 0 : deskState() === 'sleep' ? 1
      : Math.max(m.privacyBlend, pulse(yawnOpen / 0.87) * (yawnOpen > 0 ? 1 : 0), chinSquint, m.sneezeNow.strength,
        Math.max(pet.blend, groomSquint > 0.9 ? 1 : 0) * (1 - Math.max(m.sparkle, annoyed)));
    // The eyes scale about their own centres (their transform origin).
    const scaleY = 1 - Math.max(0.86 * groomSquint, fp ? 0.5 * fp.squint : 0);
    for (const side of ['l', 'r']) set(q('.eye-' + side), 'transform', scaleY < 1 ? `scale(1 ${fmt(scaleY)})` : '');
    const tongue = clip && clip.name !== 'yawn' ? clip.tongue * clip.weight * (1 - pet.blend) : 0;
    set(q('.idle-tongue'), 'opacity', fmt(tongue));
    set(q('.mouth'), 'opacity', fmt(1 - tongue));
    const yawn = q('.small-yawn');
    set(yawn, 'opacity', fmt(yawnOpen > 0 ? pulse(yawnOpen / 0.25) : 0));
    set(yawn, 'transform', yawnOpen > 0 ? `translate(321 334) scale(${fmt(1.3 * (0.75 + 0.25 * yawnOpen))} ${fmt(1.8 * yawnOpen)}) translate(-321 -334)` : '');
    for (const el of qa('.purr-l, .purr-r')) set(el, 'opacity', closed > 0 ? fmt(closed) : '');
    for (const el of qa('.eye')) set(el, 'opacity', closed > 0 ? fmt(1 - closed) : '');
    updateBody(t, dt);
    updateTail(t);
    // Gaze: the cursor, else a looked-at key.
    const gazeHeld = p.present && !busy && (near || m.sparkle > 0 || t - m.pointerAt <= CURSOR_GAZE_IDLE);
    let gazeTarget = null;
    if (m.lookKey && t < m.lookKey.until && !(gazeHeld && (near || t < m.duetUntil))) gazeTarget = viewToPage(m.lookKey.at);
    else if (fp && fp.look) gazeTarget = fp.look;
    else if (gazeHeld) gazeTarget = [p.x, p.y];
    updateHead(t, dt, gazeHeld || !!(fp && fp.look), fp && fp.look);
    const fold = Math.max(m.moodState.ears, ctx.desk ? Number(ctx.desk.sleep.reaction && ctx.desk.sleep.reaction.ears) || 0 : 0);
    const foldShown = Math.max(fold, 0.25 * m.concentration);
    const nod = (m.idle ? m.idle.nod * m.idle.weight : 0) - 0.36 * m.chinNow.blend - 0.27 * m.sneezeNow.recoil;
    projectHead(m.head.yaw, clamp(m.head.pitch + nod, -1.2, 1.2), foldShown, annoyed);
    for (const el of qa('.ear-inner-l, .ear-inner-r')) set(el, 'opacity', fmt(0.85 * (1 - 0.89 * annoyed)));
    // Lids and the anger mark.
    ['L', 'R'].forEach((side) => {
      const cx = side === 'L' ? 279 : 363;
      const inner = side === 'L' ? cx + 28 : cx - 28, outer = side === 'L' ? cx - 28 : cx + 28;
      const lid = q('.eye-socket-' + side.toLowerCase() + ' .mood-lid');
      set(lid, 'd', `M${outer} 236L${inner} 236L${fmt(inner)} ${fmt(247 + 30 * annoyed)}L${fmt(outer)} ${fmt(247 + 46 * annoyed)}Z`);
      set(lid, 'opacity', annoyed > 0 ? '1' : '0');
    });
    const mark = q('.mood-anger-mark');
    const deskReacts = ctx.desk && deskState() !== 'normal';
    set(mark, 'opacity', fmt(deskReacts ? 0 : annoyed));
    if (annoyed > 0 && reduced()) set(mark, 'transform', '');
    else if (annoyed > 0) {
      const age = Math.max(0, m.moodState.angerAge);
      const s = 0.68 + 0.32 * smoothstep(age / 180) + 0.17 * Math.sin(Math.PI * Math.min(age / 260, 1)) +
        (age > 260 ? 0.06 * (1 - Math.cos((Math.PI * (age - 260)) / 850)) : 0);
      set(mark, 'transform', `translate(427 178) scale(${fmt(s)}) translate(-427 -178)`);
    }
    updateEyes(t, dt, gazeTarget);
    if (skit.running) skitFrame(t, dt);
    else updatePaws(t, dt, m.cover);
    ctx.overlays.frame(t, bodyPoint([150, 149]), m.body.angle);
    svg.classList.toggle('fast', !!state.clockOff || m.keyTimes.filter((k) => k > t - 1500).length > 3);
  }

  // Blinks every 2.2 to 5.7 s for 130 ms, skipped while the desk is busy.
  function scheduleBlink() {
    if (ctx.folder || ctx.still || state.destroyed) return;
    state.blinkTimer = setTimeout(() => {
      if (!deskBusy()) {
        svg.classList.add('blink');
        state.blinkOffTimer = setTimeout(() => svg.classList.remove('blink'), 130);
      }
      scheduleBlink();
    }, 2200 + Math.random() * 3500);
  }


  // ---- idle clips ---------------------------------------------------------------------
  // Left alone, the cat yawns, licks a paw and washes its face, in turn. Rows: time,
  // weight, paw x, paw y, paw roll, head x, head y, head roll, nod, squint, tongue.
  const IDLE_CLIPS = {
    lick: [[0, 0, 171, 157, -9, 0, 0, 0, 0, 0, 0], [640, 1, 166, 141, -18, 2, 6, 3, 0.61, 0.54, 0], [965, 1, 164, 138, -21, 2, 6, 3, 0.62, 0.68, 1],
      [1250, 1, 166, 142, -16, 2, 5, 3, 0.57, 0.49, 0], [1580, 1, 164, 138, -22, 2, 6, 3, 0.62, 0.67, 1],
      [1875, 1, 166, 141, -16, 2, 5, 3, 0.57, 0.49, 0], [2380, 0, 172, 157, -9, 0, 0, 0, 0, 0, 0]],
    wash: [[0, 0, 172, 158, -7, 0, 0, 0, 0, 0, 0], [390, 1, 167, 141, -18, 2, 5, 3, 0.56, 0.51, 0], [615, 1, 165, 138, -21, 2, 6, 3, 0.62, 0.64, 1],
      [820, 1, 173, 137, -13, 2, 3, 2, 0.45, 0.61, 0], [1035, 1, 188, 102, -45, 1, 4, -4, 0.20, 0.89, 0],
      [1225, 1, 192, 94, -55, 0, 3, -5, 0.19, 0.87, 0], [1455, 1, 183, 135, -15, 1, 2, -1, 0.24, 0.60, 0],
      [1690, 1, 190, 101, -48, 0, 4, -4, 0.19, 0.90, 0], [1855, 1, 194, 93, -53, 0, 3, -5, 0.16, 0.86, 0],
      [2025, 0.87, 182, 130, -22, 0, 3, -2, 0.25, 0.58, 0], [2375, 0, 171, 162, -7, 0, 0, 0, 0, 0, 0]],
    yawn: [[0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0], [480, 1, 0, 0, 0, -0.8, -5, -3, -0.85, 1, 0], [930, 1, 0, 0, 0, -0.8, -5, -3, -0.85, 1, 0],
      [1600, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]],
  };
  // The wash after a swat: two licks of the paw (470 and 840 ms), then a sweep over the
  // face (935 ms). The eyes keep the game's squint.
  const FISH_WASH = [[0, 0, 172, 158, -7, 0, 0, 0, 0, 0, 0], [300, 1, 167, 141, -18, 2, 5, 3, 0.56, 0, 0],
    [470, 1, 165, 138, -21, 2, 6, 3, 0.62, 0, 1], [640, 1, 167, 141, -18, 2, 5, 3, 0.56, 0, 0],
    [840, 1, 165, 138, -21, 2, 6, 3, 0.62, 0, 1], [935, 1, 190, 100, -48, 1, 4, -4, 0.2, 0, 0],
    [1150, 1, 183, 135, -15, 1, 2, -1, 0.24, 0, 0], [1500, 0, 171, 162, -7, 0, 0, 0, 0, 0, 0]];
  const IDLE_ORDER = ['yawn', 'lick', 'wash', 'lick'];
  const idle = { cue: now() + 7700, order: 0, clip: null, start: 0, release: null, lastWasYawn: false, seenInput: m.lastInputAt,
    pose: null };

  function sampleClip(rows, age) {
    let i = 0;
    while (i < rows.length - 2 && age >= rows[i + 1][0]) i++;
    const a = rows[i], b = rows[i + 1];
    const f = pulse((age - a[0]) / (b[0] - a[0]));
    const v = a.map((x, k) => x + (b[k] - x) * f);
    return { weight: v[1], paw: [v[2], v[3]], pawRoll: v[4], head: [v[5], v[6]], headRoll: v[7], nod: v[8], squint: v[9], tongue: v[10] };
  }

  function idlePose(t) {
    const allowed = !reduced() && !ctx.preview && !smallMotionBlocked();
    if (m.lastInputAt !== idle.seenInput || state.onForehead) {
      idle.seenInput = m.lastInputAt;
      idle.cue = t + 7700;
      idle.order = 0;
      if (idle.clip && idle.release === null) idle.release = t;
    }
    if (!allowed && idle.clip && idle.release === null) idle.release = t;
    if (!idle.clip && allowed && !fish.holdsIdle() && !state.onForehead && t >= idle.cue && t - m.lastInputAt < 56000) {
      let name = IDLE_ORDER[idle.order % IDLE_ORDER.length];
      if (name === 'yawn' && (idle.lastWasYawn || state.chinScratch || state.sneezing)) name = IDLE_ORDER[++idle.order % IDLE_ORDER.length];
      idle.clip = name;
      idle.start = t;
      idle.release = null;
    }
    idle.pose = null;
    if (idle.clip) {
      const rows = IDLE_CLIPS[idle.clip];
      const age = t - idle.start;
      const fade = idle.release === null ? 1 : 1 - clamp01((t - idle.release) / 138);
      if (age >= rows[rows.length - 1][0] || fade <= 0) {
        if (fade > 0) {
          idle.cue = t + 11300 + Math.random() * 4000;
          idle.order++;
          idle.lastWasYawn = idle.clip === 'yawn';
        }
        idle.clip = null;
      } else {
        const pose = sampleClip(rows, age);
        pose.weight *= fade;
        pose.name = idle.clip;
        idle.pose = pose;
      }
    }
    setData(svg, 'idleMotion', idle.clip || 'none');
    state.grooming = !!idle.clip && idle.clip !== 'yawn';
    return idle.pose;
  }

  // ---- nose poke, sneeze and chin scratch -----------------------------------------------
  const poke = { armed: null };
  const chin = { tracking: false, active: false, blend: 0, lean: 0, lastMove: -1e9, movingSince: 0, last: null, lock: null, endedAt: -1e9 };

  function armPoke(e) {
    if (e.button !== 0 || smallMotionBlocked()) return;
    poke.armed = [e.screenX, e.screenY];
  }
  function watchPoke(e) {
    if (poke.armed && Math.hypot(e.screenX - poke.armed[0], e.screenY - poke.armed[1]) >= 4) poke.armed = null;
  }
  function releasePoke(e) {
    if (poke.armed && !(e.target && e.target.closest && e.target.closest('.nose, .nose-hit'))) poke.armed = null;
  }
  for (const el of qa('.nose, .nose-hit')) el.addEventListener('pointerdown', armPoke);
  ctx.listen(window, 'pointermove', watchPoke, true);
  ctx.listen(window, 'pointerup', releasePoke, true);
  ctx.listen(window, 'blur', () => { poke.armed = null; });

  // Whether a click on the cat is a poke on the nose: a click from the page's own click
  // event counts only when it was armed by a press on the nose.
  function takePoke(target) {
    const onNose = !!(target && target.closest && target.closest('.nose, .nose-hit'));
    const viaClick = !!(window.event && window.event.type === 'click');
    const result = onNose && (!viaClick || poke.armed !== null);
    poke.armed = null;
    return result;
  }

  function sneeze() {
    if (smallMotionBlocked() || deskState() !== 'normal') return false;
    m.sneezeAt = now();
    state.sneezing = true;
    if (idle.clip) { idle.clip = null; idle.cue = now() + 7700; idle.order = 0; }
    requestFrame();
    return true;
  }
  function sneezeState(t) {
    if (!state.sneezing) return { strength: 0, recoil: 0 };
    const age = t - m.sneezeAt;
    if (age >= 900) { state.sneezing = false; set(q('.sneeze-puff'), 'opacity', '0'); return { strength: 0, recoil: 0 }; }
    const strength = pulse(age / 230) * (1 - pulse((age - 500) / 400));
    const recoil = strength * (1 - 2 * pulse((age - 240) / 130));
    const pt2 = age - 325;
    const puffEl = q('.sneeze-puff');
    if (pt2 >= 0) {
      const k = clamp01(pt2 / 550);
      set(puffEl, 'opacity', fmt(pulse(pt2 / 60) * (1 - pulse((pt2 - 400) / 150))));
      set(puffEl, 'transform', `translate(${fmt(349 + 65 * k)} ${fmt(306 - 20 * k)}) scale(${fmt(1.5 + 0.95 * k)}) translate(-349 -306)`);
    }
    return { strength, recoil };
  }

  // Chin scratch: the cursor moving over the chin zone below the mouth, without a button.
  function chinMove(e) {
    if (!ctx.desk || e.buttons !== 0 || smallMotionBlocked() || deskBusy()) return;
    const t = now();
    if (!chin.tracking || t - chin.lastMove > 1000) {
      chin.tracking = true;
      chin.active = false;
      chin.lock = q('.chin-zone').getScreenCTM();
      chin.movingSince = t;
      chin.lastMove = t;
      chin.last = [e.clientX, e.clientY];
    }
    const overNose = e.target && e.target.closest && e.target.closest('.nose, .nose-hit');
    const local = chin.lock ? new DOMPoint(e.clientX, e.clientY).matrixTransform(chin.lock.inverse()) : null;
    const inside = !overNose && local && local.x >= 252 && local.x <= 390 && local.y >= 344 && local.y <= 436;
    if (!inside || state.onForehead) { endChin(); return; }
    if (Math.hypot(e.clientX - chin.last[0], e.clientY - chin.last[1]) < 2) return;
    if (t - chin.lastMove > 200) chin.movingSince = t;
    chin.lastMove = t;
    chin.last = [e.clientX, e.clientY];
    chin.lean = clamp((local.x - 321) / 69, -1, 1);
    if (t - chin.movingSince >= 160) chin.active = true;
    requestFrame();
  }
  function endChin() {
    if (chin.active) chin.endedAt = now();
    chin.tracking = false;
    chin.active = false;
    chin.lock = null;
  }
  ctx.listen(ctx.host, 'pointermove', chinMove);
  ctx.listen(ctx.host, 'pointerleave', endChin);

  function chinState(t, dt) {
    if (chin.active && (t - chin.lastMove > 1000 || state.onForehead || smallMotionBlocked())) endChin();
    chin.blend = clamp01(chin.blend + (chin.active ? dt / 135 : -dt / 95));
    state.chinScratch = chin.active;
    if (chin.active) m.mouseUntil = -1e9;
    return chin.blend;
  }

  // ---- petting and the purr -----------------------------------------------------------
  // The cursor resting on the forehead for 145 ms starts petting: the eyes close, the
  // purr fades in, and after 1.5 s the forelegs knead.
  const pet = { since: null, active: false, activeAt: 0, blend: 0, lockBox: null };
  const purr = ctx.folder ? null : makePurrPlayer(ctx);

  let foreheadCache = null;
  function foreheadBox() {
    if (foreheadCache && foreheadCache.geometry === m.geometry) return foreheadCache.box;
    const r = q('.forehead-probe').getBoundingClientRect();
    const box2 = { cx: r.left + window.scrollX + r.width / 2, cy: r.top + window.scrollY + r.height / 2, rx: r.width / 2 || 1, ry: r.height / 2 || 1 };
    foreheadCache = { geometry: m.geometry, box: box2 };
    return box2;
  }

  function petState(t, dt) {
    const p = m.pointer;
    let on = false;
    if (!ctx.folder && !deskBusy() && p.present && !state.away && !state.clockOff && !state.held) {
      const within = (b, limit) => Math.hypot((p.x - b.cx) / b.rx, (p.y - b.cy) / b.ry) <= limit;
      on = within(foreheadBox(), 1.02) || (pet.lockBox !== null && within(pet.lockBox, 1.16));
    }
    state.onForehead = on;
    if (on) {
      if (pet.since === null) pet.since = Math.min(t, m.pointerAt); // from when the cursor came to rest there
      if (!pet.active && t - pet.since >= 145) {
        pet.active = true;
        pet.activeAt = t;
        pet.lockBox = foreheadBox();
        m.mouseUntil = -1e9;
        if (!ctx.folder && !state.petZoneHidden && !state.held) ctx.host.dispatchEvent(new Event('cat-petted'));
      }
    } else {
      pet.since = null;
      pet.active = false;
      pet.lockBox = null;
    }
    pet.blend = smooth(pet.blend, pet.active ? 1 : 0, pet.active ? 70 : 96, dt);
    setData(svg, 'pet', pet.active ? 'petting' : on ? 'waiting' : 'idle');
    if (purr) {
      const chinPurr = chin.active && !on;
      purr.set(pet.active || chinPurr, !pet.active && !chinPurr && now() - chin.endedAt < 50);
    }
  }

  // Knead: after 1.5 s of petting the paws take turns pressing, 600 ms each.
  function kneadPress(side, t) {
    if (!pet.active || t - pet.activeAt < 1500) return 0;
    const k = t - pet.activeAt - 1500;
    const turn = Math.floor(k / 600) % 2 === 0 ? 'L' : 'R';
    return turn === side ? Math.sin((Math.PI * (k % 600)) / 600) ** 2 : 0;
  }

  // ---- folder poses -------------------------------------------------------------------
  // The hide-folder window's cat has no frame loop: each pose is drawn at once.
  // `sleeps` counts the hides in which the cat fell asleep; `newHide` is set when the
  // window is hidden, so only the first "sit" of a later hide turns the sleeping pose.
  const folderPose = { sleeps: 0, newHide: true, gazeFrame: 0, blinkTimer: 0, blinkOff: 0 };
  const FOLDER_VIEWS = {
    sit: ['10 26 280 250', '一只正在睡觉的猫'],
    'tank-peek': ['42 8 216 216', '一只趴在鱼缸边往下看的猫'],
    held: ['33 0 234 300', '一只被拎住后颈的猫'],
  };

  function stopTankGaze() {
    cancelAnimationFrame(folderPose.gazeFrame);
    clearTimeout(folderPose.blinkTimer);
    clearTimeout(folderPose.blinkOff);
    folderPose.gazeFrame = 0;
    svg.classList.remove('blink');
  }

  function setFolderPose(pose) {
    if (!ctx.folder) return;
    stopTankGaze();
    if (pose === null || pose === undefined) { folderPose.newHide = true; return; }
    const kind = pose === 'sit' || pose === 'tank-peek' ? pose : 'held';
    folderPose.name = pose;
    // A direct colouring coat has no sleeping sprite of its own: the drawn cat stays.
    svg.classList.toggle('folder-sleep', kind === 'sit' && !state.direct);
    svg.classList.toggle('tank-peek', kind === 'tank-peek');
    svg.classList.toggle('scruffed', kind === 'held');
    state.held = kind === 'held';
    showColoringSide();
    const [viewBox, label] = FOLDER_VIEWS[kind];
    svg.setAttribute('viewBox', viewBox);
    svg.setAttribute('aria-label', label);
    let sprite = q('.sleep-sprite');
    if (kind === 'sit') {
      if (folderPose.newHide) { folderPose.sleeps++; folderPose.newHide = false; }
      const n = (folderPose.sleeps - 1) % 2;
      if (!sprite) {
        sprite = svgEl('image', { class: 'sleep-sprite', x: '10', y: '42', width: '280', height: '228', preserveAspectRatio: 'xMidYMax meet' });
        svg.appendChild(sprite);
      }
      sprite.setAttribute('href', 'sprites/' + state.spriteCoat + '-sleep-' + n + '.png');
      svg.dataset.sleepPose = String(n);
      return;
    }
    if (kind === 'tank-peek') {
      m.headKey = '';
      projectHead(0, 1, 0, 0);
      set(q('.head'), 'transform', 'translate(0 20) rotate(-5 150 153)');
      if (!reduced()) startTankGaze();
      else placePupils(0, 12);
      return;
    }
    // Held by the scruff: the head hangs above the limp body, turned a little.
    m.headKey = '';
    projectHead(0.44, 0, 0, 0);
    set(q('.head'), 'transform', 'translate(188 88) rotate(4) scale(.66 .67) translate(-150 -82.6)');
    placePupils(0, 0);
  }

  // Which view of a direct colouring coat is drawn: the front, or in the held pose a
  // profile ("scruff-right" shows the right one, mirrored, when the grid has it).
  function showColoringSide() {
    if (!state.direct) { delete svg.dataset.coloringSide; return; }
    const sides = state.coloringSides || [];
    let view = 'front';
    if (state.held && sides.length) view = folderPose.name === 'scruff-right' && sides.includes('sideR') ? 'sideR' : sides.includes('sideL') ? 'sideL' : sides[0];
    svg.dataset.coloringSide = view;
    for (const g of ctx.qa('.held-coloring')) g.style.display = g.dataset.view === view ? 'inline' : 'none';
    const body = q('.scruff-body');
    if (body) set(body, 'transform', state.held && folderPose.name === 'scruff-right' && view === 'sideR' ? 'translate(376 0) scale(-1 1)' : '');
  }

  function placePupils(dx, dy) {
    ['L', 'R'].forEach((side) => {
      const cx = side === 'L' ? 279 : 363;
      set(q('.eye-socket-' + side.toLowerCase() + ' .pupil'), 'd', pupilPath(cx + dx, 292 + dy, 0, 1));
    });
  }

  // The peeking cat watches the water: its pupils sway and it blinks now and then.
  function startTankGaze() {
    const loop = () => {
      placePupils(6 * Math.sin(now() / 1150), 12);
      folderPose.gazeFrame = requestAnimationFrame(loop);
    };
    loop();
    const blink = (delay) => {
      folderPose.blinkTimer = setTimeout(() => {
        svg.classList.add('blink');
        folderPose.blinkOff = setTimeout(() => svg.classList.remove('blink'), 135);
        blink(2600 + Math.random() * 3200);
      }, delay);
    };
    blink(2400 + Math.random() * 2800);
  }

  // ---- the farewell skit -------------------------------------------------------------
  // The cat pockets its mouse, lifts its keyboard, turns into the strutting sprite,
  // mimes opening a door and struts out through it.
  const skit = { running: false, start: 0, duration: 0, done: null, finished: false, stage: null, actor: null, sprite: null,
    pocket: null, cue: null, timer: 0 };

  function clockOff(onDone, durationMs = 5000) {
    const done = typeof onDone === 'function' ? onDone : () => {};
    if (ctx.desk) {
      if (ctx.desk.handover) ctx.desk.handover.cancel(false);
      ctx.desk.sleep.set('normal');
    }
    if (state.clockOff || ctx.folder) { done(); return; }
    state.clockOff = true;
    svg.classList.add('exiting');
    ctx.hidePetZone();
    if (ctx.caps) ctx.caps.replaceChildren();
    pointerOff();
    m.mood = null;
    skit.done = done;
    skit.finished = false;
    if (reduced()) {
      svg.animate([{ opacity: 1 }, { opacity: 0 }], { duration: 260, fill: 'forwards' });
      skit.timer = setTimeout(finishSkit, 260);
      return;
    }
    const asked = Number(durationMs);
    skit.duration = Math.max(1500, Number.isFinite(asked) ? asked : 5000);
    buildSkitStage();
    skit.start = now();
    skit.running = true;
    // Frames stop on hidden pages; the farewell still ends on time.
    skit.timer = setTimeout(finishSkit, skit.duration);
    requestFrame();
  }

  function buildSkitStage() {
    const clipId = ctx.prefix + 'wxmExitDoor';
    const clip = svgEl('clipPath', { id: clipId });
    clip.appendChild(svgEl('rect', { x: '-600', y: '-600', width: '842', height: '1600' })); // ends at x 242, the doorway
    svg.querySelector('defs').appendChild(clip);
    const stage = svgEl('g', { class: 'exit-stage', 'clip-path': `url(#${clipId})` });
    const actor = svgEl('g', { class: 'exit-actor' });
    const body = q('.cat-aura-body');
    svg.insertBefore(stage, body);
    stage.appendChild(actor);
    for (const sel of ['.cat-aura-body', '.keyboard', '.mouse', '.leg-l', '.leg-r', '.leg-chest-bib']) actor.appendChild(q(sel));
    skit.pocket = svgEl('ellipse', { class: 'exit-pocket', cx: '131', cy: '238', rx: '9', ry: '3.4', fill: '#2a2230', opacity: '0' });
    actor.insertBefore(skit.pocket, q('.leg-l'));
    const sprite = svgEl('image', { class: 'exit-strut-sprite', x: '42', y: '42', width: '224', height: '264',
      preserveAspectRatio: 'xMidYMax meet', opacity: '0' });
    sprite.setAttribute('href', 'sprites/' + state.spriteCoat + '-strut.png');
    stage.appendChild(sprite);
    skit.cue = svgEl('path', { class: 'exit-door-cue', d: 'M232 182q6 -4 12 0q2 6 -2 10', fill: 'none', stroke: '#5b4a73',
      'stroke-width': '1.6', 'stroke-linecap': 'round', opacity: '0' });
    svg.appendChild(skit.cue);
    skit.stage = stage; skit.actor = actor; skit.sprite = sprite;
  }

  function skitFrame(t, dt) {
    const u = clamp01((t - skit.start) / skit.duration);
    const L = paws.L, R = paws.R;
    const lerp = (a, b, k) => [a[0] + (b[0] - a[0]) * k, a[1] + (b[1] - a[1]) * k];
    // 1. The left paw reaches for the mouse and scoops it into a hip pocket.
    const scoop = pulse((u - 0.07) / 0.13);
    let left = lerp(REST_L, [50, 272], pulse(u / 0.08));
    if (u >= 0.07) {
      left = lerp([50, 272], [122, 236], scoop);
      left[1] -= 32 * Math.sin(Math.PI * scoop) * 0.5;
    }
    L.tx = left[0]; L.ty = left[1]; L.hold = Infinity; L.tap = -1e9;
    const mouseEl = q('.mouse');
    const fade = 1 - clamp01((scoop - 0.7) / 0.3);
    set(mouseEl, 'transform', `translate(${fmt(74 * scoop)} ${fmt(-44 * scoop - 32 * Math.sin(Math.PI * scoop))}) ` +
      `rotate(${fmt(-40 * scoop)} 57 279) translate(57 279) scale(${fmt(1 - 0.72 * scoop)}) translate(-57 -279)`);
    set(mouseEl, 'opacity', fmt(fade));
    set(skit.pocket, 'opacity', fmt(u >= 0.08 && u <= 0.23 ? 0.92 * Math.sin((Math.PI * (u - 0.08)) / 0.15) : 0));
    // The right paw lifts the keyboard.
    const lift = pulse((u - 0.16) / 0.1);
    const right = lerp(REST_R, [204, 256], lift);
    R.tx = right[0]; R.ty = right[1]; R.hold = Infinity; R.tap = -1e9;
    set(q('.keyboard'), 'transform', lift > 0 ? `translate(0 ${fmt(-22 * lift)}) rotate(${fmt(-8 * lift)} 174 296) ` +
      `translate(174 296) scale(${fmt(1 - 0.16 * lift)}) translate(-174 -296)` : '');
    placeLeg('L', t, dt, 0);
    placeLeg('R', t, dt, 0);
    // 3. The drawn cat gives way to the strutting sprite.
    const swap = clamp01((u - 0.23) / 0.11);
    set(skit.actor, 'opacity', fmt(1 - swap));
    set(skit.actor, 'transform', swap > 0 ? `translate(0 ${fmt(-16 * swap)})` : '');
    const pop = 0.82 + 0.18 * swap + 0.06 * Math.sin(Math.PI * swap);
    // 4. A bounce; 5. the door mime; 6. the strut through the doorway.
    const bounce = u >= 0.36 && u <= 0.48 ? 7 * Math.sin((Math.PI * (u - 0.36)) / 0.12) : 0;
    const lean = pulse((u - 0.5) / 0.06);
    const twist = u >= 0.56 && u <= 0.61 ? Math.sin((Math.PI * (u - 0.56)) / 0.05) : 0;
    const pull = pulse((u - 0.6) / 0.08);
    set(skit.cue, 'opacity', fmt(0.9 * twist));
    set(skit.cue, 'transform', `rotate(${fmt(18 * twist)} 238 188)`);
    const walk = smoothstep((u - 0.68) / 0.29);
    const walking = u > 0.68 ? Math.min(1, (u - 0.68) / 0.29) : 0;
    const hop = walking > 0 && walking < 1 ? 15 * Math.abs(Math.sin(3.5 * Math.PI * walking)) : 0;
    const tilt = walking > 0 ? 4.8 * Math.sin(7 * Math.PI * walking) + 2.5 : 0;
    const squash = walking > 0 ? 1 + 0.035 * Math.cos(7 * Math.PI * walking) : 1;
    const x = 16 * lean - 26 * pull + 245 * walk;
    const y = -bounce - hop;
    const turn = 4 * lean - 9 * pull + 3 * twist + tilt;
    set(skit.sprite, 'opacity', fmt(swap));
    set(skit.sprite, 'transform', `translate(${fmt(x)} ${fmt(y)}) rotate(${fmt(turn)} 152 246) ` +
      `translate(152 246) scale(${fmt(pop / squash)} ${fmt(pop * squash)}) translate(-152 -246)`);
    if (u >= 1) finishSkit();
  }

  function finishSkit() {
    clearTimeout(skit.timer);
    skit.running = false;
    if (skit.finished) return;
    skit.finished = true;
    if (skit.actor) set(skit.actor, 'opacity', '0');
    if (skit.sprite) set(skit.sprite, 'opacity', '0');
    const done = skit.done;
    skit.done = null;
    if (done) done();
  }

  function requestFrame() { ctx.requestFrame(); }
  function fishRunning() { const b = fish.bout; return !!b && b.phase !== 'none' && !b.done; }
  const pageToView = (p) => { const b = box(); return [(p[0] - b.left) / b.scale, (p[1] - b.top) / b.scale]; };
  const fish = createFishGame(ctx, { viewToPage: (p) => viewToPage(p), pageToView });

  return {
    frame, key, pointer, pointerOff, mouse, click, setPrivacyGuard, stopDeskMotion, scheduleBlink, bodyPoint, clockOff,
    skitRunning: () => skit.running,
    // Whether the idle motion needs drawing while nothing else moves, and that drawing alone.
    idleSwinging: () => !reduced() && !ctx.folder && !ctx.still,
    idleSwing, nextIdleDraw,
    // Whether something plays on its own clock, which the loop must keep drawing.
    running: () => !!idle.clip || fishRunning() || !!state.sneezing || chin.active || pet.since !== null || !!state.music ||
      !!(ctx.desk && deskMoving()),
    // The next moment at which time alone changes the pose: the next idle clip, sleepiness,
    // or (with desk modes, whose timers live in their own module) a short poll.
    nextChange(t) {
      let at = Infinity;
      const clips = !reduced() && !ctx.preview && !smallMotionBlocked();
      if (clips && !idle.clip && idle.cue > t && idle.cue - m.lastInputAt < 56000) at = Math.min(at, idle.cue);
      if (!ctx.desk && !ctx.folder && !state.sleepy) at = Math.min(at, Math.max(t, m.lastInputAt + (reduced() ? 15000 : 59000)));
      if (ctx.desk) at = Math.min(at, t + 250);
      return at;
    },
    setFishGlass: (packet, send) => fish.setFishGlass(packet, send),
    showColoringSide,
    takePoke, sneeze,
    setFolderPose,
    stopFolder: stopTankGaze,
    endPurr: () => { if (purr) purr.destroy(); },
    viewToPage, paws, m, resetMood: () => { m.mood = null; },
    invalidateBox: () => { state.boxDirty = true; m.eyeCentres = null; m.geometry++; },
    geometry: () => m.geometry,
  };
}
