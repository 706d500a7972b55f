// The main window's page script: mounts the cat, restores its coat, turns native events
// into engine calls, routes clicks while the window lets the mouse through, and keeps the
// bubble, the mystery badge and toast, and the farewell. It reaches the native side through
// window.catBridge, except for three subscriptions and one command made on the shell directly.
(function () {
  'use strict';

  const CONFIG_KEY = 'wxmr-config-v2';
  const HOLIDAY_KEY_PREFIX = 'wxmr-holiday-greeted-';
  const RETIRED_COAT_NAME = '奶盖';
  const IDLE_CACHE_MS = 60000;
  const AWAY_PAUSE_DELAY_MS = 2900;
  const TOAST_MS = 8500;
  const FAREWELL_DEFAULT_MS = 5000;

  // Texts the page itself owns; everything else comes from the native side or the catalogue.
  const TEXTS = {
    en: {
      thanksgiving: '🦃 Happy Thanksgiving! Thanks for typing with me — enjoy a little gift 🧡🍂',
      mysteryBox: 'Mystery Box',
      close: 'Close',
    },
    zh: {
      thanksgiving: '🦃 感恩节快乐！谢谢你陪我一起打字——送你一份小礼物 🧡🍂',
      mysteryBox: '神秘盲盒',
      close: '关闭',
    },
    'zh-TW': {
      thanksgiving: '🦃 感恩節快樂！謝謝你陪我一起打字——送你一份小禮物 🧡🍂',
      mysteryBox: '神秘盲盒',
      close: '關閉',
    },
    ja: {
      thanksgiving: '🦃 ハッピーサンクスギビング！いっしょにタイピングしてくれてありがとう — ささやかなプレゼントをどうぞ 🧡🍂',
      mysteryBox: 'ミステリーボックス',
      close: '閉じる',
    },
    ko: {
      thanksgiving: '🦃 행복한 추수감사절! 함께 타이핑해 줘서 고마워요 — 작은 선물을 받아 주세요 🧡🍂',
      mysteryBox: '미스터리 박스',
      close: '닫기',
    },
    es: {
      thanksgiving: '🦃 ¡Feliz Día de Acción de Gracias! Gracias por escribir conmigo — disfruta de un pequeño regalo 🧡🍂',
      mysteryBox: 'Caja sorpresa',
      close: 'Cerrar',
    },
  };

  function normalizeLang(code) {
    if (typeof code !== 'string' || !code) return 'en';
    if (code === 'zh-TW' || code === 'zh-HK' || code === 'zh-MO') return 'zh-TW';
    for (const prefix of ['zh', 'ja', 'ko', 'es']) {
      if (code.startsWith(prefix)) return prefix;
    }
    return 'en';
  }

  function pageText(key, lang) {
    return TEXTS[normalizeLang(lang)][key];
  }

  const bridge = window.catBridge || {};
  const shell = window.__ZEPHLIN_SHELL__;
  const engine = window.Wexmoor;

  const stage = document.getElementById('stage');
  const host = document.getElementById('host');
  const caps = document.getElementById('caps');
  const bubble = document.getElementById('break-bubble');
  const bubbleText = bubble.querySelector('.bb-text');
  const badge = document.getElementById('mystery-badge');
  const badgeCount = badge.querySelector('.mb-count');
  const toast = document.getElementById('mystery-toast');

  let cat = null;
  let cfg = null;
  let exiting = false;
  let away = false;
  let nudgeOff = false;
  let privacyGuard = false;
  let desktopHidden = false;
  let mysteryState = null;
  let workshopSkinState = null;
  let workshopKeyboardState = null;
  let bubbleKind = null;
  // UI language last told by the native side (name tag of the appearance payload).
  let uiLang = 'en';

  // Calls a method of the mounted cat when it offers one; an engine without the method
  // (or no engine at all) simply does nothing.
  function catDo(method, ...args) {
    const fn = cat && cat[method];
    return typeof fn === 'function' ? fn.apply(cat, args) : undefined;
  }

  function presets() {
    return engine && Array.isArray(engine.PRESETS) ? engine.PRESETS : [];
  }

  function copyOf(value) {
    return value && typeof value === 'object' ? JSON.parse(JSON.stringify(value)) : null;
  }

  function defaultCoat() {
    return copyOf(presets()[4]) || {};
  }

  function isPlainObject(value) {
    return !!value && typeof value === 'object' && !Array.isArray(value);
  }

  function storageGet(key) {
    try {
      return window.localStorage.getItem(key);
    } catch (_) {
      return null;
    }
  }

  function storageSet(key, value) {
    try {
      window.localStorage.setItem(key, value);
    } catch (_) {
      // Unwritable storage only loses the saved value.
    }
  }

  // --- coat -------------------------------------------------------------------------

  function apply(coat, animate = true) {
    const previous = cfg;
    cfg = coat;
    if (animate && cat && typeof cat.changeCoat === 'function') {
      cat.changeCoat(previous, coat);
    } else {
      catDo('cancelHandover', false);
      catDo('setConfig', coat);
    }
    storageSet(CONFIG_KEY, JSON.stringify(coat));
  }

  function restoreCoat() {
    cfg = defaultCoat();
    const text = storageGet(CONFIG_KEY);
    if (text === null) return;
    let stored;
    try {
      stored = JSON.parse(text);
    } catch (_) {
      return;
    }
    if (!isPlainObject(stored)) return;
    if (stored.name === RETIRED_COAT_NAME) {
      apply(cfg, false);
    } else if (stored.fur) {
      cfg = Object.assign(defaultCoat(), stored);
      catDo('setConfig', cfg);
    }
  }

  // --- activity and caches --------------------------------------------------------------

  let cacheDeadline = 0;
  let cacheTimer = null;
  let awayPauseTimer = null;

  function releaseCaches() {
    if (cacheTimer !== null) {
      clearTimeout(cacheTimer);
      cacheTimer = null;
    }
    if (engine && typeof engine.releaseTransientCaches === 'function') engine.releaseTransientCaches();
  }

  function cacheTimerFired() {
    const left = cacheDeadline - performance.now();
    if (left > 0) {
      cacheTimer = setTimeout(cacheTimerFired, left);
      return;
    }
    cacheTimer = null;
    releaseCaches();
  }

  function cacheActivity() {
    if (desktopHidden || away || document.hidden) return;
    cacheDeadline = performance.now() + IDLE_CACHE_MS;
    if (cacheTimer === null) cacheTimer = setTimeout(cacheTimerFired, IDLE_CACHE_MS);
  }

  function reconcileCacheVisibility() {
    if (awayPauseTimer !== null) {
      clearTimeout(awayPauseTimer);
      awayPauseTimer = null;
    }
    if (desktopHidden || document.hidden) {
      catDo('setPaused', true);
      releaseCaches();
    } else if (away) {
      releaseCaches();
      // The away smoke puff plays out before the frame loop stops.
      awayPauseTimer = setTimeout(() => {
        awayPauseTimer = null;
        if (away || desktopHidden || document.hidden) catDo('setPaused', true);
      }, AWAY_PAUSE_DELAY_MS);
    } else {
      catDo('setPaused', false);
      cacheActivity();
    }
  }

  // --- bubble -----------------------------------------------------------------------

  let bubbleTimer = null;
  // The bubble's tail hangs this far below its box; tail and box end a little above the eyes.
  const BUBBLE_TAIL_PX = 6;
  const EYES_CLEARANCE_PX = 2;

  // The top of the cat's eyes on the page, or of the drawing when no eyes are drawn
  // (the cat is away, or an engine without eyes).
  function eyesTop() {
    const svg = cat && cat.svg;
    let top = Infinity;
    if (svg && typeof svg.querySelectorAll === 'function') {
      for (const socket of svg.querySelectorAll('.eye-socket')) {
        const box = socket.getBoundingClientRect();
        if (box.height > 0) top = Math.min(top, box.top);
      }
    }
    return Number.isFinite(top) ? top : host.getBoundingClientRect().top;
  }

  // Cuts the text to the lines that fit between the bubble's top and the eyes, one at the
  // least. The count is measured, not fixed: a zoomed-out window keeps its text readable,
  // so at the small sizes the lines are taller against the cat and fewer of them fit.
  function fitBubble() {
    if (bubble.hidden) return;
    const limit = eyesTop() - BUBBLE_TAIL_PX - EYES_CLEARANCE_PX;
    bubble.style.setProperty('--bb-lines', '1');
    const lineHeight = bubbleText.getBoundingClientRect().height;
    if (!(lineHeight > 0)) return;
    let lines = 1 + Math.max(0, Math.floor((limit - bubble.getBoundingClientRect().bottom) / lineHeight));
    bubble.style.setProperty('--bb-lines', String(lines));
    while (lines > 1 && bubble.getBoundingClientRect().bottom > limit) {
      lines -= 1;
      bubble.style.setProperty('--bb-lines', String(lines));
    }
  }

  function showBubble(text, duration, kind = null) {
    if (typeof text !== 'string' || text === '') return;
    bubbleKind = kind;
    clearTimeout(bubbleTimer);
    bubbleText.textContent = text;
    bubble.hidden = false;
    fitBubble();
    bubbleTimer = setTimeout(dismissBubble, duration);
  }

  // A new window size or page zoom moves the eyes and changes the text's size.
  window.addEventListener('resize', fitBubble);

  function dismissBubble() {
    clearTimeout(bubbleTimer);
    bubbleTimer = null;
    bubble.hidden = true;
    bubbleKind = null;
  }

  bubble.addEventListener('click', (event) => {
    event.stopPropagation();
    if (bubbleKind === 'nudge') bridge.openReferralSettings?.();
    else if (bubbleKind === 'news') bridge.openNews?.();
    dismissBubble();
  });

  // --- appearance ---------------------------------------------------------------------

  function applyAppearance(payload, fromInit) {
    if (!isPlainObject(payload) || Object.keys(payload).length === 0) return;
    if (isPlainObject(payload.nametag) && typeof payload.nametag.lang === 'string') uiLang = payload.nametag.lang;
    if (typeof payload.opacity === 'number' && Number.isFinite(payload.opacity)) {
      document.body.style.opacity = String(Math.min(1, Math.max(0.3, payload.opacity)));
    }
    if (typeof payload.greenScreen === 'boolean') {
      document.documentElement.classList.toggle('green-screen', payload.greenScreen);
    }
    if (typeof payload.locked === 'boolean') bridge.setLocked?.(payload.locked);
    catDo('setAppearance', payload);
    if (fromInit || Object.prototype.hasOwnProperty.call(payload, 'shiftHandoverEnabled')) {
      catDo('setShiftHandover', {
        enabled: typeof payload.shiftHandoverEnabled === 'boolean' ? payload.shiftHandoverEnabled : true,
        loadAudio: payload.shiftHandoverAudio === true ? bridge.readHandoverAudio : null,
      });
    }
  }

  // --- mystery box and workshop looks -------------------------------------------------------

  function catalogue() {
    const mb = window.ZephlinMysteryBox;
    return mb && typeof mb === 'object' ? mb : null;
  }

  function catalogueItem(id) {
    const mb = catalogue();
    return mb && typeof mb.byId === 'function' && typeof id === 'string' ? mb.byId(id) || null : null;
  }

  function catalogueText(key, lang) {
    const mb = catalogue();
    const text = mb && typeof mb.uiText === 'function' ? mb.uiText(key, lang) : '';
    return typeof text === 'string' && text !== key ? text : '';
  }

  function equippedMap() {
    return mysteryState && isPlainObject(mysteryState.equipped) ? mysteryState.equipped : {};
  }

  function mysteryEquipped(slot) {
    return typeof equippedMap()[slot] === 'string' && equippedMap()[slot] !== '';
  }

  // Mystery item last applied per look slot ("skin", "keyboard"); none at start.
  const lastMysteryIds = { skin: null, keyboard: null };

  function applyMysteryLook(slot, build, applyMethod, workshopState) {
    const id = mysteryEquipped(slot) ? equippedMap()[slot] : null;
    if (id === lastMysteryIds[slot]) return;
    lastMysteryIds[slot] = id;
    if (!id) {
      catDo(applyMethod, workshopState);
      return;
    }
    const mb = catalogue();
    const item = catalogueItem(id);
    const payload = item && typeof mb[build] === 'function' ? mb[build](item) : null;
    if (payload) catDo(applyMethod, payload);
  }

  function applyMysteryBox(state) {
    if (!isPlainObject(state)) return;
    mysteryState = state;
    catDo('setMysteryAccessories', equippedMap());
    applyMysteryLook('skin', 'buildSkinPayload', 'applyWorkshopSkin', workshopSkinState);
    applyMysteryLook('keyboard', 'buildKeyboardPayload', 'applyWorkshopKeyboard', workshopKeyboardState);
    syncMysteryBadge();
  }

  // A live workshop change overrides an equipped mystery item on screen; clearing it
  // leaves an equipped mystery item in place.
  let liveSkinSeen = false;
  let liveKeyboardSeen = false;

  function onWorkshopSkin(payload) {
    liveSkinSeen = true;
    workshopSkinState = payload === undefined ? null : payload;
    if (workshopSkinState !== null || !mysteryEquipped('skin')) catDo('applyWorkshopSkin', workshopSkinState);
  }

  function onWorkshopKeyboard(payload) {
    liveKeyboardSeen = true;
    workshopKeyboardState = payload === undefined ? null : payload;
    if (workshopKeyboardState !== null || !mysteryEquipped('keyboard')) catDo('applyWorkshopKeyboard', workshopKeyboardState);
  }

  function applyWorkshopSnapshot(snapshot) {
    if (!isPlainObject(snapshot)) return;
    if (!liveSkinSeen && snapshot.skin !== undefined) {
      workshopSkinState = snapshot.skin;
      if (!mysteryEquipped('skin')) catDo('applyWorkshopSkin', snapshot.skin);
    }
    if (!liveKeyboardSeen && snapshot.keyboard !== undefined) {
      workshopKeyboardState = snapshot.keyboard;
      if (!mysteryEquipped('keyboard')) catDo('applyWorkshopKeyboard', snapshot.keyboard);
    }
  }

  function pendingBoxes() {
    const n = mysteryState ? Number(mysteryState.pendingBoxes) : 0;
    return Number.isFinite(n) && n > 0 ? Math.floor(n) : 0;
  }

  function mysteryLang() {
    return mysteryState && typeof mysteryState.lang === 'string' && mysteryState.lang ? mysteryState.lang : 'en';
  }

  function syncMysteryBadge() {
    const count = pendingBoxes();
    const show = count > 0 && !exiting && !away;
    badge.hidden = !show;
    if (!show) return;
    const lang = mysteryLang();
    const title = catalogueText('openBadgeTitle', lang) || pageText('mysteryBox', lang);
    badge.title = title;
    badge.setAttribute('aria-label', title);
    badgeCount.textContent = String(count);
    badgeCount.hidden = count <= 1;
  }

  let opening = false;

  badge.addEventListener('click', async (event) => {
    event.stopPropagation();
    if (opening || exiting || away) return;
    opening = true;
    try {
      const reply = await bridge.openMysteryBox?.();
      if (isPlainObject(reply)) {
        if (isPlainObject(reply.state)) applyMysteryBox(reply.state);
        if (isPlainObject(reply.outcome)) showMysteryToast(reply.outcome, reply.state);
      }
    } catch (err) {
      console.error('Mystery box open:', err);
    } finally {
      opening = false;
    }
  });

  // --- mystery toast --------------------------------------------------------------------

  let toastTimer = null;

  function hideToast() {
    clearTimeout(toastTimer);
    toastTimer = null;
    toast.hidden = true;
  }

  function element(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function button(className, text) {
    const node = element('button', className, text);
    node.type = 'button';
    return node;
  }

  function labelFrom(fn, value, lang, fallback) {
    const mb = catalogue();
    const text = mb && typeof mb[fn] === 'function' ? mb[fn](value, lang) : '';
    return typeof text === 'string' && text ? text : fallback;
  }

  function showMysteryToast(outcome, state) {
    const mb = catalogue();
    if (!toast || !mb || exiting || away) return;
    clearTimeout(toastTimer);
    const lang = isPlainObject(state) && typeof state.lang === 'string' && state.lang ? state.lang : 'en';
    const uiText = (key) => (typeof mb.uiText === 'function' ? mb.uiText(key, lang) : key);

    const icon = element('div', 'mb-icon');
    const body = element('div', 'mb-body');
    const actions = element('div', 'mb-actions');
    const itemId = typeof outcome.itemId === 'string' && outcome.itemId ? outcome.itemId : null;

    if (outcome.bonus === true || !itemId) {
      icon.textContent = '✨';
      icon.style.fontSize = '22px';
      body.append(element('div', 'mb-title', uiText('bonusTitle')), element('div', 'mb-sub', uiText('bonusDesc')));
    } else {
      const item = catalogueItem(itemId);
      // The catalogue's own built-in preview; no outside text reaches this markup.
      if (item && typeof mb.svgMarkup === 'function') icon.innerHTML = mb.svgMarkup(item);
      const rarity = (typeof outcome.rarity === 'string' && outcome.rarity) || 'common';
      const kind = (typeof outcome.kind === 'string' && outcome.kind) || (item && item.kind) || 'accessory';
      const head = element('div', 'mb-head');
      head.append(
        element('span', 'mb-rarity ' + rarity, labelFrom('rarityLabel', rarity, lang, rarity)),
        element('span', 'mb-kind kind-' + kind, labelFrom('kindLabel', kind, lang, kind)),
      );
      const name = item ? labelFrom('itemName', item, lang, itemId) : itemId;
      body.append(head, element('div', 'mb-title', name));

      const equip = button('mb-equip');
      const refreshEquip = () => {
        const on = Object.values(equippedMap()).includes(itemId);
        equip.classList.toggle('on', on);
        equip.textContent = uiText(on ? 'unequip' : 'equip');
      };
      refreshEquip();
      equip.addEventListener('click', async (event) => {
        event.stopPropagation();
        try {
          const next = await bridge.toggleMysteryEquip?.(itemId);
          if (isPlainObject(next)) applyMysteryBox(next);
        } catch (err) {
          console.error('Mystery equip:', err);
        }
        refreshEquip();
      });
      actions.append(equip);
    }

    const close = button('mb-close', '×');
    close.setAttribute('aria-label', pageText('close', lang));
    close.addEventListener('click', (event) => {
      event.stopPropagation();
      hideToast();
    });
    actions.append(close);

    toast.replaceChildren(icon, body, actions);
    toast.hidden = false;
    toastTimer = setTimeout(hideToast, TOAST_MS);
  }

  // --- click routing --------------------------------------------------------------------

  // The controls a click-through press may land on, clicked as if pressed directly.
  function controlAt(target) {
    return target.closest('#mystery-badge, #mystery-toast .mb-equip, #mystery-toast .mb-close, #break-bubble');
  }

  function onNativeClick(payload) {
    if (exiting || away || privacyGuard) return;
    cacheActivity();
    if (isPlainObject(payload) && payload.through) {
      const x = Number(payload.x);
      const y = Number(payload.y);
      const target = Number.isFinite(x) && Number.isFinite(y) ? document.elementFromPoint(x, y) : null;
      if (target) {
        const control = controlAt(target);
        if (control) {
          control.click();
          return;
        }
        if (catDo('deskClick', target)) return;
      }
    }
    catDo('click');
  }

  host.addEventListener('click', (event) => {
    if (event.button !== 0 || exiting || away || privacyGuard) return;
    catDo('deskClick', event.target);
  });

  host.addEventListener('pointerdown', (event) => {
    if (event.button === 0) dismissBubble();
  }, true);

  host.addEventListener('cat-petted', () => {
    if (!exiting && !away && !nudgeOff) bridge.recordReferralPet?.();
  });

  // --- holiday ------------------------------------------------------------------------

  function utcDate(now) {
    const pad = (n, width) => String(n).padStart(width, '0');
    return pad(now.getUTCFullYear(), 4) + '-' + pad(now.getUTCMonth() + 1, 2) + '-' + pad(now.getUTCDate(), 2);
  }

  function onHoliday(id) {
    const holiday = typeof id === 'string' && id ? id : null;
    const started = catDo('setHoliday', holiday) === true;
    if (!started || !holiday || exiting || away) return;
    const key = HOLIDAY_KEY_PREFIX + holiday;
    const today = utcDate(new Date());
    if (storageGet(key) === today) return;
    storageSet(key, today);
    if (holiday === 'thanksgiving') showBubble(pageText('thanksgiving', uiLang), 9000);
  }

  // --- farewell -----------------------------------------------------------------------

  function onExiting(payload) {
    if (exiting) return;
    exiting = true;
    dismissBubble();
    hideToast();
    syncMysteryBadge();
    const requested = isPlainObject(payload) ? Number(payload.durationMs) : NaN;
    const duration = Number.isFinite(requested) && requested > 0 ? requested : FAREWELL_DEFAULT_MS;
    let done = false;
    const finished = () => {
      if (done) return;
      done = true;
      bridge.exitAnimationDone?.();
    };
    if (cat && typeof cat.clockOff === 'function') {
      try {
        cat.clockOff(finished, duration);
        return;
      } catch (err) {
        console.error('Farewell:', err);
      }
    }
    // No engine to play it: still tell the native side when the farewell time is over.
    setTimeout(finished, duration);
  }

  // --- start-up -------------------------------------------------------------------------

  // 1. Mount the cat.
  try {
    if (engine && typeof engine.mount === 'function') {
      cat = engine.mount(host, caps, { nametagInteractive: true });
    }
  } catch (err) {
    console.error('Cat mount:', err);
    cat = null;
  }
  if (cat) {
    const deskModes = window.ZephlinDeskModes;
    if (typeof bridge.setHandoverStage === 'function' && deskModes && typeof deskModes.makeViewportStage === 'function') {
      try {
        catDo('setHandoverStageAdapter', deskModes.makeViewportStage(cat.svg, stage, bridge));
      } catch (err) {
        console.error('Handover stage:', err);
      }
    }
    const debug = typeof cat.debug === 'function' ? cat.debug() : cat.debug;
    if (debug) window.__wxmrDebug = debug;
  }

  // 2. Restore the coat.
  try {
    restoreCoat();
  } catch (err) {
    console.error('Coat restore:', err);
  }

  // 4. Workshop looks, addressed to this window.
  if (shell && typeof shell.listen === 'function' && typeof shell.invoke === 'function') {
    const forMain = { target: 'main' };
    new Promise((resolve) => resolve(Promise.all([
      shell.listen('workshop-skin-changed', (message) => onWorkshopSkin(message ? message.payload : null), forMain),
      shell.listen('workshop-keyboard-changed', (message) => onWorkshopKeyboard(message ? message.payload : null), forMain),
    ])))
      .then(() => shell.invoke('get_active_workshop_state', {}))
      .then(applyWorkshopSnapshot)
      .catch((err) => console.error('Workshop startup:', err));
  }

  // 5. Note the cache state and subscribe to every event before the bridge says "ready".
  reconcileCacheVisibility();
  document.addEventListener('visibilitychange', reconcileCacheVisibility);

  const on = (name, handler) => {
    if (typeof bridge[name] === 'function') bridge[name](handler);
  };

  on('onInit', (payload) => {
    if (!isPlainObject(payload)) return;
    catDo('setSleepIdleMs', payload.sleepIdleMs);
    if (typeof payload.referralNudgeOff === 'boolean') nudgeOff = payload.referralNudgeOff;
    catDo('setShowLabels', payload.showLabels);
    catDo('setMerit', payload.meritCount, payload.meritGlowEnabled);
    applyAppearance(payload, true);
    if (payload.mysteryBox) applyMysteryBox(payload.mysteryBox);
  });

  on('onAppearance', (payload) => applyAppearance(payload, false));

  on('onDesktopHidden', (hidden) => {
    desktopHidden = hidden === true;
    if (desktopHidden) catDo('setMusicBeat', null);
    reconcileCacheVisibility();
  });

  on('onHideSeek', (payload) => {
    const hidden = Array.isArray(payload) ? payload[0] === true : payload === true;
    const flash = Array.isArray(payload) && payload[1] === true;
    away = hidden;
    catDo('setAway', hidden, flash);
    reconcileCacheVisibility();
    if (away) {
      dismissBubble();
      hideToast();
    }
    syncMysteryBadge();
  });

  on('onPrivacyGuard', (active) => {
    privacyGuard = active === true;
    catDo('setPrivacyGuard', privacyGuard);
  });

  on('onMusicBeat', (music) => {
    if (exiting || desktopHidden || away || privacyGuard) return;
    catDo('setMusicBeat', music);
  });

  on('onKey', (name) => {
    if (exiting || away || privacyGuard || typeof name !== 'string') return;
    cacheActivity();
    catDo('key', name);
  });

  on('onCursor', (cursor) => {
    if (exiting || away || !isPlainObject(cursor)) return;
    cacheActivity();
    catDo('pointer', cursor.x, cursor.y);
    catDo('mouse', cursor.nx, cursor.ny);
  });

  on('onClick', onNativeClick);

  on('onCatFish', (feed) => catDo('setFishGlass', feed, bridge.catFishContact));

  on('onPreset', (index) => {
    const coat = Number.isInteger(index) && index >= 0 ? presets()[index] : null;
    if (isPlainObject(coat)) apply(copyOf(coat));
  });

  on('onSkin', (skin) => {
    if (isPlainObject(skin) && skin.fur) apply(Object.assign(defaultCoat(), skin));
  });

  on('onLabels', (show) => catDo('setShowLabels', show));

  on('onPhoto', (url) => {
    if (typeof url !== 'string' || !engine || typeof engine.analyzePhoto !== 'function') return;
    const image = new Image();
    image.onload = () => {
      try {
        apply(engine.analyzePhoto(image, cfg));
      } catch (err) {
        console.error('Photo:', err);
      }
    };
    image.onerror = () => console.error('Photo: the image could not be loaded');
    image.src = url;
  });

  on('onMysteryBox', applyMysteryBox);

  on('onReminder', (text) => {
    catDo('stretch');
    showBubble(text, 8000);
  });

  on('onHoliday', onHoliday);

  on('onUpdated', (text) => {
    if (exiting || away) return;
    showBubble(text, 15000, 'news');
  });

  on('onCatNamed', (text) => showBubble(text, 4500));

  on('onMerit', (payload) => {
    if (!isPlainObject(payload)) return;
    if (typeof payload.referralNudgeOff === 'boolean') nudgeOff = payload.referralNudgeOff;
    if (nudgeOff && bubbleKind === 'nudge') dismissBubble();
    catDo('setMerit', payload.meritCount, payload.meritGlowEnabled, payload.bubbleKind === 'celebrate');
    const kind = payload.bubbleKind;
    if ((kind === 'celebrate' || kind === 'nudge') && !exiting && !away) showBubble(payload.bubble, 5500, kind);
  });

  on('onReferralHidden', () => dismissBubble());

  on('onHandoverInterrupted', () => catDo('cancelHandover'));

  on('onExiting', onExiting);

  // The raid report is read directly from the shell.
  if (shell && typeof shell.listen === 'function') {
    try {
      Promise.resolve(shell.listen('raid-report', (message) => {
        const text = message ? message.payload : null;
        if (exiting || typeof text !== 'string' || text === '') return;
        showBubble(text, 7500);
      })).catch(() => {});
    } catch (_) {
      // Without the subscription the report is simply not shown.
    }
  }

  // Right click opens the program's native menu instead of the page's.
  window.addEventListener('contextmenu', (event) => {
    event.preventDefault();
    bridge.showMenu?.();
  });
})();
