// The invite page and its card against a stub shell: the count, hint and progress by language,
// the link and its copy buttons, switches that follow only the native answer, and the
// one-request-at-a-time rule with its remembered sync.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startStaticServer, launchBrowser, openPage, saveArtifact, pixelsOf, fieldRoom } from './lib/harness.mjs';

let server;
let browser;
before(async () => { server = await startStaticServer(); browser = await launchBrowser(); });
after(async () => { await browser?.close(); await server?.close(); });

const LINK = 'https://service.zephlin.app/?ref=ABCD2345';
const view = (over) => ({ lang: 'en', link: LINK, tier: 2, next: 30, meritCount: 7, meritGlowEnabled: true,
  bubble: null, bubbleKind: null, referralNudgeOff: false, ...over });

// A shell whose answers the test controls: every call is recorded in window.__calls; while
// window.__hold is set, calls wait until window.__release() is called. get_referral_info and
// refresh_referral_merit answer window.__view; the switches answer it with the new value.
function stubShell(initial) {
  return `window.__calls = [];
    window.__view = ${JSON.stringify(initial)};
    window.__hold = false;
    window.__waiting = [];
    window.__release = () => { const w = window.__waiting; window.__waiting = []; w.forEach((f) => f()); };
    window.__listeners = {};
    window.__copied = [];
    Object.defineProperty(navigator, 'clipboard', { value: { writeText: (t) => { window.__copied.push(t); return Promise.resolve(); } } });
    window.__ZEPHLIN_SHELL__ = {
      invoke(name, args) {
        window.__calls.push([name, args]);
        const answer = () => {
          if (name === 'set_merit_glow_enabled') window.__view = { ...window.__view, meritGlowEnabled: args.enabled };
          if (name === 'set_referral_nudge_off') window.__view = { ...window.__view, referralNudgeOff: args.enabled };
          if (name === 'open_referral_showcase') return null;
          if (window.__fail) throw 'Invite or settings window only';
          return window.__view;
        };
        if (!window.__hold) return new Promise((ok, no) => { try { ok(answer()); } catch (e) { no(e); } });
        return new Promise((ok, no) => window.__waiting.push(() => { try { ok(answer()); } catch (e) { no(e); } }));
      },
      listen(event, handler, options) {
        window.__listeners[event + '@' + (options && options.target)] = handler;
        return Promise.resolve(1);
      },
    };`;
}

async function withInvite(initial, body) {
  const page = await openPage(browser, server.url('/web/invite.html'), { init: [stubShell(initial)], viewport: { width: 640, height: 430 } });
  try {
    await page.waitForSelector('[data-id="refresh-merit"]');
    // Start: one quiet sync, then a quiet refresh because there is a link.
    await page.waitForFunction(() => window.__calls.length >= (window.__view.link ? 2 : 1));
    await body(page);
    assert.deepEqual(page.errors, []);
  } finally {
    await page.close();
  }
}

const text = (page, selector) => page.$eval(selector, (e) => e.textContent);
const calls = (page) => page.evaluate(() => window.__calls.map(([name]) => name));

test('the count, its hint and the progress follow the language tables', async () => {
  const cases = [
    { lang: 'en', count: 0, invites: '0 friends invited', hint: 'Invite 1 friend to download & open Zephlin to unlock Silver Ripple & Silver Glow!', bar: 0 },
    { lang: 'en', count: 7, invites: '7 friends invited', hint: 'All 3 Ripples + Golden Aura unlocked! 23 more for Rainbow Aura 🌈', bar: 5, shot: 'invite-en.png' },
    { lang: 'en', count: 1234, invites: '1,234 friends invited', hint: '🎉 Legend! All Keystroke Ripples & 4 Collector Auras unlocked!', bar: 5 },
    { lang: 'ja', count: 40, invites: '40 人の友だちを招待済み', hint: '🎉 すべての波紋とゴールドのオーラを解放しました！', bar: 5, shot: 'invite-ja.png' },
    { lang: 'zh', count: 3, invites: '已邀请 3 位好友', hint: '已解锁银色/金色波纹 + 银色光环！再邀请 2 位解锁炫彩波纹和金色光环 💛', bar: 3 },
    // Spanish has no table of its own: the English one, numbers too.
    { lang: 'es', count: 1234, invites: '1,234 friends invited', hint: '🎉 Legend! All Keystroke Ripples & 4 Collector Auras unlocked!', bar: 5 },
    { lang: 'fr', count: 2, invites: '2 friends invited', hint: 'Silver Ripple + Silver Glow unlocked! 1 more for Gold Ripple 🤍', bar: 2 },
  ];
  for (const c of cases) {
    await withInvite(view({ lang: c.lang, meritCount: c.count }), async (page) => {
      assert.equal(await text(page, '.referral-count'), c.invites, c.lang + c.count);
      assert.equal(await text(page, '.referral-hint'), c.hint, c.lang + c.count);
      assert.equal(await page.$eval('.referral-progress', (e) => [e.max, e.value].join('/')), `5/${c.bar}`);
      assert.equal(await page.evaluate(() => document.documentElement.lang), c.lang);
      assert.equal(await page.$eval('[data-id="referral-link"]', (e) => e.value), LINK);
      if (c.shot) {
        const png = await page.screenshot();
        saveArtifact(c.shot, png);
        // Drawn: the page background and the orange progress fill are both there.
        const pixels = await pixelsOf(page, png);
        const bar = await page.$eval('.referral-progress', (e) => { const r = e.getBoundingClientRect(); return [r.x + 4, r.y + r.height / 2]; });
        const [r, g, b] = pixels.at(Math.round(bar[0]), Math.round(bar[1]));
        assert.ok(r > 200 && g > 100 && b < 120, `progress fill ${[r, g, b]}`);
      }
    });
  }
});

test('without a link both copy buttons are off and the note says so', async () => {
  await withInvite(view({ link: null, meritCount: 0 }), async (page) => {
    assert.equal(await page.$eval('[data-id="copy-msg"]', (e) => e.disabled), true);
    assert.equal(await page.$eval('[data-id="copy"]', (e) => e.disabled), true);
    assert.equal(await text(page, '.referral-unavailable'), 'Invite link unavailable.');
    // No link: no refresh at start.
    assert.deepEqual(await calls(page), ['get_referral_info']);
  });
});

test('copying puts the message or the link on the clipboard and says so', async () => {
  await withInvite(view(), async (page) => {
    await page.click('[data-id="copy-msg"]');
    await page.waitForFunction(() => document.getElementById('status').textContent);
    assert.equal(await text(page, '#status'), 'Invite message copied!');
    await page.click('[data-id="copy"]');
    await page.waitForFunction(() => window.__copied.length === 2);
    const copied = await page.evaluate(() => window.__copied);
    assert.ok(copied[0].endsWith('✨ ' + LINK) && copied[0].startsWith('Look at this tiny free desktop cat'));
    assert.equal(copied[1], LINK);
    await page.waitForFunction(() => document.getElementById('status').textContent === 'Invite link copied!');
  });
});

test('a switch follows the answer, and a click while a request runs changes nothing', async () => {
  await withInvite(view(), async (page) => {
    const glow = '[data-id="meritGlowEnabled"]';
    await page.evaluate(() => { window.__hold = true; });
    await page.click(glow);
    // The box stays as the state says until the answer is drawn.
    assert.equal(await page.$eval(glow, (e) => e.checked), true);
    await page.click(glow);  // dropped: a request is running
    assert.equal(await page.$eval(glow, (e) => e.checked), true);
    await page.click('[data-id="referralNudgeOff"]');  // dropped as well
    await page.evaluate(() => window.__release());
    await page.waitForFunction(() => !document.querySelector('[data-id="meritGlowEnabled"]').checked);
    const sent = await page.evaluate(() => window.__calls.filter(([n]) => n.startsWith('set_')));
    assert.deepEqual(sent, [['set_merit_glow_enabled', { enabled: false }]]);
    // The focused control keeps the focus across the redraw.
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('data-id')), 'referralNudgeOff');
    assert.equal(await page.$eval('[data-id="referralNudgeOff"]', (e) => e.checked), false);
  });
});

test('events during a running request lead to one more sync after it', async () => {
  await withInvite(view(), async (page) => {
    await page.evaluate(() => { window.__hold = true; window.__calls.length = 0; });
    await page.click('[data-id="refresh-merit"]');
    await page.evaluate(() => {
      window.__listeners['referral-changed@invite']();
      window.__listeners['referral-changed@invite']();
    });
    assert.deepEqual(await calls(page), ['refresh_referral_merit']);
    await page.evaluate(() => { window.__hold = false; window.__view = { ...window.__view, meritCount: 8 }; window.__release(); });
    await page.waitForFunction(() => window.__calls.length === 2);
    assert.deepEqual(await calls(page), ['refresh_referral_merit', 'get_referral_info']);
    await page.waitForFunction(() => document.querySelector('.referral-count').textContent === '8 friends invited');
  });
});

test('a refused request shows the failed text of the language', async () => {
  await withInvite(view({ lang: 'zh' }), async (page) => {
    await page.evaluate(() => { window.__fail = true; });
    await page.click('[data-id="refresh-merit"]');
    await page.waitForFunction(() => document.getElementById('status').textContent);
    assert.equal(await text(page, '#status'), '操作未完成，请重试。');
  });
});

test('the link field holds the whole link in every language', async () => {
  for (const lang of ['en', 'zh', 'zh-TW', 'ja', 'ko', 'es']) {
    await withInvite(view({ lang }), async (page) => {
      const room = await fieldRoom(page, '[data-id="referral-link"]');
      assert.ok(room.text > 100, 'the link is measured');
      assert.ok(room.inner >= room.text && !room.overflows, `${lang}: ${room.inner} < ${room.text}`);
    });
  }
});

test('the status is in view whatever the scroll', async () => {
  await withInvite(view({ lang: 'es' }), async (page) => {
    assert.ok(await page.evaluate(() => document.scrollingElement.scrollHeight > innerHeight), 'the page scrolls');
    await page.$eval('[data-id="copy"]', (el) => el.click());
    await page.waitForFunction(() => document.getElementById('status').textContent);
    for (const top of [0, 10000]) {
      await page.evaluate((y) => window.scrollTo(0, y), top);
      const seen = await page.$eval('#status', (node) => {
        const box = node.getBoundingClientRect();
        const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
        return box.height > 0 && box.top >= 0 && box.bottom <= innerHeight && !!hit && node.contains(hit);
      });
      assert.ok(seen, `status in view at scroll ${top}`);
    }
    saveArtifact('invite-es-status.png', await page.screenshot());
  });
});
