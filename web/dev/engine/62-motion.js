// The frame loop's motion: typing paws, the desk mouse, the typing mood, gaze,
// head and body, blinking, sleepiness, the privacy cover and the music bob.
// Input methods only record times and targets; each frame derives the pose.

function createMotion(ctx) {
  const { svg, q, qa, state } = ctx;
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
    lastInputAt: now(), lastFrameAt: null, revision: 0, headKey: '', written: new Map(),
  };
  const legEls = {
    L: { leg: q('.leg-l'), limb: q('.leg-l .limb'), edge: q('.leg-l .limb-edge'), arm: q('.leg-l .mark-arm'), paw: q('.leg-l .paw'),
      tabby: q('.leg-l .leg-mark-tabby'), calico: null, glint: q('.leg-l .limb-glint') },
    R: { leg: q('.leg-r'), limb: q('.leg-r .limb'), edge: q('.leg-r .limb-edge'), arm: q('.leg-r .mark-arm'), paw: q('.leg-r .paw'),
      tabby: q('.leg-r .leg-mark-tabby'), calico: q('.leg-r .leg-mark-calico'), glint: q('.leg-r .limb-glint') },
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
    if (name.startsWith('--')) el.style.setProperty(name, value);
    else if (name === 'opacity') el.style.opacity = value;
    else el.setAttribute(name, value);
  }

  const reduced = () => prefersReducedMotion();
  const deskState = () => (ctx.desk ? ctx.desk.sleep.state : 'normal');
  const deskBusy = () => state.privacy || (ctx.desk && ctx.desk.handover && ctx.desk.handover.active) || deskState() !== 'normal';
  const dragging = () => !!window.__zephlinDragging;
  const moodBlocked = () => ctx.folder || state.away || state.clockOff || state.sleepy || deskBusy() || dragging() || state.held;

  function markInput(t) {
    m.lastInputAt = t;
    if (state.sleepy) setSleepy(false);
  }

  function setSleepy(on) {
    state.sleepy = on;
    svg.classList.toggle('sleepy', on);
  }

  // ---- geometry ------------------------------------------------------------------

  // The drawing's box in page pixels, cached until the window is resized.
  function box() {
    if (state.boxDirty || !state.box) {
      const r = svg.getBoundingClientRect();
      state.box = { left: r.left + window.scrollX, top: r.top + window.scrollY, width: r.width, height: r.height, scale: r.width / 300 || 1 };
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
    if (ctx.desk) ctx.desk.sleep.activity(true);
    const resolved = resolveKey(code, char);
    markInput(t);
    if (deskBusy()) return resolved;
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
      if (ctx.desk && ctx.desk.handover) ctx.desk.handover.cancel(false);
      stopDeskMotion(false);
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
    const rest = side === 'L' ? REST_L : REST_R;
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
    let scale = 0.87 + 0.012 * lift;
    // The elbow curls with the key's age, then rebounds.
    const k = t - p.keyedAt;
    let curl = 0;
    if (k >= 0 && k < 57) curl = pulse(k / 57);
    else if (k >= 57 && k < CONTACT) curl = 1 - 0.79 * pulse((k - 57) / (CONTACT - 57));
    else if (k >= CONTACT && k < 216) { const u = (k - CONTACT) / (216 - CONTACT); curl = (0.21 + 0.27 * Math.sin(Math.PI * u)) * (1 - u); }
    if (reduced()) curl *= 0.58;
    p.flex = smooth(p.flex, curl, 23, dt);
    const shoulder = bodyPoint(COAT_REST[side].at);
    let paw = [p.x, p.y - lift];
    let roll, width = 1;
    if (coverPose > 0) {
      // Over the eye: the paw rises to the closed eye line.
      const eye = side === 'L' ? [125.4, 86.8] : [175.8, 86.8];
      const c = pulse(coverPose);
      paw = [paw[0] + (eye[0] - paw[0]) * c, paw[1] + (eye[1] - paw[1]) * c];
      width = 1 - 0.17 * c;
      scale = scale + (1 - scale) * c;
    }
    const dx = paw[0] - shoulder[0], dy = paw[1] - shoulder[1];
    const colored = svg.classList.contains('p-color-paws');
    roll = clamp((Math.atan2(dx, dy) * 180) / Math.PI, -23, 37) * (colored ? 1 : 0.75);
    if (coverPose > 0) roll = roll + ((side === 'L' ? 14 : -14) - roll) * pulse(coverPose);
    const bow = 1.1 + 10.2 * p.flex;
    const elbowAt = 0.404 - (0.404 - 0.266) * p.flex;
    const d = legPath(side, shoulder, paw, bow, elbowAt);
    set(el.limb, 'd', d);
    set(el.edge, 'd', d);
    set(el.arm, 'd', d);
    set(el.paw, 'transform', `translate(${fmt(paw[0])} ${fmt(paw[1])}) rotate(${fmt(-roll)}) scale(${fmt(scale * width / 0.87)} ${fmt((scale * squash) / 0.87)})`);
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
    const glint = (f, off) => [shoulder[0] + dx * f + (side === 'L' ? -off : off), shoulder[1] + dy * f];
    set(el.glint, 'd', `M${pt(glint(0.12, 7))}Q${pt(glint(0.35, 9))} ${pt(glint(0.55, 7))}`);
    const elbowPoint = legCentre(side, shoulder, paw, bow, elbowAt)[Math.round(elbowAt * (LEG_POINTS - 1))];
    set(el.leg, 'data-elbow', fmt(p.flex));
    set(el.leg, 'data-elbow-point', pt(elbowPoint));
    set(el.leg, 'data-bow', fmt(bow));
    set(el.leg, 'data-shoulder', pt(shoulder));
    set(el.leg, 'data-local-shoulder', pt(COAT_REST[side].at));
    void rest;
  }

  function updatePaws(t, dt, coverPose) {
    const L = paws.L, R = paws.R;
    if (t > R.hold && coverPose === 0) { R.tx = REST_R[0]; R.ty = REST_R[1]; }
    const free = coverPose === 0;
    const wantsGrip = free && t > L.hold && m.mouseUntil > t && !state.onForehead;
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
    m.body.angle = smooth(m.body.angle, still ? 0 : 3.8 * 0.77 * lean + 0.84 * rock, 68, dt);
    m.body.shear = smooth(m.body.shear, still ? 0 : lean * 0.77 * (duet ? 0.292 : 0.262), 76, dt);
    m.body.drop = smooth(m.body.drop, still ? 0 : 0.86 * dip, 130, dt);
    set(q('.torso'), 'transform', (bodyTransform() + ' ' + POSE_SHEET).trim());
  }

  // An angry desk thumps the tail about its root.
  function updateTail(t) {
    const state2 = deskState();
    const angry = state2 === 'angry1' || state2 === 'angry2';
    const tail = q('.tail-anchor');
    if (!angry || smallMotionBlocked()) { set(tail, 'transform', ''); return; }
    const hard = state2 === 'angry2';
    const period = hard ? 440 : 690;
    const c = (t % period) / period;
    const rise = pulse(c / 0.45) * (1 - pulse((c - 0.45) / 0.19));
    const slap = pulse((c - 0.48) / 0.16) * (1 - pulse((c - 0.69) / 0.25));
    const angle = (hard ? 64 : 58) * slap - (hard ? 25 : 15) * rise;
    set(tail, 'transform', `rotate(${fmt(angle)} 203 251) translate(203 251) scale(${fmt(1 - 0.31 * slap)} 1) translate(-203 -251)`);
  }
  function smallMotionBlocked() {
    return !ctx.desk || ctx.folder || state.away || state.clockOff || state.privacy ||
      (ctx.desk.handover && ctx.desk.handover.active) || deskState() === 'sleep' || dragging() || state.held || reduced();
  }

  // The head's contour points turned in depth (yaw and pitch) and the ears folded.
  const headSurfaces = [];
  function collectHeadSurfaces() {
    const sel = '.head-contour, .head-outline, .ear, .ear-inner-l, .ear-inner-r, .mark-face, .head-art > .pat-tabby path';
    for (const el of qa(sel)) headSurfaces.push({ el, d: el.getAttribute('d') });
    for (const id of ['wxmHeadClip', 'wxmRegionClipHead', 'wxmRegionClipEarL', 'wxmRegionClipEarR']) {
      const path = byId(id) && byId(id).querySelector('path');
      if (path) headSurfaces.push({ el: path, d: path.getAttribute('d') });
    }
  }
  function headPoint(x, y, yaw, pitch, fold, anger) {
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
    let z = ring + (earDepth - ring) * b;
    if (y <= 222 && Math.abs(x - 321) <= 22) z += 9;
    const w = smoothstep((396 - y) / 57);
    const t = rad(yaw * HEAD_YAW), p = rad(pitch * HEAD_PITCH);
    const u = x - 321, v = y - 285;
    const dd = z * Math.cos(t) - u * Math.sin(t);
    const h = v * Math.cos(p) + dd * Math.sin(p);
    const depth = dd * Math.cos(p) - v * Math.sin(p);
    const zoom = 1 + clamp((depth - z) * 0.00212, -0.175, 0.175);
    const a = (u * (Math.cos(t) + (1 - Math.cos(t)) * 0.32) + z * Math.sin(t)) * zoom;
    return [x + (321 + a - x) * w, y + (285 + h * zoom - y) * w];
  }
  function projectHead(yaw, pitch, fold, anger) {
    const keyText = [yaw, pitch, fold, anger].map((v) => v.toFixed(3)).join(' ');
    if (keyText === m.headKey) return;
    m.headKey = keyText;
    if (!headSurfaces.length) collectHeadSurfaces();
    for (const s of headSurfaces) {
      s.el.setAttribute('d', s.d.replace(/(-?\d+(?:\.\d+)?)[ ,](-?\d+(?:\.\d+)?)/g, (_, x, y) =>
        pt(headPoint(Number(x), Number(y), yaw, pitch, fold, anger))));
    }
    // The face plane rides on the projection of its centre, foreshortened.
    const c = headPoint(321, 284, yaw, pitch, 0, 0);
    const t = rad(yaw * HEAD_YAW), p = rad(pitch * HEAD_PITCH);
    const shift = [c[0] - 321 + 58 * Math.sin(t) * 0.3, c[1] - 284 + 58 * Math.sin(p) * 0.3];
    const face = `translate(${fmt(shift[0] + 321)} ${fmt(shift[1] + 284)}) scale(${fmt(Math.cos(t))} ${fmt(Math.cos(p))}) translate(-321 -284)`;
    const rest = Math.abs(yaw) < 1e-3 && Math.abs(pitch) < 1e-3;
    for (const el of qa('.face-plane, .whisker-cheek-fx, .whisker-l, .whisker-r, .muzzle-pads, .forehead-probe')) {
      set(el, 'transform', rest ? '' : face);
    }
    set(q('.head'), 'data-yaw', fmt((yaw * HEAD_YAW)));
    set(q('.head'), 'data-pitch', fmt((pitch * HEAD_PITCH)));
  }

  function updateHead(t, dt, gazeHeld) {
    const b = box();
    const centre = [b.left + b.width / 2, b.top + b.height * 0.35];
    let ox = 0, oy = 0;
    if (m.follow) {
      ox = clamp((m.follow[0] - centre[0]) / Math.max(2 * b.width, 600), -1, 1);
      oy = clamp((m.follow[1] - centre[1]) / Math.max(2 * b.width, 600), -1, 1);
    }
    const still = reduced();
    m.head.roll = smooth(m.head.roll, still ? 0 : 2.05 * ox, 150, dt);
    m.head.drop = smooth(m.head.drop, still ? 0 : 1.6 * oy, 150, dt);
    let yaw = 0, pitch = 0;
    if (gazeHeld && m.pointer.present) {
      const face = viewToPage([150.9, 82.6]);
      const dx = m.pointer.x - face[0], dy = m.pointer.y - face[1];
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
    const bob = 0.95 * mu.motion;
    const tilt = Math.sin(mu.phase) * mu.motion * (gazeHeld ? 0.9 : 2.15);
    const base = bodyPoint([150, 153]);
    const x = base[0] - 150, y = base[1] - 153 + m.head.drop + 0.16 * m.body.drop + bob;
    const roll = m.head.roll + tilt;
    set(q('.head'), 'transform', x || y || roll ? `translate(${fmt(x)} ${fmt(y)}) rotate(${fmt(roll)} 150 153)` : '');
  }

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
    const scale = Math.max(m.dilate, 1 + 0.39 * m.sparkle);
    // Gaze: each pupil moves up to 12 units toward its target.
    if (!m.eyeCentres || t - m.eyeCentresAt >= 48) {
      m.eyeCentres = ['l', 'r'].map((s) => { const r = q('.eye-socket-' + s + ' .iris').getBoundingClientRect(); return [r.left + window.scrollX + r.width / 2, r.top + window.scrollY + r.height / 2]; });
      m.eyeCentresAt = t;
    }
    const b = box();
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
      const pp = m.pupils[side];
      pp[0] = smooth(pp[0], target[0], 53, dt);
      pp[1] = smooth(pp[1], target[1], 53, dt);
      const cx = side === 'L' ? 279 : 363;
      const pupil = q('.eye-socket-' + side.toLowerCase() + ' .pupil');
      set(pupil, 'd', pupilPath(cx + pp[0], 292 + pp[1], m.round, scale));
    });
    // Sparkle lights.
    for (const el of qa('.catchlight')) set(el, 'opacity', fmt(el.classList.contains('catchlight-small') ? 0.8 : 1));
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
    // Sleepy without desk modes.
    if (!ctx.desk && !ctx.folder) {
      const quiet = t - m.lastInputAt >= (reduced() ? 15000 : 59000);
      if (quiet !== !!state.sleepy) setSleepy(quiet);
    }
    // Typing mood and sparkle.
    if (moodBlocked()) m.mood = null;
    m.moodState = m.mood ? m.mood.read(t) : { ears: 0, annoyed: 0, angerAge: -1 };
    const annoyed = m.moodState.annoyed;
    const p = m.pointer;
    const near = p.present && !busy && !annoyed && !moodBlocked() && nearOutline(p.x, p.y, t);
    const sparkleGoal = near ? 1 : 0;
    if (sparkleGoal !== m.sparkleTarget) { m.sparkleTarget = sparkleGoal; m.sparkleFrom = m.sparkle; m.sparkleAt = t; }
    if (m.sparkleAt !== undefined) {
      const span = m.sparkleTarget ? MOOD.sparkleInMs : MOOD.sparkleOutMs;
      m.sparkle = m.sparkleFrom + (m.sparkleTarget - m.sparkleFrom) * smoothstep((t - m.sparkleAt) / span);
    }
    // Focus and effort.
    const intent = 1 - pulse((t - m.fastUntil) / 250);
    m.focus = smooth(m.focus, intent, intent > m.focus ? 72 : 87, dt);
    const effort = m.focus * (1 - Math.max(m.sparkle, annoyed));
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
    const closed = state.privacy ? 1 : deskState() === 'sleep' ? 1 : 0;
    for (const el of qa('.purr-l, .purr-r')) set(el, 'opacity', closed ? '1' : '');
    for (const el of qa('.eye')) set(el, 'opacity', closed ? '0' : '');
    updateBody(t, dt);
    updateTail(t);
    // Gaze: the cursor, else a looked-at key.
    const gazeHeld = p.present && !busy && (near || m.sparkle > 0 || t - m.pointerAt <= CURSOR_GAZE_IDLE);
    let gazeTarget = null;
    if (m.lookKey && t < m.lookKey.until && !(gazeHeld && (near || t < m.duetUntil))) gazeTarget = viewToPage(m.lookKey.at);
    else if (gazeHeld) gazeTarget = [p.x, p.y];
    updateHead(t, dt, gazeHeld);
    const fold = Math.max(m.moodState.ears, ctx.desk ? Number(ctx.desk.sleep.reaction && ctx.desk.sleep.reaction.ears) || 0 : 0);
    const foldShown = Math.max(fold, 0.25 * m.concentration);
    projectHead(m.head.yaw, m.head.pitch, foldShown, annoyed);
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
    if (annoyed > 0 && !reduced()) {
      const age = Math.max(0, m.moodState.angerAge);
      const s = 0.68 + 0.32 * smoothstep(age / 180) + 0.17 * Math.sin(Math.PI * Math.min(age / 260, 1)) +
        (age > 260 ? 0.06 * (1 - Math.cos((Math.PI * (age - 260)) / 850)) : 0);
      set(mark, 'transform', `translate(427 178) scale(${fmt(s)}) translate(-427 -178)`);
    }
    updateEyes(t, dt, gazeTarget);
    updatePaws(t, dt, m.cover);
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

  function requestFrame() { ctx.requestFrame(); }

  return {
    frame, key, pointer, pointerOff, mouse, click, setPrivacyGuard, stopDeskMotion, scheduleBlink, bodyPoint,
    viewToPage, paws, m, resetMood: () => { m.mood = null; },
    invalidateBox: () => { state.boxDirty = true; m.eyeCentres = null; },
  };
}
