// The main window's page against the recording fake engine: what each native event does,
// the start-up coat, the farewell, pausing and caches, click routing, bubbles, the badge.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useMainPages, whenReady, emit, invokes, catCalls, clearCatCalls, pauseClock } from './fixtures/main-setup.mjs';

const main = useMainPages();

const P1 = { name: '橘子', pattern: 'tabby', fur: '#f2a24e', stripe: '#d27a2c', white: '#fbf3e6', patch: '#e9913f', patch2: '#2e2b2c', eye: '#9fd35a' };
const P4 = { name: '蓝蓝', pattern: 'solid', fur: '#9aa4b3', stripe: '#7d8796', white: '#f1f3f6', patch: '#e9913f', patch2: '#2e2b2c', eye: '#f2b23e' };

const APPEARANCE = {
  nametag: { enabled: true, name: 'Mochi', lang: 'en' }, shiftHandoverEnabled: true, shiftHandoverAudio: false,
  opacity: 1.0, showKeyboard: true, showMouse: true, locked: false, greenScreen: false,
  keyColor: null, deskColor: null, mouseColor: null,
};
const MYSTERY = {
  unlocked: [], equipped: {}, pendingBoxes: 0, boxesEarned: 0, boxesOpened: 0, nextMilestone: 300,
  totalKeys: 12, totalItems: 35, stardust: 0, lang: 'en',
};
const INIT = {
  sleepIdleMs: 45000, meritCount: 3, meritGlowEnabled: true, bubble: null, bubbleKind: null, referralNudgeOff: false,
  ...APPEARANCE, opacity: 0.55, shiftHandoverAudio: true, preset: 1, showLabels: true,
  mysteryBox: { ...MYSTERY, pendingBoxes: 1, lang: 'ja' },
};
// What the native side answers to renderer_ready, in its order.
const HANDSHAKE = [
  ['privacy-guard', false], ['hide-seek', [false, false]], ['preset', 1], ['init', INIT],
  ['music-beat', { active: false, strength: 0 }],
];

async function withPage(options, body) {
  const page = await main.open(options);
  try {
    await whenReady(page);
    await body(page);
    assert.deepEqual(page.errors, []);
  } finally {
    await page.dispose();
  }
}

const text = (page, selector) => page.locator(selector).evaluate((el) => (el.hidden ? null : el.textContent));
const stored = (page, key) => page.evaluate((k) => localStorage.getItem(k), key);

test('the handshake restores the coat and the appearance from "preset" and "init"', async () => {
  await withPage({ shell: { onReady: HANDSHAKE }, storage: {}, catalogue: true }, async (page) => {
    await page.waitForFunction(() => window.__fakeCat.named('setSleepIdleMs').length > 0);
    assert.deepEqual(await page.evaluate(() => window.__fakeCat.mounts), [{ nametagInteractive: true }]);
    assert.deepEqual(await catCalls(page, 'changeCoat'), [[P4, P1]]);
    assert.deepEqual(JSON.parse(await stored(page, 'wxmr-config-v2')), P1);
    assert.deepEqual(await catCalls(page, 'setSleepIdleMs'), [[45000]]);
    assert.deepEqual(await catCalls(page, 'setShowLabels'), [[true]]);
    assert.deepEqual(await catCalls(page, 'setMerit'), [[3, true]]);
    assert.deepEqual(await catCalls(page, 'setAppearance'), [[INIT]]);
    assert.deepEqual(await catCalls(page, 'setShiftHandover'), [[{ enabled: true, loadAudio: '[function]' }]]);
    assert.deepEqual(await catCalls(page, 'setMysteryAccessories'), [[{}]]);
    assert.equal(await page.evaluate(() => document.body.style.opacity), '0.55');
    // The loader handed to the engine reads the custom call sound.
    await page.evaluate(() => window.catBridge.readHandoverAudio());
    assert.equal((await invokes(page, 'handover_audio_read')).length, 1);
    // One pending box: the badge shows without a number, titled in the box state's language.
    assert.equal(await page.locator('#mystery-badge').isVisible(), true);
    assert.equal(await page.locator('#mystery-badge .mb-count').isVisible(), false);
    assert.equal(await page.getAttribute('#mystery-badge', 'aria-label'), 'タイピングガチャ到着！クリックで開封');
    // With "locked" on, pressing and dragging the cat does not move the window.
    await emit(page, 'appearance', { ...APPEARANCE, locked: true });
    const box = await page.locator('#host').boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height * 0.72);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 2 + 20, box.y + box.height * 0.72);
    await page.mouse.up();
    assert.equal(await page.evaluate(() => window.__stub.log.filter((e) => e.kind === 'drag').length), 0);
  });
});

test('the stored coat at start', async (t) => {
  const CASES = [
    { name: 'a retired coat is replaced by the default and overwritten', value: JSON.stringify({ ...P1, name: '奶盖' }),
      setConfig: [[P4]], cancelHandover: [[false]], after: JSON.stringify(P4) },
    { name: 'a stored coat is laid over the default without storing', value: JSON.stringify({ fur: '#123456', name: 'Mine' }),
      setConfig: [[{ ...P4, fur: '#123456', name: 'Mine' }]], cancelHandover: [], after: 'same' },
    { name: 'a coat without fur is ignored and left in storage', value: JSON.stringify({ pattern: 'tabby' }),
      setConfig: [], cancelHandover: [], after: 'same' },
    { name: 'unreadable storage leaves the default', value: '{not json', setConfig: [], cancelHandover: [], after: 'same' },
  ];
  for (const c of CASES) {
    await t.test(c.name, () => withPage({ storage: { 'wxmr-config-v2': c.value } }, async (page) => {
      assert.deepEqual(await catCalls(page, 'setConfig'), c.setConfig);
      assert.deepEqual(await catCalls(page, 'cancelHandover'), c.cancelHandover);
      assert.equal(await stored(page, 'wxmr-config-v2'), c.after === 'same' ? c.value : c.after);
    }));
  }
});

test('each native event drives the engine as the page says', async (t) => {
  const PNG_1PX = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==';
  const CASES = [
    { event: 'key', payload: 'A', calls: { key: [['A']] } },
    { event: 'cursor', payload: { x: 10.5, y: 20, nx: -0.25, ny: 0.1 }, calls: { pointer: [[10.5, 20]], mouse: [[-0.25, 0.1]] } },
    { event: 'click', payload: null, calls: { click: [[]] } },
    { event: 'privacy-guard', payload: true, calls: { setPrivacyGuard: [[true]] } },
    { event: 'music-beat', payload: { active: true, strength: 40 }, calls: { setMusicBeat: [[{ active: true, strength: 40 }]] } },
    { event: 'labels', payload: false, calls: { setShowLabels: [[false]] } },
    { event: 'cat-fish', payload: { fish: { state: 'pecking' }, origin: { x: 1, y: 2 }, nearby: true },
      calls: { setFishGlass: [[{ fish: { state: 'pecking' }, origin: { x: 1, y: 2 }, nearby: true }, '[function]']] } },
    { event: 'preset', payload: 1, calls: { changeCoat: [[P4, P1]] }, config: P1 },
    { event: 'preset', payload: 2, calls: { changeCoat: [], setConfig: [] }, name: 'preset 2 (retired slot)' },
    { event: 'preset', payload: 9, calls: { changeCoat: [], setConfig: [] }, name: 'preset 9 (no slot)' },
    { event: 'skin', payload: { id: 'c1', name: 'Custom', fur: '#010203' },
      calls: { changeCoat: [[P4, { ...P4, id: 'c1', name: 'Custom', fur: '#010203' }]] } },
    { event: 'skin', payload: { id: 'c2', pattern: 'tabby' }, calls: { changeCoat: [] }, name: 'skin without fur' },
    { event: 'photo', payload: PNG_1PX, calls: { analyzePhoto: [[P4]], changeCoat: [[P4, { ...P4, name: '照片', fur: '#112233', pattern: 'solid' }]] } },
    { event: 'appearance', payload: { ...APPEARANCE, opacity: 0.1, greenScreen: true },
      calls: { setAppearance: [[{ ...APPEARANCE, opacity: 0.1, greenScreen: true }]], setShiftHandover: [[{ enabled: true, loadAudio: null }]] },
      page: { opacity: '0.3', greenScreen: true } },
    { event: 'appearance', payload: { opacity: 1.5 }, calls: { setAppearance: [[{ opacity: 1.5 }]], setShiftHandover: [] },
      page: { opacity: '1', greenScreen: false }, name: 'appearance without the handover key' },
    { event: 'appearance', payload: {}, calls: { setAppearance: [] }, name: 'empty appearance' },
    { event: 'hide-seek', payload: [true, false], calls: { setAway: [[true, false]], releaseTransientCaches: [[]] } },
    { event: 'hide-seek', payload: [false, true], calls: { setAway: [[false, true]], setPaused: [[false]] }, name: 'hide-seek return with flash' },
    { event: 'desktop-hidden', payload: true, calls: { setMusicBeat: [[null]], setPaused: [[true]], releaseTransientCaches: [[]] } },
    { event: 'handover-stage-interrupted', payload: null, calls: { cancelHandover: [[]] } },
    { event: 'break-reminder', payload: 'Time to stretch!', calls: { stretch: [[]] }, bubble: 'Time to stretch!' },
    { event: 'mystery-box-updated', payload: { ...MYSTERY, equipped: { headTop: 'crown' }, pendingBoxes: 2 },
      calls: { setMysteryAccessories: [[{ headTop: 'crown' }]] }, badge: '2' },
  ];
  for (const c of CASES) {
    await t.test(c.name ?? c.event, () => withPage({}, async (page) => {
      await clearCatCalls(page);
      await emit(page, c.event, c.payload);
      if (c.event === 'photo') await page.waitForFunction(() => window.__fakeCat.named('changeCoat').length > 0);
      for (const [method, expected] of Object.entries(c.calls)) {
        assert.deepEqual(await catCalls(page, method), expected, method);
      }
      if (c.config) assert.deepEqual(JSON.parse(await stored(page, 'wxmr-config-v2')), c.config);
      if (c.page) {
        assert.equal(await page.evaluate(() => document.body.style.opacity), c.page.opacity);
        assert.equal(await page.evaluate(() => document.documentElement.classList.contains('green-screen')), c.page.greenScreen);
      }
      if (c.bubble) assert.equal(await text(page, '#break-bubble'), c.bubble);
      if (c.badge) assert.equal(await text(page, '#mystery-badge .mb-count'), c.badge);
    }));
  }
});

test('the farewell: clockOff with the duration, exit_animation_done once when it ends, later input ignored', async (t) => {
  await withPage({ clock: true }, async (page) => {
    await pauseClock(page);
    await emit(page, 'updated', 'Version 0.1.26 is here');
    await clearCatCalls(page);
    await emit(page, 'app-exiting', { message: 'Bye!', durationMs: 3000 });
    await emit(page, 'app-exiting', { message: 'Bye!', durationMs: 3000 });
    assert.deepEqual(await catCalls(page, 'clockOff'), [['[function]', 3000]]);
    assert.equal(await text(page, '#break-bubble'), null, 'the bubble is dismissed');
    for (const [event, payload] of [['key', 'A'], ['cursor', { x: 1, y: 2, nx: 0, ny: 0 }], ['click', null],
      ['music-beat', { active: true, strength: 9 }], ['updated', 'again'], ['raid-report', 'Raid!'],
      ['mystery-box-updated', { ...MYSTERY, pendingBoxes: 3 }]]) {
      await emit(page, event, payload);
    }
    for (const method of ['key', 'pointer', 'click', 'setMusicBeat']) assert.deepEqual(await catCalls(page, method), [], method);
    assert.equal(await text(page, '#break-bubble'), null);
    assert.equal(await page.locator('#mystery-badge').isVisible(), false);
    await page.clock.runFor(2990);
    assert.equal((await invokes(page, 'exit_animation_done')).length, 0);
    await page.clock.runFor(20);
    assert.equal((await invokes(page, 'exit_animation_done')).length, 1);
    await page.clock.runFor(10000);
    assert.equal((await invokes(page, 'exit_animation_done')).length, 1);
    // The break reminder and the naming notice still speak.
    await emit(page, 'break-reminder', 'Stretch');
    assert.equal(await text(page, '#break-bubble'), 'Stretch');
  });

  for (const [payload, duration] of [[{ message: 'Bye' }, 5000], [{ durationMs: 0 }, 5000], [null, 5000], [{ durationMs: 1200 }, 1200]]) {
    await t.test(`payload ${JSON.stringify(payload)} plays for ${duration} ms`, () => withPage({}, async (page) => {
      await emit(page, 'app-exiting', payload);
      assert.deepEqual(await catCalls(page, 'clockOff'), [['[function]', duration]]);
    }));
  }
});

test('privacy guard and away: what each suppresses', async () => {
  await withPage({ clock: true }, async (page) => {
    await pauseClock(page);
    await emit(page, 'privacy-guard', true);
    await clearCatCalls(page);
    await emit(page, 'key', 'B');
    await emit(page, 'click', null);
    await emit(page, 'music-beat', { active: true, strength: 50 });
    await emit(page, 'cursor', { x: 3, y: 4, nx: 0.1, ny: -0.1 });
    assert.deepEqual(await catCalls(page, 'key'), []);
    assert.deepEqual(await catCalls(page, 'click'), []);
    assert.deepEqual(await catCalls(page, 'setMusicBeat'), []);
    assert.deepEqual(await catCalls(page, 'pointer'), [[3, 4]], 'the cursor still moves the eyes');
    await emit(page, 'privacy-guard', false);

    await emit(page, 'updated', 'news');
    await emit(page, 'hide-seek', [true, false]);
    assert.equal(await text(page, '#break-bubble'), null, 'going away dismisses the bubble');
    await clearCatCalls(page);
    await page.clock.runFor(2800);
    assert.deepEqual(await catCalls(page, 'setPaused'), [], 'the smoke puff plays out first');
    await page.clock.runFor(200);
    assert.deepEqual(await catCalls(page, 'setPaused'), [[true]]);
    await emit(page, 'key', 'C');
    await emit(page, 'cursor', { x: 3, y: 4, nx: 0.1, ny: -0.1 });
    assert.deepEqual(await catCalls(page, 'key'), []);
    assert.deepEqual(await catCalls(page, 'pointer'), []);
    // While away an update notice stays quiet; raid reports and the naming notice show.
    await emit(page, 'updated', 'Version 0.1.26 is here');
    assert.equal(await text(page, '#break-bubble'), null);
    await emit(page, 'raid-report', 'Raid: +12 copper');
    assert.equal(await text(page, '#break-bubble'), 'Raid: +12 copper');
    await emit(page, 'cat-named', 'My name is Mochi!');
    assert.equal(await text(page, '#break-bubble'), 'My name is Mochi!');
    await page.clock.runFor(4600);
    assert.equal(await text(page, '#break-bubble'), null, 'the naming notice lasts 4.5 s');
    // Coming back before the pause: the pending pause is cancelled.
    await emit(page, 'hide-seek', [false, false]);
    await clearCatCalls(page);
    await emit(page, 'hide-seek', [true, false]);
    await emit(page, 'hide-seek', [false, true]);
    await page.clock.runFor(3000);
    assert.deepEqual(await catCalls(page, 'setPaused'), [[false]]);
  });
});

test('the transient caches are released after 60 s without input', async () => {
  await withPage({ clock: true }, async (page) => {
    await pauseClock(page);
    await page.clock.runFor(61000);
    await emit(page, 'key', 'A');
    await clearCatCalls(page);
    await page.clock.runFor(30000);
    await emit(page, 'cursor', { x: 1, y: 1, nx: 0, ny: 0 });
    await page.clock.runFor(59000);
    assert.deepEqual(await catCalls(page, 'releaseTransientCaches'), [], 'the cursor move started a new period');
    await page.clock.runFor(1500);
    assert.deepEqual(await catCalls(page, 'releaseTransientCaches'), [[]]);
    await page.clock.runFor(120000);
    assert.deepEqual(await catCalls(page, 'releaseTransientCaches'), [[]], 'nothing more without input');
  });
});

test('click routing while the window lets the mouse through', async (t) => {
  const badgeState = { ...MYSTERY, pendingBoxes: 2 };
  const CASES = [
    { name: 'on the visible badge: opens a box and the cat does not react', at: 'badge', opens: 1, deskClick: 0, click: 0 },
    { name: 'on the cat, taken by the desk modes', at: 'cat', consume: true, opens: 0, deskClick: 1, click: 0 },
    { name: 'on the cat, not taken', at: 'cat', consume: false, opens: 0, deskClick: 1, click: 1 },
    { name: 'outside the page', at: 'off', opens: 0, deskClick: 0, click: 1 },
    { name: 'without "through"', at: 'plain', opens: 0, deskClick: 0, click: 1 },
  ];
  for (const c of CASES) {
    await t.test(c.name, () => withPage({ shell: { answers: { mystery_box_open: { outcome: null, state: badgeState } } } }, async (page) => {
      await emit(page, 'mystery-box-updated', badgeState);
      await page.evaluate((consume) => { window.__fakeCat.consumeDeskClick = consume; }, !!c.consume);
      const badge = await page.locator('#mystery-badge').boundingBox();
      const host = await page.locator('#host').boundingBox();
      const payload = {
        badge: { through: true, x: badge.x + badge.width / 2, y: badge.y + badge.height / 2 },
        cat: { through: true, x: host.x + host.width / 2, y: host.y + host.height * 0.7 },
        off: { through: true, x: -50, y: -50 },
        plain: null,
      }[c.at];
      await clearCatCalls(page);
      await emit(page, 'click', payload);
      assert.equal((await invokes(page, 'mystery_box_open')).length, c.opens);
      assert.equal((await catCalls(page, 'deskClick')).length, c.deskClick);
      assert.equal((await catCalls(page, 'click')).length, c.click);
    }));
  }
});

test('mystery badge and toast', async () => {
  const item = { itemId: 'crown', kind: 'accessory', slot: 'headTop', rarity: 'epic', isNew: true, bonus: false, stardustGained: 0 };
  const state = { ...MYSTERY, unlocked: ['crown'], pendingBoxes: 0, boxesOpened: 1 };
  const shell = {
    answers: {
      mystery_box_open: { outcome: item, state },
      mystery_box_toggle_equip: { ...state, equipped: { headTop: 'crown' } },
    },
  };
  await withPage({ shell, catalogue: true, clock: true }, async (page) => {
    await pauseClock(page);
    await emit(page, 'mystery-box-updated', { ...MYSTERY, pendingBoxes: 1 });
    assert.equal(await page.getAttribute('#mystery-badge', 'title'), 'Typing Mystery Box ready! Click to open');
    const animation = () => page.$eval('#mystery-badge', (el) => getComputedStyle(el).animationName);
    assert.equal(await animation(), 'mb-bounce');
    await page.emulateMedia({ reducedMotion: 'reduce' });
    assert.equal(await animation(), 'none', 'no bouncing with reduced motion');
    await page.click('#mystery-badge');
    await page.waitForFunction(() => !document.getElementById('mystery-toast').hidden);
    assert.equal(await page.locator('#mystery-badge').isVisible(), false, 'no box left');
    assert.equal(await text(page, '#mystery-toast .mb-title'), 'Little Gold Crown');
    assert.equal(await page.getAttribute('#mystery-toast .mb-rarity', 'class'), 'mb-rarity epic');
    assert.equal(await text(page, '#mystery-toast .mb-rarity'), 'Epic');
    assert.equal(await page.getAttribute('#mystery-toast .mb-kind', 'class'), 'mb-kind kind-accessory');
    assert.equal(await page.locator('#mystery-toast .mb-icon svg').count(), 1);
    assert.equal(await text(page, '#mystery-toast .mb-equip'), 'Equip');
    assert.equal(await page.getAttribute('#mystery-toast .mb-close', 'aria-label'), 'Close');
    await page.click('#mystery-toast .mb-equip');
    await page.waitForFunction(() => document.querySelector('#mystery-toast .mb-equip').classList.contains('on'));
    assert.deepEqual(await invokes(page, 'mystery_box_toggle_equip'), [{ itemId: 'crown' }]);
    assert.equal(await text(page, '#mystery-toast .mb-equip'), 'Remove');
    assert.deepEqual((await catCalls(page, 'setMysteryAccessories')).at(-1), [{ headTop: 'crown' }]);
    await page.clock.runFor(8600);
    assert.equal(await page.locator('#mystery-toast').isVisible(), false, 'the toast hides itself');
  });

  // Without the catalogue the badge says "Mystery Box" and a failed opening only logs.
  await withPage({ shell: { rejections: { mystery_box_open: 'forbidden' } } }, async (page) => {
    await emit(page, 'mystery-box-updated', { ...MYSTERY, pendingBoxes: 1, lang: 'es' });
    assert.equal(await page.getAttribute('#mystery-badge', 'aria-label'), 'Caja sorpresa');
    await page.click('#mystery-badge', { force: true });
    await page.waitForFunction(() => window.__stub.calls('mystery_box_open').length === 1);
    await page.waitForTimeout(50);
    assert.ok(page.consoleErrors.some((m) => m.startsWith('Mystery box open:')));
    assert.equal(await page.locator('#mystery-toast').isVisible(), false);
  });
});

test('the toast for each kind of outcome', async (t) => {
  const base = { slot: 'headTop', isNew: true, bonus: false, stardustGained: 0 };
  const CASES = [
    { name: 'an item without a rarity shows "common", not the catalogue rarity',
      outcome: { ...base, itemId: 'crown', kind: 'accessory', rarity: null },
      rarity: 'mb-rarity common', kind: 'mb-kind kind-accessory', title: 'Little Gold Crown', icon: 1, equip: 1 },
    { name: 'an item without a kind takes the kind of the catalogue item',
      outcome: { ...base, itemId: 'skin_calico', kind: null, slot: 'skin', rarity: 'rare' },
      rarity: 'mb-rarity rare', kind: 'mb-kind kind-skin', title: 'Soft Calico Set', icon: 1, equip: 1 },
    { name: 'an item the catalogue does not know',
      outcome: { ...base, itemId: 'future_item', kind: null, rarity: 'legendary' },
      rarity: 'mb-rarity legendary', kind: 'mb-kind kind-accessory', title: 'future_item', icon: 0, equip: 1 },
    { name: 'a bonus', outcome: { ...base, itemId: null, kind: null, rarity: null, bonus: true, stardustGained: 50 },
      rarity: null, kind: null, title: 'Collection Complete! ✨', icon: 0, equip: 0, sub: 'You own all 35 collectibles.' },
  ];
  for (const c of CASES) {
    const state = { ...MYSTERY, pendingBoxes: 0, boxesOpened: 1 };
    const shell = { answers: { mystery_box_open: { outcome: c.outcome, state } } };
    await t.test(c.name, () => withPage({ shell, catalogue: true }, async (page) => {
      await emit(page, 'mystery-box-updated', { ...MYSTERY, pendingBoxes: 1 });
      await page.click('#mystery-badge', { force: true });
      await page.waitForFunction(() => !document.getElementById('mystery-toast').hidden);
      const classOf = (selector) => page.$eval('#mystery-toast', (el, s) => el.querySelector(s)?.className ?? null, selector);
      assert.equal(await classOf('.mb-rarity'), c.rarity);
      assert.equal(await classOf('.mb-kind'), c.kind);
      assert.equal(await text(page, '#mystery-toast .mb-title'), c.title);
      assert.equal(await page.locator('#mystery-toast .mb-icon svg').count(), c.icon);
      assert.equal(await page.locator('#mystery-toast .mb-equip').count(), c.equip);
      if (c.sub) assert.equal(await text(page, '#mystery-toast .mb-sub'), c.sub);
      assert.equal(await page.locator('#mystery-toast .mb-close').count(), 1);
    }));
  }
});

test('sizes of the count pill, the toast and its icon box leave padding and border outside the given widths', async () => {
  const outcome = { itemId: 'crown', kind: 'accessory', slot: 'headTop', rarity: 'epic', isNew: true, bonus: false, stardustGained: 0 };
  const shell = { answers: { mystery_box_open: { outcome, state: { ...MYSTERY, pendingBoxes: 2 } } } };
  await withPage({ shell, catalogue: true }, async (page) => {
    await emit(page, 'mystery-box-updated', { ...MYSTERY, pendingBoxes: 3 });
    await page.click('#mystery-badge', { force: true });
    await page.waitForFunction(() => !document.getElementById('mystery-toast').hidden);
    const boxes = await page.evaluate(() => Object.fromEntries(['#mystery-badge .mb-count', '#mystery-toast', '#mystery-toast .mb-icon']
      .map((s) => {
        const el = document.querySelector(s);
        const style = getComputedStyle(el);
        const inner = el.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
        return [s, { inner, height: el.clientHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom), outer: el.offsetWidth }];
      })));
    // [content width, content height, border-box width] at the 396 x 402 base window (the toast's
    // 1.5px border is drawn 1px wide)
    const EXPECTED = {
      '#mystery-badge .mb-count': [18, 18, 26],
      '#mystery-toast': [286, null, 310],
      '#mystery-toast .mb-icon': [42, 42, 44],
    };
    for (const [selector, [inner, height, outer]] of Object.entries(EXPECTED)) {
      assert.equal(Math.round(boxes[selector].inner), inner, selector + ' content width');
      if (height !== null) assert.equal(Math.round(boxes[selector].height), height, selector + ' content height');
      assert.equal(boxes[selector].outer, outer, selector + ' outer width');
    }
  });
});

test('the holiday greeting: once per UTC day, only when a decoration starts', async () => {
  const GREETING = '🦃 Happy Thanksgiving! Thanks for typing with me — enjoy a little gift 🧡🍂';
  const STEPS = [
    // holiday id, UTC day, greeting shown, stored greeting day afterwards
    ['thanksgiving', '2026-11-26', true, '2026-11-26'],
    ['thanksgiving', '2026-11-26', false, '2026-11-26'], // unchanged decoration, greeted today
    [null, '2026-11-26', false, null],
    ['thanksgiving', '2026-11-26', false, '2026-11-26'], // decoration starts again, but greeted today
    ['thanksgiving', '2026-11-27', false, '2026-11-26'], // a new day, but the decoration did not start
    [null, '2026-11-27', false, null],
    ['thanksgiving', '2026-11-27', true, '2026-11-27'],
    ['harvest-moon', '2026-11-27', false, '2026-11-27'], // other holidays are noted but say nothing
  ];
  await withPage({ clock: true }, async (page) => {
    await pauseClock(page);
    // Local time runs 14 h ahead, so 23:59 UTC is already the next local day.
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Emulation.setTimezoneOverride', { timezoneId: 'Pacific/Kiritimati' });
    for (const [id, day, greets, storedDay] of STEPS) {
      await page.clock.setSystemTime(new Date(day + 'T23:59:00Z'));
      await emit(page, 'holiday', id);
      assert.equal(await text(page, '#break-bubble'), greets ? GREETING : null, `${id} on ${day}`);
      if (id) assert.equal(await stored(page, 'wxmr-holiday-greeted-' + id), storedDay);
      await emit(page, 'referral-hidden', null);
    }
  });
});

test('bubbles: holiday greeting once a day, merit kinds, clicks, outside text stays text', async () => {
  await withPage({ clock: true, storage: {} }, async (page) => {
    await emit(page, 'holiday', 'thanksgiving');
    assert.equal(await text(page, '#break-bubble'),
      '🦃 Happy Thanksgiving! Thanks for typing with me — enjoy a little gift 🧡🍂');
    await page.click('#break-bubble');

    await emit(page, 'merit-updated', { meritCount: 5, meritGlowEnabled: true, bubble: 'Invite a friend?', bubbleKind: 'nudge', referralNudgeOff: false });
    assert.deepEqual((await catCalls(page, 'setMerit')).at(-1), [5, true, false]);
    await page.dispatchEvent('#host', 'cat-petted');
    assert.equal((await invokes(page, 'record_referral_pet')).length, 1, 'petting is counted');
    await page.click('#break-bubble');
    assert.equal((await invokes(page, 'open_referral_settings')).length, 1);
    assert.equal(await text(page, '#break-bubble'), null);

    await emit(page, 'updated', 'Version 0.1.26 is here');
    await page.click('#break-bubble');
    assert.equal((await invokes(page, 'open_news_settings')).length, 1);

    await emit(page, 'merit-updated', { meritCount: 6, meritGlowEnabled: true, bubble: 'Invite?', bubbleKind: 'nudge', referralNudgeOff: false });
    await emit(page, 'merit-updated', { meritCount: 6, meritGlowEnabled: true, bubble: null, bubbleKind: null, referralNudgeOff: true });
    assert.equal(await text(page, '#break-bubble'), null, 'switching nudges off dismisses a nudge');
    await emit(page, 'merit-updated', { meritCount: 7, meritGlowEnabled: true, bubble: 'Tier up!', bubbleKind: 'celebrate', referralNudgeOff: true });
    assert.deepEqual((await catCalls(page, 'setMerit')).at(-1), [7, true, true]);
    assert.equal(await text(page, '#break-bubble'), 'Tier up!');
    await page.dispatchEvent('#host', 'cat-petted');
    assert.equal((await invokes(page, 'record_referral_pet')).length, 1, 'no pet counting with nudges off');
    await emit(page, 'referral-hidden', null);
    assert.equal(await text(page, '#break-bubble'), null);

    const name = '<img src=x onerror="window.__injected=1">Mochi';
    await emit(page, 'cat-named', name);
    assert.equal(await text(page, '#break-bubble'), name);
    assert.equal(await page.locator('#break-bubble img').count(), 0);
    assert.equal(await page.evaluate(() => window.__injected), undefined);
  });
});

test("the page's own texts follow the UI language of the appearance payload", async () => {
  await withPage({}, async (page) => {
    await emit(page, 'appearance', { ...APPEARANCE, nametag: { enabled: true, name: null, lang: 'zh-TW' } });
    await emit(page, 'holiday', 'thanksgiving');
    assert.equal(await text(page, '#break-bubble'), '🦃 感恩節快樂！謝謝你陪我一起打字——送你一份小禮物 🧡🍂');
    await emit(page, 'mystery-box-updated', { ...MYSTERY, pendingBoxes: 1, lang: 'ko' });
    assert.equal(await page.getAttribute('#mystery-badge', 'title'), '미스터리 박스');
  });
});

test('workshop looks and the mystery skin share the skin slot', async () => {
  const live = { id: 'ws1', colors: { fur: '#ff0000' } };
  const snapshot = { skin: { id: 'snap' }, keyboard: { id: 'kbsnap' }, account: null };
  await withPage({ catalogue: true, shell: { answers: { get_active_workshop_state: snapshot } } }, async (page) => {
    // The start-up snapshot applied both slots (nothing live, nothing equipped).
    assert.deepEqual(await catCalls(page, 'applyWorkshopSkin'), [[{ id: 'snap' }]]);
    assert.deepEqual(await catCalls(page, 'applyWorkshopKeyboard'), [[{ id: 'kbsnap' }]]);
    const listens = await page.evaluate(() => window.__stub.log.filter((e) => e.kind === 'listen' && e.name.startsWith('workshop')));
    assert.deepEqual(listens.map((e) => e.options), [{ target: 'main' }, { target: 'main' }]);
    await clearCatCalls(page);
    await emit(page, 'mystery-box-updated', { ...MYSTERY, unlocked: ['skin_calico'], equipped: { skin: 'skin_calico' } });
    assert.deepEqual(await catCalls(page, 'applyWorkshopSkin'), [[{ id: 'mb_skin_calico', colors: { fur: '#fffaf3' } }]]);
    await emit(page, 'workshop-skin-changed', null);
    assert.equal((await catCalls(page, 'applyWorkshopSkin')).length, 1, 'clearing the workshop skin keeps the mystery skin');
    await emit(page, 'workshop-skin-changed', live);
    assert.deepEqual((await catCalls(page, 'applyWorkshopSkin')).at(-1), [live], 'a live workshop skin overrides it');
    await emit(page, 'mystery-box-updated', { ...MYSTERY, unlocked: ['skin_calico'], equipped: {} });
    assert.deepEqual((await catCalls(page, 'applyWorkshopSkin')).at(-1), [live], 'unequipping restores the workshop skin');
  });
});

test('the handover stage adapter comes from the desk modes, only with the shell', async () => {
  await withPage({ deskModes: true }, async (page) => {
    assert.deepEqual(await page.evaluate(() => window.__stageAdapterMadeWith), ['svg', 'stage', 'function', 'function']);
    assert.deepEqual(await catCalls(page, 'setHandoverStageAdapter'), [['[function]']]);
  });
  const page = await main.open({ deskModes: true, noShell: true });
  try {
    await page.waitForFunction(() => document.readyState === 'complete');
    assert.deepEqual(await catCalls(page, 'setHandoverStageAdapter'), []);
    assert.deepEqual(page.errors, []);
  } finally {
    await page.dispose();
  }
});

test('a right click opens the native menu instead of the page menu', async () => {
  await withPage({}, async (page) => {
    const prevented = await page.evaluate(() => {
      const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2 });
      document.getElementById('host').dispatchEvent(event);
      return event.defaultPrevented;
    });
    assert.equal(prevented, true);
    assert.deepEqual(await invokes(page, 'show_menu'), [{}]);
  });
});

test('without the engine and the optional scripts the page still answers the native side', async () => {
  await withPage({ engine: 'none', clock: true, shell: { onReady: HANDSHAKE } }, async (page) => {
    await pauseClock(page);
    for (const [event, payload] of [['key', 'A'], ['click', { through: true, x: 200, y: 300 }], ['holiday', 'thanksgiving'],
      ['hide-seek', [true, false]], ['hide-seek', [false, false]], ['preset', 3], ['break-reminder', 'Stretch']]) {
      await emit(page, event, payload);
    }
    assert.equal(await text(page, '#break-bubble'), 'Stretch');
    await emit(page, 'app-exiting', { message: 'Bye', durationMs: 2000 });
    await page.clock.runFor(2100);
    assert.equal((await invokes(page, 'exit_animation_done')).length, 1);
  });
});
