// The purr: one hidden, looping audio element, created on first use and faded in
// and out. A generation counter makes a late fade or play result of an earlier
// switch harmless. Its status is the drawing's dataset entry purrAudio.

const PURR_VOLUME = 0.43;

function makePurrPlayer(ctx) {
  const { svg } = ctx;
  let audio = null, gen = 0, on = false, fadeTimer = 0, source = null, blobUrl = null;
  const status = (s) => { svg.dataset.purrAudio = s; };
  const url = ctx.preview ? '/web/cat-purr-real.wav' : new URL('cat-purr-real.wav', document.baseURI).href;

  function element() {
    if (!audio) {
      audio = document.createElement('audio');
      audio.className = 'wxmr-purr-track';
      audio.loop = true;
      audio.preload = 'auto';
      audio.volume = 0;
      audio.hidden = true;
      audio.addEventListener('error', () => { if (on) status('unavailable'); });
      ctx.host.appendChild(audio);
      // WebKitGTK's media player loads only web, file, data and blob sources, not the page's
      // own scheme: the file is fetched and played from a blob.
      const a = audio;
      source = fetch(url).then((r) => (r.ok ? r.blob() : Promise.reject(new Error('purr ' + r.status))))
        .then((blob) => { blobUrl = URL.createObjectURL(blob); a.src = blobUrl; });
      source.catch(() => {});
    }
    return audio;
  }

  // Steps every 24 ms along smoothstep from the current volume.
  function fade(to, ms, done) {
    clearTimeout(fadeTimer);
    const a = element();
    const from = a.volume, start = performance.now(), g = gen;
    const step = () => {
      if (g !== gen) return;
      const k = clamp01((performance.now() - start) / ms);
      a.volume = clamp01(from + (to - from) * smoothstep(k));
      if (k < 1) fadeTimer = setTimeout(step, 24);
      else if (done) done();
    };
    step();
  }

  return {
    set(want, quick) {
      if (want === on) return;
      on = want;
      const g = ++gen;
      const a = element();
      if (want) {
        status('loading');
        fade(PURR_VOLUME, 330);
        const played = source.then(() => (g === gen ? a.play() : undefined));
        played.then(() => { if (g === gen) status('playing'); }, () => { if (g === gen) status('unavailable'); });
      } else {
        fade(0, quick ? 120 : 390, () => {
          if (g !== gen) return;
          a.pause();
          try { a.currentTime = 0; } catch (e) { /* not seekable yet */ }
          status('idle');
        });
      }
    },
    destroy() {
      gen++;
      on = false;
      clearTimeout(fadeTimer);
      if (audio) { audio.pause(); audio.remove(); audio = null; }
      if (blobUrl) { URL.revokeObjectURL(blobUrl); blobUrl = null; }
    },
  };
}
