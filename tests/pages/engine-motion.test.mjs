// The frame loop under fake time: typing paws and key contact, pop-ups, fast
// typing, the typing mood, gaze, blinking and sleepiness, the privacy cover and
// the loop's own stopping.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { REPO, launchBrowser, openPage, startStaticServer } from './lib/harness.mjs';

const CLOCK = fs.readFileSync(path.join(REPO, 'tests/pages/fixtures/engine-fake-clock.js'), 'utf8');
let server, browser;
before(async () => { server = await startStaticServer(); browser = await launchBrowser(); });
after(async () => { await browser?.close(); await server?.close(); });

async function live({ preset = 1, options = {}, init = [], reducedMotion } = {}) {
  const url = `/tests/pages/fixtures/engine-live.html?preset=${preset}&options=${encodeURIComponent(JSON.stringify(options))}`;
  const page = await openPage(browser, server.url(url), { init: [CLOCK, ...init], viewport: { width: 400, height: 420 } });
  if (reducedMotion) await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.evaluate(() => __clock.advance(32));
  return page;
}

test('a key is touched at contact, held down briefly, and the paw goes back to rest', async () => {
  const page = await live();
  const r = await page.evaluate(() => {
    const svg = cat.svg;
    const keyEl = (id) => svg.querySelector(`.key[data-key="${id}"]`);
    const pawR = () => svg.querySelector('.leg-r .paw').getAttribute('transform');
    const caps = document.getElementById('caps');
    const restR = pawR();
    const resolved = cat.key('KeyA', 'a');
    const out = { resolved, restR };
    __clock.advance(104);
    out.before = { down: keyEl('A').classList.contains('down'), caps: caps.children.length };
    __clock.advance(1);
    out.contact = { down: keyEl('A').classList.contains('down'), caps: caps.children.length,
      cap: caps.firstElementChild && { text: caps.firstElementChild.textContent, cls: caps.firstElementChild.className, ...caps.firstElementChild.dataset } };
    out.pawAtKey = pawR();
    __clock.advance(109);
    out.downAt214 = keyEl('A').classList.contains('down');
    __clock.advance(1);
    out.downAt215 = keyEl('A').classList.contains('down');
    // The pop-up appeared at contact (105 ms) and lives 1080 ms.
    __clock.advance(105 + 1079 - 215);
    out.capAt1079 = caps.children.length;
    __clock.advance(1);
    out.capAt1080 = caps.children.length;
    __clock.advance(600);
    out.pawLater = pawR();
    // The numpad's multiplication taps the 8 key and pops a times sign.
    cat.key('NumpadMultiply', '*');
    __clock.advance(105);
    out.times = { down: keyEl('8').classList.contains('down'), text: caps.lastElementChild.textContent };
    return out;
  });
  assert.deepEqual(r.resolved, { id: 'A', label: 'A', orange: false });
  assert.deepEqual(r.before, { down: false, caps: 0 });
  assert.equal(r.contact.down, true);
  assert.deepEqual(r.contact.cap, { text: 'A', cls: 'wxmr-cap', key: 'A', paw: 'screen-right', facing: 'cat' });
  assert.notEqual(r.pawAtKey, r.restR, 'the paw left its rest');
  assert.deepEqual([r.downAt214, r.downAt215], [true, false]);
  assert.deepEqual([r.capAt1079, r.capAt1080], [1, 0]);
  assert.equal(r.pawLater, r.restR, 'the paw is back at rest after its hold');
  assert.deepEqual(r.times, { down: true, text: '×' });
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('pop-ups: reduced motion shortens them, the layer keeps at most 41, labels off empties it', async () => {
  const page = await live({ reducedMotion: true });
  const r = await page.evaluate(() => {
    const caps = document.getElementById('caps');
    cat.key('KeyQ');
    __clock.advance(105 + 499);
    const at604 = caps.children.length;
    __clock.advance(1);
    const at605 = caps.children.length;
    const keys = 'QWERTYUIOPASDFGHJKLZXCVBNM1234567890QWERTYUIOP'.split('').slice(0, 42);
    for (const k of keys) { cat.key('Key' + k); __clock.advance(5); }
    __clock.advance(105);
    const full = { count: caps.children.length, first: caps.firstElementChild.dataset.key, last: caps.lastElementChild.dataset.key };
    cat.setShowLabels(false);
    const off = caps.children.length;
    cat.key('KeyZ');
    __clock.advance(120);
    return { at604, at605, full, off, offAfterKey: caps.children.length, hidden: cat.svg.classList.contains('hide-key-labels') };
  });
  assert.deepEqual([r.at604, r.at605], [1, 0]);
  assert.equal(r.full.count, 41);
  assert.equal(r.full.first, 'W', 'the oldest pop-up made room');
  assert.equal(r.full.last, 'Y');
  assert.deepEqual([r.off, r.offAfterKey, r.hidden], [0, 0, true]);
  await page.close();
});

test('fast typing focuses the cat; the tail swishes faster while keys keep coming', async () => {
  const page = await live();
  const r = await page.evaluate(() => {
    const effort = () => Number(cat.svg.querySelector('.effort-face').style.opacity || 0);
    const fast = () => cat.svg.classList.contains('fast');
    const out = {};
    for (let i = 0; i < 5; i++) { cat.key('KeyJ'); __clock.advance(150); }
    out.afterFive = effort();
    out.fastClass = fast();
    cat.key('KeyK');
    __clock.advance(120);
    out.afterSix = effort();
    __clock.advance(700);
    out.later = effort();
    __clock.advance(1500);
    out.fastLater = fast();
    return out;
  });
  assert.equal(r.afterFive, 0, 'five keys are not yet fast');
  assert.equal(r.fastClass, true);
  assert.ok(r.afterSix > 0.5, `the sixth quick key focuses (${r.afterSix})`);
  assert.ok(r.later < 0.01, `focus fades once typing slows (${r.later})`);
  assert.equal(r.fastLater, false);
  await page.close();
});

test('fast continuous typing angers the cat after the page-given time; modifiers never do', async () => {
  const run = async (angerSeconds, code) => {
    const page = await live({ init: [`window.__zephlinMood = { angerSeconds: ${angerSeconds} };`] });
    const r = await page.evaluate((code) => {
      const mark = () => Number(cat.svg.querySelector('.mood-anger-mark').style.opacity || 0);
      for (let t = 0; t < 5400; t += 150) { cat.key(code); __clock.advance(150); }
      const during = mark();
      __clock.advance(600 + 1500 + 300);
      return { during, after: mark() };
    }, code);
    await page.close();
    return r;
  };
  assert.deepEqual(await run(5, 'KeyF'), { during: 1, after: 0 });
  assert.equal((await run(1, 'KeyF')).during, 0, 'an anger time below 2 s falls back to 15 s');
  assert.equal((await run(5, 'ShiftLeft')).during, 0);
});

test('the eyes and head follow the cursor and let go after three quiet seconds', async () => {
  const page = await live();
  const r = await page.evaluate(() => {
    const svg = cat.svg;
    const pupilX = () => {
      const d = svg.querySelector('.eye-socket-l .pupil').getAttribute('d');
      return Number(d.match(/^M(-?[\d.]+)/)[1]);
    };
    const yaw = () => Number(svg.querySelector('.head').getAttribute('data-yaw') || 0);
    const rest = pupilX();
    cat.pointer(390, 120);
    __clock.advance(400);
    const right = { pupil: pupilX(), yaw: yaw() };
    cat.pointer(10, 120);
    __clock.advance(600);
    const left = { pupil: pupilX(), yaw: yaw() };
    __clock.advance(3200);
    return { rest, right, left, released: { pupil: pupilX(), yaw: yaw() } };
  });
  assert.ok(r.right.pupil > r.rest + 5, `pupil moves right (${r.right.pupil} vs ${r.rest})`);
  assert.ok(r.right.yaw > 5, `head turns right (${r.right.yaw})`);
  assert.ok(r.left.pupil < r.rest - 5 && r.left.yaw < -5);
  assert.ok(Math.abs(r.released.pupil - r.rest) < 0.5 && Math.abs(r.released.yaw) < 0.5, JSON.stringify(r.released));
  await page.close();
});

test('blinks and sleepiness keep their timing, shorter to sleep with reduced motion', async () => {
  const random = 'Math.random = () => 0;';
  for (const [reducedMotion, sleepyAfter] of [[false, 59000], [true, 15000]]) {
    const page = await live({ init: [random], reducedMotion });
    const r = await page.evaluate((sleepyAfter) => {
      const has = (c) => cat.svg.classList.contains(c);
      // Mounted 32 ms ago; the first blink comes 2200 ms after mounting.
      __clock.advance(2200 - 32 - 1);
      const before = has('blink');
      __clock.advance(1);
      const during = has('blink');
      __clock.advance(130);
      const after = has('blink');
      __clock.advance(sleepyAfter - 2200 - 131 - 40);
      const awake = has('sleepy');
      __clock.advance(80);
      const sleepy = has('sleepy');
      cat.key('KeyS');
      __clock.advance(20);
      return { before, during, after, awake, sleepy, woken: !has('sleepy') };
    }, sleepyAfter);
    assert.deepEqual(r, { before: false, during: true, after: false, awake: false, sleepy: true, woken: true }, `reduced ${reducedMotion}`);
    await page.close();
  }
});

test('the privacy cover raises the paws, drops typed keys and swallows input', async () => {
  for (const reducedMotion of [false, true]) {
    const page = await live({ reducedMotion });
    const r = await page.evaluate(() => {
      const caps = document.getElementById('caps');
      const leg = cat.svg.querySelector('.leg-l');
      cat.key('KeyD');
      __clock.advance(50);
      cat.setPrivacyGuard(true);
      const at0 = { guard: cat.svg.classList.contains('privacy-guard') };
      __clock.advance(16);
      at0.cover = leg.classList.contains('eye-cover-paw');
      __clock.advance(104);
      const blend = Number(leg.style.getPropertyValue('--privacy-palm-blend'));
      __clock.advance(200);
      const out = {
        at0, blendEarly: blend, blendFull: Number(leg.style.getPropertyValue('--privacy-palm-blend')),
        caps: caps.children.length, down: !!cat.svg.querySelector('.key.down'),
        key: cat.key('KeyE') === undefined,
        paw: cat.svg.querySelector('.leg-l .paw').getAttribute('transform'),
      };
      cat.setPrivacyGuard(false);
      __clock.advance(600);
      out.released = leg.classList.contains('eye-cover-paw');
      cat.setPrivacyGuard(true, false);
      __clock.advance(300);
      out.noCover = leg.classList.contains('eye-cover-paw');
      return out;
    });
    assert.deepEqual(r.at0, { guard: true, cover: true });
    if (reducedMotion) assert.equal(r.blendEarly, 1, 'the cover snaps');
    else assert.ok(r.blendEarly > 0 && r.blendEarly < 1, `the cover eases in (${r.blendEarly})`);
    assert.equal(r.blendFull, 1);
    assert.deepEqual([r.caps, r.down, r.key], [0, false, true], 'a key typed just before the guard pops nothing');
    assert.match(r.paw, /^translate\(12\d/, 'the left paw is over the left eye');
    assert.equal(r.released, false);
    assert.equal(r.noCover, false, 'the guard can stay on without the cover');
    await page.close();
  }
});

test('a sleeping desk is woken by a key but nothing is typed', async () => {
  const desk = `window.ZephlinDeskModes = { makeSleep() { return { state: 'sleep', reaction: { ears: 0, annoyed: 0 }, woken: 0,
    activity(wake) { if (wake) { this.woken++; } }, tick() {}, set(s) { this.state = s; }, click() { return false; }, setIdleMs() {} }; } };`;
  const page = await live({ init: [desk] });
  const r = await page.evaluate(() => {
    const result = cat.key('KeyA');
    __clock.advance(200);
    return { result, caps: document.getElementById('caps').children.length, debugState: cat.debug.state,
      unknown: (() => { try { cat.debug.setIdleSleepState('nap'); return 'no error'; } catch (e) { return e.constructor.name + ': ' + e.message; } })() };
  });
  assert.deepEqual(r.result, { id: 'A', label: 'A', orange: false });
  assert.equal(r.caps, 0);
  assert.equal(r.debugState, 'sleep');
  assert.equal(r.unknown, 'TypeError: Unknown desk state');
  await page.close();
});

test('the frame loop stops while paused and never runs in a still mount', async () => {
  const page = await live();
  const r = await page.evaluate(() => {
    const pending = [__clock.pendingFrames()];
    cat.setPaused(true);
    pending.push(__clock.pendingFrames());
    __clock.advance(100);
    pending.push(__clock.pendingFrames());
    cat.setPaused(false);
    pending.push(__clock.pendingFrames());
    const host = document.createElement('div');
    document.body.append(host);
    cat.setPaused(true);
    Wexmoor.mount(host, null, { still: true });
    __clock.advance(50);
    pending.push(__clock.pendingFrames());
    return pending;
  });
  assert.deepEqual(r, [1, 0, 0, 1, 0]);
  await page.close();
});
