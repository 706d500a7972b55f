// What the main page does per frame while the user types: the main page with the real engine
// in headless Chromium gets 10 keys a second and a cursor move every 40 ms (the native loop's
// rate) for a few seconds, and a probe counts, per display frame, whether the drawing changed
// (attribute, style, text or child writes), which writes set a value that was already there,
// which animations of the stylesheet or the page ran, and the box around everything that
// changed. Run: node bench/typing-frames.mjs [CAT_JS] [SECONDS] (after `make build`).
import fs from 'node:fs';
import path from 'node:path';
import { BUILT_CAT_JS, launchBrowser, startStaticServer } from '../tests/pages/lib/harness.mjs';
import { openMain, whenReady } from '../tests/pages/fixtures/main-setup.mjs';

const catJs = path.resolve(process.argv[2] ?? BUILT_CAT_JS);
const seconds = Number(process.argv[3] ?? 4);

const server = await startStaticServer();
const browser = await launchBrowser({ singleProcess: false });
await browser.context.route('**/web/cat.js', (route) => route.fulfill({ contentType: 'text/javascript', body: fs.readFileSync(catJs) }));

try {
  const page = await openMain(browser, server, { engine: 'real' });
  await whenReady(page);
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 1500)));
  const report = await page.evaluate(async (seconds) => {
    const frames = [];
    let records = [];
    const observer = new MutationObserver((list) => { records.push(...list); });
    observer.observe(document.body, { attributes: true, attributeOldValue: true, childList: true, characterData: true, subtree: true });
    const label = (el) => (el.getAttribute && (el.getAttribute('class') || el.tagName)) || el.nodeName;
    const rectOf = (el) => {
      const r = el.getBoundingClientRect ? el.getBoundingClientRect() : null;
      return r && r.width && r.height ? r : null;
    };
    let running = true;
    const probe = (t) => {
      const list = records.concat(observer.takeRecords());
      records = [];
      // Writes of the value an attribute already had: per target and name, each record's old
      // value is the value before that write; the value it wrote is the next record's old value,
      // or the current one.
      const chains = new Map();
      let same = 0;
      const sameNames = {};
      for (const r of list) {
        if (r.type !== 'attributes') continue;
        const key = r.target;
        if (!chains.has(key)) chains.set(key, new Map());
        const byName = chains.get(key);
        if (!byName.has(r.attributeName)) byName.set(r.attributeName, []);
        byName.get(r.attributeName).push(r.oldValue);
      }
      for (const [el, byName] of chains) {
        for (const [name, olds] of byName) {
          for (let i = 0; i < olds.length; i++) {
            const wrote = i + 1 < olds.length ? olds[i + 1] : el.getAttribute(name);
            if (wrote === olds[i]) { same++; const k = label(el) + '@' + name; sameNames[k] = (sameNames[k] || 0) + 1; }
          }
        }
      }
      const anims = document.getAnimations().filter((a) => a.playState === 'running');
      let box = null;
      const grow = (r) => {
        if (!r) return;
        box = box ? { l: Math.min(box.l, r.left), t: Math.min(box.t, r.top), r: Math.max(box.r, r.right), b: Math.max(box.b, r.bottom) }
          : { l: r.left, t: r.top, r: r.right, b: r.bottom };
      };
      for (const r of list) grow(rectOf(r.target.nodeType === 1 ? r.target : r.target.parentElement));
      for (const a of anims) if (a.effect && a.effect.target) grow(rectOf(a.effect.target));
      const kinds = {};
      for (const a of anims) {
        const k = (a.constructor.name === 'CSSTransition' ? 'transition ' : a.constructor.name === 'CSSAnimation' ? 'css ' : 'script ') +
          label(a.effect.target).split(' ')[0];
        kinds[k] = (kinds[k] || 0) + 1;
      }
      const names = {};
      for (const r of list) {
        const k = label(r.target.nodeType === 1 ? r.target : r.target.parentElement).split(' ')[0] + '@' + (r.attributeName || r.type);
        names[k] = (names[k] || 0) + 1;
      }
      frames.push({ t, writes: list.length, same, sameNames, anims: anims.length, kinds, names,
        area: box ? Math.max(0, box.r - box.l) * Math.max(0, box.b - box.t) : 0 });
      if (running) requestAnimationFrame(probe);
    };
    requestAnimationFrame(probe);
    const keys = ['KeyJ', 'KeyF', 'KeyK', 'KeyD', 'KeyL', 'KeyS'];
    const start = performance.now();
    let i = 0;
    await new Promise((resolve) => {
      const step = () => {
        const t = performance.now() - start;
        if (t >= seconds * 1000) { resolve(); return; }
        window.__stub.emit('cursor', { x: 150 + 120 * Math.sin(i / 7), y: 60 + 40 * Math.cos(i / 5), nx: 0.1, ny: -0.2 });
        if (i % 10 === 0) window.__stub.emit('key', keys[(i / 10) % keys.length]);
        i++;
        setTimeout(step, 10);
      };
      step();
    });
    running = false;
    observer.disconnect();
    const changed = frames.filter((f) => f.writes > 0 || f.anims > 0);
    const sum = (list, k) => list.reduce((s, f) => s + f[k], 0);
    const merge = (k) => {
      const out = {};
      for (const f of frames) for (const [n, v] of Object.entries(f[k])) out[n] = (out[n] || 0) + v;
      return Object.fromEntries(Object.entries(out).sort((a, b) => b[1] - a[1]).slice(0, 40));
    };
    const areas = changed.map((f) => f.area).sort((a, b) => a - b);
    return {
      seconds, displayFrames: frames.length, changedFrames: changed.length,
      framesWithWritesOnly: frames.filter((f) => f.writes > 0 && f.anims === 0).length,
      framesWithAnimationsOnly: frames.filter((f) => f.writes === 0 && f.anims > 0).length,
      writesPerSecond: Math.round(sum(frames, 'writes') / seconds), sameValueWrites: sum(frames, 'same'),
      medianAreaCssPx: areas[Math.floor(areas.length / 2)] | 0, maxAreaCssPx: areas[areas.length - 1] | 0,
      sameValue: merge('sameNames'), animations: merge('kinds'), writes: merge('names'),
    };
  }, seconds);
  console.log(JSON.stringify(report, null, 1));
  await page.dispose();
} finally {
  await browser.close();
  await server.close();
}
