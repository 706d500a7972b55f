// The seated pose's whites by their pixels: the bib vector of a connected coat, a white
// sleeve that follows its paw while typing (and lets the loop sleep at rest), a pale coat
// that turns white, a photo tabby whose stripes stop at white; a contact sheet of the four.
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

const near = (c, hex, within) => distance(c, hexRgb(hex)) < within;


// A still cat, big enough to read its marks; `sheet(p)` gives the page pixel of a pose-sheet point.
async function still() {
  const page = await openPage(browser, server.url('/tests/pages/fixtures/engine-blank.html'), { viewport: { width: 700, height: 720 } });
  await page.addScriptTag({ url: '/tests/pages/fixtures/engine-atlas.js' });
  await page.evaluate(() => {
    const host = document.getElementById('host');
    host.style.width = '600px';
    host.style.height = '640px';
    window.cat = Wexmoor.mount(host, null, { still: true });
    window.sheet = (p) => { const m = cat.svg.getScreenCTM(), v = [p[0] * 0.6 - 42, p[1] * 0.6 - 88.4]; return [m.a * v[0] + m.e, m.d * v[1] + m.f]; };
  });
  return page;
}

// Sets a coat (a grid given as the text of a function is built into an atlas) and reads
// the colours at pose-sheet points.
async function paintAndSample(page, coat, points) {
  const at = await page.evaluate(({ coat, points }) => {
    // eslint-disable-next-line no-eval
    cat.setConfig(typeof coat.grid === 'string' ? { ...coat, grid: atlasGrid(eval(coat.grid)) } : coat);
    return points.map((p) => sheet(p));
  }, { coat, points });
  const png = await page.screenshot();
  return { png, colours: await pixelsAt(page, png, at) };
}

const P4 = { name: 'Bluebell', pattern: 'solid', fur: '#9aa4b3', stripe: '#7d8796', white: '#f1f3f6', patch: '#e9913f', patch2: '#2e2b2c', eye: '#f2b23e' };
const P5 = { name: 'Tabby', pattern: 'tabby', fur: '#b39466', stripe: '#5e4a32', white: '#f3ebdd', patch: '#e9913f', patch2: '#2e2b2c', eye: '#bddb52' };

test('a connected coat\'s chest white is the rounded bib vector, not the stock bib', async () => {
  const page = await still();
  // (The name tag hangs over the top of the bib, about y 420.)
  const points = [[321, 445], [306, 440], [321, 462], [321, 492], [255, 420], [368, 414]];
  const { png, colours } = await paintAndSample(page, { ...P4, whiteChest: 2, regions: {} }, points);
  const [centre, side, tip, below, flank, stockOnly] = colours;
  saveArtifact('engine-bib-vector.png', png);
  const r = await page.evaluate(() => ({
    cls: cat.svg.classList.contains('front-white-coat'),
    copies: [...cat.svg.querySelectorAll('.front-white-copy')].map((u) => u.closest('.torso, .leg').classList[0]),
    stock: getComputedStyle(cat.svg.querySelector('.torso .mark-bib')).display,
  }));
  assert.deepEqual(r, { cls: true, copies: ['torso', 'leg', 'leg'], stock: 'none' }, 'one shape, used by the torso and both forelegs');
  for (const [what, c] of [['centre', centre], ['side', side], ['tip', tip]]) assert.ok(near(c, P4.white, 30), `the bib's ${what} is white: ${c}`);
  for (const [what, c] of [['below the tip', below], ['the flank', flank], ['where only the stock bib reached', stockOnly]]) {
    assert.ok(!near(c, P4.white, 60), `${what} is fur: ${c}`);
  }
  // A sock of level 2 comes from the leg's chart, not the stock sleeve mark.
  const legAt = (f) => page.evaluate((f) => {
    const m = cat.svg.getScreenCTM(), v = [120 + 18 * f, 186 + 76.5 * f];
    return [m.a * v[0] + m.e, m.d * v[1] + m.f];
  }, f);
  const stockSleeve = (c) => page.evaluate((c) => { cat.setConfig(c); return getComputedStyle(cat.svg.querySelector('.leg-l .mark-arm')).display; }, c);
  assert.equal(await stockSleeve({ ...P4, whiteFrontLegs: 2 }), 'inline', 'a plain coat wears the stock sock');
  assert.equal(await stockSleeve({ ...P4, whiteFrontLegs: 2, regions: {} }), 'none', 'a connected coat does not');
  const [sock] = await pixelsAt(page, await page.screenshot(), [await legAt(0.95)]);
  assert.ok(near(sock, P4.white, 40), `the chart's sock is white: ${sock}`);
  // A plain coat keeps the stock marks: no vector.
  await page.evaluate((c) => cat.setConfig(c), { ...P4, whiteChest: 2 });
  assert.equal(await page.evaluate(() => cat.svg.classList.contains('front-white-coat') || !!cat.svg.querySelector('.front-white-copy')), false);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a white sleeve runs down to the paw and follows it while typing; at rest the loop sleeps', async () => {
  const page = await openPage(browser, server.url('/tests/pages/fixtures/engine-live.html'), { init: [CLOCK], viewport: { width: 400, height: 420 } });
  // A point on a foreleg's axis, a fraction of the way from its shoulder to its paw, in page pixels.
  const legPoint = (side, f) => page.evaluate(({ side, f }) => {
    const leg = cat.svg.querySelector('.leg-' + side);
    const s = leg.dataset.shoulder.split(' ').map(Number);
    const t = leg.querySelector('.paw').getAttribute('transform').match(/translate\(([-\d.]+) ([-\d.]+)\)/).slice(1).map(Number);
    const m = cat.svg.getScreenCTM();
    return [m.a * (s[0] + (t[0] - s[0]) * f) + m.e, m.d * (s[1] + (t[1] - s[1]) * f) + m.f];
  }, { side, f });
  await page.evaluate((c) => { cat.setConfig(c); __clock.advance(200); }, { ...P4, whiteChest: 2, whiteFrontLegs: 3, regions: {} });
  const restR = await legPoint('r', 0.6);
  const rest = await pixelsAt(page, await page.screenshot(), [await legPoint('l', 0.6), restR]);
  const before = await page.evaluate(() => cat.svg.querySelector('#wxmFrontWhiteShape').getAttribute('d'));
  // The right paw reaches for a key at the far side of the board.
  await page.evaluate(() => { cat.key('KeyQ', 'q'); __clock.advance(110); });
  const moved = await page.evaluate((b) => ({
    paw: cat.svg.querySelector('.leg-r .paw').getAttribute('transform'),
    rebuilt: cat.svg.querySelector('#wxmFrontWhiteShape').getAttribute('d') !== b,
  }), before);
  const typingPng = await page.screenshot();
  const [onLeg, leftBehind] = await pixelsAt(page, typingPng, [await legPoint('r', 0.6), restR]);
  saveArtifact('engine-white-sleeve-typing.png', typingPng);
  for (const [what, c] of [['left sleeve at rest', rest[0]], ['right sleeve at rest', rest[1]], ['right sleeve while typing', onLeg]]) {
    assert.ok(near(c, P4.white, 30), `${what}: ${c}`);
  }
  assert.ok(!moved.paw.startsWith('translate(166 262.5)'), `the right paw moved: ${moved.paw}`);
  assert.equal(moved.rebuilt, true, 'the sleeve was rebuilt from the paw');
  assert.ok(!near(leftBehind, P4.white, 60), `where the leg rested the body shows, not a ghost of the sleeve: ${leftBehind}`);
  // At rest: no frame is pending and the white shape is not written again.
  const quiet = await page.evaluate(() => {
    __clock.advance(8000);
    const shape = cat.svg.querySelector('#wxmFrontWhiteShape');
    const watch = new MutationObserver(() => {});
    watch.observe(shape, { attributes: true });
    __clock.advance(4000);
    return { writes: watch.takeRecords().length, frames: __clock.pendingFrames() };
  });
  assert.deepEqual(quiet, { writes: 0, frames: 0 });
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a pale coat with a full chest and a white sleeve turns white; without the sleeve it keeps its fur', async () => {
  const page = await still();
  const pale = { ...P4, fur: '#e6e2dc', white: '#ffffff', regions: {}, whiteChest: 3 };
  const points = [[230, 480], [410, 560]];
  const white = await paintAndSample(page, { ...pale, whiteFrontLegs: 3 }, points);
  saveArtifact('engine-pale-coat.png', white.png);
  const fur = await paintAndSample(page, pale, points);
  for (const c of white.colours) assert.ok(near(c, '#ffffff', 12), `the flank is white: ${c}`);
  for (const c of fur.colours) assert.ok(!near(c, '#ffffff', 18), `the flank keeps its fur: ${c}`);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a photo tabby\'s stripes stop where white begins', async () => {
  const page = await still();
  const coat = { ...P5, regions: {}, photoPaint: { stripes: [6, 4, 3, 5] } };
  // Each left stripe's axis (torso edge inwards, 6 stripes from 446 to 554).
  const axes = await page.evaluate(() => [0, 1, 2, 3, 4, 5].map((k) => 446 + (108 * k) / 5));
  const nearEdge = axes.map((y) => [222, y]);
  const inner = axes.map((y) => [240, y + 1]);
  const plain = await paintAndSample(page, coat, [...nearEdge, ...inner]);
  const clipped = await paintAndSample(page, { ...coat, grid: '(x, y) => (x > 232 && x < 262 && y > 430 && y < 570) ? 2 : 1' }, [...nearEdge, ...inner]);
  saveArtifact('engine-tabby-stripes-clipped.png', clipped.png);
  const ink = (list) => list.filter((c) => near(c, P5.stripe, 40)).length;
  assert.ok(ink(plain.colours.slice(0, 6)) >= 5 && ink(clipped.colours.slice(0, 6)) >= 5, 'stripes start at the flank\'s edge');
  assert.ok(ink(plain.colours.slice(6)) >= 3, `without white the stripes run on inwards: ${JSON.stringify(plain.colours.slice(6))}`);
  assert.equal(ink(clipped.colours.slice(6)), 0, 'no stripe crosses the white');
  for (const c of clipped.colours.slice(6)) assert.ok(near(c, P5.white, 40), `white where the stripes stopped: ${c}`);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a contact sheet of four coats with the seated pose\'s whites', async () => {
  const coats = [
    { label: 'bib vector (chest 2)', coat: { ...P4, whiteChest: 2, whiteBackLegs: 2, regions: {} } },
    { label: 'full chest, white sleeves', coat: { ...P4, fur: '#3a3434', whiteChest: 3, whiteFrontLegs: 3, whiteBackLegs: 3, regions: {} } },
    { label: 'pale coat', coat: { ...P4, fur: '#e6e2dc', white: '#ffffff', whiteChest: 3, frontLeftWhite: 3, frontRightWhite: 2, regions: {} } },
    { label: 'photo tabby, stripes cut at white, collar', coat: { ...P5, whiteChest: 3, whiteFrontLegs: 2, regions: {}, photoPaint: { stripes: [6, 4, 3, 5] },
      grid: '(x, y) => (x > 232 && x < 262 && y > 430 && y < 570) ? 2 : 1' } },
  ];
  const page = await openPage(browser, server.url('/tests/pages/fixtures/engine-sheet.html?coats=[]'), { viewport: { width: 940, height: 700 } });
  await page.addScriptTag({ url: '/tests/pages/fixtures/engine-atlas.js' });
  const classes = await page.evaluate((coats) => coats.map((c) => {
    const cat = addCat(c.label, { still: true, workshopPreview: true });
    // eslint-disable-next-line no-eval
    cat.setConfig(typeof c.coat.grid === 'string' ? { ...c.coat, grid: atlasGrid(eval(c.coat.grid)) } : c.coat);
    return cat.svg.classList.contains('front-white-coat');
  }), coats);
  saveArtifact('engine-white-bib-coats.png', await page.screenshot({ fullPage: true }));
  assert.deepEqual(classes, [true, true, true, true]);
  assert.deepEqual(page.errors, []);
  await page.close();
});
