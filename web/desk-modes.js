// The desk cat's two extra behaviours: falling asleep after a quiet spell and
// reacting to pokes (sleepy, annoyed, angry, hissing), and the shift-handover
// scene played when the coat changes, with the stage adapter that widens the
// native window for it. The drawing engine creates and ticks the controllers;
// the main page installs the stage adapter.
(function () {
  'use strict';

  const SVG_NS = 'http://www.w3.org/2000/svg';
  const clamp = (n) => Math.min(1, Math.max(0, Number.isFinite(n) ? n : 0));
  const ease = (n) => { const c = clamp(n); return c * c * (3 - 2 * c); };
  const mix = (a, b, t) => a + (b - a) * t;
  const colour = (value, fallback) => (typeof value === 'string' && /^#[0-9a-fA-F]{6}$/.test(value) ? value : fallback);
  const el = (name, attrs) => {
    const node = document.createElementNS(SVG_NS, name);
    if (attrs) for (const key of Object.keys(attrs)) node.setAttribute(key, String(attrs[key]));
    return node;
  };
  const fmt = (n) => String(Math.round(n * 1000) / 1000);
  const now = () => (typeof performance !== 'undefined' ? performance.now() : Date.now());
  const reducedMotion = () => {
    try { return window.matchMedia('(prefers-reduced-motion: reduce)').matches; } catch (_) { return false; }
  };

  // ---- sleep and pokes -------------------------------------------------------------

  const IDLE_DEFAULT_MS = 30 * 60 * 1000;
  const RECOVERY_MS = 3000;
  const BLEND_MS = 220;
  const REST = [0, 0, 0.56, 0];
  const TARGETS = { angry1: [0.38, 0.45, 0.72, 0.85], angry2: [0.72, 0.82, 1, 1], hiss: [1, 1, 1, 1] };
  const COUNT_OF = { angry1: 2, angry2: 3, hiss: 4 };
  const STATE_OF_COUNT = { 2: 'angry1', 3: 'angry2', 4: 'hiss' };
  const ANGER_PATH = 'M-18 -6 Q-6 -6 -6 -18 M6 -18 Q6 -6 18 -6 M18 6 Q6 6 6 18 M-6 18 Q-6 6 -18 6';

  function reactionArt(svg) {
    const anchor = svg.querySelector('.nose-mouth');
    const parent = anchor ? anchor.parentNode : svg;
    const group = el('g', { class: 'desk-reactions' });

    const zzz = el('g', { class: 'desk-zzz' });
    for (const [x, y, size, angle] of [[410, 242, 26, -10], [438, 208, 34, -6], [468, 170, 44, -4]]) {
      const z = el('text', {
        class: 'z', x, y, 'font-size': size, 'font-weight': 900, fill: '#e8b64c', stroke: '#6c5330',
        'stroke-width': 2.4, 'paint-order': 'stroke', transform: `rotate(${angle} ${x} ${y})`,
        'font-family': 'system-ui, sans-serif',
      });
      z.textContent = 'Z';
      zzz.appendChild(z);
    }

    const anger = el('g', { class: 'desk-anger', transform: 'translate(424 194)' });
    const mark = el('g', { class: 'desk-anger-mark', opacity: 0, transform: 'scale(0.56)' });
    mark.appendChild(el('path', { d: ANGER_PATH, fill: 'none', stroke: '#ffffff', 'stroke-width': 11, 'stroke-linecap': 'round' }));
    mark.appendChild(el('path', { d: ANGER_PATH, fill: 'none', stroke: '#ee574e', 'stroke-width': 5.4, 'stroke-linecap': 'round' }));
    anger.appendChild(mark);

    const hiss = el('g', { class: 'desk-hiss' });
    for (const cx of [263, 379]) hiss.appendChild(el('ellipse', { cx, cy: 325, rx: 14, ry: 7.5, fill: '#f28b95', opacity: 0.46 }));
    // The open mouth with two fangs, under the nose.
    hiss.appendChild(el('path', {
      class: 'desk-hiss-mouth', d: 'M298 334 Q321 326 344 334 Q340 366 321 370 Q302 366 298 334 Z',
      fill: '#6b2631', stroke: '#3a1a20', 'stroke-width': 3, 'stroke-linejoin': 'round',
    }));
    hiss.appendChild(el('path', { d: 'M306 337 L311 352 L316 338 Z M326 338 L331 352 L336 337 Z', fill: '#ffffff' }));
    hiss.appendChild(el('path', { d: 'M308 358 Q321 350 334 358 Q328 366 321 366 Q314 366 308 358 Z', fill: '#e0707e' }));
    const puffs = el('g', { class: 'desk-puffs' });
    const puffInner = el('g', { class: 'desk-puffs-pulse' });
    for (const [x, y, flip] of [[232, 352, -1], [410, 352, 1]]) {
      const cloud = el('g', { transform: `translate(${x} ${y}) scale(${flip} 1)` });
      cloud.appendChild(el('path', {
        d: 'M0 0 q6 -12 18 -8 q8 -10 20 -2 q12 0 10 12 q4 10 -8 13 q-6 8 -18 3 q-12 5 -18 -4 q-10 -4 -4 -14 Z',
        fill: '#ffffff', stroke: '#b9c3cf', 'stroke-width': 2.5, opacity: 0.92,
      }));
      for (const [dy, len] of [[-4, 18], [6, 24], [16, 16]]) {
        cloud.appendChild(el('path', { d: `M44 ${dy} h${len}`, stroke: '#b9c3cf', 'stroke-width': 3, 'stroke-linecap': 'round' }));
      }
      puffInner.appendChild(cloud);
    }
    puffs.appendChild(puffInner);
    hiss.appendChild(puffs);

    group.appendChild(zzz);
    group.appendChild(anger);
    group.appendChild(hiss);
    parent.appendChild(group);
    return { group, mark, puffs: puffInner };
  }

  function makeSleep(svg) {
    const art = svg ? reactionArt(svg) : null;
    let state = 'normal';
    let lastActivity = now();
    let lastPoke = null;
    let count = 0;
    let idleMs = IDLE_DEFAULT_MS;
    let recovery = null;
    let from = REST.slice();
    let to = REST.slice();
    let current = REST.slice();
    let blendStart = null;
    let lastTick = null;
    let hissAudio = null;
    let pulse = null;
    let drawnMark = '';

    const targetOf = (s) => (TARGETS[s] || REST).slice();
    const clearRecovery = () => { if (recovery !== null) { clearTimeout(recovery); recovery = null; } };
    const armRecovery = () => {
      clearRecovery();
      recovery = setTimeout(() => { recovery = null; enter('normal'); }, RECOVERY_MS);
    };

    function playHiss() {
      try {
        if (!hissAudio) hissAudio = new Audio('./cat-hiss.wav');
        hissAudio.currentTime = 0;
        const played = hissAudio.play();
        if (played && typeof played.catch === 'function') played.catch(() => {});
      } catch (_) { /* sound is optional */ }
      if (art && !reducedMotion() && typeof art.puffs.animate === 'function') {
        if (pulse) pulse.cancel();
        pulse = art.puffs.animate([
          { transform: 'scale(0.87)', opacity: 0.58 },
          { transform: 'scale(1.09)', opacity: 1, offset: 0.55 },
          { transform: 'scale(1)', opacity: 1 },
        ], { duration: 340, easing: 'ease-out' });
      }
    }

    function stopHiss() {
      if (hissAudio) {
        try { hissAudio.pause(); hissAudio.currentTime = 0; } catch (_) { /* nothing to stop */ }
      }
      if (pulse) { pulse.cancel(); pulse = null; }
    }

    function enter(next) {
      const previous = state;
      if (previous === next && next !== 'hiss') return;
      if (previous === 'hiss' && next !== 'hiss') stopHiss();
      state = next;
      if (next === 'normal') { count = 0; lastPoke = null; clearRecovery(); }
      from = current.slice();
      to = targetOf(next);
      blendStart = null;  // the blend starts at the next frame
      if (svg) svg.setAttribute('data-desk-state', next);
      if (next === 'hiss') playHiss();
    }

    function paintMark() {
      if (!art) return;
      const key = fmt(current[3]) + '/' + fmt(current[2]);
      if (key === drawnMark) return;
      drawnMark = key;
      art.mark.setAttribute('opacity', fmt(current[3]));
      art.mark.setAttribute('transform', `scale(${fmt(current[2])})`);
    }

    if (svg) svg.setAttribute('data-desk-state', 'normal');

    return {
      get state() { return state; },
      get reaction() { return { ears: current[0], annoyed: current[1], markScale: current[2], markOpacity: current[3] }; },
      setIdleMs(ms) {
        idleMs = Number.isInteger(ms) ? Math.min(86400000, Math.max(1000, ms)) : IDLE_DEFAULT_MS;
      },
      set(next, time) {
        if (!['normal', 'sleep', 'angry1', 'angry2', 'hiss'].includes(next)) return;
        lastActivity = Number.isFinite(time) ? time : now();
        lastPoke = null;
        enter(next);
        count = COUNT_OF[next] || 0;
        if (count) armRecovery(); else clearRecovery();
      },
      click() {
        const t = now();
        lastActivity = t;
        // A background page may run the timer late: the deadline holds all the same.
        if (count > 0 && lastPoke !== null && t - lastPoke >= RECOVERY_MS) enter('normal');
        if (state === 'normal') return false;
        count = Math.min(4, count + 1);
        lastPoke = t;
        armRecovery();
        if (STATE_OF_COUNT[count]) enter(STATE_OF_COUNT[count]);
        return true;
      },
      activity(wake) {
        lastActivity = now();
        if (wake && state === 'sleep' && count === 0) enter('normal');
      },
      tick(t, blocked) {
        lastTick = t;
        if (blendStart === null) blendStart = t;
        const k = ease((t - blendStart) / BLEND_MS);
        current = from.map((v, i) => mix(v, to[i], k));
        paintMark();
        if (!blocked && state === 'normal' && now() - lastActivity >= idleMs) enter('sleep');
      },
    };
  }

  // ---- the stage adapter -----------------------------------------------------------

  const STAGE_WAIT_MS = 400;

  function makeViewportStage(svg, frame, bridge) {
    const viewport = () => (frame && frame.parentElement) || document.documentElement;
    const widthOf = () => viewport().getBoundingClientRect().width;

    function waitForWidth(target, signal) {
      const tolerance = Math.max(8, Math.abs(target) * 0.02);
      return new Promise((resolve) => {
        if (Math.abs(widthOf() - target) <= tolerance) { resolve(true); return; }
        let done = false;
        let observer = null;
        const finish = (ok) => {
          if (done) return;
          done = true;
          clearTimeout(timer);
          if (observer) observer.disconnect();
          window.removeEventListener('resize', check);
          if (signal) signal.removeEventListener('abort', aborted);
          resolve(ok);
        };
        const check = () => { if (Math.abs(widthOf() - target) <= tolerance) finish(true); };
        const aborted = () => finish(false);
        const timer = setTimeout(() => finish(false), STAGE_WAIT_MS);
        if (typeof ResizeObserver === 'function') { observer = new ResizeObserver(check); observer.observe(viewport()); }
        window.addEventListener('resize', check);
        if (signal) signal.addEventListener('abort', aborted);
      });
    }

    return async function stage(signal, layout) {
      const lock = (on) => { try { if (bridge && typeof bridge.lockStageDrag === 'function') bridge.lockStageDrag(on); } catch (_) { /* ignore */ } };
      lock(true);
      const undo = [];
      let observer = null;
      let requested = false;
      let closed = false;
      let W0 = 0;

      const restoreStyles = () => {
        if (observer) { observer.disconnect(); observer = null; }
        window.removeEventListener('resize', follow);
        while (undo.length) undo.pop()();
      };
      const setStyle = (node, prop, value) => {
        if (!node) return;
        const before = node.style.getPropertyValue(prop);
        undo.push(() => { if (before) node.style.setProperty(prop, before); else node.style.removeProperty(prop); });
        node.style.setProperty(prop, value);
      };
      let spec = null;
      let scale = 1;
      let baseViewBox = null;
      let svgLeft = 0;
      let svgHeight = 0;
      const shiftUndo = [];
      const unshift = () => { while (shiftUndo.length) shiftUndo.pop()(); };
      const keep = (node, prop, value) => {
        const before = node.style.getPropertyValue(prop);
        shiftUndo.push(() => { if (before) node.style.setProperty(prop, before); else node.style.removeProperty(prop); });
        node.style.setProperty(prop, value);
      };
      // The window grew by W - W0, pad of it on the left: the frame moves right by pad so the
      // cat keeps its place on screen, and the drawing spans the whole widened window.
      function follow() {
        if (!spec) return;
        const W = widthOf();
        unshift();
        if (Math.abs(W - W0) < 1) return;
        const sum = spec.padLeftRatio + spec.padRightRatio;
        const pad = sum > 0 ? ((W - W0) * spec.padLeftRatio) / sum : 0;
        keep(frame, 'transform', `translateX(${fmt(pad)}px)`);
        keep(svg, 'position', 'relative');
        keep(svg, 'left', `${fmt(-(svgLeft + pad))}px`);
        keep(svg, 'width', `${fmt(W)}px`);
        keep(svg, 'height', `${fmt(svgHeight)}px`);
        keep(svg, 'max-width', 'none');
        keep(svg, 'overflow', 'visible');
        const beforeViewBox = svg.getAttribute('viewBox');
        shiftUndo.push(() => { if (beforeViewBox === null) svg.removeAttribute('viewBox'); else svg.setAttribute('viewBox', beforeViewBox); });
        const vb = baseViewBox;
        svg.setAttribute('viewBox', `${fmt(vb[0] - (svgLeft + pad) / scale)} ${fmt(vb[1])} ${fmt(W / scale)} ${fmt(vb[3])}`);
      }

      async function close() {
        if (closed) return;
        closed = true;
        if (requested) {
          let restored = false;
          for (let attempt = 0; attempt < 2 && !restored; attempt++) {
            try {
              await bridge.setHandoverStage(false, {});
              restored = true;
            } catch (err) {
              if (attempt === 1) console.error('Handover stage restore:', err);
            }
          }
          if (restored) await waitForWidth(W0, null);
        }
        unshift();
        restoreStyles();
        lock(false);
      }

      try {
        if (signal && signal.aborted) { await close(); return null; }
        const prepared = await bridge.setHandoverStage(true, { prepare: true });
        if (!prepared || (signal && signal.aborted)) { await close(); return null; }
        spec = prepared;
        W0 = widthOf();
        const ctm = svg.getScreenCTM();
        scale = ctm && ctm.a ? ctm.a : 1;
        const svgRect = svg.getBoundingClientRect();
        const vbAttr = (svg.getAttribute('viewBox') || '0 0 300 320').split(/[\s,]+/).map(Number);
        baseViewBox = vbAttr.length === 4 && vbAttr.every(Number.isFinite) ? vbAttr : [0, 0, 300, 320];
        const viewportLeft = viewport().getBoundingClientRect().left;
        svgLeft = svgRect.left - viewportLeft;
        svgHeight = svgRect.height;
        const x0 = baseViewBox[0] + (frame.getBoundingClientRect().left - svgRect.left) / scale;
        const min = x0 - (spec.padLeftRatio * W0) / scale;
        const max = x0 + ((1 + spec.padRightRatio) * W0) / scale;
        const laid = layout(min, max, spec.entrySide === 'right' ? 'right' : 'left');
        if (!laid) { await close(); return null; }

        // Hold the cat where it is while the window grows around it.
        const host = svg.parentElement;
        if (host) setStyle(host, 'width', `${fmt(host.getBoundingClientRect().width)}px`);
        setStyle(frame, 'width', `${fmt(frame.getBoundingClientRect().width)}px`);
        if (typeof ResizeObserver === 'function') { observer = new ResizeObserver(follow); observer.observe(viewport()); }
        window.addEventListener('resize', follow);

        requested = true;
        const applied = await bridge.setHandoverStage(true, { expected: spec });
        const reached = applied ? await waitForWidth(W0 * spec.widthRatio, signal) : false;
        if (!applied || !reached || (signal && signal.aborted)) { await close(); return null; }
        return Object.assign({}, laid, { close });
      } catch (err) {
        await close();
        throw err;
      }
    };
  }

  // ---- the handover scene ----------------------------------------------------------

  const GROUND_Y = 258;
  const BODY_OFFSET = 145.18;
  const WALK_WIDTH = 324.52;
  const TAIL_REACH = 320.86;
  const SEAT_X = 150;
  const GAP = 4.75;
  const STAND_NOSE = -145.18;
  const CLEARANCE = 7;
  const TIMES = { stand: 300, walkIn: 1550, arch: 260, hold: 2550, callGap: 170, walkOut: 1450, sit: 950 };
  const PHASES = ['stand', 'walk-in', 'standoff', 'walk-out', 'sit'];
  const AUDIO_LOAD_MS = 1600;
  const WATCHDOG_MS = 3000;
  const DEFAULT_CALL = './cat-laowu.wav';
  const FIXED_RANGE = [-580, 440];

  const POSES = {
    walk: { size: [399, 354], crop: [81, 73, 266, 236], anchor: [344, 306, 1.22],
      cuffs: [[142, 285, 46], [280, 282, 37], [83, 291, 29], [218, 295, 39]] },
    standoff: { size: [381, 386], crop: [97, 422, 254, 257], anchor: [348, 675, 1.16],
      cuffs: [[151, 655, 39], [282, 653, 33], [108, 660, 42], [250, 664, 37]] },
  };
  // Markings in art pixels, drawn over the fur and cut by the silhouette.
  const MARKS = {
    walk: {
      stripes: 'M150 118 q8 28 2 52 M178 112 q8 30 2 56 M206 112 q6 28 0 52 M122 128 q6 24 2 44 M98 140 q4 18 0 32' +
        ' M300 112 q6 10 4 22 M316 108 q4 10 2 20 M66 122 q-8 -20 -20 -30 M42 96 q-10 -16 -22 -22',
      back: ['M81 73 C70 110 82 150 104 166 L124 150 C104 130 96 100 98 76 Z',
        'M112 150 C118 118 150 104 180 110 C176 150 160 178 126 186 C116 176 112 164 112 150 Z',
        'M222 118 C244 106 266 118 268 146 C262 170 240 182 220 174 C212 154 212 132 222 118 Z'],
      head: ['M268 112 C276 92 292 84 304 90 C306 108 298 126 280 134 Z', 'M312 86 C326 84 340 96 344 112 C334 118 320 116 312 108 Z'],
      bib: { full: 'M262 150 C280 146 298 152 306 170 C298 206 276 222 256 220 C246 196 248 168 262 150 Z',
        small: 'M272 160 C284 156 296 162 300 174 C292 190 280 196 270 194 C264 182 264 170 272 160 Z' },
    },
    standoff: {
      stripes: 'M168 468 q8 30 2 56 M196 460 q8 32 2 60 M224 462 q6 30 0 56 M140 478 q6 26 2 48 M116 492 q4 20 0 36' +
        ' M302 470 q6 10 4 22 M318 466 q4 10 2 20',
      back: ['M97 422 C92 456 100 490 120 506 L136 494 C118 474 112 448 114 426 Z',
        'M128 500 C134 468 166 452 196 458 C192 498 176 526 142 534 C132 524 128 512 128 500 Z',
        'M232 470 C254 458 272 470 276 498 C270 522 250 534 230 526 C222 506 222 484 232 470 Z'],
      head: ['M272 470 C280 450 294 442 306 448 C308 466 300 484 282 492 Z', 'M316 444 C330 442 344 454 348 470 C338 476 324 474 316 466 Z'],
      bib: { full: 'M266 508 C284 504 300 510 308 528 C300 566 278 582 258 580 C248 556 250 528 266 508 Z',
        small: 'M276 518 C288 514 300 520 304 532 C296 548 284 554 274 552 C268 540 268 528 276 518 Z' },
    },
  };
  let actorCounter = 0;
  let walkField = null;

  function luminanceOf(hex) {
    const n = parseInt(hex.slice(1), 16);
    return 0.213 * ((n >> 16) & 255) + 0.715 * ((n >> 8) & 255) + 0.072 * (n & 255);
  }
  function mixHex(a, b, t) {
    const pa = parseInt(a.slice(1), 16), pb = parseInt(b.slice(1), 16);
    const ch = (s) => Math.round(mix((pa >> s) & 255, (pb >> s) & 255, t));
    return '#' + [16, 8, 0].map((s) => ch(s).toString(16).padStart(2, '0')).join('');
  }

  // The walk pose's displacement field, made once: red moves the tail, green the paws.
  function walkFieldUrl() {
    if (walkField !== null) return walkField;
    walkField = '';
    try {
      const [cx, cy, cw, ch] = POSES.walk.crop;
      const w = cw + 32, h = ch + 32;
      const canvas = document.createElement('canvas');
      canvas.width = w;
      canvas.height = h;
      const g = canvas.getContext('2d');
      const img = g.createImageData(w, h);
      for (let j = 0; j < h; j++) {
        for (let i = 0; i < w; i++) {
          const x = cx - 16 + i, y = cy - 16 + j;
          const tail = (1 - ease((x - 104) / 38)) * (1 - ease((y - 89) / 108));
          const paws = ease((y - 246) / 49);
          let pair = 0;
          for (const [c, sign] of [[95, 1], [157, -1], [226, -1], [297, 1]]) pair += sign * (1 - ease(Math.abs(x - c) / 34));
          const k = (j * w + i) * 4;
          img.data[k] = Math.max(0, Math.min(255, Math.round(128 + 100 * (0.85 * tail + 0.6 * paws * pair))));
          img.data[k + 1] = Math.max(0, Math.min(255, Math.round(128 + 100 * paws * pair)));
          img.data[k + 2] = 128;
          img.data[k + 3] = 255;
        }
      }
      g.putImageData(img, 0, 0);
      walkField = canvas.toDataURL('image/png');
    } catch (_) { walkField = ''; }
    return walkField;
  }

  function readActorCoat(config) {
    const c = config && typeof config === 'object' ? config : {};
    const markings = c.markings;
    let pattern = typeof markings === 'string' ? markings
      : (markings && typeof markings === 'object' && typeof markings.pattern === 'string' ? markings.pattern : c.pattern);
    if (typeof pattern !== 'string') pattern = 'solid';
    const regions = (markings && typeof markings === 'object' && markings.regions && typeof markings.regions === 'object')
      ? markings.regions : (c.regions && typeof c.regions === 'object' ? c.regions : {});
    const defaults = ['calico', 'tabby', 'tuxedo'].includes(pattern);
    const level = (key, fallback) => (Number.isInteger(c[key]) && c[key] >= 0 && c[key] <= 3 ? c[key] : fallback);
    return {
      pattern,
      regions,
      fur: colour(c.fur, '#9aa4b3'),
      stripe: colour(c.stripe, '#5e4a32'),
      white: colour(c.white, '#fbf7ef'),
      eye: colour(c.eye, '#f2b23e'),
      patch: colour(c.patch, '#ee9a48'),
      patch2: colour(c.patch2, '#3a3434'),
      chest: level('whiteChest', defaults ? 2 : 0),
      front: level('whiteFrontLegs', defaults ? 1 : 0),
      back: level('whiteBackLegs', defaults ? 1 : 0),
    };
  }

  // One standing cat from the ten sprite layers, recoloured with its coat.
  function standingCat(config) {
    const coat = readActorCoat(config);
    const id = 'wxm-handover-' + (++actorCounter);
    const palette = [coat.fur, coat.white, coat.patch, coat.patch2];
    const region = (name, fallback) => {
      const code = coat.regions[name];
      return Number.isInteger(code) && code >= 0 && code <= 3 ? palette[code] : fallback;
    };
    const dark = luminanceOf(coat.fur) < 65;
    const earColour = dark ? mixHex(coat.fur, '#827789', 0.26)
      : mixHex(region('earL', coat.pattern === 'calico' ? coat.patch : coat.fur), '#908087', 0.53);

    const root = el('g', { class: 'handover-actor' });
    const defs = el('defs');
    root.appendChild(defs);
    const shadow = el('ellipse', { class: 'handover-shadow', cx: 0, cy: 0, rx: 115, ry: 5, fill: 'url(#wxmGround)', opacity: 0.57 });
    root.appendChild(shadow);
    const body = el('g', { class: 'handover-body' });
    root.appendChild(body);
    const poses = {};
    for (const name of ['walk', 'standoff']) {
      const pose = POSES[name];
      const marks = MARKS[name];
      const [cx, cy, cw, ch] = pose.crop;
      const [ax, ay, as] = pose.anchor;
      const src = (layer) => `./sprites/handover-${name}-${layer}.png`;
      const image = (layer, extra) => el('image', Object.assign({ href: src(layer), x: cx, y: cy, width: cw, height: ch, preserveAspectRatio: 'none' }, extra || {}));
      const maskOf = (layer) => {
        const m = el('mask', { id: `${id}-${name}-${layer}`, maskUnits: 'userSpaceOnUse', x: cx, y: cy, width: cw, height: ch, style: 'mask-type:alpha' });
        m.appendChild(image(layer));
        defs.appendChild(m);
        return `url(#${id}-${name}-${layer})`;
      };
      const group = el('g', { class: `handover-pose handover-${name}`, transform: `scale(${as}) translate(${-ax} ${-ay})` });
      const paint = el('g', { mask: maskOf('mask') });
      paint.appendChild(el('rect', { x: cx, y: cy, width: cw, height: ch, fill: coat.fur }));
      if (coat.pattern === 'tabby') {
        paint.appendChild(el('path', { d: marks.stripes, fill: 'none', stroke: coat.stripe, 'stroke-width': 9, 'stroke-linecap': 'round', opacity: 0.8 }));
      }
      const calico = coat.pattern === 'calico';
      const backColours = [region('tail', calico ? coat.patch : null), region('hipR', calico ? coat.patch2 : null),
        region('shoulderL', calico ? coat.patch : null)];
      marks.back.forEach((d, i) => { if (backColours[i]) paint.appendChild(el('path', { d, fill: backColours[i] })); });
      const headColours = [region('headL', calico ? coat.patch2 : null), region('headR', calico ? coat.patch : null)];
      marks.head.forEach((d, i) => { if (headColours[i]) paint.appendChild(el('path', { d, fill: headColours[i] })); });
      if (coat.chest >= 2) paint.appendChild(el('path', { d: marks.bib.full, fill: coat.white }));
      else if (coat.chest === 1) paint.appendChild(el('path', { d: marks.bib.small, fill: coat.white }));
      const legWhite = [coat.back, coat.front, coat.back, coat.front];
      pose.cuffs.forEach(([x, top, width], i) => {
        const levelOf = legWhite[i];
        if (!levelOf) return;
        const rise = 8 * (Math.min(3, levelOf) - 1);
        paint.appendChild(el('rect', { x: x - width / 2, y: top - rise, width, height: cy + ch - (top - rise), fill: coat.white }));
      });
      paint.appendChild(el('rect', { x: cx, y: cy, width: cw, height: ch, fill: earColour, mask: maskOf('ear') }));
      paint.appendChild(el('rect', { x: cx, y: cy, width: cw, height: ch, fill: coat.eye, mask: maskOf('eyes') }));
      paint.appendChild(image('shade'));
      if (name === 'standoff' || dark) paint.appendChild(image('whiskers'));
      if (dark) paint.appendChild(image('whiskers', { opacity: 0.65 }));
      group.appendChild(paint);
      if (name === 'walk') {
        const url = walkFieldUrl();
        if (url) {
          const filter = el('filter', { id: `${id}-walk-filter`, filterUnits: 'userSpaceOnUse', x: cx - 16, y: cy - 16, width: cw + 32, height: ch + 32 });
          filter.appendChild(el('feImage', { href: url, x: cx - 16, y: cy - 16, width: cw + 32, height: ch + 32, result: 'field', preserveAspectRatio: 'none' }));
          const map = el('feDisplacementMap', { in: 'SourceGraphic', in2: 'field', scale: 0, xChannelSelector: 'R', yChannelSelector: 'G' });
          filter.appendChild(map);
          defs.appendChild(filter);
          poses.walkMap = map;
          poses.walkFilter = `url(#${id}-walk-filter)`;
        }
      }
      body.appendChild(group);
      poses[name] = group;
    }
    const shown = {};
    const set = (node, key, value) => {
      const k = key + '@' + (node === root ? 'r' : node === body ? 'b' : node === shadow ? 's' : node.getAttribute('class'));
      if (shown[k] === value) return;
      shown[k] = value;
      if (value === null) node.removeAttribute(key); else node.setAttribute(key, value);
    };
    return {
      node: root,
      dark,
      // x: nose position, facing +1 right / -1 left; the rest is the pose of this frame.
      pose({ visible = true, x = 0, facing = 1, arch = 0, walk = 0, cycle = 0, lift = 0, tilt = 0, opacity = 1 }) {
        set(root, 'display', visible ? null : 'none');
        if (!visible) return;
        set(root, 'opacity', opacity >= 1 ? null : fmt(opacity));
        set(root, 'transform', `translate(${fmt(x)} ${GROUND_Y}) scale(${facing < 0 ? -1 : 1} 1)`);
        const standoff = ease((arch - 0.32) / 0.36);
        set(poses.walk, 'opacity', fmt(1 - standoff));
        set(poses.standoff, 'opacity', fmt(standoff));
        const bob = walk * (1 - Math.cos(2 * cycle)) * 2.1 + lift;
        const angle = tilt + walk * Math.sin(cycle) * 2.7;
        set(body, 'transform', `translate(0 ${fmt(-bob)}) rotate(${fmt(angle)} ${fmt(-BODY_OFFSET)} -60)`);
        set(shadow, 'transform', `translate(${fmt(-BODY_OFFSET)} 0)`);
        set(shadow, 'opacity', fmt(0.57 - 0.28 * clamp(lift / 10)));
        if (poses.walkMap) {
          const strength = Math.sin(cycle) * walk * 23;
          set(poses.walk, 'filter', Math.abs(strength) > 0.05 ? poses.walkFilter : null);
          set(poses.walkMap, 'scale', fmt(strength));
        }
      },
    };
  }

  const stage = (v, s, e) => clamp((v - s) / (e - s));
  const swell = (v, s, p, e) => ease(stage(v, s, p)) * (1 - ease(stage(v, p, e)));

  function stride(from, to, t, steps) {
    const travel = ease(t);
    const cycle = travel * Math.PI * steps;
    const progress = travel - (0.24 * Math.sin(2 * cycle)) / (2 * Math.PI * steps);
    const walk = ease(t / 0.12) * (1 - ease((t - 0.78) / 0.22));
    return { x: mix(from, to, progress), cycle, walk };
  }

  function layoutStage(min, max, side) {
    const dir = side === 'right' ? -1 : 1;
    const entry = dir === 1 ? min : max;
    const exit = dir === 1 ? max : min;
    const signedEntry = dir * (entry - SEAT_X);
    const signedExit = dir * (exit - SEAT_X);
    const minShift = signedEntry - (STAND_NOSE - 2 * GAP - TAIL_REACH - CLEARANCE);
    const maxShift = signedExit - (WALK_WIDTH + STAND_NOSE + CLEARANCE);
    if (!(minShift <= maxShift)) return null;
    const shift = Math.min(maxShift, Math.max(minShift, 0));
    const nose = SEAT_X + dir * (STAND_NOSE + shift);
    return { min, max, dir, nose, entry, exit, shift };
  }

  function makeHandover(svg, apply) {
    let enabled = true;
    let loader = null;
    let adapter = null;
    let run = null;
    let closing = null;
    let plays = 0;
    // The seated cat's parts that the scene fades: body, legs, chest bib and the second ground shadow.
    const seated = () => {
      if (!svg) return [];
      const parts = Array.from(svg.querySelectorAll('.cat-aura-body, .leg, .leg-chest-bib'));
      const ground = svg.querySelectorAll('.cat-ground');
      if (ground.length > 1) parts.push(ground[1]);
      return parts;
    };

    function seatOpacity(value) {
      for (const node of seated()) {
        if (value === null) node.style.removeProperty('opacity'); else node.style.setProperty('opacity', fmt(value));
      }
    }

    function paint(config) { try { if (typeof apply === 'function') apply(config); } catch (err) { console.error('Handover paint:', err); } }

    function stopAudio(r) {
      const call = r && r.call;
      if (!call) return;
      clearTimeout(call.watchdog);
      clearTimeout(call.gapTimer);
      clearTimeout(call.loadTimer);
      if (call.player) {
        try { call.player.pause(); call.player.removeAttribute('src'); call.player.load(); } catch (_) { /* released */ }
        call.player = null;
      }
      call.sounding = false;
    }

    function finishCall(r) {
      const call = r.call;
      if (!call || call.finished) return;
      stopAudio(r);
      call.finished = true;
      call.endedAt = r.clock();
    }

    function startCall(r) {
      const call = { sounding: false, finished: false, endedAt: null, played: 0, player: null, watchdog: 0, gapTimer: 0, loadTimer: 0 };
      r.call = call;
      const scale = r.durationScale;
      let settled = false;
      const begin = (url) => {
        if (settled || r !== run) return;
        settled = true;
        clearTimeout(call.loadTimer);
        let player;
        try { player = new Audio(); } catch (_) { finishCall(r); return; }
        call.player = player;
        const arm = (ms) => { clearTimeout(call.watchdog); call.watchdog = setTimeout(() => { if (r === run) finishCall(r); }, ms); };
        const playOnce = () => {
          if (r !== run || call.finished) return;
          try { player.currentTime = 0; } catch (_) { /* not loaded yet */ }
          arm(WATCHDOG_MS);
          let started;
          try { started = player.play(); } catch (_) { finishCall(r); return; }
          if (started && typeof started.catch === 'function') started.catch(() => { if (r === run) finishCall(r); });
        };
        player.addEventListener('playing', () => {
          if (r !== run || call.finished) return;
          if (!call.sounding) { plays += 1; call.played += 1; }
          call.sounding = true;
          const d = player.duration;
          arm(Number.isFinite(d) && d > 0 ? d * 1000 + WATCHDOG_MS : 2 * WATCHDOG_MS);
        });
        player.addEventListener('ended', () => {
          if (r !== run || call.finished) return;
          call.sounding = false;
          if (call.played >= 2) { finishCall(r); return; }
          clearTimeout(call.watchdog);
          call.gapTimer = setTimeout(playOnce, TIMES.callGap * scale);
        });
        player.addEventListener('error', () => { if (r === run) finishCall(r); });
        player.src = url;
        playOnce();
      };
      call.loadTimer = setTimeout(() => begin(DEFAULT_CALL), AUDIO_LOAD_MS);
      const load = r.loadAudio;
      if (typeof load === 'function') {
        let pending;
        try { pending = Promise.resolve(load()); } catch (_) { pending = Promise.resolve(null); }
        pending.then((url) => begin(typeof url === 'string' && url.startsWith('data:') ? url : DEFAULT_CALL),
          () => begin(DEFAULT_CALL));
      } else {
        begin(DEFAULT_CALL);
      }
    }

    // The voice's place in the current call, 0..1, or -1 while silent.
    function voicePosition(r, u) {
      if (r.preview) {
        const t = u * 2730 - 260;
        return t >= 1270 ? (t - 1270) / 1100 : t / 1100;
      }
      const call = r.call;
      if (!call || !call.sounding || !call.player) return -1;
      const d = call.player.duration;
      return Number.isFinite(d) && d > 0 ? call.player.currentTime / d : -1;
    }

    function render(r, phase, u) {
      const L = r.layout;
      const dir = L.dir;
      const meet = L.nose - dir * 2 * GAP;
      const a = r.incoming, b = r.outgoing;
      if (svg) svg.setAttribute('data-handover-phase', phase);
      if (phase === 'stand') {
        a.pose({ visible: false });
        b.pose({ x: L.nose, facing: -dir });
        seatOpacity(0);
      } else if (phase === 'walk-in') {
        const s = stride(L.entry - 5 * dir, meet, u, 9);
        a.pose({ x: s.x, facing: dir, walk: s.walk, cycle: s.cycle });
        b.pose({ x: L.nose, facing: -dir });
        seatOpacity(0);
      } else if (phase === 'standoff') {
        const arch = clamp((u * r.standoffSpan) / (TIMES.arch * (r.preview ? 1 : r.durationScale)));
        const v = voicePosition(r, u);
        const press = v < 0 ? 0 : 0.64 * swell(v, 0.10, 0.20, 0.30) + swell(v, 0.26, 0.59, 0.91);
        const recoil = v < 0 ? 0 : swell(v, 0.77, 0.92, 1);
        const lunge = 3.7 * press - 1.05 * recoil;
        a.pose({ x: meet + dir * lunge, facing: dir, arch, tilt: 2.25 * press });
        b.pose({ x: L.nose - dir * lunge, facing: -dir, arch, tilt: 2.25 * press });
        seatOpacity(0);
      } else if (phase === 'walk-out') {
        const turn = stage(u, 0.31, 0.43);
        const takeoff = stage(turn, 0.22, 1);
        const hop = Math.sin(Math.PI * takeoff);
        const turned = takeoff >= 0.5;
        // Turning round keeps the body where it is: the nose goes to its other end.
        const turnedNose = L.nose + dir * 2 * BODY_OFFSET;
        let bx = turned ? turnedNose : L.nose;
        let walk = 0, cycle = 0;
        if (u >= 0.43) {
          const s = stride(turnedNose, L.exit + dir * (WALK_WIDTH + 16), stage(u, 0.43, 1), 9);
          bx = s.x; walk = s.walk; cycle = s.cycle;
        }
        b.pose({ x: bx, facing: turned ? dir : -dir, arch: 1 - ease(u / 0.25), lift: 10 * hop,
          tilt: (turned ? 7 : -7) * hop, walk, cycle });
        a.pose({ x: meet, facing: dir, arch: 1 - ease(stage(u, 0.48, 0.69)) });
        seatOpacity(0);
      } else if (phase === 'sit') {
        const s = stride(meet, SEAT_X + dir * BODY_OFFSET, clamp(u / 0.65), 5);
        const fade = ease(stage(u, 0.64, 0.94));
        a.pose({ x: s.x, facing: dir, walk: s.walk, cycle: s.cycle, opacity: 1 - fade });
        b.pose({ visible: false });
        seatOpacity(fade);
      }
    }

    function show(r, layout) {
      r.layout = layout;
      const box = el('svg', {
        class: 'shift-handover', x: fmt(layout.min), y: -80, width: fmt(layout.max - layout.min), height: 400,
        viewBox: `${fmt(layout.min)} -80 ${fmt(layout.max - layout.min)} 400`, overflow: 'hidden',
      });
      r.incoming = standingCat(r.to);
      r.outgoing = standingCat(r.from);
      box.appendChild(r.outgoing.node);
      box.appendChild(r.incoming.node);
      const keyboard = svg && svg.querySelector('.keyboard');
      if (keyboard && keyboard.parentNode) keyboard.parentNode.insertBefore(box, keyboard);
      else if (svg) svg.appendChild(box);
      r.box = box;
      r.started = null;
      r.phase = 'stand';
      render(r, 'stand', 0);
    }

    function cancel(commit = true) {
      const r = run;
      if (!r) return;
      run = null;
      if (r.abort) r.abort.abort();
      stopAudio(r);
      if (r.box && r.box.parentNode) r.box.parentNode.removeChild(r.box);
      seatOpacity(null);
      if (svg) svg.removeAttribute('data-handover-phase');
      if (commit) paint(r.to);
      if (r.handle && typeof r.handle.close === 'function') {
        const done = Promise.resolve().then(() => r.handle.close()).catch((err) => console.error('Handover stage restore:', err));
        closing = done.finally(() => { if (closing === done) closing = null; });
      }
    }

    function start(from, to, options) {
      const opts = options && typeof options === 'object' ? options : {};
      cancel(false);
      paint(from);
      const durationScale = Number.isFinite(opts.durationScale) && opts.durationScale > 0 ? opts.durationScale : 1;
      const r = {
        from, to, durationScale,
        loadAudio: 'loadAudio' in opts ? opts.loadAudio : loader,
        abort: typeof AbortController === 'function' ? new AbortController() : null,
        layout: null, started: null, phase: null, call: null, preview: false, standoffSpan: 0,
        clock: () => r.lastNow || now(),
      };
      run = r;
      if (!adapter) {
        show(r, layoutStage(FIXED_RANGE[0], FIXED_RANGE[1], 'left'));
        return;
      }
      const chosen = adapter;
      const previous = closing || Promise.resolve();
      r.opening = previous.then(() => {
        if (run !== r) return null;
        return chosen(r.abort ? r.abort.signal : undefined, layoutStage);
      }).then((handle) => {
        if (run !== r) { if (handle && typeof handle.close === 'function') handle.close(); return; }
        if (!handle) { cancel(true); return; }
        r.handle = handle;
        show(r, handle);
      }, (err) => {
        if (run !== r) return;
        console.error('Handover stage:', err);
        cancel(true);
      });
    }

    function tick(t) {
      const r = run;
      if (!r || !r.layout || r.preview) return;
      r.lastNow = t;
      if (r.started === null) r.started = t;
      const k = r.durationScale;
      let elapsed = t - r.started;
      const spans = [['stand', TIMES.stand * k], ['walk-in', TIMES.walkIn * k]];
      for (const [name, span] of spans) {
        if (elapsed < span) { r.phase = name; render(r, name, elapsed / span); return; }
        elapsed -= span;
      }
      // The stand-off: the call starts after the arch and the stand-off waits for it.
      if (r.standoffEnd === undefined) r.standoffEnd = null;
      if (r.standoffEnd === null) {
        if (elapsed >= TIMES.arch * k && !r.call) startCall(r);
        const callDone = r.call && r.call.finished;
        const minimum = TIMES.hold * k;
        if (elapsed >= minimum && callDone && t - r.call.endedAt >= 100) r.standoffEnd = t;
        else {
          r.phase = 'standoff';
          r.standoffSpan = Math.max(minimum, elapsed);
          render(r, 'standoff', r.standoffSpan > 0 ? elapsed / r.standoffSpan : 0);
          return;
        }
      }
      elapsed = t - r.standoffEnd;
      if (elapsed < TIMES.walkOut * k) { r.phase = 'walk-out'; render(r, 'walk-out', elapsed / (TIMES.walkOut * k)); return; }
      elapsed -= TIMES.walkOut * k;
      if (elapsed < TIMES.sit * k) {
        if (r.phase !== 'sit') paint(r.to);
        r.phase = 'sit';
        render(r, 'sit', elapsed / (TIMES.sit * k));
        return;
      }
      cancel(true);
    }

    function seek(phase, progress) {
      const r = run;
      if (!r || !r.layout || !PHASES.includes(phase)) return;
      stopAudio(r);
      r.preview = true;
      r.phase = phase;
      r.standoffSpan = 2730;
      if (phase === 'sit') paint(r.to);
      render(r, phase, clamp(progress));
    }

    return {
      get active() { return run !== null; },
      get enabled() { return enabled; },
      get phase() { return run ? run.phase : null; },
      get plays() { return plays; },
      settings(next) {
        const s = next && typeof next === 'object' ? next : {};
        enabled = s.enabled !== false;
        loader = typeof s.loadAudio === 'function' ? s.loadAudio : null;
        if (!enabled) cancel(true);
      },
      start,
      cancel,
      setAdapter(next) { adapter = typeof next === 'function' ? next : null; },
      tick,
      seek,
    };
  }

  window.ZephlinDeskModes = Object.freeze({ makeSleep, makeHandover, makeViewportStage, layoutStage });
})();
