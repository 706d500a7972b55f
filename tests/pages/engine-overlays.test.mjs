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
      beforeGround: !!cat.svg.querySelector('.merit-glow') && cat.svg.querySelector('.merit-glow').nextElementSibling.classList.contains('cat-ground') });
    const out = [];
    for (const [n, on] of [[3, true], [12, true], [100, true], [250, true], [250, false]]) { cat.setMerit(n, on); out.push(read()); }
    return out;
  });
  assert.deepEqual(r, [
    { tier: '1', dust: 0, stars: 0, beforeGround: false },
    { tier: '2', dust: 6, stars: 0, beforeGround: true },
    { tier: '3', dust: 8, stars: 0, beforeGround: true },
    { tier: '4', dust: 6, stars: 8, beforeGround: true },
    { tier: null, dust: 0, stars: 0, beforeGround: false },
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
    cat.applyWorkshopKeyboard({ colors: { caseOuter: '#112233', keyAlpha: '#445566', keyLegend: 'bad' } });
    const on = { cls: cat.svg.classList.contains('workshop-keyboard'), outer: cat.svg.style.getPropertyValue('--ws-k-caseOuter'),
      legend: cat.svg.style.getPropertyValue('--ws-k-keyLegend'),
      face: getComputedStyle(cat.svg.querySelector('.key.alpha .key-face')).fill };
    cat.applyWorkshopKeyboard(null);
    return { on, off: { cls: cat.svg.classList.contains('workshop-keyboard'), outer: cat.svg.style.getPropertyValue('--ws-k-caseOuter') } };
  });
  assert.deepEqual(r.on, { cls: true, outer: '#112233', legend: '', face: 'rgb(68, 85, 102)' });
  assert.deepEqual(r.off, { cls: false, outer: '' });
  await page.close();
});
