// Overlays on the cat: keystroke ripple modes, merit tiers, the name tag and its
// fitting, holiday decorations and the workshop keyboard.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { REPO, launchBrowser, openPage, startStaticServer } from './lib/harness.mjs';

const CLOCK = fs.readFileSync(path.join(REPO, 'tests/pages/fixtures/engine-fake-clock.js'), 'utf8');
let server, browser;
before(async () => { server = await startStaticServer(); browser = await launchBrowser(); });
after(async () => { await browser?.close(); await server?.close(); });

async function live({ preset = 1, options = {}, reducedMotion } = {}) {
  const url = `/tests/pages/fixtures/engine-live.html?preset=${preset}&options=${encodeURIComponent(JSON.stringify(options))}`;
  const page = await openPage(browser, server.url(url), { init: [CLOCK], viewport: { width: 400, height: 420 } });
  if (reducedMotion) await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.evaluate(() => __clock.advance(32));
  return page;
}

test('keystroke ripples follow merit, the stored preference and the stage', async () => {
  const cases = [
    { merit: 0, mode: 'gold', expect: 'none' },
    { merit: 1, mode: 'auto', expect: 'silver' },
    { merit: 3, mode: 'auto', expect: 'gold' },
    { merit: 3, mode: 'silver', expect: 'silver' },
    { merit: 3, mode: 'prism', expect: 'gold' },
    { merit: 5, mode: 'auto', expect: 'prism' },
    { merit: 300, mode: 'gold', expect: 'gold' },
    { merit: 300, mode: 'rainbow', expect: 'prism' },
    { merit: 300, mode: 'auto', enabled: 'false', expect: 'none' },
    { merit: 300, mode: 'auto', hideKeyboard: true, expect: 'none' },
    { merit: 300, mode: 'auto', reducedMotion: true, expect: 'none' },
    { merit: 0, mode: 'auto', holiday: true, expect: 'autumn' },
    { merit: 3, meritEnabled: false, mode: 'auto', expect: 'gold' }, // ripples follow the count alone
  ];
  for (const c of cases) {
    const page = await live({ reducedMotion: c.reducedMotion });
    const r = await page.evaluate((c) => {
      localStorage.setItem('wxmr-key-ripple-mode', c.mode);
      if (c.enabled) localStorage.setItem('wxmr-key-ripple-enabled', c.enabled);
      else localStorage.removeItem('wxmr-key-ripple-enabled');
      cat.setMerit(c.merit, c.meritEnabled !== false);
      if (c.hideKeyboard) cat.setAppearance({ showKeyboard: false });
      if (c.holiday) cat.setHoliday('thanksgiving');
      cat.key('KeyG');
      __clock.advance(106);
      const waves = [...cat.svg.querySelector('.key[data-key="G"]').classList].filter((n) => n.startsWith('wave-'));
      const ripples = cat.svg.querySelectorAll('.key-ripples ellipse').length;
      const neighbour = cat.svg.querySelector('.key[data-key="H"]');
      __clock.advance(60);
      const spread = [...neighbour.classList].some((n) => n.startsWith('wave-'));
      __clock.advance(700);
      const cleared = cat.svg.querySelectorAll('[class*="wave-"]').length === 0 && cat.svg.querySelectorAll('.key-ripples ellipse').length === 0;
      return { waves, ripples, spread, cleared };
    }, c);
    const label = JSON.stringify(c);
    if (c.expect === 'none') {
      assert.deepEqual([r.waves, r.ripples], [[], 0], label);
    } else {
      const expected = c.expect === 'prism' ? 'wave-prism-0' : 'wave-' + c.expect;
      assert.deepEqual(r.waves, [expected], label);
      assert.equal(r.ripples, 2, label);
      assert.ok(r.spread, 'the wave reaches the neighbouring key ' + label);
    }
    assert.ok(r.cleared, label);
    await page.close();
  }
});

test('merit sets the aura tier and its particles; disabling removes both', async () => {
  const page = await live();
  const r = await page.evaluate(() => {
    const read = () => ({ tier: cat.svg.dataset.meritTier ?? null, dust: cat.svg.querySelectorAll('.merit-glow .merit-dust').length,
      stars: cat.svg.querySelectorAll('.merit-glow .merit-star').length,
      drifts: [...cat.svg.querySelectorAll('.merit-glow > *')].every((p) => /^-?\d+px$/.test(p.style.getPropertyValue('--drift'))),
      beforeGround: !!cat.svg.querySelector('.merit-glow') && cat.svg.querySelector('.merit-glow').nextElementSibling.classList.contains('cat-ground') });
    const out = [];
    for (const [n, on] of [[3, true], [12, true], [100, true], [250, true], [250, false]]) { cat.setMerit(n, on); out.push(read()); }
    return out;
  });
  assert.deepEqual(r, [
    { tier: '1', dust: 0, stars: 0, drifts: true, beforeGround: false },
    { tier: '2', dust: 6, stars: 0, drifts: true, beforeGround: true },
    { tier: '3', dust: 8, stars: 0, drifts: true, beforeGround: true },
    { tier: '4', dust: 6, stars: 8, drifts: true, beforeGround: true },
    { tier: null, dust: 0, stars: 0, drifts: true, beforeGround: false },
  ]);
  await page.close();
});

test('the name tag falls back by coat and language and fits long names', async () => {
  const page = await live();
  const r = await page.evaluate(() => {
    const text = cat.svg.querySelector('.fish-tag-name');
    const tag = cat.svg.querySelector('.fish-tag');
    const read = () => ({ name: text.textContent, size: text.style.fontSize, width: Math.round(text.getComputedTextLength() * 100) / 100,
      label: tag.getAttribute('aria-label') });
    const P = Wexmoor.PRESETS;
    const out = {};
    const nameFor = (coat, nametag) => { cat.setConfig({ ...coat }); cat.setAppearance({ nametag }); return text.textContent; };
    out.names = [
      nameFor(P[1], { enabled: true, name: '', lang: 'en' }),
      nameFor(P[1], { enabled: true, name: '', lang: 'zh-CN' }),
      nameFor(P[4], { enabled: true, name: '', lang: 'zh-TW' }),
      nameFor(P[6], { enabled: true, name: '', lang: 'zh-CN' }),
      nameFor(P[6], { enabled: true, name: '', lang: 'ja' }),
      nameFor({ ...P[1], id: 'skin-1' }, { enabled: true, name: '', lang: 'en' }),
      nameFor({ ...P[1], name: '照片' }, { enabled: true, name: '', lang: 'en' }),
      nameFor(P[0], { enabled: true, name: 'Biscuit', lang: 'en' }),
    ];
    cat.setAppearance({ nametag: { enabled: true, name: 'Sir Reginald Whiskerton the Third', lang: 'en' } });
    out.long = read();
    cat.setAppearance({ nametag: { enabled: true, name: 'Pepper', lang: 'en' } });
    out.medium = read();
    __clock.advance(32);
    out.visible = tag.classList.contains('fish-tag-visible');
    cat.setAppearance({ nametag: { enabled: false, name: 'Pepper', lang: 'en' } });
    __clock.advance(32);
    out.disabled = tag.classList.contains('fish-tag-visible');
    return out;
  });
  assert.deepEqual(r.names, ['Mochi', '橘子', '藍藍', 'Honey', 'Honey', 'Zeph', 'Zeph', 'Biscuit']);
  assert.ok(r.long.name.endsWith('…') && r.long.name.startsWith('Sir'), r.long.name);
  assert.equal(r.long.size, '7.5px');
  assert.ok(r.long.width <= 31, `cut to fit (${r.long.width})`);
  assert.equal(r.long.label, 'Sir Reginald Whiskerton the Third');
  assert.ok(!r.medium.name.endsWith('…') && r.medium.width <= 31, JSON.stringify(r.medium));
  assert.ok(parseFloat(r.medium.size) < 9.5, 'a medium name only gets smaller type');
  assert.deepEqual([r.visible, r.disabled], [true, false]);
  await page.close();
});

test('a tap on the interactive name tag floats the heart up beside the tag', async () => {
  const page = await live({ options: { nametagInteractive: true } });
  const r = await page.evaluate(() => {
    const tag = cat.svg.querySelector('.fish-tag');
    const heart = cat.svg.querySelector('.fish-tag-heart');
    const centre = (el) => { const b = el.getBoundingClientRect(); return [b.left + b.width / 2, b.top + b.height / 2]; };
    const before = centre(heart);
    tag.dispatchEvent(new PointerEvent('pointerdown', { button: 0, screenX: 5, screenY: 5, bubbles: true }));
    tag.dispatchEvent(new MouseEvent('click', { button: 0, screenX: 5, screenY: 5, bubbles: true }));
    const animations = [heart, ...heart.querySelectorAll('*')].flatMap((el) => el.getAnimations());
    for (const a of animations) { a.pause(); a.currentTime = 400; }
    const during = centre(heart);
    return { animations: animations.length, before, during };
  });
  assert.ok(r.animations > 0);
  const moved = Math.hypot(r.during[0] - r.before[0], r.during[1] - r.before[1]);
  assert.ok(moved < 15, `the heart stays by the tag while it floats (${JSON.stringify(r)})`);
  await page.close();
});

test('collectible accessories sit on their anchors with the item\'s own offset, scale and rotation', async () => {
  const page = await live();
  const r = await page.evaluate(() => {
    const items = {
      bow: { kind: 'accessory', slot: 'neck', x: 10, y: -5, scale: 2, rotation: 15 },
      tip: { kind: 'accessory', slot: 'tailTip' },
      cap: { kind: 'accessory', slot: 'headTop', x: 0, y: 0, scale: 1, rotation: 0 },
      coat: { kind: 'skin', slot: 'skin' },
    };
    window.ZephlinMysteryBox = { byId: (id) => items[id] || null, svgDataUrl: () => 'data:image/svg+xml,%3Csvg%20xmlns%3D%22http%3A%2F%2Fwww.w3.org%2F2000%2Fsvg%22%2F%3E' };
    cat.setMysteryAccessories({ neck: 'bow', tailTip: 'tip', headTop: 'cap', skin: 'coat' });
    const read = (id) => { const g = cat.svg.querySelector('.mystery-acc-' + id); return g && { parent: g.parentNode.getAttribute('class'), transform: g.getAttribute('transform') }; };
    const out = { bow: read('bow'), tip: read('tip'), cap: read('cap'), coat: read('coat') };
    cat.setMysteryAccessories({});
    out.cleared = cat.svg.querySelectorAll('.mystery-acc').length;
    return out;
  });
  assert.deepEqual(r.bow, { parent: 'head-art', transform: 'translate(329.5 369.25) rotate(15) skewY(0) scale(1.9 1.9)' });
  assert.deepEqual(r.tip, { parent: 'tail-art', transform: 'translate(491 423) rotate(0) skewY(0) scale(1 1)' });
  assert.equal(r.cap.parent, 'head-accessory');
  assert.equal(r.coat, null);
  assert.equal(r.cleared, 0);
  await page.close();
});

test('holidays start once, other ids remove them, folder mounts have none', async () => {
  const page = await live();
  const r = await page.evaluate(() => {
    const caps = document.getElementById('caps');
    const deco = () => cat.svg.querySelectorAll('.holiday-hat, .holiday-pie, .holiday-leaves').length;
    const out = [];
    out.push([cat.setHoliday('thanksgiving'), deco(), caps.dataset.theme ?? null]);
    out.push([cat.setHoliday('thanksgiving'), deco(), caps.dataset.theme ?? null]);
    out.push([cat.setHoliday('christmas'), deco(), caps.dataset.theme ?? null]);
    out.push([cat.setHoliday(null), deco(), caps.dataset.theme ?? null]);
    const folder = Wexmoor.mount(document.createElement('div'), null, { folder: true });
    out.push([folder.setHoliday('thanksgiving'), folder.svg.querySelectorAll('.holiday-hat').length, null]);
    return out;
  });
  assert.deepEqual(r, [[true, 3, 'thanksgiving'], [false, 3, 'thanksgiving'], [false, 0, null], [false, 0, null], [false, 0, null]]);
  await page.close();
});

test('a workshop keyboard recolours through its variables and comes off again', async () => {
  const page = await live();
  const r = await page.evaluate(() => {
    cat.applyWorkshopKeyboard({ colors: { caseOuter: '#112233', keyAlpha: '#445566', keyLegend: 'bad', mouseBody: '#aabbcc80' } });
    const on = { cls: cat.svg.classList.contains('workshop-keyboard'), outer: cat.svg.style.getPropertyValue('--ws-k-caseOuter'),
      legend: cat.svg.style.getPropertyValue('--ws-k-keyLegend'), mouse: cat.svg.style.getPropertyValue('--ws-k-mouseBody'),
      face: getComputedStyle(cat.svg.querySelector('.key.alpha .key-face')).fill };
    cat.applyWorkshopKeyboard(null);
    return { on, off: { cls: cat.svg.classList.contains('workshop-keyboard'), outer: cat.svg.style.getPropertyValue('--ws-k-caseOuter') } };
  });
  assert.deepEqual(r.on, { cls: true, outer: '#112233', legend: '', mouse: '#aabbcc80', face: 'rgb(68, 85, 102)' });
  assert.deepEqual(r.off, { cls: false, outer: '' });
  await page.close();
});

test('workshop markings on an arm move with the limb', async () => {
  const page = await live();
  const r = await page.evaluate(() => {
    cat.applyWorkshopSkin({ colors: { fur: '#7fb3d5' },
      bezMarkings: [{ id: 'band', part: 'leftArm', color: '#f4d03f', opacity: 1, points: [[0.5, 0.6], [0.8, 0.6], [0.8, 0.8], [0.5, 0.8]] }] });
    __clock.advance(64);
    const centre = () => { const b = cat.svg.querySelector('.leg-l .ws-marking').getBoundingClientRect(); return [b.left + b.width / 2, b.top + b.height / 2]; };
    const paw = () => { const b = cat.svg.querySelector('.leg-l .paw').getBoundingClientRect(); return [b.left + b.width / 2, b.top + b.height / 2]; };
    const rest = { marking: centre(), paw: paw() };
    cat.click(); // the left paw goes to the desk mouse
    __clock.advance(400);
    return { rest, moved: { marking: centre(), paw: paw() } };
  });
  const dPaw = r.moved.paw[0] - r.rest.paw[0], dMark = r.moved.marking[0] - r.rest.marking[0];
  assert.ok(dPaw < -20, `the paw went to the mouse (${dPaw})`);
  assert.ok(dMark < -10, `the marking went along (${dMark})`);
  await page.close();
});

test('a workshop skin is a reversible overlay and previews describe the nine parts', async () => {
  const page = await live({ options: { workshopPreview: true } });
  const r = await page.evaluate(() => {
    const svg = cat.svg;
    const paintVars = () => Array.from(svg.style).filter((n) => !n.startsWith('--ws-')).map((n) => n + ':' + svg.style.getPropertyValue(n)).join(';');
    const before = { vars: paintVars(), head: svg.querySelector('.head-contour').getAttribute('d') };
    cat.applyWorkshopSkin({
      colors: { fur: '#7fb3d5', tail: '#5d8aa8', tailTip: '#fdf2e9', chest: '#7fb3d5', mask: '#2e4053', maskAlpha: 0.4, eyeLeft: '#58d68d80' },
      proportions: { bodyWidth: 1.25, headSize: 1.2, earSize: 1.25, earPointiness: 1 },
      skeleton: { headOffsetY: 10, earSpread: 0, armSpread: 20, tailAngle: -30 },
      features: { showDefaultNose: false, showDefaultMouth: true, showWhiskers: false, showStripes: true },
      bezMarkings: [{ id: 'm', part: 'body', color: '#f4d03f', opacity: 0.8, points: [[0.3, 0.3], [0.5, 0.2], [0.7, 0.3]] },
        { id: 'bad', part: 'body', color: 'yellow', opacity: 1, points: [[0, 0], [1, 0], [1, 1]] }],
      partLayers: { tail: 'data:image/png;base64,iVBORw0KGgo=' },
      accessories: [],
    });
    __clock.advance(48);
    const on = {
      cls: ['workshop-skin', 'ws-show-stripes', 'ws-no-nose', 'ws-no-whiskers', 'ws-no-mouth'].filter((c) => svg.classList.contains(c)),
      eyeVar: svg.style.getPropertyValue('--ws-s-eyeLeft'),
      markings: svg.querySelectorAll('.ws-part-body .ws-marking').length,
      tailLayer: svg.querySelectorAll('.ws-part-tail image').length,
      patches: svg.querySelectorAll('.ws-patch').length, // the tail tip and the mask; the chest equals the fur
      nose: getComputedStyle(svg.querySelector('.nose')).display,
      headChanged: svg.querySelector('.head-contour').getAttribute('d') !== before.head,
      vars: paintVars(),
    };
    const parts = cat.workshopParts().map((p) => [p.part, p.shapes.length > 0, p.bounds.width]);
    cat.applyWorkshopSkin(null);
    __clock.advance(48);
    return { before, on, parts, after: { vars: paintVars(), head: svg.querySelector('.head-contour').getAttribute('d'),
      left: svg.querySelectorAll('.ws-part, .ws-patch').length, cls: svg.classList.contains('workshop-skin') } };
  });
  assert.deepEqual(r.on.cls, ['workshop-skin', 'ws-show-stripes', 'ws-no-nose', 'ws-no-whiskers']);
  assert.equal(r.on.eyeVar, '#58d68d80');
  assert.deepEqual([r.on.markings, r.on.tailLayer, r.on.patches, r.on.nose], [1, 1, 2, 'none']);
  assert.ok(r.on.headChanged, 'proportions reshape the head');
  assert.equal(r.on.vars, r.before.vars, 'the coat paint variables are untouched');
  assert.deepEqual(r.parts, [['head', true, 268], ['ears', true, 262], ['eyes', true, 160], ['body', true, 280], ['hindLegs', true, 228],
    ['hindPaws', true, 184], ['leftArm', true, 132], ['rightArm', true, 132], ['tail', true, 194]]);
  assert.deepEqual(r.after, { vars: r.before.vars, head: r.before.head, left: 0, cls: false });
  assert.deepEqual(page.errors, []);
  await page.close();
});
