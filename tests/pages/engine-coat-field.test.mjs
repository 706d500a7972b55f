// The painted coat by its pixels: regions that replace stock marks, a shoulder region
// running on down the moving foreleg, atlas and direct colouring coats against their
// data, the held pose's region layers and foreleg, and the raised palm's rim and toes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { REPO, launchBrowser, openPage, pixelsAt, startStaticServer, saveArtifact } from './lib/harness.mjs';
import { hexRgb, distance } from './engine-lib.mjs';

const CLOCK = fs.readFileSync(path.join(REPO, 'tests/pages/fixtures/engine-fake-clock.js'), 'utf8');
let server, browser;
before(async () => { server = await startStaticServer(); browser = await launchBrowser(); });
after(async () => { await browser?.close(); await server?.close(); });

// A still cat on the blank page, with the atlas grid builder loaded.
async function still(viewport = { width: 400, height: 420 }) {
  const page = await openPage(browser, server.url('/tests/pages/fixtures/engine-blank.html'), { viewport });
  await page.addScriptTag({ url: '/tests/pages/fixtures/engine-atlas.js' });
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.evaluate(() => {
    window.cat = Wexmoor.mount(document.getElementById('host'), null, { still: true });
    // Page pixels of view-box points, and of pose-sheet points (through the torso's mapping).
    window.toPage = (p) => { const m = cat.svg.getScreenCTM(); return [m.a * p[0] + m.c * p[1] + m.e, m.b * p[0] + m.d * p[1] + m.f]; };
    window.sheetToPage = (p) => toPage([p[0] * 0.6 - 42, p[1] * 0.6 - 88.4]);
  });
  return page;
}

const near = (c, hex, within) => distance(c, hexRgb(hex)) < within;


test('a painted region hides the stock tabby strokes and tail rings it covers', async () => {
  const page = await still();
  // Points along the head strokes and the tail rings while they show.
  const points = await page.evaluate(() => {
    cat.setConfig({ ...Wexmoor.PRESETS[5] });
    const along = (el) => {
      const out = [];
      for (const path of el.querySelectorAll('path')) {
        // Each stroke on its own, and only its middle: its round ends reach over the outline.
        for (const d of path.getAttribute('d').split('M').filter(Boolean)) {
          const p = path.cloneNode();
          p.setAttribute('d', 'M' + d);
          path.after(p);
          const m = p.getScreenCTM(), n = p.getTotalLength();
          for (let k = 3; k < 10; k++) {
            const q = p.getPointAtLength((n * k) / 12);
            out.push([m.a * q.x + m.c * q.y + m.e, m.b * q.x + m.d * q.y + m.f]);
          }
          p.remove();
        }
      }
      return out;
    };
    return { head: along(cat.svg.querySelector('.head-art > .pat-tabby')), tail: along(cat.svg.querySelector('.tail-art > .pat-tabby')) };
  });
  const inkAt = async (config) => {
    await page.evaluate((c) => cat.setConfig(c), config);
    const png = await page.screenshot();
    const count = async (list) => (await pixelsAt(page, png, list)).filter((c) => near(c, '#5e4a32', 45)).length;
    return { head: await count(points.head), tail: await count(points.tail) };
  };
  const plain = await inkAt({ ...(await page.evaluate(() => Wexmoor.PRESETS[5])) });
  const painted = await inkAt({ ...(await page.evaluate(() => Wexmoor.PRESETS[5])), regions: { headL: 1, headR: 1, tail: 1 } });
  saveArtifact('engine-region-replaces-tabby.png', await page.screenshot());
  assert.ok(plain.head > points.head.length / 2 && plain.tail > points.tail.length / 2, `stock strokes show: ${JSON.stringify(plain)}`);
  assert.deepEqual(painted, { head: 0, tail: 0 }, 'no stroke of tabby ink is left under the painted regions');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a region painted on the shoulder runs on down the foreleg, at rest and while the paw types', async () => {
  const page = await openPage(browser, server.url('/tests/pages/fixtures/engine-live.html?preset=5'), { init: [CLOCK], viewport: { width: 400, height: 420 } });
  // A point on the left foreleg's axis, a fraction of the way from its shoulder to its paw, in page pixels.
  const legPoint = (f) => page.evaluate((f) => {
    const leg = cat.svg.querySelector('.leg-l');
    const s = leg.dataset.shoulder.split(' ').map(Number);
    const t = leg.querySelector('.paw').getAttribute('transform').match(/translate\(([-\d.]+) ([-\d.]+)\)/).slice(1).map(Number);
    const p = [s[0] + (t[0] - s[0]) * f, s[1] + (t[1] - s[1]) * f];
    const m = cat.svg.getScreenCTM();
    return [Math.round(m.a * p[0] + m.e), Math.round(m.d * p[1] + m.f)];
  }, f);
  const sample = async () => {
    const [top, low] = await pixelsAt(page, await page.screenshot(), [await legPoint(0.12), await legPoint(0.8)]);
    return { top, low };
  };
  await page.evaluate(() => { cat.setConfig({ ...Wexmoor.PRESETS[5] }); __clock.advance(200); });
  const plain = await sample();
  await page.evaluate(() => { cat.setConfig({ ...Wexmoor.PRESETS[5], regions: { shoulderL: 2 } }); __clock.advance(200); });
  const rest = await sample();
  const restShot = await page.screenshot();
  // The left paw taps a key on the left of the board: the limb turns about its shoulder.
  const turned = await page.evaluate(() => {
    const before = cat.svg.querySelector('.leg-l .paw').getAttribute('transform');
    cat.key('KeyQ', 'q');
    __clock.advance(110);
    return before !== cat.svg.querySelector('.leg-l .paw').getAttribute('transform');
  });
  const typing = await sample();
  saveArtifact('engine-shoulder-region-rest.png', restShot);
  saveArtifact('engine-shoulder-region-typing.png', await page.screenshot());
  assert.ok(!near(plain.top, '#e9913f', 60), `no patch without the region: ${plain.top}`);
  assert.ok(turned, 'the paw moved');
  for (const [when, s] of [['at rest', rest], ['typing', typing]]) {
    assert.ok(near(s.top, '#e9913f', 60), `${when}: the top of the foreleg carries the shoulder's patch (${s.top})`);
    assert.ok(!near(s.low, '#e9913f', 60), `${when}: the lower foreleg keeps its own colour (${s.low})`);
  }
  assert.deepEqual(page.errors, []);
  await page.close();
});

// Four atlas coats by their data: blocks of pigment over the pose sheet.
const ATLAS_COATS = [
  { label: 'tuxedo atlas', coat: { pattern: 'solid', fur: '#221e24', stripe: '#111111', white: '#f6f2ec', patch: '#e9913f', patch2: '#2e2b2c', eye: '#cfe040' },
    grid: '(x, y) => (Math.abs(x - 321) < 44 && y > 360 && y < 520) || (y > 560 && y < 600 && ((x > 255 && x < 300) || (x > 350 && x < 392))) || (Math.abs(x - 321) < 30 && y > 300 && y < 360) ? 2 : 1',
    samples: [[[321, 440], 'white'], [[230, 470], 'fur']] },
  { label: 'calico atlas', coat: { pattern: 'calico', fur: '#fbf7f0', stripe: '#d8c8b0', white: '#ffffff', patch: '#ee9a48', patch2: '#3a3434', eye: '#e8c046' },
    grid: '(x, y) => (x < 300 && y > 420 && y < 560) ? 3 : (x > 340 && y > 380 && y < 500) ? 4 : (x < 300 && y < 300) ? 4 : (x > 340 && y < 280) ? 3 : 1',
    samples: [[[236, 490], 'patch'], [[405, 440], 'patch2'], [[321, 600], 'fur']] },
  { label: 'bicolour atlas', coat: { pattern: 'solid', fur: '#8a5a36', stripe: '#5e4a32', white: '#fffaf2', patch: '#e9913f', patch2: '#2e2b2c', eye: '#9fd35a' },
    grid: '(x, y) => (y > 500 || (y > 420 && Math.abs(x - 321) < 70)) ? 2 : (x < 300 && y > 380 && y < 480) ? 3 : 1',
    samples: [[[321, 600], 'white'], [[236, 440], 'patch'], [[385, 430], 'fur']] },
  { label: 'direct colouring grid', direct: true,
    coat: { pattern: 'solid', fur: '#7f8fa6', stripe: '#5e4a32', white: '#ffffff', patch: '#f0a040', patch2: '#3a3030', eye: '#f2b23e' },
    grid: '(x, y) => (Math.hypot(x - 321, y - 470) < 60) ? 2 : (x < 290 && y > 300 && y < 440) ? 3 : (x > 350 && y < 300) ? 4 : 1',
    samples: [[[321, 440], 'white'], [[236, 400], 'patch'], [[400, 230], 'patch2'], [[410, 560], 'fur']] },
];

test('atlas and direct colouring coats show their data: each block in its pigment; a contact sheet', async () => {
  const page = await openPage(browser, server.url('/tests/pages/fixtures/engine-sheet.html?coats=[]'), { viewport: { width: 940, height: 700 } });
  await page.addScriptTag({ url: '/tests/pages/fixtures/engine-atlas.js' });
  const cells = await page.evaluate((coats) => coats.map((c) => {
    const cat = addCat(c.label, { still: true, workshopPreview: true });
    // eslint-disable-next-line no-eval
    cat.setConfig({ ...c.coat, grid: atlasGrid(eval(c.grid), !!c.direct) });
    const m = cat.svg.getScreenCTM();
    const page = (p) => { const v = [p[0] * 0.6 - 42, p[1] * 0.6 - 88.4]; return [Math.round(m.a * v[0] + m.e), Math.round(m.d * v[1] + m.f)]; };
    return { direct: cat.svg.classList.contains('direct-coloring'), connected: cat.svg.classList.contains('connected-coat'),
      samples: c.samples.map(([p, pigment]) => [page(p), pigment]) };
  }), ATLAS_COATS);
  const png = await page.screenshot({ fullPage: true });
  saveArtifact('engine-atlas-coats.png', png);
  const colours = await pixelsAt(page, png, cells.flatMap((cell) => cell.samples.map(([p]) => p)));
  cells.forEach((cell, i) => {
    const { coat, label, direct } = ATLAS_COATS[i];
    assert.deepEqual([cell.direct, cell.connected], [!!direct, !direct], label);
    for (const [[x, y], pigment] of cell.samples) {
      const c = colours.shift();
      // Fur is drawn with the body's gradient around its colour; pigments are flat.
      assert.ok(near(c, coat[pigment], pigment === 'fur' ? 70 : 40), `${label}: ${pigment} at ${x},${y} is ${c}`);
    }
  });
  assert.deepEqual(page.errors, []);
  await page.close();
});

// Direct colouring grids whose feet and tail tip differ from the rest of the coat. The
// front sheet paints the bottom rows (where the feet are) in patch; the tip comes from a
// profile, else is fur.
const TIP_ROWS = '(x, y) => (y > 1380 ? CODE : 1)';
const FOOT_COATS = [
  { label: 'tip from the left profile', profiles: { sideL: 4, sideR: 2 }, tip: 'patch2' },
  { label: 'tip from the right profile alone', profiles: { sideR: 2 }, tip: 'white' },
  { label: 'no profile: fur tip', profiles: {}, tip: 'fur' },
];

test('a direct colouring grid paints the paws, the hind paws and the tail tip; a contact sheet', async () => {
  const coat = { pattern: 'solid', fur: '#7f8fa6', stripe: '#5e4a32', white: '#ffffff', patch: '#e02020', patch2: '#2a8a3a', eye: '#f2b23e' };
  const page = await openPage(browser, server.url('/tests/pages/fixtures/engine-sheet.html?coats=[]'), { viewport: { width: 940, height: 360 } });
  await page.addScriptTag({ url: '/tests/pages/fixtures/engine-atlas.js' });
  const cells = await page.evaluate(([coats, coat, tipRows]) => coats.map((c) => {
    const cat = addCat(c.label, { still: true, workshopPreview: true });
    const grid = atlasGrid((x, y) => (y > 560 ? 3 : 1), true);
    // eslint-disable-next-line no-eval
    for (const [view, code] of Object.entries(c.profiles)) grid[view] = atlasProfile(eval(tipRows.replace('CODE', code)));
    cat.setConfig({ ...coat, grid });
    // The hind paws sit behind the desk; without it they show.
    for (const part of cat.svg.querySelectorAll('.keyboard, .mouse')) part.style.display = 'none';
    const m = cat.svg.getScreenCTM();
    const page = (v) => [Math.round(m.a * v[0] + m.e), Math.round(m.d * v[1] + m.f)];
    const sheet = (p) => page([p[0] * 0.6 - 42, p[1] * 0.6 - 88.4]);
    return { paws: [page([138, 262.5]), page([166, 262.5])], hind: [sheet([236, 646]), sheet([406, 646])], tip: sheet([498, 424]) };
  }), [FOOT_COATS, coat, TIP_ROWS]);
  const png = await page.screenshot({ fullPage: true });
  saveArtifact('engine-direct-feet.png', png);
  const colours = await pixelsAt(page, png, cells.flatMap((c) => [...c.paws, ...c.hind, c.tip]));
  for (const { label, tip } of FOOT_COATS) {
    for (const what of ['left paw', 'right paw', 'left hind paw', 'right hind paw']) {
      const c = colours.shift();
      assert.ok(near(c, coat.patch, 60), `${label}: the ${what} wears the sheet's patch, not ${c}`);
    }
    const c = colours.shift();
    assert.ok(near(c, coat[tip], tip === 'fur' ? 70 : 40), `${label}: the tail tip is ${tip}, not ${c}`);
  }
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a connected coat shows no stock calico patch on the torso; the tabby stripes stay', async () => {
  const cream = { fur: '#fbf7f0', stripe: '#6a5040', white: '#ffffff', patch: '#ee9a48', patch2: '#3a3434', eye: '#e8c046' };
  // Pose-sheet points: the stock left flank patch, the stock right shoulder patch, a flank stripe.
  const FLANK = [246, 560], SHOULDER = [404, 446], STRIPE = [232, 493];
  const cases = [
    ['calico atlas, all fur', { ...cream, pattern: 'calico', grid: 'all fur' }, [[FLANK, 'fur'], [SHOULDER, 'fur']]],
    ['calico with a painted region', { ...cream, pattern: 'calico', regions: { chest: 0 } }, [[FLANK, 'fur'], [SHOULDER, 'fur']]],
    ['plain calico keeps its patches', { ...cream, pattern: 'calico' }, [[FLANK, 'patch'], [SHOULDER, 'patch2']]],
    ['tabby atlas', { ...cream, pattern: 'tabby', grid: 'all fur' }, [[STRIPE, 'stripe']]],
  ];
  const page = await still();
  for (const [label, coat, samples] of cases) {
    const points = await page.evaluate(([coat, samples]) => {
      cat.setConfig({ ...coat, grid: coat.grid ? atlasGrid(() => 1) : undefined });
      return samples.map(([p]) => sheetToPage(p).map(Math.round));
    }, [coat, samples]);
    const png = await page.screenshot();
    saveArtifact(`engine-connected-${label.replace(/\W+/g, '-')}.png`, png);
    const colours = await pixelsAt(page, png, points);
    samples.forEach(([p, pigment], i) => {
      assert.ok(near(colours[i], coat[pigment], pigment === 'stripe' ? 90 : 45), `${label}: ${pigment} at ${p} is ${colours[i]}`);
    });
  }
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('white socks of a connected coat stay on the paw at rest and at full reach', async () => {
  const page = await openPage(browser, server.url('/tests/pages/fixtures/engine-blank.html'), { init: [CLOCK], viewport: { width: 400, height: 420 } });
  // Along each foreleg from its paw's anchor toward the shoulder: where the sock begins and ends.
  const socks = () => page.evaluate(() => Object.fromEntries(['l', 'r'].map((s) => {
    const leg = cat.svg.querySelector('.leg-' + s);
    const shoulder = leg.dataset.shoulder.split(' ').map(Number);
    const paw = leg.querySelector('.paw').getAttribute('transform').match(/translate\(([-\d.]+) ([-\d.]+)\)/).slice(1).map(Number);
    const sock = leg.querySelector('.arm-contour[fill="var(--white)"]');
    const length = Math.hypot(shoulder[0] - paw[0], shoulder[1] - paw[1]);
    const inside = [];
    for (let t = 0; t < length; t += 0.5) {
      const f = t / length;
      inside.push(sock.isPointInFill(new DOMPoint(paw[0] + (shoulder[0] - paw[0]) * f, paw[1] + (shoulder[1] - paw[1]) * f)));
    }
    return [s, { length, from: inside.indexOf(true) / 2, to: inside.lastIndexOf(true) / 2 }];
  })));
  const rest = await page.evaluate(() => {
    window.cat = Wexmoor.mount(document.getElementById('host'), null, {});
    cat.setConfig({ pattern: 'solid', fur: '#6f5a4a', stripe: '#3b2c22', white: '#ffffff', patch: '#e9913f', patch2: '#2e2b2c', eye: '#cfe040',
      regions: { chest: 0 }, frontLeftWhite: 2, frontRightWhite: 2 });
    __clock.advance(500);
  }).then(socks);
  // The far corners of the board: each paw reaches across it, the right one furthest.
  await page.evaluate(() => { cat.key('Backquote', '`'); cat.key('Backspace', 'Backspace'); __clock.advance(104); });
  const reach = await socks();
  saveArtifact('engine-socks-reach.png', await page.screenshot());
  assert.ok(reach.r.length > rest.r.length * 1.5 && reach.l.length > rest.l.length * 1.3, `the legs reach: ${JSON.stringify({ rest, reach })}`);
  for (const [when, legs] of [['at rest', rest], ['at full reach', reach]]) {
    for (const side of ['l', 'r']) {
      const { from, to } = legs[side];
      assert.ok(from >= 0 && from <= 3, `${when}, leg ${side}: the sock begins at the paw, not ${from} units up the leg`);
      assert.ok(to >= 10, `${when}, leg ${side}: the sock covers the lower leg (up to ${to})`);
    }
  }
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('the held pose paints its region layers and its foreleg', async () => {
  // One folder cat on the page, as in the hide-folder window (ids are not scoped between folder mounts).
  const page = await openPage(browser, server.url('/tests/pages/fixtures/engine-blank.html'), { viewport: { width: 400, height: 420 } });
  const r = await page.evaluate(() => {
    const held = Wexmoor.mount(document.getElementById('host'), null, { folder: true });
    held.setConfig({ ...Wexmoor.PRESETS[4], regions: { flankL: 2, tail: 3 }, frontLeftPatch: 1 });
    held.setFolderPose('lift');
    const painted = [...held.svg.querySelectorAll('.scruff-body .region-layer[data-painted]')].map((el) => el.dataset.region).sort();
    const m = held.svg.getScreenCTM();
    const page = (p) => [Math.round(m.a * p[0] + m.e), Math.round(m.d * p[1] + m.f)];
    return { painted, foreleg: held.svg.querySelector('.scruff-foreleg-l').getAttribute('fill'),
      flank: page([166, 192]), tail: page([185, 258]), torsoRight: page([206, 190]) };
  });
  const png = await page.screenshot();
  saveArtifact('engine-held-regions.png', png);
  const [flank, tail, torsoRight] = await pixelsAt(page, png, [r.flank, r.tail, r.torsoRight]);
  assert.deepEqual(r.painted, ['flankL', 'tail']);
  assert.equal(r.foreleg, '#e9913f', 'the patched foreleg is filled with the patch');
  assert.ok(near(flank, '#e9913f', 50), `flank ${flank}`);
  assert.ok(near(tail, '#2e2b2c', 50), `tail ${tail}`);
  assert.ok(!near(torsoRight, '#e9913f', 80), 'the far side keeps its fur');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('the raised palm has its rim and toe creases; an atlas with white toes makes it white', async () => {
  const page = await openPage(browser, server.url('/tests/pages/fixtures/engine-live.html?preset=0'), { init: [CLOCK], viewport: { width: 400, height: 420 } });
  await page.addScriptTag({ url: '/tests/pages/fixtures/engine-atlas.js' });
  const palm = async (config) => page.evaluate((config) => {
    // eslint-disable-next-line no-eval
    cat.setConfig(config.grid ? { ...config, grid: atlasGrid(eval(config.grid)) } : config);
    cat.setPrivacyGuard(true);
    __clock.advance(900);
    const leg = cat.svg.querySelector('.leg-l');
    const style = (sel) => { const s = getComputedStyle(leg.querySelector(sel)); return { display: s.display, stroke: s.stroke, width: s.strokeWidth, opacity: s.opacity }; };
    const out = { rim: style('.privacy-rim'), toes: style('.privacy-toes'), whiteToe: leg.hasAttribute('data-photo-white-toe'),
      base: getComputedStyle(cat.svg).getPropertyValue('--L-privacy-base').trim(), covered: leg.classList.contains('eye-cover-paw') };
    cat.setPrivacyGuard(false);
    __clock.advance(900);
    return out;
  }, config);
  const P0 = await page.evaluate(() => ({ ...Wexmoor.PRESETS[0] }));
  const plain = await palm(P0);
  saveArtifact('engine-privacy-palm.png', await page.screenshot());
  const toes = await palm({ ...P0, grid: '(x, y) => (y > 560 && y < 600 && ((x > 250 && x < 300) || (x > 350 && x < 392))) ? 2 : 1' });
  assert.equal(plain.covered, true);
  assert.deepEqual({ ...plain.rim, stroke: undefined }, { display: 'inline', stroke: undefined, width: '1.1px', opacity: '0.8' });
  assert.deepEqual({ ...plain.toes, stroke: undefined }, { display: 'inline', stroke: undefined, width: '1.1px', opacity: '0.87' });
  assert.notEqual(plain.rim.stroke, plain.toes.stroke, 'rim and creases take their own colours');
  assert.equal(plain.whiteToe, false);
  assert.equal(toes.whiteToe, true);
  // The raised palm of a white-toed paw is drawn from the white: far lighter than the black paw's.
  const light = (hex) => hexRgb(hex).reduce((a, b) => a + b, 0);
  assert.ok(light(toes.base) > light(plain.base) + 400, `${plain.base} -> ${toes.base}`);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('the shared coat follows the members as given; the folder sleep keeps the desk', async () => {
  const page = await still();
  const r = await page.evaluate(() => {
    const P = Wexmoor.PRESETS;
    const shared = (c) => { cat.setConfig(c); return cat.svg.classList.contains('shared-coat'); };
    return {
      neckWithoutBib: shared({ ...P[4], whiteNeck: 1, whiteChest: 0 }),
      emptyRegions: shared({ ...P[4], regions: {} }),
      plain: shared({ ...P[4] }),
    };
  });
  assert.deepEqual(r, { neckWithoutBib: true, emptyRegions: true, plain: false });
  await page.close();
  const folder = await openPage(browser, server.url('/tests/pages/fixtures/engine-folder.html?preset=4'), { viewport: { width: 760, height: 280 } });
  const shown = await folder.evaluate(() => Object.fromEntries(['.keyboard', '.mouse', '.cat-ground', '.cat-aura-body', '.leg', '.leg-chest-bib', '.sleep-sprite']
    .map((sel) => [sel, getComputedStyle(cats[0].svg.querySelector(sel)).display !== 'none'])));
  assert.deepEqual(shown, { '.keyboard': true, '.mouse': true, '.cat-ground': false, '.cat-aura-body': false, '.leg': false,
    '.leg-chest-bib': false, '.sleep-sprite': true });
  await folder.close();
});

test('a direct colouring coat: the held pose shows its left profile, "scruff-right" its right one mirrored; no sleeping sprite', async () => {
  const page = await openPage(browser, server.url('/tests/pages/fixtures/engine-blank.html'), { viewport: { width: 400, height: 420 } });
  await page.addScriptTag({ url: '/tests/pages/fixtures/engine-atlas.js' });
  const r = await page.evaluate(() => {
    // A 64 x 144 profile in runs: fur, with patch in the rows of `band`.
    const profile = (band) => {
      const bytes = [];
      for (let j = 0; j < 144; j++) {
        const code = j >= band[0] && j < band[1] ? 3 : 1;
        // Two full runs of 32 a row (runs of one code may follow each other after a full run).
        bytes.push(31 * 8 + code, 31 * 8 + code);
      }
      return { cols: 64, rows: 144, data: btoa(String.fromCharCode(...bytes)) };
    };
    const grid = atlasGrid(() => 1, true);
    grid.sideL = profile([40, 90]);
    grid.sideR = profile([90, 120]);
    const cat = Wexmoor.mount(document.getElementById('host'), null, { folder: true });
    cat.setConfig({ ...Wexmoor.PRESETS[4], grid });
    const read = (pose) => {
      cat.setFolderPose(pose);
      const shownViews = [...cat.svg.querySelectorAll('.held-coloring')].filter((g) => getComputedStyle(g).display !== 'none').map((g) => g.dataset.view);
      return { side: cat.svg.dataset.coloringSide, views: [...new Set(shownViews)], mirrored: cat.svg.querySelector('.scruff-body').getAttribute('transform') || '',
        sleeping: cat.svg.classList.contains('folder-sleep') };
    };
    const out = { direct: cat.svg.classList.contains('direct-coloring'), lift: read('lift'), right: read('scruff-right'), sit: read('sit') };
    cat.setFolderPose('lift');
    return out;
  });
  assert.equal(r.direct, true);
  assert.deepEqual(r.lift, { side: 'sideL', views: ['sideL'], mirrored: '', sleeping: false });
  assert.deepEqual(r.right, { side: 'sideR', views: ['sideR'], mirrored: 'translate(376 0) scale(-1 1)', sleeping: false });
  assert.deepEqual({ ...r.sit, views: undefined }, { side: 'front', views: undefined, mirrored: '', sleeping: false });
  saveArtifact('engine-held-direct.png', await page.screenshot());
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a photo tabby wears 4 to 6 measured stripes down each flank (5 at least under a full chest)', async () => {
  const page = await still();
  const r = await page.evaluate(() => {
    const stripes = (count, chest) => {
      cat.setConfig({ ...Wexmoor.PRESETS[5], whiteChest: chest, photoPaint: { stripes: [count, 4, 3, 5] } });
      const path = cat.svg.querySelector('.torso .photo-tabby-stripes');
      return path ? (path.getAttribute('d').match(/M/g) || []).length / 2 : 0;
    };
    return [[2, 0], [5, 0], [7, 0], [4, 3], [1, 0]].map(([n, chest]) => stripes(n, chest));
  });
  // A first entry outside 2..7 is no photo tabby: no measured stripes.
  assert.deepEqual(r, [4, 5, 6, 5, 0]);
  await page.close();
});
