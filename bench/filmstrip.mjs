// Filmstrips of the live cat at rest and while typing, for comparing two builds of the
// drawing engine by eye (or pixel by pixel).
//
//   node bench/filmstrip.mjs [CAT_JS] [OUT_PREFIX] [CAT_CSS]
//
// CAT_JS defaults to build/web/cat.js; OUT_PREFIX to artifacts/filmstrip; CAT_CSS (the
// stylesheet that goes with an older engine) to web/cat.css. Each frame is the drawing with
// the 40 px of page around it, where parts that leave the drawing's box show. Time is fake
// (timers, animation frames and the clock move only when the script says so), and the
// page's CSS animations are held to the same clock, so two engines that draw the same
// motion give the same frames. Writes OUT_PREFIX-rest.png and OUT_PREFIX-typing.png
// (every 100 ms for 2.4 s at rest after 1 s, and every 50 ms for 1.2 s of typing).
import fs from 'node:fs';
import path from 'node:path';
import { REPO, launchBrowser, openPage, startStaticServer } from '../tests/pages/lib/harness.mjs';

const catJs = path.resolve(process.argv[2] ?? path.join(REPO, 'build/web/cat.js'));
const prefix = path.resolve(process.argv[3] ?? path.join(REPO, 'artifacts/filmstrip'));
const catCss = process.argv[4] ? path.resolve(process.argv[4]) : null;
fs.mkdirSync(path.dirname(prefix), { recursive: true });
const clock = fs.readFileSync(path.join(REPO, 'tests/pages/fixtures/engine-fake-clock.js'), 'utf8');
// Blinks and idle clips draw their times from Math.random: a fixed sequence makes two runs comparable.
const seeded = `(() => { let s = 12345; Math.random = () => { s = (s * 1103515245 + 12345) % 2147483648; return s / 2147483648; }; })();`;

const server = await startStaticServer();
const browser = await launchBrowser({ singleProcess: false });
// The fixture page loads /web/cat.js; this engine is answered in its place.
await browser.context.route('**/web/cat.js', (route) => route.fulfill({ contentType: 'text/javascript', body: fs.readFileSync(catJs) }));
if (catCss) await browser.context.route('**/web/cat.css', (route) => route.fulfill({ contentType: 'text/css', body: fs.readFileSync(catCss) }));

async function strip(name, steps, stepMs, act) {
  const page = await openPage(browser, server.url('/tests/pages/fixtures/engine-live.html?preset=5'),
    { init: [clock, seeded], viewport: { width: 380, height: 400 } });
  await page.evaluate(() => {
    cat.setShowLabels(false);
    window.__mountedAt = __clock.now;
    // CSS animations follow the fake clock too.
    window.__advance = (ms) => {
      __clock.advance(ms);
      for (const a of document.getAnimations()) { a.pause(); a.currentTime = __clock.now - window.__mountedAt; }
    };
    window.__advance(1000);
  });
  const frames = [];
  for (let i = 0; i < steps; i++) {
    await page.evaluate(({ i, stepMs, act }) => {
      if (act === 'typing' && i % 3 === 0) cat.key(['KeyJ', 'KeyF', 'KeyK', 'KeyD'][(i / 3) % 4]);
      window.__advance(stepMs);
    }, { i, stepMs, act });
    frames.push((await page.screenshot({ clip: { x: 0, y: 0, width: 380, height: 400 } })).toString('base64'));
  }
  const sheet = await page.evaluate(async ({ frames, stepMs }) => {
    const cols = 6, w = 380, h = 400;
    const canvas = document.createElement('canvas');
    canvas.width = cols * w;
    canvas.height = Math.ceil(frames.length / cols) * h;
    const g = canvas.getContext('2d');
    for (const [i, b64] of frames.entries()) {
      const img = new Image();
      img.src = 'data:image/png;base64,' + b64;
      await img.decode();
      g.drawImage(img, (i % cols) * w, Math.floor(i / cols) * h);
      g.fillStyle = '#4a3f52';
      g.font = '12px sans-serif';
      g.fillText(`${(i + 1) * stepMs} ms`, (i % cols) * w + 6, Math.floor(i / cols) * h + 14);
    }
    return canvas.toDataURL('image/png').split(',')[1];
  }, { frames, stepMs });
  fs.writeFileSync(`${prefix}-${name}.png`, Buffer.from(sheet, 'base64'));
  await page.close();
  return frames;
}

try {
  const rest = await strip('rest', 24, 100, 'rest');
  const typing = await strip('typing', 24, 50, 'typing');
  fs.writeFileSync(`${prefix}-frames.json`, JSON.stringify({ rest, typing }));
  console.log(`wrote ${prefix}-rest.png, ${prefix}-typing.png`);
} finally {
  await browser.close();
  await server.close();
}
