// The mystery-box page module: its catalogue against the native one, the edge cases of its
// members, the workshop documents it builds, and every item drawn in headless Chromium (the
// gallery of previews, and the skins, keyboards and accessories on the real drawing engine).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { REPO, launchBrowser, startStaticServer, openPage, saveArtifact } from './lib/harness.mjs';

const SOURCE = fs.readFileSync(path.join(REPO, 'web', 'mystery-box.js'), 'utf8');
const LANGS = ['en', 'zh', 'zh-TW', 'ja', 'ko', 'es'];

function loadModule() {
  const context = vm.createContext({ window: {} });
  vm.runInContext(SOURCE, context, { filename: 'mystery-box.js' });
  return context.window.ZephlinMysteryBox;
}
const mb = loadModule();
// Values made in the module's own realm, as plain data of this one.
const plain = (value) => JSON.parse(JSON.stringify(value));

// The native catalogue's rows: {"id", "kind", "slot", "rarity", weight}.
function nativeCatalogue() {
  const text = fs.readFileSync(path.join(REPO, 'src', 'rewards', 'mystery_box_state.cpp'), 'utf8');
  const rows = [...text.matchAll(/\{"([a-z_]+)", "([a-z]+)", "([A-Za-z]+)", "([a-z]+)", (\d+)\}/g)];
  return rows.map(([, id, kind, slot, rarity]) => ({ id, kind, slot, rarity }));
}

test('the page catalogue is the native one: ids, kinds, slots and rarities in the same order', () => {
  const native = nativeCatalogue();
  assert.equal(native.length, 35);
  assert.deepEqual(plain(mb.ITEMS.map(({ id, kind, slot, rarity }) => ({ id, kind, slot, rarity }))), native);
});

test('every item is named and labelled in all six languages', () => {
  for (const item of mb.ITEMS) {
    for (const lang of LANGS) {
      assert.ok(typeof item.names[lang] === 'string' && item.names[lang].trim() !== '', `${item.id} ${lang}`);
      assert.notEqual(mb.rarityLabel(item.rarity, lang), item.rarity, `${item.rarity} ${lang}`);
      assert.notEqual(mb.kindLabel(item.kind, lang), item.kind, `${item.kind} ${lang}`);
    }
  }
  for (const key of ['openBadgeTitle', 'newReward', 'equip', 'unequip', 'bonusTitle', 'bonusDesc']) {
    for (const lang of LANGS) assert.notEqual(mb.uiText(key, lang), key, `${key} ${lang}`);
    assert.match(mb.uiText('bonusDesc', 'ja'), /35/);
  }
  // Translations, not English copies, wherever the script differs.
  for (const lang of ['zh', 'zh-TW', 'ja', 'ko']) {
    for (const item of mb.ITEMS) assert.notEqual(item.names[lang], item.names.en, `${item.id} ${lang}`);
  }
  assert.equal(mb.ITEMS[0].names.en, 'Soft Calico Set');
  assert.deepEqual(LANGS.slice(1).map((l) => mb.ITEMS[0].names[l]),
    ['软萌三花套装', '軟萌三花套裝', 'ふんわり三毛セット', '포근 삼색이 세트', 'Set Calicó Suave']);
});

test('texts fall back by language, then English, then the key', () => {
  const calico = mb.byId('skin_calico');
  const cases = [
    [undefined, 'Soft Calico Set'], ['', 'Soft Calico Set'], ['zh-HK', '軟萌三花套裝'], ['zh-MO', '軟萌三花套裝'],
    ['zh-TW', '軟萌三花套裝'], ['zh-CN', '软萌三花套装'], ['zh', '软萌三花套装'], ['ja-JP', 'ふんわり三毛セット'],
    ['ko', '포근 삼색이 세트'], ['es-MX', 'Set Calicó Suave'], ['fr', 'Soft Calico Set'], ['fr-CA', 'Soft Calico Set'],
  ];
  for (const [lang, name] of cases) assert.equal(mb.itemName(calico, lang), name, String(lang));
  assert.equal(mb.itemName({ id: 'custom', names: {} }, 'ja'), 'custom');
  assert.equal(mb.itemName(null, 'en'), '');
  assert.equal(mb.rarityLabel('legendary', 'zh-HK'), '傳說');
  assert.equal(mb.rarityLabel('mythic', 'ja'), 'mythic');
  assert.equal(mb.rarityLabel(undefined, 'ja'), '');
  assert.equal(mb.kindLabel('accessory', 'es'), 'Accesorio');
  assert.equal(mb.kindLabel('hat', 'es'), 'hat');
  assert.equal(mb.uiText('equip', 'ko'), '착용하기');
  assert.equal(mb.uiText('noSuchKey', 'ko'), 'noSuchKey');
  assert.equal(mb.uiText('constructor', 'en'), 'constructor');
});

test('lookups refuse what is not an item', () => {
  assert.equal(mb.byId('nope'), null);
  assert.equal(mb.byId('__proto__'), null);
  assert.equal(mb.byId(undefined), null);
  assert.equal(mb.svgMarkup(null), '');
  assert.equal(mb.svgMarkup({ id: 'nope' }), '');
  assert.equal(mb.svgDataUrl(mb.byId('skin_calico')), '');
  assert.equal(mb.svgDataUrl(mb.byId('kb_cream')), '');
  assert.equal(mb.buildSkinPayload(mb.byId('kb_cream')), null);
  assert.equal(mb.buildKeyboardPayload(mb.byId('skin_star')), null);
  assert.equal(mb.buildSkinPayload(null), null);
});

test('previews: a cat head for skins, a keyboard and mouse, the accessory art in its colours', () => {
  assert.match(mb.svgMarkup(mb.byId('skin_tuxedo')), /viewBox="0 0 64 56" width="56" height="48"/);
  assert.match(mb.svgMarkup(mb.byId('skin_tuxedo')), /fill="#302b32" stroke="#4a3525"/);
  assert.match(mb.svgMarkup(mb.byId('skin_tuxedo')), /fill="#fff8ed" opacity="0.75"/);  // the first marking's colour
  assert.match(mb.svgMarkup(mb.byId('skin_french_blue')), /fill="#556072" opacity="0.75"/);  // no marking: the tail tip
  assert.match(mb.svgMarkup(mb.byId('kb_cyber')), /viewBox="0 0 84 52" width="60" height="38"/);
  const crown = mb.svgMarkup(mb.byId('crown'));
  assert.match(crown, /viewBox="0 0 96 96"/);
  assert.match(crown, /fill="#e6a941"/);
  assert.doesNotMatch(crown, /="C"/);
  const url = mb.svgDataUrl(mb.byId('crown'));
  assert.ok(url.startsWith('data:image/svg+xml,%3Csvg'));
  assert.equal(decodeURIComponent(url.slice('data:image/svg+xml,'.length)), crown);
  assert.equal(mb.svgDataUrl(mb.byId('crown')), url);
});

const COLOUR = /^#[0-9a-f]{6}$/;
const within = (v, lo, hi) => typeof v === 'number' && v >= lo && v <= hi;

test('skin documents follow the workshop format and are built once per item', () => {
  for (const item of mb.ITEMS.filter((i) => i.kind === 'skin')) {
    const doc = mb.buildSkinPayload(item);
    assert.equal(mb.buildSkinPayload(item), doc, 'cached');
    assert.deepEqual(Object.keys(doc), ['format', 'formatVersion', 'id', 'name', 'author', 'description', 'tags',
      'createdAt', 'colors', 'proportions', 'skeleton', 'features', 'bezMarkings', 'partLayers', 'accessories', 'keyboard']);
    assert.equal(doc.format, 'zephlin-workshop-v1');
    assert.equal(doc.id, 'mb_' + item.id);
    assert.equal(doc.name, item.names.en);
    assert.equal(Object.keys(doc.colors).length, 21);
    for (const [key, value] of Object.entries(doc.colors)) {
      if (key === 'maskAlpha') assert.equal(value, 0);
      else assert.match(value, COLOUR, `${item.id} ${key}`);
    }
    for (const key of ['bodyWidth', 'headSize', 'cheekFullness', 'neckWidth', 'earSize', 'earBaseWidth', 'tailLength', 'tailThickness'])
      assert.ok(within(doc.proportions[key], 0.75, 1.3), `${item.id} ${key}`);  // the reader clamps to 1.25
    assert.ok(within(doc.proportions.earPointiness, 0, 1));
    assert.equal(doc.features.showStripes, false);
    doc.bezMarkings.forEach((m, i) => {
      assert.equal(m.id, `mk_${item.id}_${i + 1}`);
      assert.ok(['ears', 'head', 'eyes', 'body', 'leftArm', 'rightArm', 'hindLegs', 'hindPaws', 'tail'].includes(m.part));
      assert.match(m.color, COLOUR);
      assert.ok(within(m.opacity, 0, 1));
      assert.ok(m.points.length >= 3 && m.points.length <= 256);
      for (const p of m.points) assert.ok(p.length === 2 && within(p[0], 0, 1) && within(p[1], 0, 1), `${m.id} ${p}`);
    });
    for (const a of doc.accessories) {
      assert.ok(['headTop', 'face', 'neck', 'tailTip'].includes(a.anchor));
      assert.ok(a.imageDataUrl.startsWith('data:image/svg+xml,'));
      assert.ok(within(a.scale, 0.05, 4) && within(a.x, -500, 500) && within(a.y, -500, 500));
      assert.equal(a.opacity, 1);
      assert.equal(a.visible, true);
    }
    assert.ok(Object.values(doc.partLayers).every((v) => v === null));
    assert.equal(Object.keys(doc.partLayers).length, 9);
    assert.equal(doc.keyboard, null);
  }
  const tuxedo = mb.buildSkinPayload(mb.byId('skin_tuxedo'));
  assert.deepEqual(plain(tuxedo.bezMarkings[0].points.slice(0, 3)), [[0.50, 0.30], [0.58, 0.54], [0.77, 0.64]]);
  assert.equal(tuxedo.bezMarkings[0].points.length, 8);
  assert.equal(tuxedo.colors.fur, '#302b32');
  const painter = mb.buildSkinPayload(mb.byId('skin_french_blue'));
  assert.equal(painter.bezMarkings.length, 0);
  assert.deepEqual(plain(painter.accessories.map((a) => a.id)), ['acc_beret', 'acc_gold_glasses', 'acc_plaid']);
  const counts = Object.fromEntries(mb.ITEMS.filter((i) => i.kind === 'skin')
    .map((i) => [i.id, mb.buildSkinPayload(i).bezMarkings.length]));
  assert.deepEqual(counts, { skin_calico: 3, skin_tuxedo: 1, skin_siamese: 1, skin_matcha: 1, skin_cheese: 1,
    skin_ragdoll: 2, skin_berry: 2, skin_sakura: 2, skin_french_blue: 0, skin_cyber: 2, skin_star: 2, skin_fortune: 2,
    skin_mecha_zero: 2 });
});

test('keyboard documents are made anew with the eight named colours', () => {
  const item = mb.byId('kb_night_gold');
  const doc = mb.buildKeyboardPayload(item);
  assert.notEqual(mb.buildKeyboardPayload(item), doc);
  assert.deepEqual(plain(doc), {
    format: 'zephlin-keyboard-v1', formatVersion: 1, id: 'kb_night_gold', name: 'Midnight Gold', author: 'Zephlin Studio',
    tags: ['65%'],
    colors: { caseOuter: '#211b22', caseInner: '#151119', keyAlpha: '#39323c', keyMod: '#53404c', keyAccent: '#b78a42',
      keyLegend: '#f8e9ce', mouseBody: '#282129', mouseWheel: '#e4bc71' },
    darkText: false,
  });
  doc.colors.caseOuter = '#000000';
  assert.equal(mb.buildKeyboardPayload(item).colors.caseOuter, '#211b22');
});

// ---- in the browser ----

let server;
let browser;
before(async () => {
  server = await startStaticServer();
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

test('the gallery draws every catalogue item', async () => {
  const page = await openPage(browser, server.url('/tests/pages/fixtures/mystery-box-gallery.html'),
    { viewport: { width: 1100, height: 1040 } });
  await page.waitForFunction(() => window.galleryReady);
  await page.waitForFunction(() => [...document.images].every((img) => img.complete));
  assert.deepEqual(page.errors, []);
  const tiles = await page.evaluate(() => [...document.querySelectorAll('.tile')].map((tile) => {
    const svg = tile.querySelector('svg').getBoundingClientRect();
    const img = tile.querySelector('img');
    return { id: tile.dataset.id, w: svg.width, h: svg.height, img: img ? img.naturalWidth : null };
  }));
  assert.equal(tiles.length, 35);
  for (const t of tiles) {
    assert.ok(t.w > 40 && t.h > 30, t.id);
    if (mb.byId(t.id).kind === 'accessory') assert.equal(t.img, 96, t.id);
  }
  const png = await page.screenshot({ fullPage: true });
  saveArtifact('mystery-box-gallery.png', png);
  // Each tile's preview is drawn: its art box in the screenshot holds several colours, not a blank.
  const colours = await page.evaluate(async (b64) => {
    const img = new Image();
    img.src = 'data:image/png;base64,' + b64;
    await img.decode();
    const canvas = document.createElement('canvas');
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    const ctx = canvas.getContext('2d');
    ctx.drawImage(img, 0, 0);
    return [...document.querySelectorAll('.art')].map((art) => {
      const r = art.getBoundingClientRect();
      const data = ctx.getImageData(Math.round(r.x), Math.round(r.y), Math.round(r.width), Math.round(r.height)).data;
      const seen = new Set();
      for (let i = 0; i < data.length; i += 4) seen.add((data[i] << 16) | (data[i + 1] << 8) | data[i + 2]);
      return seen.size;
    });
  }, png.toString('base64'));
  assert.equal(colours.length, 35);
  colours.forEach((n, i) => assert.ok(n > 4, `${mb.ITEMS[i].id} looks blank`));
  await page.close();
});

test('catalogue skins, keyboards and accessories on the drawing engine', async () => {
  const page = await openPage(browser, server.url('/tests/pages/fixtures/mystery-box-skins.html'),
    { viewport: { width: 1040, height: 720 } });
  await page.waitForFunction(() => window.skinsReady);
  await page.waitForTimeout(400);
  assert.deepEqual(page.errors, []);
  const worn = await page.evaluate(() => document.querySelectorAll('.mystery-acc').length);
  assert.ok(worn >= 7 + 20, `accessories drawn: ${worn}`);
  const png = await page.screenshot({ fullPage: true });
  saveArtifact('mystery-box-skins.png', png);
  await page.close();
});

// The settings window's collection gallery and reveal with the real module, in Japanese.
test('the settings theatre shows the real catalogue', async () => {
  const read = (name) => fs.readFileSync(path.join(REPO, 'tests', 'pages', 'fixtures', name), 'utf8');
  const view = JSON.parse(read('settings-view-ja.json'));
  const answer = { outcome: { itemId: 'skin_star', kind: 'skin', slot: 'skin', rarity: 'legendary', isNew: true,
    bonus: false, stardustGained: 0 }, state: { pendingBoxes: 0 } };
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 820, height: 620 });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  await page.addInitScript(read('engine-fake-clock.js'));
  await page.addInitScript(`window.__settingsStub = ${JSON.stringify({ view, answers: { mystery_box_open: answer } })};`);
  await page.addInitScript(read('settings-stub-shell.js'));
  await page.goto(server.url('/web/settings.html'));
  await page.evaluate(() => window.__clock.advance(32));
  await page.waitForFunction(() => window.ZephlinSettings && window.ZephlinSettings.state && window.ZephlinMysteryBox);
  await page.locator('.tab[data-tab="cats"]').click();

  await page.locator('[data-id="mb-gallery"]').click();
  await page.waitForFunction(() => document.getElementById('mb-reveal').open);
  const counts = await page.locator('#mb-gal-filters button').allTextContents();
  assert.match(counts[0], /\/35$/);
  assert.equal(await page.locator('.mb-gal-item').count(), 35);
  saveArtifact('mystery-box-settings-gallery-ja.png', await page.screenshot());
  await page.keyboard.press('Escape');

  await page.locator('[data-id="mb-open"]').click();
  await page.evaluate(() => window.__clock.advance(16));
  await page.waitForFunction(() => document.getElementById('mb-reveal').open);
  await page.evaluate(() => window.__clock.advance(4200));
  assert.equal(await page.locator('#mb-reveal-name').textContent(), '星見セット');
  saveArtifact('mystery-box-settings-reveal-ja.png', await page.screenshot());
  assert.deepEqual(errors, []);
  await page.close();
});
