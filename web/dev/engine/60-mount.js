// Mounting a cat: builds the drawing in a host element and returns its control
// object. Each mount keeps its own state; module-wide state is limited to the two
// transient caches and the serial numbers below.

const SVG_NS = 'http://www.w3.org/2000/svg';
const CAT_LABEL = '一只坐在小键盘前的猫';
const PREVIEW_PREFIX = 'wxm-preview-';
const MITTEN_CURSOR = 'url("data:image/svg+xml,' + encodeURIComponent(
  '<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">' +
  '<path d="M6 21c-2.5-2-3-6-1.5-10L7 5c.8-2 3.4-1.6 3.2.6L10 9l1-6c.4-2 3.3-1.8 3.2.3L14 9l1.4-4.6c.6-1.9 3.3-1.2 3 .8' +
  'L17.4 12c1-1 2.8-.2 2.2 1.3l-2 4.4C16 21 9 23 6 21z" fill="#fff6ec" stroke="#5b4a52" stroke-width="1.3" stroke-linejoin="round"/></svg>') +
  '") 12 12, pointer';

let previewSerial = 0;

// The drawing's 300 x 320 box grown by the reach of every part that can leave it (the tail's
// tip, a workshop tail turned all the way, the aura's glow, the drop shadow) and at least by the
// cat window's own margins around it. The drawing clips to it (cat.css), so a change inside
// repaints only what changed: an SVG root that does not clip repaints its whole visible
// overflow for any change. cat.css places the grown box so the 300 x 320 box stays put.
const DRAWING_REACH = Object.freeze({ left: 48, top: 46, right: 64, bottom: 96 });
const NO_REACH = Object.freeze({ left: 0, top: 0, right: 0, bottom: 0 });
const drawingReach = (folder) => (folder ? NO_REACH : DRAWING_REACH);

// Outline samples of the hit test (per shape) and the 1 x 1 canvas for path hit
// tests of the coat painters; both are rebuilt on demand.
const transientCaches = { outlineSamples: new WeakMap(), scratch: null };

function scratchContext() {
  if (!transientCaches.scratch) {
    const canvas = document.createElement('canvas');
    transientCaches.scratch = canvas.getContext('2d');
  }
  const canvas = transientCaches.scratch.canvas;
  if (canvas.width !== 1) { canvas.width = 1; canvas.height = 1; }
  return transientCaches.scratch;
}

function releaseTransientCaches() {
  transientCaches.outlineSamples = new WeakMap();
  if (transientCaches.scratch) {
    transientCaches.scratch.canvas.width = 0;
    transientCaches.scratch.canvas.height = 0;
  }
}

// The user's reduced-motion preference, read at every use (the query object is kept).
let reducedMotionQuery = null;
function prefersReducedMotion() {
  if (!reducedMotionQuery && typeof matchMedia === 'function') reducedMotionQuery = matchMedia('(prefers-reduced-motion: reduce)');
  return !!reducedMotionQuery && reducedMotionQuery.matches;
}

function scopeIds(markup, prefix) {
  if (!prefix) return markup;
  return markup.replace(/\bid="/g, 'id="' + prefix).replace(/url\(#/g, 'url(#' + prefix).replace(/href="#/g, 'href="#' + prefix);
}

function mount(host, capsLayer, options) {
  if (!host || typeof host.appendChild !== 'function') throw new TypeError('mount needs a host element');
  const opt = options && typeof options === 'object' ? options : {};
  const folder = opt.folder === true;
  const still = opt.still === true;
  const preview = opt.workshopPreview === true;
  const nametagInteractive = opt.nametagInteractive === true;
  const caps = capsLayer && typeof capsLayer.appendChild === 'function' ? capsLayer : null;

  const position = getComputedStyle(host).position;
  if (position === 'static' || (position === '' && !host.style.position)) host.style.position = 'relative';

  const prefix = preview ? PREVIEW_PREFIX + (++previewSerial) + '-' : '';
  const svg = document.createElementNS(SVG_NS, 'svg');
  const reach = drawingReach(folder);
  svg.setAttribute('viewBox', `${-reach.left} ${-reach.top} ${300 + reach.left + reach.right} ${320 + reach.top + reach.bottom}`);
  svg.setAttribute('class', 'wxmr');
  svg.setAttribute('role', 'img');
  svg.setAttribute('aria-label', CAT_LABEL);
  svg.innerHTML = scopeIds(catMarkup({ folder }), prefix);
  if (preview) svg.dataset.svgScope = prefix;
  if (folder) svg.classList.add('folder-cat');
  svg.dataset.purrAudio = 'idle';
  svg.dataset.pet = 'idle';
  svg.dataset.idleMotion = 'none';
  host.appendChild(svg);

  const q = (selector) => svg.querySelector(selector);
  const qa = (selector) => Array.from(svg.querySelectorAll(selector));
  const ref = (id) => 'url(#' + prefix + id + ')';

  const headAnchor = document.createElementNS(SVG_NS, 'g');
  headAnchor.setAttribute('class', 'head-accessory');
  q('.head').appendChild(headAnchor);

  // The forehead petting zone: a transparent circle kept over the forehead.
  const petZone = document.createElement('div');
  petZone.className = 'wxmr-pet-zone';
  Object.assign(petZone.style, {
    position: 'absolute', borderRadius: '50%', background: 'transparent', zIndex: '2',
    cursor: MITTEN_CURSOR, left: '0px', top: '0px', width: '0px', height: '0px',
  });
  petZone.style.setProperty('-webkit-app-region', 'no-drag');
  petZone.style.setProperty('app-region', 'no-drag');
  petZone.dataset.noDrag = '';
  if (folder) petZone.style.display = 'none';
  host.appendChild(petZone);

  const atlas = createAtlasPainter({ svg, prefix });
  const coatField = createCoatField({ svg, prefix, requestFrame: () => ctx.requestFrame() });
  const heldField = createHeldField({ svg, prefix });
  const state = {
    config: null, paint: null, nametagName: undefined, spriteCoat: 'blue',
    paused: false, destroyed: false, frame: 0, blinkTimer: 0, blinkOffTimer: 0,
    privacy: false, privacyCover: false, away: false, showLabels: true,
    meritCount: 0, meritTier: 0, rippleTier: 0, nametag: { enabled: true, name: '', lang: '' },
    music: null, holiday: null, boxDirty: true, box: null, petBox: '', sleepy: false, held: false, clockOff: false,
    grooming: false, onForehead: false, forelegStripes: 3, awayTimer: 0, stretchUntil: -Infinity,
  };
  const listeners = [];
  const listen = (target, type, fn, opts) => { target.addEventListener(type, fn, opts); listeners.push([target, type, fn, opts]); };

  // ---- coat painting -------------------------------------------------------------

  function setVars(el, vars) {
    for (const [name, value] of Object.entries(vars)) el.style.setProperty(name, value);
  }

  function setConfig(config) {
    if (state.destroyed) return;
    const paint = coatPaint(config);
    state.config = config;
    state.paint = paint;
    state.nametagName = paint.nametagName;
    const { coat, levels } = paint;

    // The coat atlas or direct colouring grid, the connected field, then their markers.
    const direct = atlas.paint(paint);
    const front = !direct && isPlainObject(coat.raw.grid) ? decodeAtlasView(coat.raw.grid, 'front') : null;
    coatField.paint(paint, front);
    const connected = coatField.connected;
    svg.dataset.whiteNeck = String(levels.neck);
    const hasGrid = isPlainObject(coat.raw.grid);
    state.direct = direct;
    state.coloringSides = direct ? ['sideL', 'sideR'].filter((v) => decodeAtlasView(coat.raw.grid, v)) : [];
    motion.showColoringSide();
    svg.classList.toggle('photo-grid', hasGrid);
    svg.classList.toggle('photo-paint', hasGrid || levels.neck > 0 || paint.tortie !== null);
    svg.classList.toggle('photo-tortie', paint.tortie !== null);
    svg.classList.toggle('shared-coat', paint.sharedCoat);

    for (const name of Array.from(svg.style)) {
      if (name.startsWith('--region-') || name.startsWith('--photo-tortie-')) svg.style.removeProperty(name);
    }
    setVars(svg, paint.vars);

    // Regions: a painted layer, and the stock marks it replaces.
    const painted = new Set(Object.keys(paint.regions));
    for (const layer of qa('.region-layer')) {
      layer.toggleAttribute('data-painted', painted.has(layer.dataset.region) && paint.tortie === null);
    }
    let replaced = false;
    for (const mark of qa('[data-covers]')) {
      const covers = mark.dataset.covers.split(' ').some((r) => painted.has(r));
      mark.toggleAttribute('data-region-replaced', covers);
      const patternMark = mark.closest('.pat');
      if (covers && patternMark && patternMark.classList.contains('pat-' + coat.pattern)) replaced = true;
    }
    svg.classList.toggle('regions-replaced', replaced);
    for (const side of ['L', 'R']) {
      const inner = q('.ear-inner-' + side.toLowerCase());
      const colour = paint.regions['ear' + side];
      if (colour) inner.style.fill = mix(colour, '#dec3ba', 0.18);
      else inner.style.removeProperty('fill');
    }

    showFieldMarks(paint, connected);

    // Photo coats soften the edges of the white marks and of the marks their regions replace.
    const soft = svg.classList.contains('photo-paint');
    for (const mark of qa('.mark-muzzle, .mark-face, .mark-chest, .mark-bib, .mark-hind, [data-covers]')) {
      if (soft && (!mark.hasAttribute('data-covers') || mark.hasAttribute('data-region-replaced'))) {
        mark.setAttribute('filter', ref('wxmSoftEdge'));
      }
      else mark.removeAttribute('filter');
    }

    svg.dataset.whiteFace = String(levels.face);
    svg.dataset.whiteChest = String(levels.chest);
    svg.dataset.whiteFront = String(levels.front);
    svg.dataset.whiteBack = String(levels.back);

    // The held pose's white layers, by level.
    for (const mark of qa('.held-white-chest')) mark.style.display = Number(mark.dataset.level) === levels.chest ? 'inline' : 'none';
    for (const mark of qa('.held-white-hind')) mark.style.display = Number(mark.dataset.level) === levels.back ? 'inline' : 'none';
    heldField.paint(paint, connected);

    for (const side of ['L', 'R']) {
      const leg = paint.legs[side];
      const el = q('.leg-' + side.toLowerCase());
      el.toggleAttribute('data-photo-white-toe', !!paint.whiteToes[side]);
      // The held pose's foreleg takes the leg's own coat colour.
      const held = q('.scruff-foreleg-' + side.toLowerCase());
      if (held) {
        if ((leg.arm || leg.patchLevel > 0) && !paint.tortie) held.setAttribute('fill', leg.coat);
        else held.setAttribute('fill', ref('wxmTailGrad'));
      }
      el.dataset.white = String(leg.level);
      svg.dataset['white' + (side === 'L' ? 'Left' : 'Right')] = String(leg.level);
      el.toggleAttribute('data-leg-override', leg.override);
      el.toggleAttribute('data-leg-patched', leg.patched);
      setVars(el, leg.vars);
      el.querySelector('.limb').setAttribute('fill', ref(paint.colorPaws ? 'wxmLegGrad' + side : 'wxmLimbStock'));
      const sleeve = svg.querySelector('#' + CSS.escape(prefix + 'wxmFrontWhite' + side));
      sleeve.querySelector('.sleeve-stop-a').setAttribute('offset', String(leg.sleeveStops[0]));
      sleeve.querySelector('.sleeve-stop-b').setAttribute('offset', String(leg.sleeveStops[1]));
      const hindPaw = q('.hind-colored-paw.hind-paw-' + side.toLowerCase());
      setVars(hindPaw, paint.hindVars[side]);
    }

    svg.classList.toggle('p-color-paws', paint.colorPaws);
    for (const p of PATTERNS) svg.classList.toggle('p-' + p, p === coat.pattern);
    state.spriteCoat = paint.spriteCoat;
    state.forelegStripes = paint.forelegStripes || 3;
    overlays.refreshName();
  }

  // The markings inside the shared coat field are drawn only through use copies, which
  // do not follow the selectors of their source: each one is shown or hidden here.
  function showFieldMarks(paint, connected) {
    const field = q('.sit-coat-field');
    const { coat, levels, tortie } = paint;
    const painted = new Set(Object.keys(paint.regions));
    const measuredStripes = isPlainObject(coat.raw.photoPaint) && Array.isArray(coat.raw.photoPaint.stripes);
    const show = (el, on) => { el.style.display = on ? 'inline' : 'none'; };
    for (const layer of field.querySelectorAll('.region-layer')) show(layer, painted.has(layer.dataset.region) && !tortie && !connected);
    for (const group of field.querySelectorAll('.pat')) {
      const tabby = group.classList.contains('pat-tabby');
      show(group, group.classList.contains('pat-' + coat.pattern) && !tortie && (tabby ? !measuredStripes : !connected));
    }
    for (const mark of field.querySelectorAll('[data-covers]')) show(mark, !mark.hasAttribute('data-region-replaced'));
    show(field.querySelector('.mark-bib'), levels.chest === 2 && !connected);
    for (const mark of field.querySelectorAll('.mark-chest')) show(mark, Number(mark.dataset.level) === levels.chest && !connected);
    for (const cue of field.querySelectorAll('.throat-cue')) show(cue, Number(cue.dataset.width) === levels.neck && !connected);
  }

  // ---- appearance, merit, labels ---------------------------------------------------

  function setColourTriple(name, value) {
    const names = ['--' + name + '-hi', '--' + name + '-mid', '--' + name + '-lo'];
    if (isHex6(value)) {
      const c = value.toLowerCase();
      svg.style.setProperty(names[0], mix(c, '#ffffff', 0.26));
      svg.style.setProperty(names[1], c);
      svg.style.setProperty(names[2], mix(c, '#141010', 0.28));
    } else {
      for (const n of names) svg.style.removeProperty(n);
    }
  }

  function setAppearance(a) {
    if (!isPlainObject(a)) return;
    if (isPlainObject(a.nametag)) {
      state.nametag = {
        enabled: a.nametag.enabled !== false,
        name: typeof a.nametag.name === 'string' ? a.nametag.name : '',
        lang: typeof a.nametag.lang === 'string' ? a.nametag.lang : '',
      };
    }
    if (typeof a.showKeyboard === 'boolean') svg.classList.toggle('hide-keyboard', !a.showKeyboard);
    if (typeof a.showMouse === 'boolean') svg.classList.toggle('hide-mouse', !a.showMouse);
    if ('keyColor' in a) setColourTriple('key', a.keyColor);
    if ('deskColor' in a) setColourTriple('desk', a.deskColor);
    if ('mouseColor' in a) setColourTriple('mouse', a.mouseColor);
    overlays.refreshName();
  }

  function setShowLabels(enabled) {
    state.showLabels = !!enabled;
    svg.classList.toggle('hide-key-labels', !state.showLabels);
    if (!state.showLabels && caps) caps.replaceChildren();
  }

  // ---- the frame loop ----------------------------------------------------------------

  const loops = !folder && !still;
  // A live cat draws its tail's swish and the sleepy letters from its own clock.
  if (loops) svg.classList.add('idle-clock');
  const ctx = {
    svg, host, caps, q, qa, ref, prefix, state, folder, still, preview, nametagInteractive,
    desk: null,
    requestFrame: () => wake(),
    viewToPage: (p) => motion.viewToPage(p),
    deskBusy: () => state.privacy || !!(ctx.desk && ctx.desk.handover && ctx.desk.handover.active) ||
      !!(ctx.desk && ctx.desk.sleep.state !== 'normal'),
    setMusicBeat: (music) => setMusicBeat(music),
    listen: (target, type, fn, opts) => listen(target, type, fn, opts),
    hidePetZone: () => { petZone.style.visibility = 'hidden'; state.petZoneHidden = true; },
  };
  ctx.coatField = coatField;
  const overlays = createOverlays(ctx);
  ctx.overlays = overlays;
  const motion = createMotion(ctx);

  if (!folder && window.ZephlinDeskModes && typeof window.ZephlinDeskModes.makeSleep === 'function') {
    const sleep = window.ZephlinDeskModes.makeSleep(svg);
    const handover = typeof window.ZephlinDeskModes.makeHandover === 'function'
      ? window.ZephlinDeskModes.makeHandover(svg, (c) => setConfig(c)) : null;
    if (sleep) ctx.desk = { sleep, handover };
  }

  // The loop sleeps while nothing moves, so a cat at rest costs no frames. A frame is
  // still when it changed nothing in the drawing (the observer sees every write). After
  // STILL_FRAMES still frames, once input has been quiet for INPUT_SETTLE_MS (every reaction
  // to input that is limited in time has played out by then) and no clip, bout, skit or
  // beat is running, no next frame is requested: input and calls on the cat wake the loop,
  // and a timer wakes it for the next change that time alone brings (motion.nextChange).
  const STILL_FRAMES = 30;
  const INPUT_SETTLE_MS = 3500;
  const changes = new MutationObserver(() => {});
  const watched = { attributes: true, childList: true, characterData: true, subtree: true };
  changes.observe(host, watched);
  if (caps && !host.contains(caps)) changes.observe(caps, watched);
  Object.assign(state, { stillFrames: 0, wokeAt: performance.now(), sleeping: false, sleepTimer: 0, timedFrame: false });

  // Asleep, the tail's swish and the sleepy letters still move. They alone are drawn, each
  // time their fastest point has moved IDLE_STEP_PX device pixels since the last drawing
  // (a frame costs the same however little it changes), until the next change that time brings.
  const IDLE_STEP_PX = 1;

  // The farewell skit draws frames even in a still or paused mount.
  function frame() {
    state.frame = 0;
    const timedFrame = state.timedFrame;
    state.timedFrame = false;
    if (state.destroyed || (state.paused && !motion.skitRunning())) return;
    changes.takeRecords();
    drawFrame();
    const t = performance.now();
    state.stillFrames = changes.takeRecords().length ? 0 : state.stillFrames + 1;
    // A frame that time alone woke (a cue, the desk modes' poll) keeps to the idle rule.
    if (!timedFrame || motion.nextIdleDraw(t, IDLE_STEP_PX) <= t) motion.idleSwing(t);
    if (state.stillFrames < STILL_FRAMES || t - state.wokeAt < INPUT_SETTLE_MS || motion.running() || motion.skitRunning()) {
      requestFrame();
    } else {
      sleep(motion.nextChange(t), t);
    }
  }

  function sleep(at, t) {
    state.sleeping = true;
    state.sleepUntil = at;
    clearTimeout(state.sleepTimer);
    if (motion.idleSwinging()) scheduleIdleFrame(t);
    else state.sleepTimer = Number.isFinite(at) ? setTimeout(timed, Math.max(0, at - t)) : 0;
  }

  function scheduleIdleFrame(t) {
    const at = Math.min(motion.nextIdleDraw(t, IDLE_STEP_PX), state.sleepUntil);
    state.sleepTimer = Number.isFinite(at) ? setTimeout(idleFrame, Math.max(0, at - t)) : 0;
  }

  function idleFrame() {
    state.sleepTimer = 0;
    if (state.destroyed || state.paused) return;
    const t = performance.now();
    if (t >= state.sleepUntil || !motion.idleSwinging()) { timed(); return; }
    motion.idleSwing(t);
    scheduleIdleFrame(t);
  }

  // A sleeping loop starts again as if it had never stopped: the frame interval is not
  // stretched over the pause.
  function resume() {
    clearTimeout(state.sleepTimer);
    state.sleepTimer = 0;
    state.stillFrames = 0;
    if (state.sleeping) { state.sleeping = false; motion.m.lastFrameAt = null; }
    requestFrame();
  }

  function wake() {
    state.wokeAt = performance.now();
    state.timedFrame = false;
    resume();
  }

  // Woken by time alone (a cue that may or may not move anything, or the desk modes'
  // poll): one frame that changes nothing sends the loop back to sleep.
  function timed() {
    resume();
    state.timedFrame = true;
    state.stillFrames = STILL_FRAMES - 1;
  }

  function drawFrame() {
    motion.frame(performance.now());
    placePetZone();
  }

  function requestFrame() {
    if (state.destroyed || state.frame) return;
    if ((!loops || state.paused) && !motion.skitRunning()) return;
    state.frame = requestAnimationFrame(frame);
  }

  function setPaused(paused) {
    state.paused = !!paused;
    if (state.paused && state.frame) { cancelAnimationFrame(state.frame); state.frame = 0; }
    // A paused cat is out of sight: its blinks wait too (a blink under way still ends).
    if (state.paused) { clearTimeout(state.sleepTimer); state.sleepTimer = 0; clearTimeout(state.blinkTimer); state.blinkTimer = 0; }
    if (!state.paused) {
      motion.m.lastFrameAt = null; state.sleeping = false;
      if (!state.blinkTimer) motion.scheduleBlink();
      wake();
    }
  }

  function setMusicBeat(music) {
    state.music = !folder && isPlainObject(music) && music.active === true ? { strength: music.strength } : null;
  }

  function setMerit(count, enabled = true, flash = false) {
    const n = Number.isFinite(Number(count)) ? Math.max(0, Math.floor(Number(count))) : 0;
    state.meritCount = n;
    state.rippleTier = n >= 5 ? 3 : n >= 3 ? 2 : n >= 1 ? 1 : 0;
    const tier = n >= 200 ? 4 : n >= 30 ? 3 : n >= 5 ? 2 : n >= 1 ? 1 : 0;
    if (tier === 0 || enabled === false) {
      delete svg.dataset.meritTier;
      state.meritTier = 0;
      overlays.buildMeritParticles(0);
      return;
    }
    svg.dataset.meritTier = String(tier);
    if (tier !== state.meritTier) overlays.buildMeritParticles(tier);
    state.meritTier = tier;
    if (flash === true) overlays.meritFlash();
  }

  function setAway(away, flash = false) {
    const going = !!away;
    if (going) {
      setMusicBeat(null);
      if (ctx.desk) {
        if (ctx.desk.handover) ctx.desk.handover.cancel(false);
        ctx.desk.sleep.set('normal');
      }
      if (!state.away) {
        state.away = true;
        if (!folder) puffOfSmoke();
        clearTimeout(state.awayTimer);
        state.awayTimer = setTimeout(() => { if (state.away) svg.classList.add('cat-away'); }, 200);
      }
      petZone.style.visibility = 'hidden';
      state.petZoneHidden = true;
      motion.pointerOff();
      motion.resetMood();
      motion.stopDeskMotion(false);
      if (caps) caps.replaceChildren();
    } else {
      if (ctx.desk) ctx.desk.sleep.activity(true);
      clearTimeout(state.awayTimer);
      const was = state.away;
      state.away = false;
      svg.classList.remove('cat-away');
      petZone.style.visibility = '';
      state.petZoneHidden = false;
      if (was && flash === true) svg.animate([{ opacity: 0 }, { opacity: 0, offset: 0.4 }, { opacity: 1 }], { duration: 250 });
    }
    requestFrame();
  }

  // Ten cloud circles swell up and drift apart where the cat was.
  const PUFF = [[160, 150, 46], [112, 178, 36], [208, 180, 37], [134, 102, 32], [190, 104, 30], [160, 216, 32], [92, 128, 22],
    [228, 136, 22], [120, 232, 20], [204, 236, 20]];
  function puffOfSmoke() {
    if (prefersReducedMotion()) return;
    const puff = document.createElementNS(SVG_NS, 'g');
    puff.setAttribute('class', 'away-puff');
    svg.appendChild(puff);
    PUFF.forEach(([cx, cy, r], i) => {
      const c = document.createElementNS(SVG_NS, 'circle');
      for (const [k, v] of Object.entries({ cx, cy, r, fill: '#f7f4f1', stroke: '#c9c1bd', 'stroke-width': '2.5', opacity: '0' })) c.setAttribute(k, v);
      c.style.transformBox = 'fill-box';
      c.style.transformOrigin = 'center';
      puff.appendChild(c);
      const drift = 0.3 * (cx - 160), rise = [22, 30, 38][i % 3];
      c.animate([
        { transform: 'translate(0, 0) scale(.35)', opacity: 0 },
        { transform: 'translate(0, 0) scale(1)', opacity: 0.95, offset: 0.12 },
        { transform: `translate(${drift}px, ${-rise}px) scale(1.3)`, opacity: 0 },
      ], { duration: 1900 + 90 * i, delay: 35 * i, easing: 'ease-out', fill: 'both' });
    });
    setTimeout(() => puff.remove(), 2800);
  }

  // A coat change plays the shift handover when it is enabled, else the new coat is simply applied.
  function changeCoat(from, to) {
    const handover = ctx.desk && ctx.desk.handover;
    const cancelAndApply = () => { if (handover) handover.cancel(false); setConfig(to); };
    if (!handover || !handover.enabled || state.away || state.clockOff) { cancelAndApply(); return; }
    if (JSON.stringify(from) === JSON.stringify(to)) return;
    if (state.privacy || window.__zephlinDragging) { cancelAndApply(); return; }
    ctx.desk.sleep.set('normal');
    motion.stopDeskMotion(true);
    handover.start(from, to, {});
  }

  // Routes a click on the cat: a poke on the nose sneezes, the desk modes may take it.
  function deskClick(target) {
    if (!target) return false;
    const poke = motion.takePoke(target);
    let consumed = false;
    if (ctx.desk && !state.privacy && !state.away && !state.clockOff) {
      const inside = target === petZone || (target.closest && (target.closest('.cat-aura-body') || target.closest('.leg')) &&
        svg.contains(target));
      if (inside) consumed = !!ctx.desk.sleep.click();
    }
    if (poke) motion.sneeze();
    return consumed;
  }

  const debug = ctx.desk ? {
    get state() { return ctx.desk.sleep.state; },
    get deskReaction() { return ctx.desk.sleep.reaction; },
    get handoverPhase() { return ctx.desk.handover ? ctx.desk.handover.phase : undefined; },
    get handoverPlays() { return ctx.desk.handover ? ctx.desk.handover.plays : undefined; },
    setIdleSleepState(name) {
      const wanted = name === 'angry' ? 'angry1' : name;
      if (!['normal', 'sleep', 'angry1', 'angry2', 'hiss'].includes(wanted)) throw new TypeError('Unknown desk state');
      motion.stopDeskMotion(false);
      ctx.desk.sleep.set(wanted);
    },
    triggerSleepClick: () => ctx.desk.sleep.click(),
    seekPhase: (...args) => ctx.desk.handover && ctx.desk.handover.seek(...args),
    playShiftHandover(from, to, opts) {
      if (!ctx.desk.handover) return;
      const coat = (c) => (typeof c === 'number' ? presetCoat(c) : c);
      ctx.desk.handover.start(coat(from), coat(to), opts);
    },
    cancelShiftHandover: () => ctx.desk.handover && ctx.desk.handover.cancel(false),
  } : null;

  // ---- pet zone ----------------------------------------------------------------------

  function placePetZone() {
    if (folder || state.destroyed) return;
    // Measured again only when the head or the window changed.
    if (state.petBox && state.petGeometry === motion.geometry()) return;
    state.petGeometry = motion.geometry();
    const probe = q('.forehead-probe');
    const box = probe.getBoundingClientRect();
    const hostBox = host.getBoundingClientRect();
    const text = [box.left - hostBox.left + host.scrollLeft, box.top - hostBox.top + host.scrollTop, box.width, box.height]
      .map((n) => n.toFixed(1)).join(' ');
    if (text === state.petBox) return;
    state.petBox = text;
    const [x, y, w, h] = text.split(' ');
    Object.assign(petZone.style, { left: x + 'px', top: y + 'px', width: w + 'px', height: h + 'px' });
  }

  // Screen positions (gaze, head turn, pop-ups, the pet zone) come from the drawing's box,
  // which changes with the window and with any scaling of the host (the overlay's scale).
  const boxChanged = () => { motion.invalidateBox(); overlays.invalidate(); state.petBox = ''; placePetZone(); wake(); };
  listen(window, 'resize', boxChanged);
  const sizeWatch = typeof ResizeObserver === 'function' ? new ResizeObserver(() => { if (!state.destroyed) boxChanged(); }) : null;
  if (sizeWatch) sizeWatch.observe(svg);
  if (!still) {
    listen(document, 'visibilitychange', () => { if (document.visibilityState === 'hidden') motion.pointerOff(); });
    listen(window, 'pagehide', () => motion.pointerOff());
  }

  function destroy() {
    if (state.destroyed) return;
    state.destroyed = true;
    if (state.frame) cancelAnimationFrame(state.frame);
    clearTimeout(state.sleepTimer);
    changes.disconnect();
    if (sizeWatch) sizeWatch.disconnect();
    clearTimeout(state.blinkTimer);
    clearTimeout(state.blinkOffTimer);
    clearTimeout(state.awayTimer);
    clearTimeout(state.previewFaceTimer);
    motion.endPurr();
    motion.stopFolder();
    for (const [target, type, fn, opts] of listeners) target.removeEventListener(type, fn, opts);
    listeners.length = 0;
    petZone.remove();
    svg.remove();
  }

  const control = {
    svg,
    key: motion.key,
    pointer: motion.pointer,
    pointerOff: motion.pointerOff,
    mouse: motion.mouse,
    click: motion.click,
    deskClick,
    setConfig,
    changeCoat,
    setAppearance,
    setShowLabels,
    setMerit,
    setMusicBeat,
    setPrivacyGuard: motion.setPrivacyGuard,
    setPaused,
    setAway,
    stretch: () => {
      if (prefersReducedMotion()) return;
      // A stretch halts a fish bout.
      state.stretchUntil = performance.now() + 1750;
      // The cat stretches from where it sits: about the middle of its base.
      const r = drawingReach(folder);
      svg.style.transformOrigin = `${(100 * (r.left + 150)) / (300 + r.left + r.right)}% ${(100 * (r.top + 304)) / (320 + r.top + r.bottom)}%`;
      svg.animate([{ transform: 'scale(1, 1)' }, { transform: 'scale(1.06, .91)', offset: 0.28 },
        { transform: 'scale(.97, 1.035)', offset: 0.65 }, { transform: 'scale(1, 1)' }],
      { duration: 1750, easing: 'ease-in-out' });
    },
    setFolderPose: (pose) => motion.setFolderPose(pose),
    clockOff: (onDone, durationMs) => motion.clockOff(onDone, durationMs),
    setHoliday: (id) => overlays.setHoliday(id),
    holidayBurst: () => overlays.holidayBurst(),
    setMysteryAccessories: (equipped) => overlays.setMysteryAccessories(equipped),
    applyWorkshopSkin: (skin) => overlays.applyWorkshopSkin(skin),
    applyWorkshopKeyboard: (kb) => overlays.applyWorkshopKeyboard(kb),
    setFishGlass: (packet, sendContact) => motion.setFishGlass(packet, sendContact),
    setShiftHandover: (settings) => { if (ctx.desk && ctx.desk.handover) ctx.desk.handover.settings(settings); },
    setSleepIdleMs: (ms) => { if (ctx.desk && typeof ctx.desk.sleep.setIdleMs === 'function') ctx.desk.sleep.setIdleMs(ms); },
    cancelHandover: ctx.desk && ctx.desk.handover ? () => ctx.desk.handover.cancel(false) : undefined,
    setHandoverStageAdapter: (adapter) => { if (ctx.desk && ctx.desk.handover) ctx.desk.handover.setAdapter(adapter); },
    debug,
  };
  if (preview) {
    // The preview's faces close the eyes into the contented lines for a moment.
    const closeEyesFor = (ms) => {
      clearTimeout(state.previewFaceTimer);
      svg.classList.add('blink');
      state.previewFaceTimer = setTimeout(() => svg.classList.remove('blink'), ms);
    };
    Object.assign(control, {
      renderStill: () => drawFrame(),
      workshopParts: () => overlays.workshopParts(),
      petPreview: () => closeEyesFor(1150),
      blinkPreview: () => closeEyesFor(175),
      destroy,
    });
  }

  // Any call on the cat may move something: it wakes a sleeping loop, and input keeps it
  // drawing every frame until its reactions have played out. A call that is not input, wrote
  // nothing to the drawing and left nothing running (the holiday poll repeating the holiday,
  // a setting sent again unchanged) gets one frame woken by time instead, which sends the
  // loop back to sleep when it changes nothing.
  const INPUT_CALLS = new Set(['key', 'pointer', 'pointerOff', 'mouse', 'click', 'deskClick']);
  for (const [name, fn] of Object.entries(control)) {
    if (typeof fn !== 'function' || name === 'setPaused' || name === 'destroy' || name === 'renderStill') continue;
    const input = INPUT_CALLS.has(name);
    control[name] = function (...args) {
      changes.takeRecords();  // the loop's own drawing since its last frame
      const result = fn.apply(this, args);
      const wrote = changes.takeRecords().length > 0;
      if (input || wrote || motion.running() || motion.skitRunning()) wake();
      else if (state.sleeping) timed();
      return result;
    };
  }

  if (!folder && !preview) overlays.makeNametag();
  setConfig(presetCoat(FALLBACK_PRESET));
  if (!folder) drawFrame();
  requestFrame();
  motion.scheduleBlink();
  return control;
}
