// The OBS overlay: mounts the cat on a transparent page and keeps it in step with the
// program's event stream. The stream is the page's only line to the program.
(function () {
  'use strict';

  const FALLBACK_PRESET = 4;
  const FIRST_RETRY_MS = 500;
  const LAST_RETRY_MS = 10000;

  const { mount, PRESETS } = window.Wexmoor;
  const host = document.getElementById('host');
  const caps = document.getElementById('caps');
  const cat = mount(host, caps);

  let source = null;
  let retryTimer = null;
  let retryDelay = FIRST_RETRY_MS;
  let blocked = true;
  // What the coat was last built from: the whole custom skin, not just its id, so a skin
  // replaced under the same id is drawn anew.
  let coatKey = null;

  function presetCoat(number) {
    return (Number.isInteger(number) && PRESETS[number]) || PRESETS[FALLBACK_PRESET];
  }

  function hideHost() {
    host.classList.add('obs-hidden');
    syncPause();
  }

  function showHost() {
    host.classList.remove('obs-hidden');
    syncPause();
  }

  // A cat nobody can see draws no frames: hidden while the stream is down, or the whole
  // page hidden by the browser source.
  function syncPause() {
    cat.setPaused(host.classList.contains('obs-hidden') || document.hidden);
  }
  document.addEventListener('visibilitychange', syncPause);

  function applyCoat(appearance) {
    const skin = appearance.skin && typeof appearance.skin === 'object' ? appearance.skin : null;
    const key = skin ? 'skin:' + JSON.stringify(skin) : 'preset:' + appearance.preset;
    if (key === coatKey) return;
    coatKey = key;
    cat.setConfig(skin ? Object.assign({}, PRESETS[FALLBACK_PRESET], skin) : presetCoat(appearance.preset));
  }

  function onState(event) {
    const state = JSON.parse(event.data);
    const appearance = state.appearance;
    blocked = Boolean(state.privacy || state.paused);
    cat.setPrivacyGuard(blocked, Boolean(state.privacy));
    applyCoat(appearance);
    cat.setAppearance(appearance);
    cat.setShowLabels(appearance.showLabels);
    cat.setMerit(appearance.meritCount, appearance.meritGlowEnabled);
    host.style.setProperty('--obs-scale', String(Math.min(1.3, appearance.scale) / 1.3));
    document.body.style.opacity = String(appearance.opacity);
    showHost();
    retryDelay = FIRST_RETRY_MS;
  }

  function onMusicBeat(event) {
    if (blocked) return;
    cat.setMusicBeat(JSON.parse(event.data));
  }

  function onKey(event) {
    if (blocked) return;
    cat.key(JSON.parse(event.data));
  }

  function onClick() {
    if (blocked) return;
    cat.click();
  }

  function onCursor(event) {
    if (blocked) return;
    const [nx, ny] = JSON.parse(event.data);
    // The user's cursor, mirrored onto the overlay, is where the cat looks.
    cat.pointer((nx + 0.5) * window.innerWidth, (ny + 0.5) * window.innerHeight);
    cat.mouse(nx, ny);
  }

  function onError() {
    if (this !== source) return;
    blocked = true;
    cat.setPrivacyGuard(true, false);
    hideHost();
    closeSource();
    scheduleRetry();
  }

  function closeSource() {
    if (source) source.close();
    source = null;
  }

  function scheduleRetry() {
    clearTimeout(retryTimer);
    retryTimer = setTimeout(connect, retryDelay);
    retryDelay = Math.min(retryDelay * 2, LAST_RETRY_MS);
  }

  function connect() {
    clearTimeout(retryTimer);
    retryTimer = null;
    closeSource();
    const next = new EventSource('/obs/events');
    next.addEventListener('state', onState);
    next.addEventListener('music-beat', onMusicBeat);
    next.addEventListener('key', onKey);
    next.addEventListener('click', onClick);
    next.addEventListener('cursor', onCursor);
    next.addEventListener('error', onError);
    source = next;
  }

  window.addEventListener('pagehide', () => {
    clearTimeout(retryTimer);
    retryTimer = null;
    closeSource();
  });
  window.addEventListener('pageshow', (event) => {
    if (event.persisted) connect();
  });

  cat.setConfig(PRESETS[FALLBACK_PRESET]);
  cat.setPrivacyGuard(true, false);
  hideHost();
  connect();
})();
