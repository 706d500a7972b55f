// Stands in for the drawing engine (the joined cat.js) in the overlay page test while the engine
// is not in the tree. It keeps only the engine's outward contract that the test reads:
// the drawing with its head angle, key-cap pop-ups, the privacy-guard class and cover.
(function () {
  'use strict';
  const coat = (name, pattern, fur) => ({ name, pattern, fur, stripe: '#000000', white: '#ffffff',
    patch: '#e9913f', patch2: '#2e2b2c', eye: '#f2b23e' });
  const PRESETS = [coat('煤球', 'solid', '#17151c'), coat('橘子', 'tabby', '#f2a24e'), null,
    coat('三花', 'calico', '#fbf7f0'), coat('蓝蓝', 'solid', '#9aa4b3'), coat('狸花', 'tabby', '#b39466'),
    coat('Golden', 'tabby', '#dba867')];

  function mount(host, capsLayer) {
    const ns = 'http://www.w3.org/2000/svg';
    const svg = document.createElementNS(ns, 'svg');
    svg.setAttribute('viewBox', '0 0 300 320');
    svg.setAttribute('class', 'wxmr');
    const head = document.createElementNS(ns, 'g');
    head.setAttribute('class', 'head');
    head.setAttribute('data-yaw', '0');
    svg.appendChild(head);
    host.appendChild(svg);
    let privacy = false;
    let labels = true;
    return {
      svg,
      key(code) {
        if (privacy || !labels || !capsLayer) return undefined;
        const cap = document.createElement('div');
        cap.className = 'wxmr-cap';
        cap.textContent = String(code).replace(/^Key/, '');
        capsLayer.appendChild(cap);
        return { id: cap.textContent, label: cap.textContent, orange: false };
      },
      pointer(x) {
        if (privacy) return;
        const box = svg.getBoundingClientRect();
        const off = (x - (box.left + box.width / 2)) / Math.max(2 * box.width, 600);
        head.setAttribute('data-yaw', String(Math.max(-1, Math.min(1, off)) * 30));
      },
      mouse() {},
      click() {},
      setConfig(c) { svg.dataset.fur = c && c.fur; },
      setAppearance() {},
      setShowLabels(on) { labels = Boolean(on); if (!labels && capsLayer) capsLayer.replaceChildren(); },
      setMerit() {},
      setMusicBeat() {},
      setPrivacyGuard(active, cover = active) {
        privacy = Boolean(active);
        svg.classList.toggle('privacy-guard', privacy);
        svg.style.setProperty('--privacy-palm-blend', privacy && cover ? '1' : '0');
        if (privacy && capsLayer) capsLayer.replaceChildren();
      },
      setPaused() {},
    };
  }

  window.Wexmoor = { mount, PRESETS, analyzePhoto() {}, releaseTransientCaches() {} };
})();
