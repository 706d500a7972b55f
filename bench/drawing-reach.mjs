// How far the live drawing paints outside its own 300 x 320 box, in drawing units, over
// the states that move parts out of it: the tail's swish (slow and fast), typing, the gaze
// and head turn at far pointers, the desk mouse, merit auras and their particles, the
// headphones and notes, the holiday decorations, the name tag, the privacy paws, a sneeze,
// the stretch, sleepiness, going away, the farewell walk, and workshop skins at the ends of
// their ranges. The drawing's clip box (cat.css, DRAWING_REACH in the engine) must hold all
// of it.
//
//   node bench/drawing-reach.mjs [--clipped] [CAT_JS]
//
// Each state is drawn under fake time with the drawing's clip lifted (kept with --clipped:
// the same figures then show that the clip cuts nothing), on a transparent
// page with room around the drawing; the bounds of every pixel that is not transparent
// are collected (the pop-up caps are HTML and left out).
import fs from 'node:fs';
import path from 'node:path';
import { REPO, launchBrowser, openPage, startStaticServer } from '../tests/pages/lib/harness.mjs';

const catJs = path.resolve(process.argv.slice(2).find((a) => !a.startsWith('--')) ?? path.join(REPO, 'build/web/cat.js'));
const clock = fs.readFileSync(path.join(REPO, 'tests/pages/fixtures/engine-fake-clock.js'), 'utf8');
const ROOM = 240;
const CLIPPED = process.argv.includes("--clipped");
const server = await startStaticServer();
const browser = await launchBrowser({ singleProcess: false });
await browser.context.route('**/web/cat.js', (route) => route.fulfill({ contentType: 'text/javascript', body: fs.readFileSync(catJs) }));

const WORKSHOP = (tailAngle, f) => ({
  colors: {}, features: {},
  proportions: { bodyWidth: f, tailLength: f, tailThickness: f, headSize: f, earSize: f, earBaseWidth: f, cheekFullness: f, neckWidth: f,
    earPointiness: f > 1 ? 1 : 0, hindPawStagger: f > 1 ? 1 : 0 },
  skeleton: { tailAngle, armSpread: f > 1 ? 40 : -40, headOffsetY: f > 1 ? 40 : -40 },
});

// [name, steps, ms per step, setup (page-side source), per step (page-side source, with i)]
const STATES = [
  ['rest', 70, 100, '', ''],
  ['typing fast', 60, 50, '', "cat.key(['KeyQ','KeyP','Space','Enter','Escape','KeyZ','Slash','Tab','Backspace','KeyA'][i % 10])"],
  ['pointer far', 64, 50, '', "const p = [[-3000,-3000],[4000,-3000],[-3000,4000],[4000,4000],[150,-2000],[150,4000],[-3000,200],[4000,200]][Math.floor(i / 8)]; cat.pointer(p[0], p[1])"],
  ['desk mouse', 40, 50, '', 'cat.mouse(i % 2 ? -0.5 : 0.5, i % 4 < 2 ? -0.5 : 0.5); if (i % 5 === 0) cat.click()'],
  ['merit 1', 30, 100, 'cat.setMerit(1, true, true)', ''],
  ['merit 2', 30, 100, 'cat.setMerit(5, true, true)', ''],
  ['merit 3', 30, 100, 'cat.setMerit(30, true, true)', ''],
  ['merit 4', 80, 100, 'cat.setMerit(200, true, true)', ''],
  ['music', 50, 100, "cat.setMusicBeat({ active: true, strength: 100 })", ''],
  ['holiday', 40, 100, "cat.setHoliday('thanksgiving'); cat.holidayBurst()", "if (i % 10 === 0) cat.key('KeyJ')"],
  ['name tag', 30, 100, "cat.setAppearance({ nametag: { enabled: true, name: 'WWWWWWWWWWWWWWWWWWWW', lang: 'en' } })", ''],
  ['privacy', 30, 100, 'cat.setPrivacyGuard(true, true)', ''],
  ['sneeze', 20, 50, "cat.deskClick(cat.svg.querySelector('.nose-hit'))", ''],
  ['stretch', 40, 50, 'cat.stretch()', ''],
  ['sleepy', 40, 100, '__advance(70000)', ''],
  ['away', 40, 100, 'cat.setAway(true, true)', ''],
  ['farewell', 110, 50, 'cat.clockOff(() => {}, 5000)', ''],
  ['workshop large', 40, 100, `cat.applyWorkshopSkin(${JSON.stringify(WORKSHOP(180, 1.25))})`, "if (i % 4 === 0) cat.key('KeyK')"],
  ['workshop large, other way', 40, 100, `cat.applyWorkshopSkin(${JSON.stringify(WORKSHOP(-180, 1.25))})`, ''],
  ['workshop large, 45°', 30, 100, `cat.applyWorkshopSkin(${JSON.stringify(WORKSHOP(83, 1.25))})`, ''],
  ['workshop large, 75°', 30, 100, `cat.applyWorkshopSkin(${JSON.stringify(WORKSHOP(140, 1.25))})`, ''],
  ['workshop large, -45°', 30, 100, `cat.applyWorkshopSkin(${JSON.stringify(WORKSHOP(-83, 1.25))})`, ''],
  ['workshop small', 30, 100, `cat.applyWorkshopSkin(${JSON.stringify(WORKSHOP(90, 0.75))})`, ''],
  ['workshop small, other way', 30, 100, `cat.applyWorkshopSkin(${JSON.stringify(WORKSHOP(-90, 0.75))})`, ''],
];

const page = await openPage(browser, server.url('/tests/pages/fixtures/engine-blank.html'), { init: [clock],
  viewport: { width: 300 + 2 * ROOM, height: 320 + 2 * ROOM } });
const total = { left: 0, top: 0, right: 0, bottom: 0 };
try {
  for (const [name, steps, stepMs, setup, step] of STATES) {
    await page.goto(server.url('/tests/pages/fixtures/engine-live.html?preset=5'));
    await page.evaluate(({ room, clipped }) => {
      const style = document.createElement('style');
      style.textContent = `html, body { background: transparent !important; } #stage { margin: ${room}px !important; }
        ${clipped ? '' : '.wxmr { overflow: visible !important; }'} .wxmr-caps { display: none !important; }`;
      document.head.appendChild(style);
      window.__mountedAt = __clock.now;
      window.__advance = (ms) => {
        __clock.advance(ms);
        for (const a of document.getAnimations()) { a.pause(); a.currentTime = __clock.now - window.__mountedAt; }
      };
      window.__advance(500);
    }, { room: ROOM, clipped: CLIPPED });
    await page.evaluate(setup);
    const reach = { left: -Infinity, top: -Infinity, right: -Infinity, bottom: -Infinity };
    for (let i = 0; i < steps; i++) {
      await page.evaluate(({ i, stepMs, step }) => { new Function('i', step)(i); window.__advance(stepMs); }, { i, stepMs, step });
      const png = (await page.screenshot({ omitBackground: true })).toString('base64');
      const b = await page.evaluate(async (b64) => {
        const img = new Image();
        img.src = 'data:image/png;base64,' + b64;
        await img.decode();
        const c = document.createElement('canvas');
        c.width = img.naturalWidth; c.height = img.naturalHeight;
        const g = c.getContext('2d');
        g.drawImage(img, 0, 0);
        const d = g.getImageData(0, 0, c.width, c.height).data;
        let x0 = Infinity, y0 = Infinity, x1 = -1, y1 = -1;
        for (let y = 0; y < c.height; y++) for (let x = 0; x < c.width; x++) {
          if (d[(y * c.width + x) * 4 + 3] === 0) continue;
          if (x < x0) x0 = x; if (x > x1) x1 = x; if (y < y0) y0 = y; if (y > y1) y1 = y;
        }
        return { x0, y0, x1, y1 };
      }, png);
      if (b.x1 < 0) continue;
      reach.left = Math.max(reach.left, ROOM - b.x0);
      reach.top = Math.max(reach.top, ROOM - b.y0);
      reach.right = Math.max(reach.right, b.x1 + 1 - ROOM - 300);
      reach.bottom = Math.max(reach.bottom, b.y1 + 1 - ROOM - 320);
    }
    for (const k of Object.keys(total)) total[k] = Math.max(total[k], reach[k]);
    const hit = Object.values(reach).some((v) => v >= ROOM - 1) ? '  (reaches the page edge: widen ROOM)' : '';
    console.log(`${name.padEnd(28)} left ${reach.left}  top ${reach.top}  right ${reach.right}  bottom ${reach.bottom}${hit}`);
  }
  console.log(`${'all'.padEnd(28)} left ${total.left}  top ${total.top}  right ${total.right}  bottom ${total.bottom}`);
  if (page.errors.length) console.log('page errors:', page.errors.map(String));
} finally {
  await browser.close();
  await server.close();
}
