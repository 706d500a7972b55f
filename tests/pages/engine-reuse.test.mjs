// Typing, the cursor and clicks on the name tag reuse what the page already holds: the web
// engine keeps memory for every animation a page makes and for elements that join it, so
// after the first keys a long day of typing makes no new element (but the ripples') and no
// new animation, whatever the cat wears.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { REPO, launchBrowser, openPage, startStaticServer } from './lib/harness.mjs';

const CLOCK = fs.readFileSync(path.join(REPO, 'tests/pages/fixtures/engine-fake-clock.js'), 'utf8');
let server, browser;
before(async () => { server = await startStaticServer(); browser = await launchBrowser(); });
after(async () => { await browser?.close(); await server?.close(); });

// Counts the animations the page makes and the elements that join the document for the first
// time (an element taken out and put back is not new). The keystroke ripples' two ellipses a
// key are left out: ellipses kept in their layer measured no better in the program's typing
// soak (bench/RESULTS.md, "Typing without growth on every preset").
const COUNT_MADE = `(() => {
  window.__made = { animations: 0, elements: 0, kinds: {} };
  const animate = Element.prototype.animate;
  Element.prototype.animate = function (...args) { window.__made.animations++; return animate.apply(this, args); };
  const known = new WeakSet();
  window.__knowAll = () => { for (const el of document.querySelectorAll('*')) known.add(el); };
  new MutationObserver((records) => {
    for (const r of records) for (const node of r.addedNodes) {
      if (node.nodeType !== 1 || (node.parentNode && node.parentNode.classList && node.parentNode.classList.contains('key-ripples'))) continue;
      for (const el of [node, ...node.querySelectorAll('*')]) {
        if (known.has(el)) continue;
        known.add(el);
        window.__made.elements++;
        const kind = el.tagName.toLowerCase() + (el.getAttribute('class') ? '.' + el.getAttribute('class').split(' ')[0] : '');
        window.__made.kinds[kind] = (window.__made.kinds[kind] || 0) + 1;
      }
    }
  }).observe(document, { childList: true, subtree: true });
})();`;

// What a stretch of typing shows: keys every 100 ms, the cursor moving every 25 ms (the head
// turns after it), and a tap on the name tag every second.
function typeFor(keys) {
  const tag = cat.svg.querySelector('.fish-tag');
  const codes = ['KeyJ', 'KeyF', 'Space', 'KeyQ', 'KeyP', 'Enter', 'KeyG', 'Digit1'];
  let ripplesDrawn = 0, riders = 0;
  for (let i = 0; i < keys; i++) {
    cat.key(codes[i % codes.length]);
    for (let j = 0; j < 4; j++) {
      const a = (4 * i + j) / 9;
      cat.pointer(200 + 300 * Math.sin(a), 100 + 200 * Math.cos(a / 1.7));
      cat.mouse(0.4 * Math.sin(a), 0.3 * Math.cos(a));
      __clock.advance(25);
      ripplesDrawn = Math.max(ripplesDrawn, [...cat.svg.querySelectorAll('.key-ripples ellipse')].length);
      riders = Math.max(riders, [...cat.svg.querySelectorAll('.holiday-hat > *')].filter((e) => e.getAttribute('visibility') !== 'hidden').length);
    }
    if (i % 10 === 5) {
      tag.dispatchEvent(new PointerEvent('pointerdown', { button: 0, screenX: 5, screenY: 5, bubbles: true }));
      tag.dispatchEvent(new MouseEvent('click', { button: 0, screenX: 5, screenY: 5, bubbles: true }));
    }
  }
  return { ripplesDrawn, riders };
}

test('typing makes no new element or animation after the first keys, on every setting that changes what typing draws', async () => {
  const cases = [
    { name: 'a new cat, key labels on', setup: () => {} },
    { name: 'prism ripples and the full merit aura', setup: () => cat.setMerit(300, true), ripples: true },
    { name: 'silver ripples, aura switched off', setup: () => cat.setMerit(1, false), ripples: true },
    { name: 'the autumn holiday: its ripples and the hat turning with the head', setup: () => cat.setHoliday('thanksgiving'), ripples: true, hat: true },
    { name: 'a workshop keyboard, a key colour, no name tag, gold ripples', ripples: true,
      setup: () => { cat.setMerit(3, true); cat.applyWorkshopKeyboard({ colors: { keyAlpha: '#334455', keyLegend: '#ffeeaa' } }); cat.setAppearance({ nametag: { enabled: false }, keyColor: '#7fb3d5' }); } },
  ];
  for (const c of cases) {
    const url = `/tests/pages/fixtures/engine-live.html?preset=5&options=${encodeURIComponent(JSON.stringify({ nametagInteractive: true }))}`;
    const page = await openPage(browser, server.url(url), { init: [CLOCK, COUNT_MADE], viewport: { width: 400, height: 420 } });
    const r = await page.evaluate(({ setup, typeFor }) => {
      (0, eval)(`(${setup})`)();
      const type = (0, eval)(`(${typeFor})`);
      __clock.advance(500);
      const warm = type(30);
      window.__knowAll();
      window.__made = { animations: 0, elements: 0, kinds: {} };
      const later = type(120);
      __clock.advance(2000);
      const settled = cat.svg.querySelectorAll('.key-ripples ellipse').length;
      return { later: window.__made, warm, drawn: later, settled, caps: document.getElementById('caps').children.length };
    }, { setup: c.setup.toString(), typeFor: typeFor.toString() });
    assert.equal(r.later.animations, 0, `${c.name}: 120 more keys made ${r.later.animations} animations`);
    assert.equal(r.later.elements, 0, `${c.name}: 120 more keys made elements ${JSON.stringify(r.later.kinds)}`);
    // The ripples and the hat's riders still show; the ripples end with the typing.
    if (c.ripples) assert.ok(r.drawn.ripplesDrawn >= 2, `${c.name}: ripples drawn ${JSON.stringify(r.drawn)}`);
    else assert.equal(r.drawn.ripplesDrawn, 0, c.name);
    if (c.hat) assert.ok(r.drawn.riders >= 5, `${c.name}: the hat's parts ${JSON.stringify(r.drawn)}`);
    assert.deepEqual([r.settled, r.caps], [0, 0], c.name);
    await page.close();
  }
});
