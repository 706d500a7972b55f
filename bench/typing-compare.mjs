// Two builds of the drawing engine side by side, frame by frame, while the cat types and follows
// the cursor, on every setting that changes what typing draws: the same fake clock and the same
// seeded randomness for both, then per 25 ms step a screenshot of the cat and what the page
// shows of the typing visuals (the ripples drawn, in their order, the ripple layer's box, the
// whiskers' outlines, the holiday hat's parts). Prints, per setting, how many steps differ.
//
//   node bench/typing-compare.mjs BEFORE_CAT_JS AFTER_CAT_JS [STEPS] [OUT_DIR]
//
// OUT_DIR (default artifacts/typing-compare) receives the first differing pair of screenshots
// of each setting, if any.
import fs from 'node:fs';
import path from 'node:path';
import { REPO, launchBrowser, openPage, startStaticServer } from '../tests/pages/lib/harness.mjs';

const [beforeJs, afterJs] = process.argv.slice(2, 4).map((p) => path.resolve(p));
if (!beforeJs || !afterJs) { console.error('usage: node bench/typing-compare.mjs BEFORE_CAT_JS AFTER_CAT_JS [STEPS] [OUT_DIR]'); process.exit(2); }
const steps = Number(process.argv[4] ?? 120);
const outDir = path.resolve(process.argv[5] ?? path.join(REPO, 'artifacts/typing-compare'));
const clock = fs.readFileSync(path.join(REPO, 'tests/pages/fixtures/engine-fake-clock.js'), 'utf8');
const seeded = `(() => { let s = 12345; Math.random = () => { s = (s * 1103515245 + 12345) % 2147483648; return s / 2147483648; }; })();`;

// What each setting does to the cat before typing starts.
const SETTINGS = {
  default: () => {},
  silver: () => cat.setMerit(1, true),
  gold: () => cat.setMerit(3, true),
  prism: () => cat.setMerit(300, true),
  'prism, glow off': () => cat.setMerit(300, false),
  autumn: () => { cat.setHoliday('thanksgiving'); },
  'workshop keyboard': () => { cat.setMerit(3, true); cat.applyWorkshopKeyboard({ colors: { keyAlpha: '#334455', keyLegend: '#ffeeaa', caseOuter: '#221133' } }); },
  'no name tag, keyboard colour': () => { cat.setMerit(5, true); cat.setAppearance({ nametag: { enabled: false }, keyColor: '#7fb3d5' }); },
};

function session(setting) {
  window.__mountedAt = __clock.now;
  window.__advance = (ms) => {
    __clock.advance(ms);
    for (const a of document.getAnimations()) { a.pause(); a.currentTime = __clock.now - window.__mountedAt; }
  };
  cat.setShowLabels(false);
  (0, eval)(`(${setting})`)();
  window.__advance(500);
  window.__step = (i) => {
    if (i % 3 === 0) cat.key(['KeyJ', 'KeyF', 'KeyK', 'KeyD', 'KeyG', 'Space', 'KeyQ', 'KeyP'][(i / 3) % 8]);
    const a = i / 9;
    cat.pointer(200 + 260 * Math.sin(a), 120 + 160 * Math.cos(a / 1.7));
    cat.mouse(0.4 * Math.sin(a), 0.3 * Math.cos(a));
    window.__advance(25);
    const svg = cat.svg;
    const layer = svg.querySelector('.key-ripples');
    const drawn = layer ? [...layer.children].filter((e) => e.getAttribute('visibility') !== 'hidden' && Number(e.getAttribute('rx')) > 0)
      .map((e) => ['cx', 'cy', 'rx', 'ry', 'fill', 'fill-opacity', 'stroke', 'stroke-opacity', 'stroke-width', 'opacity'].map((n) => e.getAttribute(n)).join(' ')) : [];
    const box = layer && drawn.length ? (({ x, y, width, height }) => [x, y, width, height].map((v) => v.toFixed(2)).join(' '))(layer.getBBox()) : '';
    const whiskers = [...svg.querySelectorAll('.whisker-l path, .whisker-r path')].map((p) => p.getAttribute('class') + ':' + p.getAttribute('d'));
    const hat = [...svg.querySelectorAll('.holiday-hat > *')].filter((e) => e.getAttribute('visibility') !== 'hidden')
      .map((e) => e.tagName + ' ' + [...e.attributes].map((n) => n.name + '=' + n.value).sort().join(' '));
    const waves = [...svg.querySelectorAll('.key')].map((k) => [...k.classList].filter((c) => c.startsWith('wave-') || c === 'down').join('.')).join(',');
    return JSON.stringify({ drawn, box, whiskers, hat, waves });
  };
}

async function run(browser, server, setting) {
  const page = await openPage(browser, server.url('/tests/pages/fixtures/engine-live.html?preset=5'), { init: [clock, seeded], viewport: { width: 380, height: 400 } });
  await page.evaluate(session, SETTINGS[setting].toString());
  const frames = [];
  for (let i = 0; i < steps; i++) {
    const state = await page.evaluate((i) => window.__step(i), i);
    frames.push({ state, png: await page.screenshot({ clip: { x: 0, y: 0, width: 380, height: 400 } }) });
  }
  await page.close();
  return frames;
}

const server = await startStaticServer();
const browsers = [];
try {
  const results = {};
  for (const [name, js] of [['before', beforeJs], ['after', afterJs]]) {
    const browser = await launchBrowser({ singleProcess: false });
    browsers.push(browser);
    await browser.context.route('**/web/cat.js', (route) => route.fulfill({ contentType: 'text/javascript', body: fs.readFileSync(js) }));
    results[name] = {};
    for (const setting of Object.keys(SETTINGS)) results[name][setting] = await run(browser, server, setting);
  }
  fs.mkdirSync(outDir, { recursive: true });
  for (const setting of Object.keys(SETTINGS)) {
    const a = results.before[setting], b = results.after[setting];
    let pixels = 0, states = 0, first = -1, ripples = 0;
    for (let i = 0; i < steps; i++) {
      const samePixels = a[i].png.equals(b[i].png), sameState = a[i].state === b[i].state;
      if (!samePixels) pixels++;
      if (!sameState) states++;
      if ((!samePixels || !sameState) && first < 0) {
        first = i;
        fs.writeFileSync(path.join(outDir, `${setting.replace(/\W+/g, '-')}-${i}-before.png`), a[i].png);
        fs.writeFileSync(path.join(outDir, `${setting.replace(/\W+/g, '-')}-${i}-after.png`), b[i].png);
        if (!sameState) fs.writeFileSync(path.join(outDir, `${setting.replace(/\W+/g, '-')}-${i}-state.json`), JSON.stringify({ before: JSON.parse(a[i].state), after: JSON.parse(b[i].state) }, null, 1));
      }
      if (JSON.parse(b[i].state).drawn.length) ripples++;
    }
    console.log(`${setting}: ${steps} steps, ${ripples} with ripples drawn; screenshots differ in ${pixels}, drawn state in ${states}` +
      (first >= 0 ? ` (first at step ${first}, written to ${outDir})` : ''));
  }
} finally {
  for (const b of browsers) await b.close();
  await server.close();
}
