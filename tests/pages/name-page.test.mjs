// The name window's page against a stub shell: its texts by language, the launch-at-login
// block, the pre-check that mirrors the native name rules, and what it sends.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startStaticServer, launchBrowser, openPage, saveArtifact } from './lib/harness.mjs';

let server;
let browser;
before(async () => { server = await startStaticServer(); browser = await launchBrowser(); });
after(async () => { await browser?.close(); await server?.close(); });

// A shell whose cat_name_config answers `view` (or fails) and whose set_cat_name answers with
// `setAnswer` ('ok' resolves, any other text rejects with it). Calls land in window.__calls.
function stubShell(view, setAnswer = 'ok') {
  return `window.__calls = [];
    window.__ZEPHLIN_SHELL__ = {
      invoke(name, args) {
        window.__calls.push([name, args]);
        if (name === 'cat_name_config') return ${view === null ? 'Promise.reject(null)' : `Promise.resolve(${JSON.stringify(view)})`};
        if (name === 'set_cat_name') return ${JSON.stringify(setAnswer)} === 'ok' ? Promise.resolve(null) : Promise.reject(${JSON.stringify(setAnswer)});
        return Promise.reject('unknown');
      },
    };`;
}

const FRESH = { lang: 'en', name: null, offer_autostart: true, renaming: false, warn_autostart: false };

async function withNamePage(view, body, setAnswer) {
  const page = await openPage(browser, server.url('/web/name.html'), {
    init: [stubShell(view, setAnswer)], viewport: { width: 400, height: 340 } });
  try {
    await page.waitForFunction(() => !document.getElementById('save').disabled || document.getElementById('status').textContent);
    await body(page);
    assert.deepEqual(page.errors, []);
  } finally {
    await page.close();
  }
}

const text = (page, id) => page.$eval('#' + id, (e) => e.textContent);
const sent = (page) => page.evaluate(() => window.__calls.filter(([name]) => name === 'set_cat_name').map(([, a]) => a));

test('a first start asks for a name and offers launch at login, in the language of the view', async () => {
  const shots = [];
  for (const [lang, title, button] of [['en', 'Give your cat a name', 'That’s the name!'], ['zh', '给你的小猫取个名字吧', '就叫这个'],
                                       ['ja', '猫に名前をつけよう', 'この名前にする']]) {
    await withNamePage({ ...FRESH, lang }, async (page) => {
      assert.equal(await text(page, 'title'), title);
      assert.equal(await page.title(), title);
      assert.equal(await text(page, 'save'), button);
      assert.equal(await page.evaluate(() => document.documentElement.lang), lang);
      assert.equal(await page.$eval('#autostart-block', (e) => e.hidden), false);
      assert.equal(await page.$eval('#autostart', (e) => e.checked), true);
      assert.equal(await page.evaluate(() => document.activeElement.id), 'name');
      if (lang !== 'ja') shots.push([lang, await page.screenshot()]);
    });
  }
  for (const [lang, png] of shots) saveArtifact(`name-page-${lang}.png`, png);
});

test('renaming fills in the name, selects it, and hides the launch-at-login block once chosen', async () => {
  await withNamePage({ lang: 'es', name: 'Mochi', offer_autostart: false, renaming: true, warn_autostart: true }, async (page) => {
    assert.equal(await text(page, 'title'), 'Cambia el nombre de tu gato');
    assert.equal(await page.$eval('#name', (e) => e.value), 'Mochi');
    assert.equal(await page.$eval('#name', (e) => e.selectionEnd - e.selectionStart), 5);
    assert.equal(await page.$eval('#autostart-block', (e) => e.hidden), true);
    await page.click('#save');
    assert.deepEqual(await sent(page), [{ name: 'Mochi', autostart: null }]);
  });
});

test('the install warning shows only while launch at login is ticked', async () => {
  await withNamePage({ ...FRESH, warn_autostart: true }, async (page) => {
    assert.equal(await page.$eval('#autostart-warning', (e) => e.hidden), false);
    await page.click('#autostart');
    assert.equal(await page.$eval('#autostart-warning', (e) => e.hidden), true);
    await page.click('#autostart');
    assert.equal(await page.$eval('#autostart-warning', (e) => e.hidden), false);
  });
});

test('the pre-check refuses what the native side refuses and sends what it would store', async () => {
  await withNamePage(FRESH, async (page) => {
    const cases = [
      ['  Mochi   the  Cat ', 'Mochi the Cat'], ['Ｍｏｃｈｉ', 'Mochi'], ['Mr. Bean', 'Mr. Bean'], ['a.b', 'a.b'],
      ['1.2.3', '1.2.3'], ['1.2.3.x', '1.2.3.x'], ['___a', '___a'], ['Pufferfish', 'Pufferfish'],
      ['猫'.repeat(20), '猫'.repeat(20)],
      ['', null], ['   ', null], ['猫'.repeat(21), null], ['x'.repeat(10000), null], ['_._', null], ['Mr.Bean', null],
      ['a.bc', null], ['192.168.1.1', null], ['v1.2.3.4', null], ['Shitake', null], ['Mo\tchi', null],
      ['Mo\u0001chi', null], ['Mochi\u202Eih', null], ['Mo\uD800chi', null], ['<b>Mochi</b>', null], ['クソ猫', null],
    ];
    for (const [input, stored] of cases) {
      const result = await page.evaluate((raw) => {
        const name = window.ZephlinNamePage.normalize(raw);
        return window.ZephlinNamePage.acceptable(name) ? name : null;
      }, input);
      assert.equal(result, stored, JSON.stringify(input).slice(0, 40));
    }

    // A refused name marks the field and sends nothing; typing clears the mark.
    await page.fill('#name', 'cat.com');
    await page.click('#save');
    assert.match(await text(page, 'status'), /^Use 1–20 letters/);
    assert.equal(await page.$eval('#name', (e) => e.classList.contains('invalid')), true);
    assert.deepEqual(await sent(page), []);
    await page.type('#name', 'x');
    assert.equal(await text(page, 'status'), '');
    assert.equal(await page.$eval('#name', (e) => e.classList.contains('invalid')), false);

    await page.fill('#name', '  Ｍｏｃｈｉ  ');
    await page.click('#save');
    assert.deepEqual(await sent(page), [{ name: 'Mochi', autostart: true }]);
    assert.equal(await page.$eval('#name', (e) => e.value), 'Mochi');
    assert.equal(await page.$eval('#save', (e) => e.disabled), true);
  });
});

test('rejections re-enable the form with the matching message', async () => {
  for (const [answer, message] of [['invalid', /^Use 1–20 letters/], ['save', /^Could not save the name/]]) {
    await withNamePage(FRESH, async (page) => {
      await page.fill('#name', 'Mochi');
      await page.click('#save');
      await page.waitForFunction(() => !document.getElementById('save').disabled);
      assert.match(await text(page, 'status'), message);
    }, answer);
  }
});

test('a failing configuration shows the English load failure and keeps the form closed', async () => {
  await withNamePage(null, async (page) => {
    assert.equal(await text(page, 'status'), 'Could not open your cat’s settings.');
    assert.equal(await page.$eval('#name', (e) => e.disabled), true);
  });
});

test('a name from the view goes into the field as text', async () => {
  await withNamePage({ ...FRESH, name: '<img src=x onerror=alert(1)>', renaming: true }, async (page) => {
    assert.equal(await page.$eval('#name', (e) => e.value), '<img src=x onerror=alert(1)>');
    assert.equal(await page.$$eval('img', (e) => e.length), 0);
  });
});
