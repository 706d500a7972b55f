// Overlays on and around the cat that do not depend on the coat: key-cap pop-ups,
// keystroke ripples, the name tag, the merit aura's particles, holiday decorations,
// collectible accessories and the workshop overlays.

const MAX_POPUPS = 41;
const NAMETAG_WIDTH = 31;
const PRESET_TAG_NAMES = { '煤球': 'Soot', '橘子': 'Mochi', '三花': 'Patches', '蓝蓝': 'Bluebell', '狸花': 'Maple', 'Golden': 'Honey' };
const RIPPLE = {
  silver: { colours: ['#f1f5f9', '#9aa5b4'], max: 62, grow: 520, reach: 60 },
  gold: { colours: ['#ffca28', '#e67e00'], max: 72, grow: 580, reach: 70 },
  prism: { max: 82, grow: 580, reach: 82 },
  autumn: { colours: ['#ffb347', '#d9480f'], max: 82, grow: 580, reach: 82 },
};
const PRISM_COLOURS = ['#ff66b2', '#a855f7', '#38bdf8', '#34d399', '#fde047'];
const AUTUMN_LEAVES = ['#d9480f', '#e8590c', '#f08c00', '#c92a2a', '#a0522d', '#e0a800'];

function readStorage(key) {
  try { return window.localStorage.getItem(key); } catch (e) { return null; }
}

// Writes an attribute only when its value changes: a rewrite of the same value still
// invalidates style and repaints the element.
function setAttr(el, name, value) {
  if (el.getAttribute(name) !== value) el.setAttribute(name, value);
}
function setData(el, key, value) {
  if (el.dataset[key] !== value) el.dataset[key] = value;
}

function svgEl(tag, attrs) {
  const el = document.createElementNS(SVG_NS, tag);
  for (const [k, v] of Object.entries(attrs || {})) el.setAttribute(k, v);
  return el;
}

function createOverlays(ctx) {
  const { svg, q, state } = ctx;
  const now = () => performance.now();
  const o = { capPositions: new Map(), ripples: [], rippleLayer: null, prismIndex: 0, tag: null, leaves: [] };
  const keyEls = new Map(Array.from(svg.querySelectorAll('.keys .key')).map((el) => [el.dataset.key, el]));
  const layout = keyLayout();

  // ---- key-cap pop-ups -------------------------------------------------------------

  function capPosition(k) {
    let p = o.capPositions.get(k.id);
    if (!p) {
      const page = ctx.viewToPage(k.centre);
      const r = ctx.caps.getBoundingClientRect();
      p = [page[0] - (r.left + window.scrollX), page[1] - (r.top + window.scrollY)];
      o.capPositions.set(k.id, p);
    }
    return p;
  }

  // A pop-up that has played out leaves the layer and waits here, its element and its
  // animation together, for the next key to play it again: the web engine keeps about 15 KB
  // for every animation a page makes and never gives it back (9 MB a minute of typing),
  // while one replayed with new keyframes costs nothing new.
  const capPool = [];

  function popCap(k, resolved, side) {
    const caps = ctx.caps;
    if (!caps || !state.showLabels) return;
    while (caps.children.length > MAX_POPUPS - 1) caps.firstElementChild.remove();
    const cap = capPool.pop() || { el: document.createElement('div'), animation: null };
    const el = cap.el;
    el.className = 'wxmr-cap' + (resolved.orange ? ' orange' : '') + ([...resolved.label].length > 2 ? ' long' : '');
    el.dataset.key = resolved.id;
    el.dataset.paw = side === 'L' ? 'screen-left' : 'screen-right';
    el.dataset.facing = 'cat';
    el.textContent = resolved.label;
    const [x, y] = capPosition(k);
    el.style.left = x.toFixed(1) + 'px';
    el.style.top = y.toFixed(1) + 'px';
    caps.appendChild(el);
    const base = 'translate(-50%, -50%)';
    let frames, timing;
    const rise = 62 + Math.random() * 24;
    if (prefersReducedMotion()) {
      frames = [
        { transform: `${base} rotate(180deg) scale(.5)`, opacity: 0 },
        { transform: `${base} translate(0px, -16px) rotate(180deg) scale(1.08)`, opacity: 1, offset: 0.15 },
        { transform: `${base} translate(0px, ${(-rise).toFixed(2)}px) rotate(180deg) scale(1)`, opacity: 0 },
      ];
      timing = { duration: 500, easing: 'cubic-bezier(.2, .7, .3, 1)', fill: 'forwards' };
    } else {
      const d = clamp((k.centre[0] - 171) / 91, -1, 1);
      const way = [d * 18, -rise];
      const at = (f, scale, opacity, offset) => ({
        transform: `${base} translate(${(way[0] * f).toFixed(2)}px, ${(way[1] * f).toFixed(2)}px) rotate(${(180 + d * 7 * f).toFixed(2)}deg) scale(${scale})`,
        opacity, offset,
      });
      frames = [at(0, 0.5, 0, 0), at(0.16, 1.08, 1, 0.127), at(0.48, 1.04, 1, 0.6), at(0.85, 0.9, 0, 1)];
      timing = { duration: 1080, easing: 'linear', fill: 'forwards' };
    }
    const animation = cap.animation;
    if (animation) {
      animation.effect.setKeyframes(frames);
      animation.effect.updateTiming(timing);
      animation.currentTime = 0;
      animation.play();
    } else {
      cap.animation = el.animate(frames, timing);
    }
    // A pop-up pushed out early by newer ones, or cleared with the layer, is pooled only
    // when its own time is up, so no pop-up on the layer is ever replayed under another key.
    setTimeout(() => {
      el.remove();
      cap.animation.cancel();
      capPool.push(cap);
    }, timing.duration);
  }

  // ---- keystroke ripples -----------------------------------------------------------

  function rippleMode() {
    const keyboardShown = !svg.classList.contains('hide-keyboard');
    const reduced = prefersReducedMotion();
    if (state.holiday === 'thanksgiving' && !ctx.folder && keyboardShown && !reduced) return 'autumn';
    if (ctx.folder || !keyboardShown || reduced || readStorage('wxmr-key-ripple-enabled') === 'false' || state.rippleTier === 0) return 'none';
    const allowed = { silver: state.rippleTier >= 1, gold: state.rippleTier >= 2, prism: state.rippleTier >= 3 };
    const preferred = readStorage('wxmr-key-ripple-mode') || 'auto';
    if (allowed[preferred]) return preferred;
    return allowed.prism ? 'prism' : allowed.gold ? 'gold' : 'silver';
  }

  function rippleLayer() {
    if (o.rippleLayer && o.rippleLayer.isConnected) return o.rippleLayer;
    const suffix = Math.random().toString(36).slice(2, 7).padEnd(5, '0');
    const clipId = ctx.prefix + 'wxmRippleClip' + suffix, glowId = ctx.prefix + 'wxmRippleGlow' + suffix;
    const defs = svg.querySelector('defs');
    const clip = svgEl('clipPath', { id: clipId });
    clip.appendChild(svgEl('path', { d: q('.desk-deck').getAttribute('d') }));
    const glow = svgEl('filter', { id: glowId, x: '-30%', y: '-30%', width: '160%', height: '160%' });
    glow.innerHTML = '<feGaussianBlur stdDeviation="1.4" result="b"/><feMerge><feMergeNode in="b"/><feMergeNode in="SourceGraphic"/></feMerge>';
    defs.append(clip, glow);
    o.rippleLayer = svgEl('g', { class: 'key-ripples', 'clip-path': `url(#${clipId})`, filter: `url(#${glowId})`, 'pointer-events': 'none' });
    q('.keyboard').appendChild(o.rippleLayer);
    return o.rippleLayer;
  }

  function triggerKeyRipple(k) {
    const mode = rippleMode();
    if (mode === 'none') return mode;
    const look = RIPPLE[mode];
    let colours = look.colours, colourIndex = 0;
    if (mode === 'prism') {
      colourIndex = o.prismIndex;
      o.prismIndex = (o.prismIndex + 1) % PRISM_COLOURS.length;
      colours = [PRISM_COLOURS[colourIndex], PRISM_COLOURS[(colourIndex + 2) % PRISM_COLOURS.length]];
    }
    const layer = rippleLayer();
    const t = now();
    [0, 65].forEach((delay, i) => {
      const el = svgEl('ellipse', { cx: fmt(k.centre[0]), cy: fmt(k.centre[1]), rx: '3', ry: '1.2', fill: i === 0 ? colours[1] : 'none',
        'fill-opacity': i === 0 ? '.25' : '0', stroke: colours[0], 'stroke-opacity': '.98', 'stroke-width': i === 0 ? '3.6' : '2.5', opacity: '0' });
      layer.appendChild(el);
      const ripple = { el, start: t + delay, duration: look.grow, max: look.max, width: i === 0 ? 3.6 : 2.5, first: i === 0 };
      o.ripples.push(ripple);
      setTimeout(() => { el.remove(); o.ripples = o.ripples.filter((r) => r !== ripple); }, delay + look.grow);
    });
    for (const other of layout) {
      const dist = Math.hypot(other.centre[0] - k.centre[0], 2.3 * (other.centre[1] - k.centre[1]));
      if (dist > look.reach) continue;
      const cls = mode === 'prism' ? 'wave-prism-' + ((colourIndex + Math.floor(dist / 20)) % 5) : 'wave-' + mode;
      const el = keyEls.get(other.id);
      setTimeout(() => {
        el.classList.add(cls);
        setTimeout(() => el.classList.remove(cls), 220);
      }, Math.round(3.6 * dist));
    }
    ctx.requestFrame();
    return mode;
  }

  function animateRipples(t) {
    for (const r of o.ripples) {
      const u = (t - r.start) / r.duration;
      if (u < 0) continue;
      const v = clamp01(u);
      const radius = 3 + r.max * (1 - Math.pow(1 - v, 2.2));
      r.el.setAttribute('rx', fmt(radius));
      r.el.setAttribute('ry', fmt(Math.max(1.2, 0.34 * radius)));
      r.el.setAttribute('opacity', '1');
      r.el.setAttribute('stroke-opacity', fmt(0.98 * (1 - v)));
      if (r.first) r.el.setAttribute('fill-opacity', fmt(0.25 * (1 - v)));
      r.el.setAttribute('stroke-width', fmt(Math.max(0.8, r.width * (1 - v))));
    }
  }

  // ---- name tag --------------------------------------------------------------------

  function makeNametag() {
    const collar = svgEl('g', { class: 'fish-collar' });
    collar.appendChild(svgEl('path', { d: 'M127 144Q150 157 173 144', fill: 'none', stroke: '#b9b2c4', 'stroke-width': '2.2', 'stroke-linecap': 'round' }));
    q('.cat-aura-body').insertBefore(collar, q('.head'));
    const tag = svgEl('g', { class: 'fish-tag' + (ctx.nametagInteractive ? ' interactive' : ''), role: 'img' });
    const swing = svgEl('g', { class: 'fish-tag-swing' });
    swing.appendChild(svgEl('path', { d: 'M0 0L0 3', stroke: '#8d879a', 'stroke-width': '1' }));
    const grad = svgEl('linearGradient', { id: ctx.prefix + 'wxmTagSteel', x1: '0', y1: '0', x2: '0', y2: '1' });
    grad.innerHTML = '<stop offset="0" stop-color="#f4f3f8"/><stop offset=".55" stop-color="#c9c6d3"/><stop offset="1" stop-color="#a19cb0"/>';
    svg.querySelector('defs').appendChild(grad);
    swing.appendChild(svgEl('path', { class: 'fish-tag-hit', d: 'M-19 11C-15 4.5 6 4 13 11C6 18 -15 17.5 -19 11ZM13 11L21 5.5L19.5 11L21 16.5Z',
      fill: `url(#${ctx.prefix}wxmTagSteel)`, stroke: '#6f6a7c', 'stroke-width': '.6', 'stroke-linejoin': 'round' }));
    swing.appendChild(svgEl('circle', { cx: '-15.5', cy: '11', r: '1', fill: '#6f6a7c' }));
    const text = svgEl('text', { class: 'fish-tag-name', x: '-3', y: '14.2', 'text-anchor': 'middle' });
    swing.appendChild(text);
    tag.appendChild(swing);
    svg.appendChild(tag);
    // The frame places the heart's group by attribute; its float animates an inner
    // group, since an animated CSS transform would replace the attribute.
    const heart = svgEl('g', { class: 'fish-tag-heart' });
    const heartFloat = svgEl('g', { class: 'fish-tag-heart-float' });
    heartFloat.appendChild(svgEl('path', { d: 'M0 3C-6 -1 -4 -6 0 -3C4 -6 6 -1 0 3Z', fill: '#ff6b8a' }));
    heart.appendChild(heartFloat);
    svg.insertBefore(heart, q('.leg-l'));
    o.tag = { collar, tag, swing, text, heart, name: null };
    if (ctx.nametagInteractive) {
      let down = null;
      // Each click plays the tag's three animations again from the start: made once, as the
      // web engine keeps memory for every animation a page makes.
      const played = {};
      const replay = (name, el, frames, timing) => {
        const animation = played[name];
        if (!animation) { played[name] = el.animate(frames, timing); return; }
        animation.currentTime = 0;
        animation.play();
      };
      tag.addEventListener('pointerdown', (e) => { if (e.button === 0) down = [e.screenX, e.screenY]; });
      tag.addEventListener('click', (e) => {
        e.stopPropagation();
        if (!down || Math.hypot(e.screenX - down[0], e.screenY - down[1]) >= 4 || !tag.classList.contains('fish-tag-visible')) return;
        down = null;
        if (!prefersReducedMotion()) {
          replay('swing', swing, [{ transform: 'rotate(0deg)' }, { transform: 'rotate(7deg)' }, { transform: 'rotate(-5deg)' }, { transform: 'rotate(0deg)' }],
            { duration: 440, easing: 'ease-in-out' });
        }
        const float = { duration: 780, easing: 'ease-out' };
        replay('heart', heart, [{ opacity: 0 }, { opacity: 1, offset: 0.25 }, { opacity: 1, offset: 0.58 }, { opacity: 0 }], float);
        replay('float', heartFloat, [{ transform: 'translate(0, 0)' }, { transform: 'translate(0, 0)', offset: 0.58 }, { transform: 'translate(0, -12px)' }], float);
      });
    }
    refreshName();
    if (document.fonts && document.fonts.ready) document.fonts.ready.then(() => { if (o.tag) { o.tag.name = null; refreshName(); } });
  }

  function tagName() {
    const n = state.nametag;
    if (n.name && n.name.trim()) return n.name;
    const coatName = state.nametagName;
    if (coatName && Object.prototype.hasOwnProperty.call(PRESET_TAG_NAMES, coatName)) {
      if (n.lang.startsWith('zh') && coatName !== 'Golden') return n.lang === 'zh-TW' && coatName === '蓝蓝' ? '藍藍' : coatName;
      return PRESET_TAG_NAMES[coatName];
    }
    return 'Zeph';
  }

  // Fits the name into 31 units: smaller type first, then a cut with an ellipsis.
  function fitName(text, name) {
    const width = () => text.getComputedTextLength();
    let size = 9.5;
    text.style.fontSize = size + 'px';
    text.textContent = name;
    while (size > 7.5 && width() > NAMETAG_WIDTH) {
      size -= 0.5;
      text.style.fontSize = size + 'px';
    }
    const chars = [...name];
    while (chars.length && width() > NAMETAG_WIDTH) {
      chars.pop();
      text.textContent = chars.join('').trimEnd() + '…';
    }
    return { size, text: text.textContent };
  }

  function refreshName() {
    if (!o.tag) return;
    const name = tagName();
    if (name === o.tag.name) return;
    o.tag.name = name;
    fitName(o.tag.text, name);
    o.tag.tag.setAttribute('aria-label', name);
  }

  function placeTag(point, angle, visible) {
    if (!o.tag) return;
    const t = `translate(${fmt(point[0] - 150)} ${fmt(point[1] - 149)}) rotate(${fmt(angle)} 150 149)`;
    setAttr(o.tag.collar, 'transform', t);
    setAttr(o.tag.tag, 'transform', `translate(${fmt(point[0])} ${fmt(point[1] + 4)}) rotate(${fmt(angle)})`);
    setAttr(o.tag.heart, 'transform', `translate(${fmt(point[0] + 14)} ${fmt(point[1] - 2)})`);
    o.tag.tag.classList.toggle('fish-tag-visible', visible);
    if (o.tag.collar.style.opacity !== (visible ? '' : '0')) o.tag.collar.style.opacity = visible ? '' : '0';
  }

  // ---- merit aura particles ---------------------------------------------------------

  function buildMeritParticles(tier) {
    const old = svg.querySelector('.merit-glow');
    if (old) old.remove();
    if (tier < 2) return;
    const g = svgEl('g', { class: 'merit-glow' });
    const dots = tier === 2 ? 6 : tier === 3 ? 8 : 6;
    const dustColours = tier === 2 ? ['#ffd54a'] : ['#ff66b2', '#3be6c4', '#ffd154', '#7c8cff', '#ffffff'];
    for (let i = 0; i < dots; i++) {
      const delay = -(i * (tier === 4 ? 0.67 : tier === 3 ? 0.71 : 0.83));
      const c = svgEl('circle', { class: 'merit-dust', cx: fmt(86 + ((i * 37) % 130)), cy: fmt(150 + ((i * 53) % 110)), r: '1.6',
        fill: dustColours[i % dustColours.length] });
      c.style.setProperty('--delay', delay.toFixed(2) + 's');
      c.style.setProperty('--drift', (((i % 5) - 2) * 4) + 'px');
      g.appendChild(c);
    }
    if (tier === 4) {
      for (let i = 0; i < 8; i++) {
        const x = 80 + ((i * 41) % 150), y = 70 + ((i * 67) % 170);
        const star = svgEl('path', { class: 'merit-star', d: `M${x} ${y - 4}L${x + 1} ${y - 1}L${x + 4} ${y}L${x + 1} ${y + 1}L${x} ${y + 4}L${x - 1} ${y + 1}L${x - 4} ${y}L${x - 1} ${y - 1}Z`,
          fill: PRISM_COLOURS[i % 5] });
        star.style.setProperty('--delay', (-(i * 0.55)).toFixed(2) + 's');
        star.style.setProperty('--drift', (((i % 5) - 2) * 4) + 'px');
        g.appendChild(star);
      }
    }
    svg.insertBefore(g, q('.cat-ground'));
  }

  function meritFlash() {
    if (prefersReducedMotion()) return;
    q('.cat-aura-body').animate([{ opacity: 0.72 }, { opacity: 1, offset: 0.24 }, { opacity: 0.82, offset: 0.52 }, { opacity: 1 }], { duration: 1800 });
  }

  // ---- holidays ----------------------------------------------------------------------

  function setHoliday(id) {
    if (ctx.folder) return false;
    const next = id === 'thanksgiving' ? 'thanksgiving' : null;
    if (next === state.holiday) return false;
    for (const el of svg.querySelectorAll('.holiday-deco')) el.remove();
    state.holiday = next;
    if (ctx.caps) {
      if (next) ctx.caps.dataset.theme = next;
      else delete ctx.caps.dataset.theme;
    }
    if (!next) return false;
    const hat = svgEl('g', { class: 'holiday-deco holiday-hat', transform: 'translate(150 43) rotate(-7) scale(1.6)' });
    q('.head-accessory').appendChild(hat);
    o.hat = hat;
    drawHat(o.yaw || 0, o.pitch || 0);
    const pie = svgEl('g', { class: 'holiday-deco holiday-pie', transform: 'translate(271 251) scale(1.2)' });
    pie.innerHTML = '<ellipse cx="0" cy="4" rx="16" ry="4.5" fill="#f3efe9" stroke="#c9c1bd" stroke-width=".6"/>' +
      '<path d="M-12 2Q0 -5 12 2L10 5Q0 8 -10 5Z" fill="#d9822b" stroke="#a95a18" stroke-width=".6"/>' +
      '<path class="holiday-steam" d="M-4 -4q-2 -4 0 -7q2 -3 0 -6" fill="none" stroke="#fff" stroke-width="1" stroke-linecap="round"/>' +
      '<path class="holiday-steam" d="M4 -4q-2 -4 0 -7q2 -3 0 -6" fill="none" stroke="#fff" stroke-width="1" stroke-linecap="round"/>';
    svg.insertBefore(pie, q('.keyboard'));
    svg.appendChild(svgEl('g', { class: 'holiday-deco holiday-leaves' }));
    holidayBurst();
    return true;
  }

  // The pilgrim hat as a solid: brim and crown ellipses open up with the head's
  // pitch; the buckle and the leaf ride around the crown with its yaw, hidden while they
  // are behind it. The head turns with the cursor, so the hat keeps its parts and only
  // their attributes change.
  function drawHat(yaw, pitch) {
    if (!o.hat || !o.hat.isConnected) return;
    if (!o.hatParts || o.hatParts.hat !== o.hat) {
      const parts = {
        hat: o.hat,
        brim: svgEl('ellipse', { cx: '0', cy: '0', rx: '27', fill: '#2b2326' }),
        side: svgEl('path', { fill: '#342a2e' }),
        top: svgEl('ellipse', { cx: '0', fill: '#40353a' }),
        band: svgEl('path', { d: 'M-15.9 -6L15.9 -6L16.4 -10.5L-16.4 -10.5Z', fill: '#8a5a2b' }),
        buckle: svgEl('rect', { height: '5', fill: 'none', stroke: '#e9c46a', 'stroke-width': '1.3' }),
        leaf: svgEl('path', { d: 'M-3 0Q0 -5 3 0Q0 2 -3 0Z', fill: '#e8590c' }),
      };
      o.hat.replaceChildren(parts.brim, parts.side, parts.top, parts.band, parts.buckle, parts.leaf);
      o.hatParts = parts;
    }
    const parts = o.hatParts;
    const e = clamp(0.23 + 1.3 * pitch, 0.12, 0.38);
    const rBot = 15.5, rTop = 18.6, yBot = -1, yTop = -25;
    const ring = (r, y) => `M${fmt(-r)} ${fmt(y)}A${fmt(r)} ${fmt(r * e)} 0 0 0 ${fmt(r)} ${fmt(y)}`;
    setAttr(parts.brim, 'ry', fmt(27 * e));
    setAttr(parts.side, 'd', `M${-rBot} ${yBot}L${-rTop} ${yTop}${ring(rTop, yTop).replace(/^M[^A]+/, '')}L${rBot} ${yBot}A${rBot} ${fmt(rBot * e)} 0 0 1 ${-rBot} ${yBot}Z`);
    setAttr(parts.top, 'cy', String(yTop));
    setAttr(parts.top, 'rx', String(rTop));
    setAttr(parts.top, 'ry', fmt(rTop * e));
    for (const [az, kind] of [[0, 'buckle'], [1.2, 'leaf']]) {
      const el = parts[kind];
      const a = az + yaw;
      const depth = Math.cos(a);
      if (depth <= 0) { setAttr(el, 'visibility', 'hidden'); continue; }
      if (el.hasAttribute('visibility')) el.removeAttribute('visibility');
      const r = rBot + (rTop - rBot) * 0.25;
      const x = r * Math.sin(a), y = -7 + r * e * depth;
      const sq = Math.max(0.15, depth);
      if (kind === 'buckle') {
        setAttr(el, 'x', fmt(x - 3.5 * sq));
        setAttr(el, 'y', fmt(y - 3));
        setAttr(el, 'width', fmt(7 * sq));
      } else {
        setAttr(el, 'transform', `translate(${fmt(x)} ${fmt(y)}) scale(${fmt(sq)} 1)`);
      }
    }
  }

  function musicNote(side) {
    if (prefersReducedMotion()) return;
    const art = q('.head-art');
    const note = svgEl('g', { class: 'music-note', transform: `translate(${321 + side * 112} 204)` });
    const glyph = svgEl('path', { d: 'M0 0V-16L10 -19V-4M0 0a4 3 0 1 1 -.1 0M10 -4a4 3 0 1 1 -.1 0', fill: '#5b4a73', stroke: '#5b4a73', 'stroke-width': '1.6' });
    note.appendChild(glyph);
    art.appendChild(note);
    const turn = 9 + Math.random() * 9;
    const frames = [];
    for (let i = 0; i <= 8; i++) {
      const u = i / 8;
      frames.push({ transform: `translate(${fmt(side * 24 * u)}px, ${fmt(-47 * u)}px) rotate(${fmt(side * turn * u)}deg)`, opacity: 0.53 * Math.sin(Math.PI * u) });
    }
    glyph.animate(frames, { duration: 1180, fill: 'forwards' });
    setTimeout(() => note.remove(), 1180);
  }

  function holidayBurst() {
    const layer = svg.querySelector('.holiday-leaves');
    if (!layer || prefersReducedMotion()) return;
    for (let i = 0; i < 16; i++) setTimeout(() => addLeaf(layer, 1.6), i * 70);
  }

  function addLeaf(layer, spread) {
    if (!layer.isConnected) return;
    while (layer.children.length >= 40) layer.firstElementChild.remove();
    const x = 80 + Math.random() * 150, y = 250 + Math.random() * 30;
    const leaf = svgEl('path', { d: 'M0 -4C3 -3 4 0 0 4C-4 0 -3 -3 0 -4Z', fill: AUTUMN_LEAVES[Math.floor(Math.random() * 6)],
      transform: `translate(${fmt(x)} ${fmt(y)})` });
    layer.appendChild(leaf);
    const duration = 1250 + Math.random() * 500;
    const dx = (Math.random() * 2 - 1) * 23 * spread, rise = (34 + Math.random() * 26) * spread, spin = (Math.random() * 2 - 1) * 160;
    const frames = [];
    for (let f = 0; f <= 10; f++) {
      const u = f / 10;
      const sway = 6 * Math.sin(u * Math.PI * 2);
      frames.push({ transform: `translate(${fmt(dx * u + sway)}px, ${fmt(-rise * u)}px) rotate(${fmt(spin * u)}deg) scale(${fmt(Math.min(1, u / 0.15))})`,
        opacity: u <= 0.55 ? 1 : 1 - (u - 0.55) / 0.45 });
    }
    const inner = svgEl('g', {});
    leaf.replaceWith(inner);
    inner.setAttribute('transform', `translate(${fmt(x)} ${fmt(y)})`);
    inner.appendChild(leaf);
    leaf.removeAttribute('transform');
    leaf.animate(frames, { duration, fill: 'forwards' });
    setTimeout(() => inner.remove(), duration);
  }

  // ---- collectible accessories and workshop overlays -----------------------------------

  const ACCESSORY_ANCHORS = {
    headTop: { parent: () => q('.head-accessory'), at: [150, 46], unit: 0.62 },
    face: { parent: () => q('.face-plane'), at: [321.5, 285], unit: 1.12 },
    neck: { parent: () => q('.head-art'), at: [320, 374], unit: 0.95 },
    tailTip: { parent: () => q('.tail-art'), at: [491, 423], unit: 1 },
  };
  // Head-top and face items follow the head's turn in depth.
  function accessoryTransform(a, yaw, pitch) {
    const { anchor, x, y, scale, rotation, slot } = a;
    const face = slot === 'face', tracked = slot === 'headTop' || face;
    const ox = tracked ? Math.sin(yaw) * (face ? 4 : 16) * anchor.unit : 0;
    const oy = tracked ? Math.sin(pitch) * (face ? 3 : 11) * anchor.unit : 0;
    const sx = tracked ? (face ? 0.85 + 0.15 * Math.cos(1.1 * yaw) : 0.78 + 0.22 * Math.cos(1.15 * yaw)) : 1;
    const sy = tracked ? 0.93 + 0.07 * Math.cos(pitch) : 1;
    const rot = rotation + (tracked ? (face ? 7 : 13) * yaw : 0);
    const skew = tracked ? (face ? -3 : -5.5) * yaw : 0;
    return `translate(${fmt(anchor.at[0] + x * anchor.unit + ox)} ${fmt(anchor.at[1] + y * anchor.unit + oy)}) rotate(${fmt(rot)}) ` +
      `skewY(${fmt(skew)}) scale(${fmt(scale * sx)} ${fmt(scale * sy)})`;
  }
  const tracked = [];
  function placeAccessory(slot, id, url, item) {
    const anchor = ACCESSORY_ANCHORS[slot];
    if (!anchor || typeof url !== 'string') return;
    const num = (v, fallback) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);
    const x = num(item.x, 0), y = num(item.y, 0);
    const scale = num(item.scale, 1) * anchor.unit;
    const a = { anchor, x, y, scale, rotation: num(item.rotation, 0), slot };
    const g = svgEl('g', { class: 'mystery-acc mystery-acc-' + id, transform: accessoryTransform(a, o.yaw || 0, o.pitch || 0) });
    a.g = g;
    tracked.push(a);
    if (item.opacity !== undefined) g.setAttribute('opacity', String(item.opacity));
    const img = svgEl('image', { x: '-54', y: '-54', width: '108', height: '108', preserveAspectRatio: 'xMidYMid meet' });
    img.setAttribute('href', url);
    g.appendChild(img);
    anchor.parent().appendChild(g);
  }
  function setMysteryAccessories(equipped) {
    for (const el of svg.querySelectorAll('.mystery-acc:not(.workshop-acc)')) el.remove();
    for (let i = tracked.length - 1; i >= 0; i--) if (!tracked[i].g.isConnected) tracked.splice(i, 1);
    const box = window.ZephlinMysteryBox;
    if (!box || !isPlainObject(equipped) || typeof box.byId !== 'function' || typeof box.svgDataUrl !== 'function') return;
    for (const id of Object.values(equipped)) {
      if (typeof id !== 'string') continue;
      const item = box.byId(id);
      if (!item || !ACCESSORY_ANCHORS[item.slot]) continue;
      placeAccessory(item.slot, id, box.svgDataUrl(item), { x: item.x, y: item.y, scale: item.scale, rotation: item.rotation });
    }
  }

  const WS_KEYBOARD = ['caseOuter', 'caseInner', 'keyAlpha', 'keyMod', 'keyAccent', 'keyLegend', 'mouseBody', 'mouseWheel'];
  function applyWorkshopKeyboard(kb) {
    for (const name of WS_KEYBOARD) svg.style.removeProperty('--ws-k-' + name);
    const colors = isPlainObject(kb) && isPlainObject(kb.colors) ? kb.colors : null;
    svg.classList.toggle('workshop-keyboard', !!colors);
    if (!colors) return;
    // Theme colours are "#RRGGBB" or "#RRGGBBAA".
    for (const name of WS_KEYBOARD) {
      const c = colors[name];
      if (typeof c === 'string' && /^#[0-9a-fA-F]{6}(?:[0-9a-fA-F]{2})?$/.test(c)) svg.style.setProperty('--ws-k-' + name, c);
    }
  }
  const workshop = createWorkshopSkin(ctx);
  function applyWorkshopSkin(skin) {
    workshop.apply(skin);
    ctx.requestFrame();
    for (const name of Array.from(svg.style)) if (name.startsWith('--ws-s-')) svg.style.removeProperty(name);
    for (const el of svg.querySelectorAll('.workshop-acc')) el.remove();
    svg.classList.remove('workshop-skin', 'ws-show-stripes', 'ws-no-nose', 'ws-no-mouth', 'ws-no-whiskers');
    if (!isPlainObject(skin)) return;
    svg.classList.add('workshop-skin');
    if (isPlainObject(skin.colors)) {
      for (const [name, value] of Object.entries(skin.colors)) {
        if (/^[A-Za-z0-9]+$/.test(name) && typeof value === 'string' && /^#[0-9a-fA-F]{6}(?:[0-9a-fA-F]{2})?$/.test(value)) {
          svg.style.setProperty('--ws-s-' + name, value);
        }
      }
    }
    const f = isPlainObject(skin.features) ? skin.features : {};
    svg.classList.toggle('ws-show-stripes', f.showStripes === true);
    svg.classList.toggle('ws-no-nose', f.showDefaultNose === false);
    svg.classList.toggle('ws-no-mouth', f.showDefaultMouth === false);
    svg.classList.toggle('ws-no-whiskers', f.showWhiskers === false);
    for (const acc of Array.isArray(skin.accessories) ? skin.accessories : []) {
      if (!isPlainObject(acc) || acc.visible !== true || typeof acc.imageDataUrl !== 'string' || !acc.imageDataUrl.startsWith('data:image/')) continue;
      placeAccessory(acc.anchor, 'workshop', acc.imageDataUrl, acc);
      const last = svg.querySelector('.mystery-acc-workshop:not(.workshop-acc)');
      if (last) last.classList.add('workshop-acc');
    }
  }

  return {
    keyContact(k, resolved, side) { popCap(k, resolved, side); triggerKeyRipple(k); },
    headTurned(yaw, pitch) {
      o.yaw = yaw; o.pitch = pitch;
      for (const a of tracked) if (a.g.isConnected) a.g.setAttribute('transform', accessoryTransform(a, yaw, pitch));
      drawHat(yaw, pitch);
    },
    musicNote,
    frame(t, tagPoint, angle) {
      animateRipples(t);
      if (o.tag) {
        refreshName();
        placeTag(tagPoint, angle, state.nametag.enabled && !state.away && !state.clockOff && !state.sleepy && !ctx.deskBusy() && !state.grooming);
      }
    },
    makeNametag, refreshName, fitName, tagName, buildMeritParticles, meritFlash, setHoliday, holidayBurst,
    setMysteryAccessories, applyWorkshopKeyboard, applyWorkshopSkin, rippleMode, triggerKeyRipple,
    workshopParts: () => workshop.parts(),
    invalidate: () => o.capPositions.clear(),
    hasActiveRipples: () => o.ripples.length > 0,
  };
}
