// The overlay page's own logic with a scripted event source and fake timers: the retry
// back-off, the input gate and malformed data. The engine is the stand-in, so every call
// the page makes on the cat can be read back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { REPO, WEB, launchBrowser, openPage, wrapMountedCats } from './lib/harness.mjs';

const ORIGIN = 'http://127.0.0.1:9';
const FILES = {
  '/obs': ['text/html', path.join(WEB, 'obs', 'obs.html')],
  '/obs/obs.js': ['text/javascript', path.join(WEB, 'obs', 'obs.js')],
  '/obs/obs.css': ['text/css', path.join(WEB, 'obs', 'obs.css')],
  '/obs/cat.js': ['text/javascript', path.join(REPO, 'tests', 'pages', 'obs-stub-engine.js')],
};

const INIT = `
  window.__timers = [];
  window.setTimeout = (fn, ms) => window.__timers.push({ fn, ms, cleared: false });
  window.clearTimeout = (id) => { if (id && window.__timers[id - 1]) window.__timers[id - 1].cleared = true; };
  // Runs the one pending timer and returns its delay.
  window.__runTimer = () => {
    const pending = window.__timers.filter((t) => !t.cleared && !t.ran);
    if (pending.length !== 1) throw new Error(pending.length + ' timers pending');
    pending[0].ran = true;
    pending[0].fn();
    return pending[0].ms;
  };

  window.__sources = [];
  window.EventSource = class {
    constructor(url) { this.url = url; this.listeners = {}; this.closed = false; window.__sources.push(this); }
    addEventListener(type, fn) { (this.listeners[type] ||= []).push(fn); }
    close() { this.closed = true; }
    emit(type, data) { for (const fn of this.listeners[type] || []) fn.call(this, { type, data }); }
  };
  window.__emit = (type, data) => window.__sources.at(-1).emit(type, data);

  // Every call the page makes on the cat, by method name.
  window.__calls = [];
`
+ wrapMountedCats(`(cat) => {
    const recorded = {};
    for (const [name, member] of Object.entries(cat)) {
      recorded[name] = typeof member !== 'function' ? member
        : (...a) => { window.__calls.push([name, ...a]); return member(...a); };
    }
    return recorded;
  }`);

const STATE = (over = {}) => JSON.stringify({
  privacy: false, paused: false,
  appearance: {
    deskColor: null, keyColor: null, meritCount: 0, meritGlowEnabled: true, mouseColor: null,
    nametag: { enabled: false, lang: 'en', name: null }, opacity: 1.0, preset: 4, scale: 1.0,
    showKeyboard: true, showLabels: true, showMouse: true, size: 'large', skin: null, tier: 0,
  },
  ...over,
});

async function openOverlay(browser) {
  await browser.context.route(`${ORIGIN}/**`, (route) => {
    const file = FILES[new URL(route.request().url()).pathname];
    if (!file) return route.fulfill({ status: 404, body: 'Not Found' });
    return route.fulfill({ status: 200, contentType: file[0], body: fs.readFileSync(file[1]) });
  });
  const page = await openPage(browser, `${ORIGIN}/obs`, { init: [INIT] });
  await page.waitForFunction(() => window.__sources.length === 1);
  return page;
}

const hidden = () => document.getElementById('host').classList.contains('obs-hidden');
const callsOf = (name) => window.__calls.filter((c) => c[0] === name).map((c) => c.slice(1));

// Runs `fn` on the overlay page in a browser of its own (routes and fake timers belong to it).
async function withOverlay(fn) {
  const browser = await launchBrowser();
  try {
    return await fn(await openOverlay(browser));
  } finally {
    await browser.close();
  }
}

test('retries with a growing delay and starts over once a state arrives', async () => {
  await withOverlay(async (page) => {
    assert.equal(await page.evaluate(() => window.__sources[0].url), '/obs/events');
    const delays = [];
    for (let i = 0; i < 7; i++) {
      delays.push(await page.evaluate(() => {
        window.__emit('error');
        return window.__runTimer();
      }));
    }
    assert.deepEqual(delays, [500, 1000, 2000, 4000, 8000, 10000, 10000]);
    assert.equal(await page.evaluate(() => window.__sources.filter((s) => !s.closed).length), 1);

    await page.evaluate((state) => window.__emit('state', state), STATE());
    assert.equal(await page.evaluate(hidden), false);
    const afterState = await page.evaluate(() => { window.__emit('error'); return window.__runTimer(); });
    assert.equal(afterState, 500);
    assert.equal(await page.evaluate(hidden), true, 'hidden while the stream is down');
    assert.deepEqual(await page.evaluate(callsOf, 'setPrivacyGuard').then((c) => c.at(-1)), [true, false]);

    // An error of a source that was already replaced changes nothing.
    const before = await page.evaluate(() => window.__timers.length);
    await page.evaluate(() => window.__sources[0].emit('error'));
    assert.equal(await page.evaluate(() => window.__timers.length), before);
  });
});

test('the gate: privacy covers the eyes, a pause only closes them, input waits for both to lift', async () => {
  await withOverlay(async (page) => {
    await page.evaluate(() => window.__emit('key', '"KeyZ"'));  // before the first state: blocked
    for (const [privacy, paused, cover] of [[true, false, true], [false, true, false], [true, true, true]]) {
      await page.evaluate((state) => window.__emit('state', state), STATE({ privacy, paused }));
      assert.deepEqual(await page.evaluate(callsOf, 'setPrivacyGuard').then((c) => c.at(-1)), [true, cover]);
      await page.evaluate(() => {
        window.__emit('key', '"KeyA"');
        window.__emit('click', 'null');
        window.__emit('cursor', '[0.1,0.2]');
        window.__emit('music-beat', '{"active":true,"strength":50}');
      });
    }
    for (const name of ['key', 'click', 'pointer', 'mouse', 'setMusicBeat']) {
      assert.deepEqual(await page.evaluate(callsOf, name), [], name);
    }

    await page.evaluate((state) => window.__emit('state', state), STATE());
    await page.evaluate(() => {
      window.__emit('key', '"KeyA"');
      window.__emit('click', 'null');
      window.__emit('cursor', '[0.25,-0.5]');
      window.__emit('music-beat', '{"active":true,"strength":50}');
    });
    const size = await page.evaluate(() => [window.innerWidth, window.innerHeight]);
    assert.deepEqual(await page.evaluate(callsOf, 'key'), [['KeyA']]);
    assert.deepEqual(await page.evaluate(callsOf, 'click'), [[]]);
    assert.deepEqual(await page.evaluate(callsOf, 'pointer'), [[0.75 * size[0], 0]]);
    assert.deepEqual(await page.evaluate(callsOf, 'mouse'), [[0.25, -0.5]]);
    assert.deepEqual(await page.evaluate(callsOf, 'setMusicBeat'), [[{ active: true, strength: 50 }]]);
  });
});

test('a malformed state leaves the page as it was', async () => {
  await withOverlay(async (page) => {
    await page.evaluate((state) => window.__emit('state', state), STATE({ appearance: { ...JSON.parse(STATE()).appearance, opacity: 0.6 } }));
    const before = await page.evaluate(() => [window.__calls.length, document.body.style.opacity]);
    const threw = await page.evaluate(() => {
      try { window.__emit('state', '{"privacy":true,'); return false; } catch { return true; }
    });
    assert.ok(threw);
    assert.deepEqual(await page.evaluate(() => [window.__calls.length, document.body.style.opacity]), before);
    assert.equal(await page.evaluate(hidden), false);
  });
});
