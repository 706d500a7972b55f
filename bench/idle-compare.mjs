// Two builds of the drawing engine at rest, frame for frame at 24 frames a second over two
// swings of the tail, in headless Chromium with the same fake clock and seeded randomness:
// per frame, how far apart the two drawings are (the tail's farthest point from the drawn
// angles, the sleepy letters from their drawn offsets, in device pixels), how many pixels of
// the screenshots differ, and how often each engine drew in between. Three cases: the main
// page's set-up (desk modes), the same with the desk asleep (its three letters bob; their
// phase starts when the desk fell asleep in one engine and at mount in the other, so only
// the tail is compared there) and a cat without desk modes that has fallen asleep (the
// sleepy letters).
//
//   node bench/idle-compare.mjs BEFORE_CAT_JS AFTER_CAT_JS [OUT_PREFIX]
//
// Writes OUT_PREFIX-CASE.png (default artifacts/idle-compare): rows of the tail and letters
// as before, after, and their difference (the pixels that differ, darkened by how much),
// every third frame; and OUT_PREFIX.json with every frame's figures.
import fs from 'node:fs';
import path from 'node:path';
import { REPO, launchBrowser, openPage, startStaticServer } from '../tests/pages/lib/harness.mjs';

const [beforeJs, afterJs] = process.argv.slice(2, 4).map((p) => path.resolve(p));
if (!beforeJs || !afterJs) { console.error('usage: node bench/idle-compare.mjs BEFORE_CAT_JS AFTER_CAT_JS [OUT_PREFIX]'); process.exit(2); }
const prefix = path.resolve(process.argv[4] ?? path.join(REPO, 'artifacts/idle-compare'));
fs.mkdirSync(path.dirname(prefix), { recursive: true });
const clock = fs.readFileSync(path.join(REPO, 'tests/pages/fixtures/engine-fake-clock.js'), 'utf8');
const seeded = `(() => { let s = 12345; Math.random = () => { s = (s * 1103515245 + 12345) % 2147483648; return s / 2147483648; }; })();`;
const desk = fs.readFileSync(path.join(REPO, 'web/desk-modes.js'), 'utf8');
const tailPx = fs.readFileSync(path.join(REPO, 'tests/pages/fixtures/engine-tail-px.js'), 'utf8');
const CASES = { 'desk-modes': [desk], 'desk-asleep': [desk, 'window.__deskSleepMs = 10000;'], sleepy: [] };
const START = 62000;           // a minute after the last input: the idle clips are over
const FRAMES = 135;            // 5.6 s, two swings, at 24 frames a second

// Runs in the page: steps the clock by 1 ms, counts drawings, and returns the drawn state
// at each 24 fps frame (the screenshots are taken between calls).
function setUp() {
  cat.setShowLabels(false);
  if (window.__deskSleepMs) cat.setSleepIdleMs(window.__deskSleepMs);
  window.__mountedAt = __clock.now;
  window.__advance = (ms) => {
    __clock.advance(ms);
    for (const a of document.getAnimations()) { a.pause(); a.currentTime = __clock.now - window.__mountedAt; }
  };
  const tail = cat.svg.querySelector('.tail');
  const zz = cat.svg.querySelector('.zz');
  window.__drawn = () => [Number(/rotate\((-?[\d.]+)deg\)/.exec(tail.style.transform)?.[1] ?? NaN),
    Number(/translateY\((-?[\d.]+)px\)/.exec(zz.style.transform)?.[1] ?? 0)];
  // Device pixels a unit of the sleepy letters' bob.
  const ctm = zz.getCTM();
  window.__scale = (cat.svg.getBoundingClientRect().width / cat.svg.viewBox.baseVal.width) * devicePixelRatio * Math.hypot(ctm.c, ctm.d);
  window.__advance(START - __clock.now);
  window.__last = window.__drawn();
  window.__to = (end) => {
    let draws = 0;
    while (__clock.now + 1 <= end) {
      window.__advance(1);
      const now = window.__drawn();
      if (now[0] !== window.__last[0] || now[1] !== window.__last[1]) { draws++; window.__last = now; }
    }
    window.__advance(end - __clock.now);
    const now = window.__drawn();
    if (now[0] !== window.__last[0] || now[1] !== window.__last[1]) { draws++; window.__last = now; }
    return { drawn: now, draws };
  };
  const r = cat.svg.querySelector('.tail').getBoundingClientRect();
  const z = cat.svg.querySelector('.zz').getBoundingClientRect();
  const left = Math.floor(Math.min(r.left, z.left) - 8), top = Math.floor(Math.min(r.top, z.top) - 14);
  return { clip: { x: left, y: top, width: Math.ceil(Math.max(r.right, z.right) + 8 - left), height: Math.ceil(r.bottom + 8 - top) } };
}

async function run(server, js, init) {
  const browser = await launchBrowser({ singleProcess: false });
  await browser.context.route('**/web/cat.js', (route) => route.fulfill({ contentType: 'text/javascript', body: fs.readFileSync(js) }));
  const page = await openPage(browser, server.url('/tests/pages/fixtures/engine-live.html?preset=5'),
    { init: [clock, seeded, tailPx, ...init], viewport: { width: 380, height: 400 } });
  const { clip } = await page.evaluate(`(${setUp.toString().replace('START', START)})()`);
  const frames = [];
  for (let k = 0; k < FRAMES; k++) {
    const state = await page.evaluate((end) => window.__to(end), START + (k * 1000) / 24);
    frames.push({ ...state, png: await page.screenshot({ clip }) });
  }
  return { browser, page, frames, scale: await page.evaluate(() => window.__scale), clip };
}

const server = await startStaticServer();
const report = {};
try {
  for (const [name, init] of Object.entries(CASES)) {
    const before = await run(server, beforeJs, init);
    const after = await run(server, afterJs, init);
    const { scale } = after;
    // How far apart each frame's tail is from the same frame of the other engine.
    const tailPx = await after.page.evaluate((pairs) => pairs.map(([a, b]) => __tailPx(a, b)),
      before.frames.map((b, k) => [b.drawn[0], after.frames[k].drawn[0]]));
    const rows = before.frames.map((b, k) => {
      const a = after.frames[k];
      const zzPx = name === 'desk-asleep' ? 0 : Math.abs(a.drawn[1] - b.drawn[1]) * scale;
      return { ms: Math.round((k * 1000) / 24), before: b.drawn, after: a.drawn, px: Math.max(tailPx[k], zzPx),
        drawsBefore: b.draws, drawsAfter: a.draws };
    });
    // Pixel differences and the sheet, drawn in the after page.
    const diffs = await after.page.evaluate(async ({ pairs, clip }) => {
      const load = async (b64) => { const img = new Image(); img.src = 'data:image/png;base64,' + b64; await img.decode(); return img; };
      const w = clip.width, h = clip.height, shown = pairs.filter((_, k) => k % 3 === 0).length;
      const sheet = document.createElement('canvas');
      sheet.width = shown * (w + 2);
      sheet.height = 3 * (h + 2) + 14;
      const g = sheet.getContext('2d');
      g.fillStyle = '#ffffff';
      g.fillRect(0, 0, sheet.width, sheet.height);
      const out = [];
      let col = 0;
      for (const [k, [b, a]] of pairs.entries()) {
        const [ib, ia] = [await load(b), await load(a)];
        const c = document.createElement('canvas');
        c.width = w; c.height = h;
        const cg = c.getContext('2d');
        cg.drawImage(ib, 0, 0);
        const pb = cg.getImageData(0, 0, w, h);
        cg.drawImage(ia, 0, 0);
        const pa = cg.getImageData(0, 0, w, h);
        const diff = cg.createImageData(w, h);
        let count = 0, most = 0;
        for (let i = 0; i < pa.data.length; i += 4) {
          const d = Math.max(Math.abs(pa.data[i] - pb.data[i]), Math.abs(pa.data[i + 1] - pb.data[i + 1]), Math.abs(pa.data[i + 2] - pb.data[i + 2]));
          if (d > 0) count++;
          most = Math.max(most, d);
          const v = d ? Math.max(0, 200 - 2 * d) : 255;
          diff.data.set([v, d ? v : 255, d ? v : 255, 255], i);
        }
        out.push({ count, most });
        if (k % 3 !== 0) continue;
        const x = col++ * (w + 2);
        g.drawImage(ib, x, 14);
        g.drawImage(ia, x, 14 + h + 2);
        cg.putImageData(diff, 0, 0);
        g.drawImage(c, x, 14 + 2 * (h + 2));
        g.fillStyle = '#4a3f52';
        g.font = '10px sans-serif';
        g.fillText(`${Math.round((k * 1000) / 24)}`, x + 2, 10);
      }
      return { out, sheet: sheet.toDataURL('image/png').split(',')[1] };
    }, { pairs: before.frames.map((b, k) => [b.png.toString('base64'), after.frames[k].png.toString('base64')]), clip: after.clip });
    fs.writeFileSync(`${prefix}-${name}.png`, Buffer.from(diffs.sheet, 'base64'));
    rows.forEach((r, k) => Object.assign(r, diffs.out[k]));
    const sum = (key) => rows.slice(1).reduce((n, r) => n + r[key], 0);
    report[name] = {
      frames: rows.length,
      farthestPx: Math.max(...rows.map((r) => r.px)),
      drawingsBefore: sum('drawsBefore'), drawingsAfter: sum('drawsAfter'),
      pixelsDifferingMost: Math.max(...rows.map((r) => r.count)),
      framesIdentical: rows.filter((r) => r.count === 0).length,
      rows,
    };
    console.log(`${name}: ${rows.length} frames over ${((rows.length - 1) / 24).toFixed(2)} s; farthest apart ${report[name].farthestPx.toFixed(3)} device px; ` +
      `drawings before ${report[name].drawingsBefore}, after ${report[name].drawingsAfter}; ` +
      `identical frames ${report[name].framesIdentical}, at most ${report[name].pixelsDifferingMost} pixels differ`);
    for (const r of [before, after]) await r.browser.close();
  }
  fs.writeFileSync(`${prefix}.json`, JSON.stringify(report, null, 1));
  console.log(`wrote ${prefix}-*.png and ${prefix}.json`);
} finally {
  await server.close();
}
