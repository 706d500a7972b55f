// The paw-print trail of hide-and-seek: a transparent, click-through page. The native side
// calls window.drawPrints with [[x, y, angle], ...]: each print's centre as fractions of the
// window and the way its toes point (0 up the screen, 180 down, 90 turned clockwise).
(function () {
  'use strict';

  const SVG_NS = 'http://www.w3.org/2000/svg';
  const TOES = [
    [5, 9, 2.2, 3, -24],
    [9.4, 5.8, 2.2, 3.1, 0],
    [14.6, 5.8, 2.2, 3.1, 0],
    [19, 9, 2.2, 3, 24],
  ];
  const PAD = 'M5 17c0-2.5 4-6.9 7-6.9s7 4.4 7 6.9c0 2.6-2.6 3.8-4.5 3-1.9-.9-3.1-.9-5 0C7.6 20.8 5 19.6 5 17Z';
  let lastText = null;

  function validPrint(p) {
    return Array.isArray(p) && p.length === 3 && p.every((v) => typeof v === 'number' && Number.isFinite(v));
  }

  function paw(print, index) {
    const [x, y, angle] = print;
    const svg = document.createElementNS(SVG_NS, 'svg');
    svg.setAttribute('class', 'paw');
    svg.setAttribute('viewBox', '0 0 24 24');
    svg.setAttribute('aria-hidden', 'true');
    svg.style.left = 100 * x + '%';
    svg.style.top = 100 * y + '%';
    svg.style.transform = 'rotate(' + angle + 'deg)';
    // Each paw is a little further into its glow than the one before.
    svg.style.animationDelay = -0.45 * index + 's';
    for (const [cx, cy, rx, ry, turn] of TOES) {
      const toe = document.createElementNS(SVG_NS, 'ellipse');
      toe.setAttribute('class', 'print');
      toe.setAttribute('cx', String(cx));
      toe.setAttribute('cy', String(cy));
      toe.setAttribute('rx', String(rx));
      toe.setAttribute('ry', String(ry));
      if (turn) toe.setAttribute('transform', 'rotate(' + turn + ' ' + cx + ' ' + cy + ')');
      svg.appendChild(toe);
    }
    const pad = document.createElementNS(SVG_NS, 'path');
    pad.setAttribute('class', 'print');
    pad.setAttribute('d', PAD);
    svg.appendChild(pad);
    return svg;
  }

  window.drawPrints = function (prints) {
    if (!Array.isArray(prints) || !prints.every(validPrint)) return;
    const text = JSON.stringify(prints);
    // The same trail again: the glow goes on where it is.
    if (text === lastText && document.body.querySelector('.paw')) return;
    lastText = text;
    document.body.replaceChildren(...prints.map(paw));
  };

  const shell = window.__ZEPHLIN_SHELL__;
  if (shell && typeof shell.invoke === 'function') {
    try {
      Promise.resolve(shell.invoke('hide_seek_ready', {})).catch(() => {});
    } catch (err) {
      // Without the bridge the page only draws what it is given.
    }
  }
})();
