// The settings page against a stub shell and views the native side built for a fixture
// settings file: every tab in two languages, the tab labels of all six inside their pills,
// what a control sends, the news dot, and the mystery-box theatre's timing under fake timers.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { REPO, launchBrowser, startStaticServer, openPage, pixelsOf, saveArtifact, fieldRoom } from './lib/harness.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const read = (name) => fs.readFileSync(path.join(HERE, 'fixtures', name), 'utf8');
const STUB = read('settings-stub-shell.js');
const CLOCK = read('engine-fake-clock.js');
const CATALOGUE = read('main-fake-catalogue.js');
const VIEW = { en: JSON.parse(read('settings-view-en.json')), ja: JSON.parse(read('settings-view-ja.json')) };
const TABS = ['news', 'cats', 'behavior', 'reminders', 'data', 'invite', 'general'];
const LANGUAGES = ['en', 'zh', 'zh-TW', 'ja', 'ko', 'es'];

// The tab labels in every language, read from the native text table (rows of a key and its
// texts in the order of LANGUAGES): the fixture views hold only two of the six languages.
function tabLabelsByLanguage() {
  const table = fs.readFileSync(path.join(REPO, 'src/app/text_table.cpp'), 'utf8');
  const literal = /"((?:[^"\\]|\\.)*)"/g;
  const labels = Object.fromEntries(LANGUAGES.map((lang) => [lang, {}]));
  for (const key of TABS) {
    const row = table.match(new RegExp(`\\{"${key}",\\s*\\{((?:\\s*"(?:[^"\\\\]|\\\\.)*",?)+)\\s*\\}\\}`));
    assert.ok(row, `the text table has the row ${key}`);
    const texts = [...row[1].matchAll(literal)].map((m) => JSON.parse(`"${m[1]}"`));
    assert.equal(texts.length, LANGUAGES.length, key);
    LANGUAGES.forEach((lang, i) => { labels[lang][key] = texts[i]; });
  }
  return labels;
}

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

// Opens settings.html with the stub; `seen` pre-sets the news mark (null: never seen).
async function openSettings({ view = VIEW.en, seen = view.version, stub = {}, clock = false, catalogue = true } = {}) {
  const context = browser.context;
  const page = await context.newPage();
  await page.setViewportSize({ width: 820, height: 620 });
  await page.route('**/web/mystery-box.js', (route) => (catalogue
    ? route.fulfill({ contentType: 'text/javascript', body: CATALOGUE }) : route.fulfill({ status: 404, body: '' })));
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  const setup = `window.__settingsStub = ${JSON.stringify(Object.assign({ view }, stub))};
    try { localStorage.clear(); ${seen === null ? '' : `localStorage.setItem('wxmr-news-seen', ${JSON.stringify(seen)});`} } catch (e) {}`;
  if (clock) await page.addInitScript(CLOCK);
  await page.addInitScript(setup);
  await page.addInitScript(STUB);
  await page.goto(server.url('/web/settings.html'));
  if (clock) await page.evaluate(() => window.__clock.advance(32));
  await page.waitForFunction(() => window.ZephlinSettings && window.ZephlinSettings.state);
  page.errors = errors;
  return page;
}

const tabButton = (page, key) => page.locator(`.tab[data-tab="${key}"]`);
const sets = (page) => page.evaluate(() => window.__stub.calls('settings_set'));
const actions = (page) => page.evaluate(() => window.__stub.calls('settings_action'));
const status = (page) => page.locator('#status').textContent();

test('every tab in English and Japanese draws its content', async () => {
  for (const lang of ['en', 'ja']) {
    const page = await openSettings({ view: VIEW[lang] });
    for (const tab of TABS) {
      await tabButton(page, tab).click();
      assert.equal(await page.evaluate(() => window.ZephlinSettings.category), tab);
      assert.equal(await page.locator('#page-title').textContent(), VIEW[lang].text[tab]);
      const png = await page.screenshot();
      saveArtifact(`settings-${lang}-${tab}.png`, png);
      // A drawn page: the dark palette in the sidebar and not one flat colour in the content.
      const corner = await pixelsOf(page, await page.screenshot({ clip: { x: 20, y: 580, width: 1, height: 1 } }));
      assert.deepEqual(corner.at(0, 0).slice(0, 3), [0x28, 0x1e, 0x18]);
      assert.ok(await page.locator('#content > *').count() > 0, `${lang} ${tab} is empty`);
    }
    assert.equal(await page.evaluate(() => document.documentElement.lang), lang);
    assert.equal(await page.title(), 'Zephlin · ' + VIEW[lang].text.settings);
    assert.deepEqual(page.errors, []);
    await page.close();
  }
});

test('a switch sends settings_set and keeps its place until the next view says otherwise', async () => {
  const page = await openSettings({ stub: { holdSet: true } });
  await tabButton(page, 'behavior').click();
  const locked = page.locator('[data-id="set:locked"]');
  assert.equal(await locked.getAttribute('aria-checked'), 'false');
  await locked.click();
  assert.deepEqual(await sets(page), [{ key: 'locked', value: true }]);
  assert.equal(await locked.getAttribute('aria-checked'), 'false');
  // The native side changed it: the refreshed view turns it on.
  await page.evaluate(() => { window.__stub.setView({ locked: true }); window.__stub.release(); });
  await page.waitForFunction(() => document.querySelector('[data-id="set:locked"]').getAttribute('aria-checked') === 'true');
  // A menu switch goes through settings_action with its menu id.
  await page.locator('[data-id="act:toggle:labels"]').click();
  assert.deepEqual(await actions(page), [{ id: 'toggle:labels' }]);
  await page.close();
});

test('the other controls send their keys and values', async () => {
  const page = await openSettings();
  await tabButton(page, 'general').click();
  await page.locator('[data-id="language"]').selectOption('zh-TW');
  await page.waitForFunction(() => window.__stub.calls('settings_set').length === 1);
  await page.locator('[data-id="display"]').selectOption('DP-1');
  await page.waitForFunction(() => window.__stub.calls('settings_set').length === 2);
  await tabButton(page, 'cats').click();
  await page.locator('[data-id="opacity"]').evaluate((el) => {
    el.value = '0.55';
    el.dispatchEvent(new Event('input'));
    el.dispatchEvent(new Event('change'));
  });
  await page.waitForFunction(() => window.__stub.calls('settings_set').length === 3);
  assert.deepEqual(await sets(page), [
    { key: 'language', value: 'zh-TW' }, { key: 'display', value: 'DP-1' }, { key: 'opacity', value: 0.55 }]);
  await page.close();
});

test('a refused change shows why and leaves the switch where it was', async () => {
  const page = await openSettings({ stub: { rejections: { settings_set: 'obsStart' } } });
  await tabButton(page, 'behavior').click();
  await page.locator('[data-id="set:obsEnabled"]').click();
  await page.waitForFunction(() => document.getElementById('status').textContent !== '');
  assert.equal(await status(page), VIEW.en.text.obsFailed);
  assert.equal(await page.locator('[data-id="set:obsEnabled"]').getAttribute('aria-checked'), 'false');
  await page.evaluate(() => { window.__stub.config.rejections.settings_set = 'save'; });
  await page.locator('[data-id="set:locked"]').click();
  await page.waitForFunction((failed) => document.getElementById('status').textContent === failed, VIEW.en.text.failed);
  await page.close();
});

test('two quick clicks on different presets send only the first', async () => {
  const page = await openSettings({ stub: { holdSet: false } });
  await page.evaluate(() => {
    document.querySelector('[data-id="preset:0"]').click();
    document.querySelector('[data-id="preset:3"]').click();
  });
  await page.waitForFunction(() => window.__stub.calls('settings_get').length >= 2);
  assert.deepEqual(await actions(page), [{ id: 'preset:0' }]);
  await page.close();
});

test('state-driven parts: fallback display, msix, call-back button, banner', async () => {
  const view = Object.assign({}, VIEW.en, {
    displayFallback: true, msix: true, away: false, catHidden: true, resumeAvailable: true,
    hiddenReason: 'manualPauseActive', blockingReason: 'autoPauseActive',
  });
  const page = await openSettings({ view });
  await tabButton(page, 'general').click();
  assert.equal(await page.locator('[data-id="display"]').inputValue(), '');
  assert.equal(await page.locator('[data-id="display"] option').first().textContent(), view.text.displayDisconnected);
  assert.equal(await page.locator('#display-fallback').textContent(), view.text.displayFallback);
  assert.equal(await page.locator('[data-id="act:toggle:autoUpdate"]').count(), 0);
  assert.equal(await page.locator('[data-id="action:checkUpdates"]').count(), 0);
  assert.equal(await page.locator('#quick-resume').isVisible(), true);
  assert.match(await page.locator('#quick-resume').textContent(), new RegExp(view.text.autoPauseActive.slice(0, 10)));
  saveArtifact('settings-en-banner.png', await page.screenshot());
  await tabButton(page, 'behavior').click();
  assert.equal(await page.locator('[data-id="action:callCat"]').isDisabled(), true);
  await page.close();
});

test('the banner reads the reason, the blocking reason and the resume button, nothing more', async () => {
  const text = VIEW.en.text;
  const cases = [
    { hiddenReason: 'obsHidden', blockingReason: null, resumeAvailable: false, reads: text.obsHidden },
    { hiddenReason: 'fullscreenHidden', blockingReason: null, resumeAvailable: false, reads: text.fullscreenHidden },
    { hiddenReason: 'autoPauseActive', blockingReason: null, resumeAvailable: false, reads: text.autoPauseActive },
    { hiddenReason: 'manualPauseActive', blockingReason: 'autoPauseActive', resumeAvailable: true,
      reads: text.manualPauseActive + text.autoPauseActive + text.resumeCat },
    { hiddenReason: 'catHidden', blockingReason: null, resumeAvailable: true, reads: text.catHidden + text.resumeCat },
  ];
  const page = await openSettings();
  for (const c of cases) {
    await page.evaluate((patch) => {
      window.__stub.setView(Object.assign({ catHidden: true }, patch));
      window.__stub.emit('settings-changed', null);
    }, { hiddenReason: c.hiddenReason, blockingReason: c.blockingReason, resumeAvailable: c.resumeAvailable });
    await page.waitForFunction((reason) => window.ZephlinSettings.state.hiddenReason === reason, c.hiddenReason);
    const banner = page.locator('#quick-resume');
    assert.equal(await banner.textContent(), c.reads, c.hiddenReason);
    assert.equal(await banner.locator('button').count(), c.resumeAvailable ? 1 : 0);
  }
  await page.locator('#quick-resume button').click();
  await page.waitForFunction(() => window.__stub.calls('settings_action').length === 1);
  assert.deepEqual(await actions(page), [{ id: 'action:resumeCat' }]);
  await page.close();
});

// Whether `selector` lies wholly inside the scrolled main area and is not covered there.
const inView = (page, selector) => page.evaluate((sel) => {
  const node = document.querySelector(sel);
  const box = node.getBoundingClientRect();
  const main = document.getElementById('main').getBoundingClientRect();
  if (box.height === 0 || box.top < main.top || box.bottom > main.bottom) return false;
  const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
  return !!hit && node.contains(hit);
}, selector);

test('feedback is in view at the top and at the end of a long tab', async () => {
  const text = VIEW.en.text;
  const cases = [
    { tab: 'cats', rejections: { set_cat_name: 'invalid' }, click: '[data-id="name-save"]', reads: text.invalidName },
    { tab: 'cats', rejections: {}, click: '[data-id="name-save"]', reads: text.saved },
    { tab: 'behavior', rejections: { settings_set: 'save' }, click: '[data-id="set:greenScreen"]', reads: text.failed },
    { tab: 'behavior', rejections: {}, click: '[data-id="obs-copy"]', reads: text.obsCopied },
    { tab: 'invite', rejections: {}, click: '[data-id="copy"]', reads: 'Invite link copied!' },
  ];
  for (const c of cases) {
    const page = await openSettings({ view: Object.assign({}, VIEW.en, { obsUrl: 'http://127.0.0.1:4545/' }), stub: { rejections: c.rejections } });
    // The smallest window the settings window allows.
    await page.setViewportSize({ width: 640, height: 460 });
    await page.evaluate(() => Object.defineProperty(navigator, 'clipboard', { value: { writeText: () => Promise.resolve() } }));
    await tabButton(page, c.tab).click();
    const main = page.locator('#main');
    // Long enough that a line after the content is out of sight at the top.
    assert.ok(await main.evaluate((el) => el.scrollHeight > el.clientHeight + 80), `${c.tab} is long`);
    // Clicked where it is, without scrolling to it first.
    await page.locator(c.click).evaluate((el) => el.click());
    await page.waitForFunction((want) => document.getElementById('status').textContent === want, c.reads);
    for (const end of ['top', 'bottom']) {
      await main.evaluate((el, where) => { el.scrollTop = where === 'top' ? 0 : el.scrollHeight; }, end);
      assert.ok(await inView(page, '#status'), `${c.reads} in view at the ${end} of ${c.tab}`);
      if (c.tab === 'cats') saveArtifact(`settings-status-${c.tab}-${end}.png`, await page.screenshot());
    }
    // The workshop's own line shows the same way.
    await page.evaluate(() => window.__stub.emit('workshop-drop-result', 'Pack installed.'));
    assert.ok(await inView(page, '#workshop-status'));
    await page.close();
  }
});

test('the invite field holds its whole link in every language and window size', async () => {
  for (const size of [{ width: 640, height: 460 }, { width: 820, height: 620 }]) {
    for (const lang of LANGUAGES) {
      const page = await openSettings({ view: Object.assign({}, VIEW.en, { lang }) });
      await page.setViewportSize(size);
      await tabButton(page, 'invite').click();
      const room = await fieldRoom(page, '[data-id="referral-link"]');
      assert.ok(room.text > 100, 'the link is measured');
      assert.ok(room.inner >= room.text && !room.overflows, `${lang} ${size.width}: ${room.inner} < ${room.text}`);
      if (size.width === 640) saveArtifact(`settings-invite-${lang}-640.png`, await page.screenshot());
      await page.close();
    }
  }
});

// Where each tab's label lies against its pill (the tab button) and the sidebar. The text's
// own extent is measured, not the label's box, which a long word overflows.
const tabFit = (page) => page.evaluate(() => {
  const sidebar = document.querySelector('.sidebar');
  const bar = getComputedStyle(sidebar);
  const inner = sidebar.getBoundingClientRect().right - parseFloat(bar.borderRightWidth) - parseFloat(bar.paddingRight);
  return [...document.querySelectorAll('.tab')].map((tab) => {
    const label = tab.querySelector('.tab-label');
    const range = document.createRange();
    range.selectNodeContents(label);
    const text = range.getBoundingClientRect();
    const pill = tab.getBoundingClientRect();
    const icon = tab.querySelector('.tab-icon').getBoundingClientRect();
    return {
      key: tab.dataset.tab, label: label.textContent, current: tab.getAttribute('aria-current') === 'page',
      dot: tab.classList.contains('has-dot'), size: getComputedStyle(label).fontSize,
      overflow: label.scrollWidth - label.clientWidth, textLeft: text.left, textRight: text.right,
      lines: new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size,
      pillLeft: pill.left, pillInner: pill.right - parseFloat(getComputedStyle(tab).paddingRight), pillRight: pill.right,
      sidebarInner: inner, iconLeft: icon.left, iconWidth: icon.width,
    };
  });
});

// A label lies inside its pill, which lies inside the sidebar, without a word broken across
// lines, and next to an icon in the same column as all the others.
function assertInPill(tab, tabs, where) {
  assert.ok(tab.overflow <= 0, `${where}: ${tab.overflow} px wider than its room${tab.dot ? ' with the dot' : ''}`);
  assert.ok(tab.textLeft >= tab.pillLeft && tab.textRight <= tab.pillInner + 0.5,
    `${where}: text ${tab.textLeft}–${tab.textRight}, pill ${tab.pillLeft}–${tab.pillInner}`);
  assert.ok(tab.pillRight <= tab.sidebarInner + 0.5, `${where}: pill ends at ${tab.pillRight} past ${tab.sidebarInner}`);
  assert.ok(tab.lines <= tab.label.split(/\s+/).length, `${where}: ${tab.lines} lines`);
  assert.deepEqual([tab.iconLeft, tab.iconWidth], [tabs[0].iconLeft, tabs[0].iconWidth], `${where}: icon out of its column`);
}

test('every tab label fits inside its pill in all six languages, selected or not', async () => {
  const LABELS = tabLabelsByLanguage();
  const viewIn = (lang) => ({ lang, text: Object.assign({}, VIEW.en.text, LABELS[lang]) });
  // Labels set smaller than the page's text: none but the long Spanish words, and always
  // "Comportamiento", which is far wider than the pill at the page's size.
  const cases = [
    { lang: 'en', mayShrink: [] }, { lang: 'zh', mayShrink: [] }, { lang: 'zh-TW', mayShrink: [] },
    { lang: 'ja', mayShrink: [] }, { lang: 'ko', mayShrink: [] },
    { lang: 'es', mayShrink: ['behavior', 'reminders'], shrinks: ['behavior'] },
    // Back from Spanish: the labels are fitted again when the language changes.
    { lang: 'en', mayShrink: [] },
  ];
  const page = await openSettings({ view: Object.assign({}, VIEW.en, viewIn(cases[0].lang)) });
  const bodySize = await page.evaluate(() => getComputedStyle(document.body).fontSize);
  for (const c of cases) {
    // The language changes in the open window, and a newer version puts the dot on the news
    // tab; from another tab, as the news tab would mark that version seen at once.
    await tabButton(page, 'cats').click();
    const version = `9.9.${cases.indexOf(c)}`;
    await page.evaluate((patch) => { window.__stub.setView(patch); window.__stub.emit('settings-changed', null); },
      Object.assign(viewIn(c.lang), { version }));
    await page.waitForFunction((want) => window.ZephlinSettings.state.version === want, version);
    const sizes = new Map();
    // The news tab last: opening it takes its dot away.
    for (const key of [...TABS.slice(1), 'news']) {
      await tabButton(page, key).click();
      const tabs = await tabFit(page);
      assert.equal(tabs.find((tab) => tab.current).key, key);
      assert.equal(tabs[0].dot, key !== 'news', `${c.lang}: the news tab has its dot until it is opened`);
      for (const tab of tabs) {
        const where = `${c.lang} "${tab.label}" with "${key}" selected`;
        assert.equal(tab.label, LABELS[c.lang][tab.key], where);
        assertInPill(tab, tabs, where);
        if (!c.mayShrink.includes(tab.key)) assert.equal(tab.size, bodySize, `${where} keeps the page's size`);
        // Choosing a tab never changes the size of its label.
        assert.equal(sizes.get(tab.key) ?? tab.size, tab.size, `${where} changed size`);
        sizes.set(tab.key, tab.size);
      }
      if (key === 'behavior') saveArtifact(`settings-tabs-${c.lang}-behavior.png`, await page.screenshot({ clip: { x: 0, y: 0, width: 200, height: 400 } }));
    }
    for (const key of c.shrinks ?? []) assert.notEqual(sizes.get(key), bodySize, `${c.lang} "${LABELS[c.lang][key]}" is set smaller`);
    // The smaller labels of a language share one size.
    assert.ok(new Set([...sizes.values()].filter((size) => size !== bodySize)).size <= 1, `${c.lang}: ${[...sizes.values()]}`);
  }

  // The language changes while a narrow window shows icons only: the labels are fitted when
  // they come back.
  await page.setViewportSize({ width: 480, height: 620 });
  await page.evaluate((patch) => { window.__stub.setView(patch); window.__stub.emit('settings-changed', null); }, viewIn('es'));
  await page.waitForFunction((want) => window.ZephlinSettings.state.lang === want, 'es');
  await page.setViewportSize({ width: 820, height: 620 });
  await tabButton(page, 'behavior').click();
  const widened = await tabFit(page);
  for (const tab of widened) assertInPill(tab, widened, `widened: "${tab.label}"`);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('release notes: opens on news once per version, the dot, and the language fallback', async () => {
  // Never seen: opens on the news tab, and marks the notes seen.
  let page = await openSettings({ seen: null });
  assert.equal(await page.evaluate(() => window.ZephlinSettings.category), 'news');
  assert.equal(await page.evaluate(() => localStorage.getItem('wxmr-news-seen')), VIEW.en.version);
  assert.equal(await page.locator('.news-badge').textContent(), VIEW.en.text.newsCurrent);
  assert.equal(await page.locator('.news-older details').count(), 9);
  await page.close();

  // Seen an older version: opens on news; the dot shows on other tabs until news is opened.
  page = await openSettings({ seen: '0.1.25' });
  assert.equal(await page.evaluate(() => window.ZephlinSettings.category), 'news');
  await page.close();
  page = await openSettings({ seen: VIEW.en.version });
  assert.equal(await page.evaluate(() => window.ZephlinSettings.category), 'cats');
  assert.equal(await tabButton(page, 'news').evaluate((el) => el.classList.contains('has-dot')), false);
  // A new version arrives while the window is open: the next render shows the dot, without a jump.
  await page.evaluate(() => { window.__stub.setView({ version: '0.1.27' }); window.__stub.emit('settings-changed', null); });
  await page.waitForFunction(() => window.ZephlinSettings.state.version === '0.1.27');
  await tabButton(page, 'behavior').click();
  assert.equal(await tabButton(page, 'news').evaluate((el) => el.classList.contains('has-dot')), true);
  saveArtifact('settings-en-news-dot.png', await page.screenshot());
  assert.equal(await page.evaluate(() => window.ZephlinSettings.category), 'behavior');
  await page.close();

  // Both requests: invite wins, and the merit refresh is asked for.
  page = await openSettings({ view: Object.assign({}, VIEW.en, { openInvite: true, openNews: true }), seen: null });
  assert.equal(await page.evaluate(() => window.ZephlinSettings.category), 'invite');
  assert.equal((await page.evaluate(() => window.__stub.calls('refresh_referral_merit'))).length, 1);
  await page.close();

  // A language an entry lacks shows its English lines; a range version gets no badge.
  page = await openSettings({ view: Object.assign({}, VIEW.en, { lang: 'ko', version: '0.1.19' }), seen: null });
  await page.evaluate(() => {
    window.ZEPHLIN_NEWS = [{ v: '0.1.18 – 0.1.19', date: '2026-11-28', en: ['English only.'] }];
  });
  await tabButton(page, 'cats').click();
  await tabButton(page, 'news').click();
  assert.equal(await page.locator('.news-current li').textContent(), 'English only.');
  assert.equal(await page.locator('.news-badge').count(), 0);
  await page.close();
});

test('without local storage the news dot stays and the page does not open on news', async () => {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 820, height: 620 });
  await page.addInitScript(`Object.defineProperty(window, 'localStorage', { get() { throw new Error('denied'); } });
    window.__settingsStub = ${JSON.stringify({ view: VIEW.en })};`);
  await page.addInitScript(STUB);
  await page.goto(server.url('/web/settings.html'));
  await page.waitForFunction(() => window.ZephlinSettings && window.ZephlinSettings.state);
  assert.equal(await page.evaluate(() => window.ZephlinSettings.category), 'cats');
  assert.equal(await tabButton(page, 'news').evaluate((el) => el.classList.contains('has-dot')), true);
  await tabButton(page, 'news').click();
  await tabButton(page, 'cats').click();
  assert.equal(await tabButton(page, 'news').evaluate((el) => el.classList.contains('has-dot')), true);
  await page.close();
});

// ---- the theatre ----

const OPEN_ANSWER = {
  outcome: { itemId: 'crown', isNew: true, stardustGained: 0 },
  state: { pendingBoxes: 1 },
};

async function openTheatre(answer = OPEN_ANSWER) {
  const page = await openSettings({ clock: true, stub: { answers: { mystery_box_open: answer } } });
  await page.locator('[data-id="mb-open"]').click();
  await page.evaluate(() => window.__clock.advance(16));
  await page.waitForFunction(() => document.getElementById('mb-reveal').open);
  return page;
}

const busy = (page) => page.evaluate(() => window.ZephlinSettings.theatre.busy);
const advance = (page, ms) => page.evaluate((t) => window.__clock.advance(t), ms);
const trackX = (page) => page.evaluate(() => new DOMMatrixReadOnly(getComputedStyle(document.getElementById('mb-reel-track')).transform).m41);

test('the reel spins for 3.9 s, slows down, and stops on the drawn item', async () => {
  const page = await openTheatre();
  assert.equal(await page.locator('#mb-reel-track .mb-tile').count(), 44);
  assert.equal(await page.locator('#mb-reel-track .mb-tile').nth(34).locator('.mb-tile-name').textContent(), 'Little Gold Crown');
  const positions = [];
  for (const ms of [0, 500, 1000, 2000]) {
    await advance(page, ms - (positions.length ? [0, 500, 1000, 2000][positions.length - 1] : 0));
    positions.push(await trackX(page));
  }
  // Moving left, fastest first.
  assert.ok(positions[1] < positions[0] && positions[2] < positions[1] && positions[3] < positions[2]);
  assert.ok((positions[1] - positions[2]) > (positions[2] - positions[3]) / 2);
  assert.equal(await busy(page), true);
  saveArtifact('settings-theatre-mid-spin.png', await page.screenshot());
  // The backdrop does not close the dialog while the reel runs.
  await page.mouse.click(5, 5);
  assert.equal(await page.evaluate(() => document.getElementById('mb-reveal').open), true);
  await advance(page, 1800);
  assert.equal(await busy(page), true, 'still spinning at 3.8 s');
  await advance(page, 200);
  assert.equal(await busy(page), false);
  // The winner's centre sits under the needle, within the jitter.
  const width = await page.locator('#mb-reel-viewport').evaluate((el) => el.clientWidth);
  const centre = (await trackX(page)) + 10 + 34 * 132 + 61;
  assert.ok(Math.abs(centre - width / 2) <= 17.001, `winner centre ${centre} vs ${width / 2}`);
  assert.equal(await page.locator('#mb-reveal-name').textContent(), 'Little Gold Crown');
  assert.equal(await page.locator('#mb-reveal-sub').textContent(), VIEW.en.text.mysteryBoxJackpot);
  assert.deepEqual(await page.locator('#mb-reveal-badges span').allTextContents(), ['Accessory', 'Epic', VIEW.en.text.mysteryBoxNewBadge]);
  assert.equal(await page.evaluate(() => window.ZephlinSettings.theatre.confettiPieces), 115);
  assert.equal(await page.evaluate(() => window.ZephlinSettings.theatre.lastFanfare), 5);
  assert.equal(await page.locator('#mb-reveal-again').textContent(), 'Open another (1 left)');
  saveArtifact('settings-theatre-result.png', await page.screenshot());
  await page.mouse.click(5, 5);
  assert.equal(await page.evaluate(() => document.getElementById('mb-reveal').open), false);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('skip shows the same result at once; a duplicate shows its stardust', async () => {
  const page = await openTheatre({ outcome: { itemId: 'kb_cream', isNew: false, stardustGained: 10 }, state: { pendingBoxes: 0 } });
  assert.equal(await page.locator('#mb-reveal-again').textContent(), '⏩ Skip');
  await advance(page, 300);
  await page.locator('#mb-reveal-again').click();
  assert.equal(await busy(page), false);
  assert.equal(await page.locator('#mb-reveal-name').textContent(), 'Minimal Cream');
  assert.equal(await page.locator('#mb-reveal-sub').textContent(), VIEW.en.text.mysteryBoxBonusStardust.replace('{n}', '10'));
  assert.match(await page.locator('#mb-reveal-badges').textContent(), /\+10/);
  assert.equal(await page.evaluate(() => window.ZephlinSettings.theatre.confettiPieces), 46);
  assert.equal(await page.evaluate(() => window.ZephlinSettings.theatre.lastFanfare), 2);
  assert.equal(await page.locator('#mb-reveal-again').isHidden(), true);
  await page.close();
});

test('Escape and the close buttons close even mid-spin', async () => {
  const page = await openTheatre();
  await advance(page, 800);
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => document.getElementById('mb-reveal').open), false);
  assert.equal(await busy(page), false);
  await page.close();
});

test('gallery: locked items are disabled and the filter counts add up', async () => {
  const page = await openSettings();
  await page.locator('[data-id="mb-gallery"]').click();
  await page.waitForFunction(() => document.getElementById('mb-reveal').open);
  const counts = await page.locator('#mb-gal-filters button').allTextContents();
  const owned = counts.map((c) => Number(c.match(/(\d+)\/(\d+)$/)[1]));
  const sizes = counts.map((c) => Number(c.match(/(\d+)\/(\d+)$/)[2]));
  assert.equal(owned[0], owned[1] + owned[2] + owned[3]);
  assert.equal(sizes[0], sizes[1] + sizes[2] + sizes[3]);
  assert.equal(await page.locator('.mb-gal-item[data-item="kb_cream"]').isDisabled(), true);
  assert.match(await page.locator('.mb-gal-item[data-item="kb_cream"]').textContent(), /🔒/);
  assert.equal(await page.locator('.mb-gal-item[data-item="crown"]').isDisabled(), false);
  saveArtifact('settings-theatre-gallery.png', await page.screenshot());
  await page.close();
});
