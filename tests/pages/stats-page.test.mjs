// The stats window's page against a stub shell: the counts and texts by language, the join
// option that needs a cat name, a change that only the native answer confirms, the refresh that
// picks up a new name, and the cat's name shown as text.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startStaticServer, launchBrowser, openPage, saveArtifact, pixelsOf } from './lib/harness.mjs';

let server;
let browser;
before(async () => { server = await startStaticServer(); browser = await launchBrowser(); });
after(async () => { await browser?.close(); await server?.close(); });

const COUNTS = [{ keys: 1234, meters: 12.345 }, { keys: 56789, meters: 250.5 }, { keys: 1234567, meters: 9876.125 }];
const stats = (over) => ({ lang: 'en', counts: COUNTS, catName: 'Mochi', sharing: false, ...over });

// my_stats answers window.__stats (rejects with null when it is null); set_leaderboard answers
// null and keeps the choice in window.__stats, as the program does (the page refreshes every
// second), or rejects while window.__refuse is set. Calls are recorded in window.__calls.
function stubShell(initial) {
  return `window.__calls = [];
    window.__stats = ${JSON.stringify(initial)};
    window.__ZEPHLIN_SHELL__ = {
      invoke(name, args) {
        window.__calls.push([name, args]);
        if (name === 'my_stats') return window.__stats ? Promise.resolve(window.__stats) : Promise.reject(null);
        if (name === 'set_leaderboard') {
          if (window.__refuse) return Promise.reject(null);
          if (window.__stats) window.__stats = { ...window.__stats, sharing: args.join };
          return Promise.resolve(null);
        }
        return Promise.resolve(null);
      },
    };`;
}

async function withStats(initial, body) {
  const page = await openPage(browser, server.url('/web/stats.html'), { init: [stubShell(initial)], viewport: { width: 440, height: 460 } });
  try {
    await page.waitForFunction(() => document.getElementById('counts').children.length || document.getElementById('status').textContent);
    await body(page);
    assert.deepEqual(page.errors, []);
  } finally {
    await page.close();
  }
}

const text = (page, id) => page.$eval('#' + id, (e) => e.textContent);
const rows = (page) => page.$$eval('#counts tr', (trs) => trs.map((tr) => Array.from(tr.children, (c) => c.textContent)));

test('the three periods in the language of the answer', async () => {
  const cases = [
    { lang: 'en', title: 'My stats', rows: [['Today', '1,234', '12.35'], ['This week', '56,789', '250.5'], ['All time', '1,234,567', '9,876.13']],
      join: 'Let Mochi join the leaderboard', board: 'View leaderboard' },
    { lang: 'zh-TW', title: '我的統計', rows: [['今天', '1,234', '12.35'], ['本週', '56,789', '250.5'], ['累計', '1,234,567', '9,876.13']],
      join: '讓 Mochi 上勤勞榜', board: '查看勤勞榜' },
    { lang: 'es', title: 'Mis estadísticas', rows: [['Hoy', '1234', '12,35'], ['Esta semana', '56.789', '250,5'], ['Total histórico', '1.234.567', '9876,13']],
      join: 'Dejar que Mochi participe en la clasificación', board: 'Ver clasificación' },
    { lang: 'xx', title: 'My stats', rows: [['Today', '1,234', '12.35'], ['This week', '56,789', '250.5'], ['All time', '1,234,567', '9,876.13']],
      join: 'Let Mochi join the leaderboard', board: 'View leaderboard' },
  ];
  for (const c of cases) {
    await withStats(stats({ lang: c.lang }), async (page) => {
      assert.equal(await page.title(), c.title);
      assert.equal(await text(page, 'title'), c.title);
      assert.deepEqual(await rows(page), c.rows);
      assert.equal(await text(page, 'joinText'), c.join);
      assert.equal(await text(page, 'board'), c.board);
      assert.equal(await page.$eval('#joinLabel', (e) => e.hidden), false);
      assert.equal(await page.$eval('#join', (e) => e.disabled || e.checked), false);
      assert.equal(await page.$eval('#nameCat', (e) => e.hidden), true);
      if (c.lang === 'en' || c.lang === 'zh-TW') {
        const png = await page.screenshot();
        saveArtifact(`stats-${c.lang}.png`, png);
        // The warm sheet is drawn: page background in a corner, the form box inside it.
        const pixels = await pixelsOf(page, png);
        assert.deepEqual(pixels.at(2, 455).slice(0, 3), [0xfc, 0xf5, 0xe9]);
      }
    });
  }
});

test('without a cat name the option waits for one, and the name is shown as text', async () => {
  await withStats(stats({ catName: null }), async (page) => {
    assert.equal(await page.$eval('#joinLabel', (e) => e.hidden), true);
    assert.equal(await page.$eval('#join', (e) => e.disabled), true);
    assert.equal(await page.$eval('#nameCat', (e) => e.hidden), false);
    await page.click('#nameCat');
    assert.ok((await page.evaluate(() => window.__calls.map(([n]) => n))).includes('open_cat_name'));

    // Named meanwhile: a later refresh shows the option with the name, as text.
    const name = '<img src=x onerror="window.__pwned=1">';
    await page.evaluate((n) => { window.__stats = { ...window.__stats, catName: n }; }, name);
    await page.waitForFunction(() => !document.getElementById('joinLabel').hidden);
    assert.equal(await text(page, 'joinText'), `Let ${name} join the leaderboard`);
    assert.equal(await page.$$eval('#joinText img', (l) => l.length), 0);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.equal(await page.$eval('#nameCat', (e) => e.hidden), true);
  });
});

test('joining and leaving follow the native answer', async () => {
  await withStats(stats(), async (page) => {
    await page.click('#join');
    await page.waitForFunction(() => document.getElementById('status').textContent);
    assert.equal(await text(page, 'status'), 'Saved.');
    assert.equal(await page.$eval('#join', (e) => e.checked && !e.disabled), true);
    let sent = await page.evaluate(() => window.__calls.filter(([n]) => n === 'set_leaderboard').map(([, a]) => a));
    assert.deepEqual(sent, [{ join: true }]);

    // A refused change: the failure is said and the box shows the state that holds.
    await page.evaluate(() => { window.__refuse = true; window.__stats = { ...window.__stats, sharing: true }; });
    await page.click('#join');
    await page.waitForFunction(() => document.getElementById('status').textContent === 'Could not save your choice.');
    assert.equal(await page.$eval('#join', (e) => e.checked), true);
    sent = await page.evaluate(() => window.__calls.filter(([n]) => n === 'set_leaderboard').map(([, a]) => a));
    assert.deepEqual(sent, [{ join: true }, { join: false }]);
  });
});

test('a first answer that fails says so', async () => {
  await withStats(null, async (page) => {
    assert.equal(await text(page, 'status'), 'Could not load your stats.');
    assert.equal(await page.$eval('#join', (e) => e.disabled), true);
  });
});
