// The folder cat of hide-and-seek: asleep in the corner of a file window ("sit"), lifted after
// a poke ("lift"), carried under the cursor ("carry"), or peeking at the fish tank
// ("tank-peek"). The native side draws it through window.drawFolderCat, stopFolderCat and
// fadeFolderCat; a press on the cat goes back through `hide_seek_press`.
(function () {
  'use strict';

  const SVG_NS = 'http://www.w3.org/2000/svg';
  const FALLBACK_PRESET = 4;
  const FADE_MS = 105;
  const RIM_SLOPE = -0.0278;
  const shell = window.__ZEPHLIN_SHELL__;
  const host = document.getElementById('cat');
  const engine = window.Wexmoor;
  const cat = engine && typeof engine.mount === 'function' ? engine.mount(host, null, { folder: true }) : null;
  const svg = host.querySelector('svg');

  let lastArgs = null;   // JSON text of the last drawFolderCat arguments
  let fade = null;       // the running fade
  let workshopSkin;      // the workshop skin last loaded (undefined: none yet)
  let skinEventSeen = false;
  let pressing = null;   // the pointer id of the press in progress

  function invoke(name, args) {
    if (!shell || typeof shell.invoke !== 'function') return Promise.resolve(undefined);
    try {
      return Promise.resolve(shell.invoke(name, args)).catch(() => undefined);
    } catch (err) {
      return Promise.resolve(undefined);
    }
  }

  function isPlainObject(value) {
    return value !== null && typeof value === 'object' && !Array.isArray(value);
  }

  function coatFor(preset, skin) {
    const presets = engine ? engine.PRESETS : [];
    const base = presets[FALLBACK_PRESET];
    if (isPlainObject(skin) && skin.fur) return Object.assign({}, base, skin);
    const entry = Number.isInteger(preset) && preset >= 0 ? presets[preset] : null;
    return Object.assign({}, entry || base);
  }

  function applyWorkshop(skin) {
    workshopSkin = skin;
    if (cat && typeof cat.applyWorkshopSkin === 'function') cat.applyWorkshopSkin(skin === undefined ? null : skin);
  }

  // ---- the glass rim in front of the peeking cat -----------------------------------
  function rimGroup() {
    let group = svg && svg.querySelector('.front-rim');
    if (group || !svg) return group;
    group = document.createElementNS(SVG_NS, 'g');
    group.setAttribute('class', 'front-rim');
    group.setAttribute('pointer-events', 'none');
    group.innerHTML =
      '<defs><linearGradient id="wxmFrontGlassRimFade" x1="0" y1="0" x2="1" y2="0">' +
      '<stop offset="0%" stop-color="#003736" stop-opacity="0"/>' +
      '<stop offset="14%" stop-color="#003736" stop-opacity="0.96"/>' +
      '<stop offset="86%" stop-color="#003736" stop-opacity="0.96"/>' +
      '<stop offset="100%" stop-color="#003736" stop-opacity="0"/></linearGradient></defs>' +
      '<path class="front-rim-band" fill="url(#wxmFrontGlassRimFade)"/>' +
      '<path class="front-rim-edge" fill="none" stroke="#072222" stroke-opacity="0.72" stroke-width="1.1"/>';
    return group;
  }

  function updateFrontRim(pose, frontRim) {
    const shown = pose === 'tank-peek' && isPlainObject(frontRim) && typeof frontRim.y === 'number' && Number.isFinite(frontRim.y);
    const existing = svg && svg.querySelector('.front-rim');
    if (!shown) {
      if (existing) existing.style.display = 'none';
      return;
    }
    const group = rimGroup();
    if (!group) return;
    const y1 = frontRim.y + (56 - 150) * RIM_SLOPE;
    const y2 = frontRim.y + (244 - 150) * RIM_SLOPE;
    const h = typeof frontRim.h === 'number' && Number.isFinite(frontRim.h) ? frontRim.h : 5.76;
    const half = Math.max(2.5, h * 0.5);
    const f = (v) => v.toFixed(2);
    group.querySelector('.front-rim-band').setAttribute('d',
      'M56 ' + f(y1 - half) + 'L244 ' + f(y2 - half) + 'L244 ' + f(y2 + half) + 'L56 ' + f(y1 + half) + 'Z');
    group.querySelector('.front-rim-edge').setAttribute('d', 'M56 ' + f(y1 + half) + 'L244 ' + f(y2 + half));
    group.style.display = '';
    svg.appendChild(group);  // over everything the cat draws
  }

  // ---- what the native side calls ----------------------------------------------------
  window.drawFolderCat = function (pose, preset, skin, frontRim = null) {
    const text = JSON.stringify([pose, preset, skin, frontRim]);
    if (text === lastArgs && !fade) return;
    if (fade) {
      fade.cancel();
      fade = null;
    }
    lastArgs = text;
    const name = typeof pose === 'string' ? pose : '';
    host.dataset.pose = name;
    document.documentElement.dataset.pose = name;
    if (cat) {
      cat.setConfig(coatFor(preset, skin));
      if (workshopSkin !== undefined) cat.applyWorkshopSkin(workshopSkin);
      cat.setFolderPose(name);
    }
    updateFrontRim(name, frontRim);
  };

  // Sent whenever the native side hides the window: the hide (or peek) is over, so the
  // next drawing is a new one even with the same arguments, and the cat's next sleep
  // turns the other way.
  window.stopFolderCat = function () {
    lastArgs = null;
    if (cat) cat.setFolderPose(null);
  };

  window.fadeFolderCat = function () {
    lastArgs = null;
    if (fade) return;
    fade = host.animate([{ opacity: 1 }, { opacity: 0 }], { duration: FADE_MS, fill: 'forwards' });
  };

  // ---- pressing the cat --------------------------------------------------------------
  function endPress(event) {
    if (pressing === null || (event && event.pointerId !== pressing)) return;
    pressing = null;
    document.documentElement.classList.remove('grabbing');
    invoke('hide_seek_press', { down: false });
  }

  host.addEventListener('pointerdown', (event) => {
    if (event.button !== 0 || !event.isPrimary || pressing !== null) return;
    pressing = event.pointerId;
    try {
      event.target.setPointerCapture(event.pointerId);
    } catch (err) {
      // The press still counts without the capture.
    }
    document.documentElement.classList.add('grabbing');
    invoke('hide_seek_press', { down: true });
  });
  host.addEventListener('pointerup', endPress);
  host.addEventListener('pointercancel', endPress);
  host.addEventListener('lostpointercapture', endPress);

  document.addEventListener('contextmenu', (event) => {
    event.preventDefault();
    invoke('show_menu', {});
  });

  // ---- the workshop skin, then ready -------------------------------------------------
  if (shell && typeof shell.listen === 'function') {
    new Promise((resolve) => resolve(shell.listen('workshop-skin-changed', (message) => {
      skinEventSeen = true;
      applyWorkshop(message ? message.payload : null);
    }, { target: 'hide-folder' })))
      .then(() => invoke('get_active_workshop_state', {}))
      .then((snapshot) => {
        if (!skinEventSeen && isPlainObject(snapshot) && 'skin' in snapshot) applyWorkshop(snapshot.skin);
      })
      .catch(() => {});
  }
  invoke('hide_seek_ready', {});
})();
