// The held pose's coat by its pixels: an atlas coat's left profile on the held body, a
// direct colouring coat held "scruff-right", the head patch that keeps off the eyes, nose
// and mouth, a paw patch fading out at its crop box, photo stripes in the held pose; and a
// contact sheet of four atlas coats held up.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { REPO, launchBrowser, openPage, pixelsAt, startStaticServer, saveArtifact } from './lib/harness.mjs';
import { hexRgb, distance, loadEnginePure } from './engine-lib.mjs';

const E = loadEnginePure();
const CLOCK = fs.readFileSync(path.join(REPO, 'tests/pages/fixtures/engine-fake-clock.js'), 'utf8');
let server, browser;
before(async () => { server = await startStaticServer(); browser = await launchBrowser(); });
after(async () => { await browser?.close(); await server?.close(); });

const near = (c, hex, within) => distance(c, hexRgb(hex)) < within;
const PATCH = '#e9913f';


// A page with the atlas builders, and a helper mapping view-box points to page pixels.
async function blank(viewport = { width: 400, height: 420 }) {
  const page = await openPage(browser, server.url('/tests/pages/fixtures/engine-blank.html'), { viewport });
  await page.addScriptTag({ url: '/tests/pages/fixtures/engine-atlas.js' });
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.evaluate(() => {
    window.toPage = (cat, p) => { const m = cat.svg.getScreenCTM(); return [m.a * p[0] + m.c * p[1] + m.e, m.b * p[0] + m.d * p[1] + m.f]; };
  });
  return page;
}

// Where a profile point lands in the held body, through one part's mapping (view box).
const heldPoint = (part, p, view = 'sideL') => {
  const m = E.heldPartTransform(part, view);
  return [m.a * p[0] + m.e, m.d * p[1] + m.f];
};

test('an atlas coat in the held pose wears its left profile: each part its stretch, faded at its crop box', async () => {
  const page = await blank();
  // Patch on the upper torso of the profile, white on the lower, fur elsewhere.
  const grid = '(x, y) => (y > 300 && y < 560) ? 3 : (y > 700 && y < 1000 && x > 300) ? 2 : 1';
  const r = await page.evaluate((grid) => {
    const cat = Wexmoor.mount(document.getElementById('host'), null, { folder: true });
    // eslint-disable-next-line no-eval
    cat.setConfig({ ...Wexmoor.PRESETS[4], grid: { v: 3, cell: 64, sideL: atlasProfile(eval(grid)) } });
    cat.setFolderPose('lift');
    window.cat = cat;
    const parts = [...cat.svg.querySelectorAll('.scruff-body .held-field [data-part]')].map((g) => g.dataset.part).sort();
    return { parts, connected: cat.svg.classList.contains('connected-coat'),
      masked: [...cat.svg.querySelectorAll('.scruff-body .held-field [data-part] > g')].every((g) => /url\(#/.test(g.getAttribute('mask') || '')) };
  }, grid);
  const points = await page.evaluate((pts) => pts.map((p) => toPage(cat, p)),
    [heldPoint('Torso', [420, 430]), heldPoint('Torso', [500, 850]), heldPoint('Torso', [420, 640])]);
  const png = await page.screenshot();
  saveArtifact('engine-held-atlas.png', png);
  const [patch, white, fur] = await pixelsAt(page, png, points);
  assert.equal(r.connected, true);
  // White stays off the forelegs (no white sleeve); the patch covers them all.
  assert.deepEqual(r.parts, ['ArmL', 'ArmR', 'HindL', 'HindR', 'Tail', 'Torso']);
  assert.ok(r.masked, 'every part fades out at its crop box');
  assert.ok(near(patch, PATCH, 50), `the profile's patch on the held torso: ${patch}`);
  assert.ok(near(white, '#ffffff', 40), `the profile's white on the held torso: ${white}`);
  assert.ok(!near(fur, PATCH, 90) && !near(fur, '#ffffff', 60), `fur between them: ${fur}`);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a direct colouring coat held "scruff-right" shows its right profile through the mirrored mapping', async () => {
  const page = await blank();
  // The right profile: patch on its left half (x < 420) of the torso's rows; the left
  // profile: patch on its right half. Both land on the same side of the mirrored body.
  await page.evaluate(() => {
    const grid = atlasGrid(() => 1, true);
    grid.sideL = atlasProfile((x, y) => (y > 300 && y < 1000 && x > 420 ? 3 : 1));
    grid.sideR = atlasProfile((x, y) => (y > 300 && y < 1000 && x < 420 ? 4 : 1));
    window.cat = Wexmoor.mount(document.getElementById('host'), null, { folder: true });
    cat.setConfig({ ...Wexmoor.PRESETS[4], patch2: '#3050c0', grid });
  });
  const sample = async (pose, view) => {
    await page.evaluate((pose) => cat.setFolderPose(pose), pose);
    // The right half of the profile's torso (sideR: its left half) in the held body below
    // the forelegs, and the other half; "scruff-right" mirrors the body about x = 188.
    const mirror = (p) => (view === 'sideR' ? [376 - p[0], p[1]] : p);
    const [inside, outside] = [heldPoint('Torso', view === 'sideR' ? [300, 900] : [540, 900], view), heldPoint('Torso', view === 'sideR' ? [540, 900] : [300, 900], view)].map(mirror);
    const pts = await page.evaluate((pts) => pts.map((p) => toPage(cat, p)), [inside, outside]);
    const png = await page.screenshot();
    saveArtifact(`engine-held-direct-${pose}.png`, png);
    return pixelsAt(page, png, pts);
  };
  const [leftIn, leftOut] = await sample('lift', 'sideL');
  const [rightIn, rightOut] = await sample('scruff-right', 'sideR');
  assert.ok(near(leftIn, PATCH, 50) && !near(leftOut, PATCH, 80), `lift: ${leftIn} / ${leftOut}`);
  assert.ok(near(rightIn, '#3050c0', 50) && !near(rightOut, '#3050c0', 80), `scruff-right: ${rightIn} / ${rightOut}`);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a head patch stops short of the eyes, nose and mouth; a paw patch fades out at its crop box', async () => {
  const page = await blank();
  const sheet = (p) => [p[0] * 0.6 - 42, p[1] * 0.6 - 88.4];
  const shots = {};
  for (const [what, config] of [
    ['patched', { pattern: 'solid', fur: '#8a8f99', stripe: '#111111', white: '#ffffff', patch: PATCH, patch2: '#2e2b2c', eye: '#cfe040',
      grid: '(x, y) => (y < 430 || y > 540) ? 3 : 1' }],
    ['plain', { pattern: 'solid', fur: '#8a8f99', stripe: '#111111', white: '#ffffff', patch: PATCH, patch2: '#2e2b2c', eye: '#cfe040',
      grid: '() => 1' }],
  ]) {
    const pts = await page.evaluate(({ config, pts }) => {
      const host = document.getElementById('host');
      host.replaceChildren();
      window.cat = Wexmoor.mount(host, null, { still: true });
      // eslint-disable-next-line no-eval
      cat.setConfig({ ...config, grid: atlasGrid(eval(config.grid)) });
      // The left paw's middle and a point near its rim, in the paw's own units.
      const m = cat.svg.querySelector('.leg-l .paw').getScreenCTM();
      const paw = (p) => [m.a * p[0] + m.c * p[1] + m.e, m.b * p[0] + m.d * p[1] + m.f];
      return [...pts.map((p) => toPage(cat, p)), paw([0, -1]), paw([-9.4, -1])];
    }, { config, pts: [sheet([321, 341]), sheet([302, 322]), sheet([232, 236]), sheet([410, 250])] });
    const png = await page.screenshot();
    saveArtifact(`engine-atlas-head-paw-${what}.png`, png);
    shots[what] = await pixelsAt(page, png, pts);
  }
  const [mouth, nose, cheekL, cheekR, pawCentre, pawRim] = shots.patched;
  const [plainMouth, plainNose, , , , plainRim] = shots.plain;
  assert.ok(near(cheekL, PATCH, 50) && near(cheekR, PATCH, 50), `the head is patched away from the face: ${cheekL} ${cheekR}`);
  for (const [what, c, plain] of [['below the nose', mouth, plainMouth], ['beside the nose', nose, plainNose]]) {
    assert.ok(distance(c, plain) < 40, `${what}: the patch keeps off (${c} against ${plain})`);
  }
  // Held up, the head turns: the cut-out moves with the face plane.
  const turned = await page.evaluate(() => {
    const host = document.getElementById('host');
    host.replaceChildren();
    const cat = Wexmoor.mount(host, null, { folder: true });
    cat.setConfig({ ...Wexmoor.PRESETS[4], grid: atlasGrid((x, y) => (y < 430 ? 3 : 1)) });
    cat.setFolderPose('lift');
    const face = cat.svg.querySelector('.head-art > .face-plane').getAttribute('transform');
    return { face, cut: cat.svg.querySelector('.face-cut').getAttribute('transform') };
  });
  assert.ok(turned.face, 'the held head is turned');
  assert.equal(turned.cut, turned.face);
  assert.ok(near(pawCentre, PATCH, 50), `the paw's middle carries the patch: ${pawCentre}`);
  // Near the paw's rim the patch has faded: the colour lies between the patch and the paw without it.
  assert.ok(distance(pawRim, hexRgb(PATCH)) > 40 && distance(pawRim, plainRim) > 20, `the rim is faded: ${pawRim} (plain ${plainRim})`);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a photo tabby held up wears its measured flank stripes, two on the hind leg and three on each foreleg without white', async () => {
  const page = await blank();
  const r = await page.evaluate(() => {
    const cat = Wexmoor.mount(document.getElementById('host'), null, { folder: true });
    const count = (config) => {
      cat.setConfig(config);
      cat.setFolderPose('lift');
      const out = {};
      for (const g of cat.svg.querySelectorAll('.held-tabby-stripes')) out[g.dataset.part] = (g.querySelector('path').getAttribute('d').match(/M/g) || []).length;
      return out;
    };
    return [
      count({ ...Wexmoor.PRESETS[5], photoPaint: { stripes: [9, 3, 3, 5] } }),
      count({ ...Wexmoor.PRESETS[5], photoPaint: { stripes: [3, 3, 3, 5] }, frontRightWhite: 2 }),
      count({ ...Wexmoor.PRESETS[5], photoPaint: { stripes: [5, 3, 3, 5] } }),
    ];
  });
  saveArtifact('engine-held-tabby.png', await page.screenshot());
  assert.deepEqual(r, [
    {}, // a first entry outside 2..7 is no photo tabby
    { Torso: 3, HindL: 2, ArmL: 3 },
    { Torso: 5, HindL: 2, ArmL: 3, ArmR: 3 },
  ]);
  assert.deepEqual(page.errors, []);
  await page.close();
});

// Four atlas coats held up: each with a front view and a left profile (head to the right,
// the chest and forelegs on the right, the back and tail on the left).
const HELD_COATS = [
  { label: 'held · tuxedo atlas', coat: { pattern: 'solid', fur: '#221e24', stripe: '#111111', white: '#f6f2ec', patch: '#e9913f', patch2: '#2e2b2c', eye: '#cfe040', whiteChest: 2 },
    front: '(x, y) => Math.abs(x - 321) < 44 && y > 360 && y < 520 ? 2 : 1',
    side: '(x, y) => (x > 470 && y > 250 && y < 1000) || y > 1200 ? 2 : 1', samples: [['Torso', [520, 880], 'white'], ['Torso', [300, 880], 'fur']] },
  { label: 'held · calico atlas', coat: { pattern: 'calico', fur: '#fbf7f0', stripe: '#d8c8b0', white: '#ffffff', patch: '#ee9a48', patch2: '#3a3434', eye: '#e8c046' },
    front: '(x, y) => x < 300 && y > 420 ? 3 : x > 340 && y > 380 ? 4 : 1',
    side: '(x, y) => y > 300 && y < 1000 && x < 420 ? 3 : y > 1050 ? 4 : 1', samples: [['Torso', [300, 880], 'patch'], ['HindL', [450, 1150], 'patch2']] },
  { label: 'held · bicolour atlas', coat: { pattern: 'solid', fur: '#8a5a36', stripe: '#5e4a32', white: '#fffaf2', patch: '#e9913f', patch2: '#2e2b2c', eye: '#9fd35a' },
    front: '(x, y) => y > 500 ? 2 : 1',
    side: '(x, y) => y > 720 ? 2 : 1', samples: [['Torso', [420, 900], 'white'], ['Torso', [420, 650], 'fur']] },
  { label: 'held · tortie atlas', coat: { pattern: 'calico', fur: '#fbf7f0', stripe: '#d8c8b0', white: '#ffffff', patch: '#ee9a48', patch2: '#3a3434', eye: '#e8c046',
    tortie: { dark: '#2a2220', warm: '#c07030', warmPercent: 40 } },
    front: '() => 3', side: '(x, y) => y > 600 ? 4 : 3', samples: [['Torso', [420, 880], 'blend']] },
];

test('contact sheet: the special poses and four atlas coats held up, each coat\'s profile on the held body', async () => {
  const page = await openPage(browser, server.url('/tests/pages/fixtures/engine-poses.html'), { init: [CLOCK], viewport: { width: 1100, height: 900 } });
  await page.addScriptTag({ url: '/tests/pages/fixtures/engine-atlas.js' });
  await page.evaluate(() => __clock.advance(100));
  const cells = await page.evaluate(async (coats) => {
    poseAll();
    const held = coats.map((h) => {
      const cat = addCat(h.label, { folder: true, workshopPreview: true });
      // eslint-disable-next-line no-eval
      cat.setConfig({ ...h.coat, grid: { ...atlasGrid(eval(h.front)), sideL: atlasProfile(eval(h.side)) } });
      cat.setFolderPose('lift');
      return cat;
    });
    await imagesLoaded();
    window.heldCats = held;
    return held.map((cat) => ({ blend: getComputedStyle(cat.svg).getPropertyValue('--photo-tortie-side').trim() }));
  }, HELD_COATS);
  await new Promise((resolve) => setTimeout(resolve, 300));
  const points = await page.evaluate((list) => list.map(([i, p]) => {
    const m = heldCats[i].svg.getScreenCTM();
    return [m.a * p[0] + m.e, m.d * p[1] + m.f];
  }), HELD_COATS.flatMap((h, i) => h.samples.map(([part, p]) => [i, heldPoint(part, p)])));
  const png = await page.screenshot({ fullPage: true });
  saveArtifact('engine-held-contact-sheet.png', png);
  const colours = await pixelsAt(page, png, points);
  HELD_COATS.forEach((h, i) => {
    for (const [, p, pigment] of h.samples) {
      const c = colours.shift();
      const want = pigment === 'blend' ? cells[i].blend : h.coat[pigment];
      assert.ok(near(c, want, pigment === 'fur' ? 70 : 45), `${h.label}: ${pigment} at ${p} is ${c}, not ${want}`);
    }
  });
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('under a full chest the body\'s patches keep away from the central bib', async () => {
  const page = await blank();
  const r = await page.evaluate(() => {
    const cat = Wexmoor.mount(document.getElementById('host'), null, { still: true });
    window.cat = cat;
    const masked = (chest) => {
      cat.setConfig({ pattern: 'solid', fur: '#8a8f99', stripe: '#111111', white: '#ffffff', patch: '#e9913f', patch2: '#2e2b2c', eye: '#cfe040',
        whiteChest: chest, grid: atlasGrid((x, y) => (y > 420 ? (x < 321 ? 3 : 4) : 1)) });
      return [...cat.svg.querySelectorAll('.connected-torso use')].filter((u) => u.hasAttribute('mask')).map((u) => u.getAttribute('href').slice(-1)).sort();
    };
    return { plain: masked(2), full: masked(3) };
  });
  const [bib] = await pixelsAt(page, await page.screenshot(), await page.evaluate(() => [toPage(cat, [321 * 0.6 - 42, 470 * 0.6 - 88.4])]));
  assert.deepEqual(r, { plain: [], full: ['3', '4'] });
  assert.ok(near(bib, '#ffffff', 30), `the bib stays white: ${bib}`);
  assert.deepEqual(page.errors, []);
  await page.close();
});
