// The page bridge of the main window: window drag, the ready announcement, the command
// wrappers and the inert bridge without the shell.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useMainPages, whenReady, emit, invokes, ENGINES } from './fixtures/main-setup.mjs';

const main = useMainPages();

// Points of interest in page pixels: on the cat's body, on the petting zone, outside the host.
async function spots(page) {
  return page.evaluate(() => {
    const box = (el) => el.getBoundingClientRect();
    const host = box(document.getElementById('host'));
    const pet = box(document.querySelector('#host .wxmr-pet-zone'));
    return {
      body: { x: host.left + host.width / 2, y: host.top + host.height * 0.72 },
      pet: { x: pet.left + pet.width / 2, y: pet.top + pet.height / 2 },
      outside: { x: 8, y: 8 },
    };
  });
}

const DRAG_CASES = [
  // name, where the press falls, button, what happens before it, motion [dx, dy], drag expected
  { name: 'press and release without motion', at: 'body', move: null, drag: false, click: true },
  { name: '3 px of motion', at: 'body', move: [3, 0], drag: false },
  { name: '2.8 px diagonal motion', at: 'body', move: [2, 2], drag: false },
  { name: '4 px of motion', at: 'body', move: [4, 0], drag: true },
  { name: '4.2 px diagonal motion', at: 'body', move: [3, 3], drag: true },
  { name: 'press on the petting zone', at: 'pet', move: [40, 30], drag: false },
  { name: 'right button', at: 'body', button: 'right', move: [40, 0], drag: false },
  { name: 'middle button', at: 'body', button: 'middle', move: [40, 0], drag: false },
  { name: 'press outside the cat host', at: 'outside', move: [40, 40], drag: false },
  { name: 'locked setting on', at: 'body', setup: 'locked', move: [40, 0], drag: false },
  { name: 'locked setting switched off again', at: 'body', setup: 'unlocked', move: [40, 0], drag: true },
  { name: 'handover stage running', at: 'body', setup: 'stage', move: [40, 0], drag: false },
  { name: 'focus lost between press and motion', at: 'body', between: 'blur', move: [40, 0], drag: false },
  { name: 'lock arriving between press and motion', at: 'body', between: 'locked', move: [40, 0], drag: false },
];

for (const engine of ENGINES) {
  test(`window drag starts only after 4 px of main-button motion on the cat (${engine} engine)`, async (t) => {
    for (const c of DRAG_CASES) {
      await t.test(c.name, async () => {
        const page = await main.open({ engine });
        try {
          await whenReady(page);
          await page.evaluate(() => {
            window.__hostClicks = 0;
            document.getElementById('host').addEventListener('click', () => { window.__hostClicks += 1; });
          });
          if (c.setup === 'locked') await emit(page, 'appearance', { locked: true });
          if (c.setup === 'unlocked') {
            await emit(page, 'appearance', { locked: true });
            await emit(page, 'appearance', { locked: false });
          }
          if (c.setup === 'stage') await page.evaluate(() => window.catBridge.lockStageDrag(true));
          const p = (await spots(page))[c.at];
          const button = c.button ?? 'left';
          await page.mouse.move(p.x, p.y);
          await page.mouse.down({ button });
          if (c.between === 'blur') await page.evaluate(() => window.dispatchEvent(new Event('blur')));
          if (c.between === 'locked') await emit(page, 'appearance', { locked: true });
          if (c.move) await page.mouse.move(p.x + c.move[0], p.y + c.move[1]);
          await page.mouse.up({ button });
          const drags = await page.evaluate(() => window.__stub.log.filter((e) => e.kind === 'drag').length);
          assert.equal(drags, c.drag ? 1 : 0);
          if (c.click) assert.equal(await page.evaluate(() => window.__hostClicks), 1, 'the press stays a click');
          assert.deepEqual(page.errors, []);
        } finally {
          await page.dispose();
        }
      });
    }
  });
}

test('renderer_ready goes out once, after every subscription settled, even when one listen fails', async () => {
  const page = await main.open({
    shell: { rejectListen: ['key'], listenDelayMs: { cursor: 250, init: 120 } },
  });
  try {
    await whenReady(page);
    await page.waitForTimeout(150);
    const log = await page.evaluate(() => window.__stub.log);
    const readyAt = log.findIndex((e) => e.kind === 'invoke' && e.name === 'renderer_ready');
    assert.equal(log.filter((e) => e.kind === 'invoke' && e.name === 'renderer_ready').length, 1);
    const bridgeEvents = [
      'init', 'appearance', 'hide-seek', 'desktop-hidden', 'break-reminder', 'cat-named', 'merit-updated',
      'referral-hidden', 'holiday', 'updated', 'mystery-box-updated', 'key', 'cat-fish', 'privacy-guard',
      'music-beat', 'cursor', 'click', 'handover-stage-interrupted', 'preset', 'labels', 'photo', 'skin', 'app-exiting',
    ];
    for (const event of bridgeEvents) {
      const listenAt = log.findIndex((e) => e.kind === 'listen' && e.name === event);
      assert.ok(listenAt >= 0 && listenAt < readyAt, `"${event}" is subscribed before ready`);
    }
    const slowest = log.findIndex((e) => e.kind === 'listen-settled' && e.name === 'cursor');
    assert.ok(slowest >= 0 && slowest < readyAt, 'ready waits for the slowest subscription');
    assert.deepEqual(page.errors, []);
  } finally {
    await page.dispose();
  }
});

test('command wrappers: which pass rejections on, which swallow them, and catFishContact', async () => {
  const WRAPPERS = [
    // member, arguments, command, arguments sent, outcome when the command is refused
    ['openMysteryBox', [], 'mystery_box_open', {}, 'rejects'],
    ['toggleMysteryEquip', ['crown'], 'mystery_box_toggle_equip', { itemId: 'crown' }, 'rejects'],
    ['readHandoverAudio', [], 'handover_audio_read', {}, 'rejects'],
    ['setHandoverStage', [true, { prepare: true }], 'set_handover_stage', { active: true, prepare: true }, 'rejects'],
    ['openNews', [], 'open_news_settings', {}, 'swallowed'],
    ['recordReferralPet', [], 'record_referral_pet', {}, 'swallowed'],
    ['openReferralSettings', [], 'open_referral_settings', {}, 'swallowed'],
    ['setTrayIcon', ['data:image/png;base64,AA=='], 'set_tray_icon', { dataUrl: 'data:image/png;base64,AA==' }, 'swallowed'],
    ['showMenu', [], 'show_menu', {}, 'swallowed'],
    ['exitAnimationDone', [], 'exit_animation_done', {}, 'swallowed'],
    ['catFishContact', ['swat', 4242, 7, { x: 10, y: 20 }], 'cat_fish_contact',
      { event: 'swat', pid: 4242, peckSeq: 7, at: { x: 10, y: 20 } }, 'false'],
  ];
  const rejections = Object.fromEntries(WRAPPERS.map((w) => [w[2], 'Command ' + w[2] + ' not allowed by ACL']));
  const page = await main.open({ shell: { rejections } });
  try {
    await whenReady(page);
    for (const [member, args, command, sent, outcome] of WRAPPERS) {
      const result = await page.evaluate(([m, a]) => window.catBridge[m](...a).then(
        (value) => ({ settled: 'resolved', value: value === undefined ? 'undefined' : value }),
        (error) => ({ settled: 'rejected', error })), [member, args]);
      const expected = {
        rejects: { settled: 'rejected', error: rejections[command] },
        swallowed: { settled: 'resolved', value: 'undefined' },
        false: { settled: 'resolved', value: false },
      }[outcome];
      assert.deepEqual(result, expected, member);
      assert.deepEqual((await invokes(page, command)).at(-1), sent, member);
    }
    assert.deepEqual(page.errors, []);
  } finally {
    await page.dispose();
  }

  // Answers pass through; a contact counts only when the native side answers true.
  const answered = await main.open({
    shell: { answers: { cat_fish_contact: true, mystery_box_open: { outcome: null, state: { pendingBoxes: 0 } } } },
  });
  try {
    await whenReady(answered);
    assert.equal(await answered.evaluate(() => window.catBridge.catFishContact('tap', 1, 1, { x: 0, y: 0 })), true);
    assert.deepEqual(await answered.evaluate(() => window.catBridge.openMysteryBox()),
      { outcome: null, state: { pendingBoxes: 0 } });
  } finally {
    await answered.dispose();
  }
});

test('without the shell the bridge is inert and the page still draws the cat', async () => {
  const page = await main.open({ noShell: true });
  try {
    await page.waitForFunction(() => document.readyState === 'complete');
    const members = await page.evaluate(() => {
      const bridge = window.catBridge;
      const results = {};
      for (const [name, value] of Object.entries(bridge)) {
        if (typeof value === 'function') results[name] = value(() => {}) === undefined;
      }
      return { results, hasStage: 'setHandoverStage' in bridge, mounts: window.__fakeCat.mounts.length };
    });
    assert.equal(members.hasStage, false);
    assert.equal(members.mounts, 1);
    assert.ok(Object.keys(members.results).length >= 35);
    for (const [name, inert] of Object.entries(members.results)) assert.ok(inert, `${name} returns nothing`);
    // A press and drag on the cat neither throws nor starts anything.
    const box = await page.locator('#host').boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height * 0.72);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 2 + 30, box.y + box.height * 0.72);
    await page.mouse.up();
    await page.click('body', { button: 'right', position: { x: 5, y: 5 } });
    assert.deepEqual(page.errors, []);
  } finally {
    await page.dispose();
  }
});
