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

// Playback starts on the real clock; the page's own timers are fake, so poll from here.
async function purrStatusSettles(page, wanted) {
  let status;
  for (let i = 0; i < 100; i++) {
    status = await page.evaluate(() => cat.svg.dataset.purrAudio);
    if (status === wanted) break;
    await new Promise((r) => setTimeout(r, 50));
  }
  return status;
}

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
    __clock.advance(105);
    const frames = caps.firstElementChild.getAnimations()[0].effect.getKeyframes();
    const rise = (f) => Number(/translate\(0px, (-?[\d.]+)px\)/.exec(f.transform)[1]);
    const path = { at15: rise(frames[1]), end: rise(frames[frames.length - 1]), endOpacity: Number(frames[frames.length - 1].opacity) };
    __clock.advance(499);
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
    return { path, at604, at605, full, off, offAfterKey: caps.children.length, hidden: cat.svg.classList.contains('hide-key-labels') };
  });
  assert.equal(r.path.at15, -16);
  assert.ok(r.path.end <= -62 && r.path.end >= -86 && r.path.endOpacity === 0, `it ends fully up and faded (${JSON.stringify(r.path)})`);
  assert.deepEqual([r.at604, r.at605], [1, 0]);
  assert.equal(r.full.count, 41);
  assert.equal(r.full.first, 'W', 'the oldest pop-up made room');
  assert.equal(r.full.last, 'Y');
  assert.deepEqual([r.off, r.offAfterKey, r.hidden], [0, 0, true]);
  await page.close();
});

// Counts the animations made for pop-ups: the web engine keeps memory for every animation a
// page makes, so a long day of typing must not make one per key.
const COUNT_CAP_ANIMATIONS = `(() => {
  window.__capAnimations = 0;
  const animate = Element.prototype.animate;
  Element.prototype.animate = function (...args) {
    if (this.classList.contains('wxmr-cap')) window.__capAnimations++;
    return animate.apply(this, args);
  };
})();`;

test('pop-ups replay from a pool: a long run of keys makes only as many animations as show at once', async () => {
  const page = await live({ init: [COUNT_CAP_ANIMATIONS] });
  const r = await page.evaluate(() => {
    const caps = document.getElementById('caps');
    const shown = () => [...caps.children].map((el) => {
      const a = el.getAnimations();
      const frames = a.length === 1 ? a[0].effect.getKeyframes() : [];
      return { text: el.textContent, cls: el.className, key: el.dataset.key, left: el.style.left, playing: a.length === 1 && a[0].playState === 'running',
        duration: a.length === 1 ? a[0].effect.getTiming().duration : null, frames: frames.length, endOpacity: frames.length ? Number(frames[frames.length - 1].opacity) : null };
    });
    // One key every 200 ms: each pop-up lives 1080 ms, so at most six show at once.
    const keys = 'QWERTYUIOPASDFGHJKLZXCVBNM'.split('');
    for (let i = 0; i < 60; i++) { cat.key('Key' + keys[i % keys.length]); __clock.advance(200); }
    const made = window.__capAnimations;
    __clock.advance(1200);
    const settled = caps.children.length;
    // A replayed pop-up takes the new key's label, colour, place and a fresh run of its rise.
    cat.key('Enter');
    __clock.advance(105);
    const enter = shown();
    __clock.advance(300);
    cat.key('KeyA', 'a');
    __clock.advance(105);
    const both = shown();
    return { made, settled, enter, both, madeAfter: window.__capAnimations };
  });
  assert.ok(r.made >= 5 && r.made <= 7, `60 keys made ${r.made} pop-up animations`);
  assert.equal(r.madeAfter, r.made, 'later keys replay pooled pop-ups');
  assert.equal(r.settled, 0, 'every pop-up leaves the layer when its time is up');
  assert.equal(r.enter.length, 1);
  assert.deepEqual({ ...r.enter[0], left: undefined }, { text: '↵', cls: 'wxmr-cap orange', key: 'Enter', left: undefined, playing: true, duration: 1080, frames: 4, endOpacity: 0 });
  assert.equal(r.both.length, 2);
  assert.deepEqual({ ...r.both[1], left: undefined }, { text: 'A', cls: 'wxmr-cap', key: 'A', left: undefined, playing: true, duration: 1080, frames: 4, endOpacity: 0 });
  assert.notEqual(r.both[0].left, r.both[1].left, 'each pop-up rises from its own key');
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
      const scale = () => Number((/scale\(([\d.]+)\)/.exec(cat.svg.querySelector('.mood-anger-mark').getAttribute('transform') || '') || [0, 0])[1]);
      for (let t = 0; t < 5400; t += 150) { cat.key(code); __clock.advance(150); }
      const during = mark();
      // Released 2100 ms after the last key; 100 ms later the mark is half faded.
      __clock.advance(600 + 1500 - 150 + 100);
      const fading = { opacity: mark(), scale: scale() };
      __clock.advance(200);
      return { during, fading, after: mark() };
    }, code);
    await page.close();
    return r;
  };
  const angry = await run(5, 'KeyF');
  assert.deepEqual([angry.during, angry.after], [1, 0]);
  assert.ok(angry.fading.opacity > 0 && angry.fading.opacity < 1 && angry.fading.scale >= 1,
    `the mark fades at its full size (${JSON.stringify(angry.fading)})`);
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
    // The white of the muzzle sits on the front of the face and turns with the nose.
    cat.setConfig({ ...Wexmoor.PRESETS[1], pattern: 'tuxedo', whiteFace: 1 });
    const centreX = (sel) => { const b = svg.querySelector(sel).getBoundingClientRect(); return b.left + b.width / 2; };
    const face0 = [centreX('.mark-muzzle'), centreX('.nose')];
    const rest = pupilX();
    cat.pointer(390, 120);
    __clock.advance(400);
    const right = { pupil: pupilX(), yaw: yaw(), muzzleShift: centreX('.mark-muzzle') - face0[0], noseShift: centreX('.nose') - face0[1],
      cheeks: [...svg.querySelectorAll('.cheek-light')].map((el) => Number(el.style.opacity)) };
    cat.pointer(10, 120);
    __clock.advance(600);
    const left = { pupil: pupilX(), yaw: yaw() };
    __clock.advance(3200);
    return { rest, right, left, released: { pupil: pupilX(), yaw: yaw() } };
  });
  assert.ok(r.right.pupil > r.rest + 5, `pupil moves right (${r.right.pupil} vs ${r.rest})`);
  assert.ok(r.right.yaw > 5, `head turns right (${r.right.yaw})`);
  assert.ok(r.right.cheeks[1] > r.right.cheeks[0], `the cheek turned away brightens (${r.right.cheeks})`);
  assert.ok(r.right.noseShift > 3 && Math.abs(r.right.muzzleShift - r.right.noseShift) < 3, `the muzzle turns with the nose (${JSON.stringify(r.right)})`);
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
      const closedLook = () => Number(cat.svg.querySelector('.purr-l').style.opacity || 0);
      out.closedOn = closedLook();
      cat.setPrivacyGuard(false);
      __clock.advance(16);
      out.closedFading = closedLook();
      __clock.advance(584);
      out.closedOff = closedLook();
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
    assert.equal(r.closedOn, 1);
    assert.ok(r.closedFading > 0.5 && r.closedFading < 1, `the closed look fades after release (${r.closedFading})`);
    assert.equal(r.closedOff, 0);
    assert.equal(r.noCover, false, 'the guard can stay on without the cover');
    await page.close();
  }
});

test('a sleeping desk is woken by a key but nothing is typed', async () => {
  // Like the real desk modes, a key press wakes an unpoked sleeping cat at once.
  const desk = `window.ZephlinDeskModes = { makeSleep() { return { state: 'sleep', reaction: { ears: 0, annoyed: 0 },
    activity(wake) { if (wake && this.state === 'sleep') this.state = 'normal'; }, tick() {}, set(s) { this.state = s; },
    click() { return false; }, setIdleMs() {} }; } };`;
  const page = await live({ init: [desk] });
  const r = await page.evaluate(() => {
    const paw = () => cat.svg.querySelector('.leg-r .paw').getAttribute('transform');
    const rest = paw();
    const result = cat.key('KeyA');
    __clock.advance(200);
    return { result, caps: document.getElementById('caps').children.length, debugState: cat.debug.state, pawMoved: paw() !== rest,
      unknown: (() => { try { cat.debug.setIdleSleepState('nap'); return 'no error'; } catch (e) { return e.constructor.name + ': ' + e.message; } })() };
  });
  assert.deepEqual(r.result, { id: 'A', label: 'A', orange: false });
  assert.equal(r.caps, 0);
  assert.equal(r.pawMoved, false);
  assert.equal(r.debugState, 'normal');
  assert.equal(r.unknown, 'TypeError: Unknown desk state');
  await page.close();
});

test('a reacting desk brings its own annoyed brows and hides the typing mark', async () => {
  const desk = `window.ZephlinDeskModes = { makeSleep() { return { state: 'angry1', reaction: { ears: 1, annoyed: 0.8 },
    activity() {}, tick() {}, set(s) { this.state = s; }, click() { return false; } }; } };`;
  const page = await live({ init: [desk] });
  const r = await page.evaluate(() => {
    __clock.advance(64);
    return { effort: Number(cat.svg.querySelector('.effort-face').style.opacity),
      mark: Number(cat.svg.querySelector('.mood-anger-mark').style.opacity || 0) };
  });
  assert.deepEqual(r, { effort: 0.8, mark: 0 });
  await page.close();
});

test('a cat being petted does not fall asleep; once the cursor leaves it does', async () => {
  const page = await live();
  const r = await page.evaluate(() => {
    const p = cat.svg.querySelector('.forehead-probe').getBoundingClientRect();
    cat.pointer(p.left + p.width / 2, p.top + p.height / 2);
    __clock.advance(61000);
    const petted = { pet: cat.svg.dataset.pet, sleepy: cat.svg.classList.contains('sleepy') };
    cat.pointerOff();
    __clock.advance(32);
    return { petted, left: cat.svg.classList.contains('sleepy') };
  });
  assert.deepEqual(r, { petted: { pet: 'petting', sleepy: false }, left: true });
  await page.close();
});

test('listening to music, the headphone cups turn a few degrees with the head', async () => {
  const page = await live();
  const r = await page.evaluate(() => {
    cat.setMusicBeat({ active: true, strength: 80 });
    const angles = [];
    for (let i = 0; i < 20; i++) { cat.pointer(395 - (i % 2), 100); __clock.advance(50); }
    for (const cup of cat.svg.querySelectorAll('.music-gear-cups ellipse')) angles.push(Number(/rotate\((-?[\d.]+)/.exec(cup.getAttribute('transform'))[1]));
    return { listening: cat.svg.classList.contains('music-listening'), yaw: Number(cat.svg.querySelector('.head').getAttribute('data-yaw')), angles };
  });
  assert.equal(r.listening, true);
  assert.ok(r.yaw > 10, `the head turned (${r.yaw})`);
  // -10 * side - 6 * yaw (radians): within 10 + 6 * 0.41 degrees.
  assert.ok(r.angles.length === 2 && r.angles.every((a) => Math.abs(a) <= 12.5) && r.angles[0] !== -r.angles[1], JSON.stringify(r.angles));
  await page.close();
});

test('at rest the loop sleeps; it draws only the swish, and input or time wakes it', async () => {
  const page = await live();
  const r = await page.evaluate(() => {
    const tail = cat.svg.querySelector('.tail');
    const angle = () => Number(/rotate\((-?[\d.]+)deg\)/.exec(tail.style.transform)?.[1] ?? NaN);
    // A write is named by its element's class and attribute; a class change by the classes
    // it turned on or off (a blink may fall in the window: the stylesheet plays it). Records
    // are read after the fact, so each class value is the next record's old value.
    const recs = [];
    const watch = new MutationObserver((list) => recs.push(...list));
    const names = () => recs.map((m, i) => {
      if (m.attributeName !== 'class') return m.target.getAttribute('class') + ' ' + m.attributeName;
      const next = recs.slice(i + 1).find((n) => n.target === m.target && n.attributeName === 'class');
      const was = new Set((m.oldValue || '').split(/\s+/));
      const is = new Set((next ? next.oldValue : m.target.getAttribute('class')).split(/\s+/));
      return 'class ' + [...was, ...is].filter((c) => was.has(c) !== is.has(c)).join(' ');
    });
    const out = { awake: __clock.pendingFrames() };
    __clock.advance(4000);
    out.asleep = __clock.pendingFrames();
    // Asleep, only the tail moves, on the same curve.
    watch.observe(cat.svg, { attributes: true, attributeOldValue: true, subtree: true });
    const angles = [];
    for (let i = 0; i < 28; i++) { __clock.advance(50); angles.push(angle()); }
    recs.push(...watch.takeRecords());
    watch.disconnect();
    out.written = [...new Set(names())];
    out.frames = __clock.pendingFrames();
    out.range = [Math.min(...angles), Math.max(...angles)];
    out.moving = angles.filter((a, i) => i && a !== angles[i - 1]).length;
    cat.key('KeyJ');
    out.keyWakes = __clock.pendingFrames();
    return out;
  });
  assert.equal(r.awake, 1);
  assert.equal(r.asleep, 0, 'no frame is requested while nothing moves');
  assert.deepEqual(r.written.filter((w) => w !== 'class blink'), ['tail style'], 'only the swish is drawn at rest');
  assert.equal(r.frames, 0);
  assert.ok(r.range[0] >= -4 && r.range[1] <= 5 && r.range[1] - r.range[0] > 3, JSON.stringify(r.range));
  assert.ok(r.moving >= 10, `the swish moves between 50 ms samples (${r.moving})`);
  assert.equal(r.keyWakes, 1, 'a key wakes the loop');
  await page.close();
});

test('a call that changes nothing costs a sleeping loop one frame; input, a change or music bring back every frame', async () => {
  const CASES = [
    { call: 'setHoliday', args: [null], frames: 1 },
    { call: 'setMusicBeat', args: [null], frames: 1 },
    { call: 'setShowLabels', args: [true], frames: 1 },
    { call: 'setShowLabels', args: [false], frames: 30 },
    { call: 'setHoliday', args: ['thanksgiving'], frames: 30 },
    { call: 'setMusicBeat', args: [{ active: true, strength: 60 }], frames: 30 },
    { call: 'pointer', args: [380, 30], frames: 30 },
    { call: 'key', args: ['KeyJ'], frames: 30 },
  ];
  for (const { call, args, frames } of CASES) {
    const page = await live();
    const r = await page.evaluate(({ call, args }) => {
      __clock.advance(4000);
      const asleep = __clock.pendingFrames() === 0;
      cat[call](...args);
      let drawn = 0;
      for (let i = 0; i < 30; i++) { drawn += __clock.pendingFrames(); __clock.advance(16); }
      return { asleep, drawn };
    }, { call, args });
    assert.deepEqual(r, { asleep: true, drawn: frames }, `${call}(${JSON.stringify(args)})`);
    await page.close();
  }
});

test('a sleeping loop wakes for sleepiness on time', async () => {
  const page = await live();
  const r = await page.evaluate(() => {
    // The cat was mounted at clock 1000: sleepy 59 s after that.
    const out = {};
    __clock.advance(59950 - __clock.now);
    out.asleep = __clock.pendingFrames() === 0;
    out.sleepyEarly = cat.svg.classList.contains('sleepy');
    __clock.advance(100);
    out.sleepy = cat.svg.classList.contains('sleepy');
    return out;
  });
  assert.deepEqual(r, { asleep: true, sleepyEarly: false, sleepy: true });
  await page.close();
});

const TAIL_PX = fs.readFileSync(path.join(REPO, 'tests/pages/fixtures/engine-tail-px.js'), 'utf8');

test('the loop draws the stylesheet swish: awake its angle within the last frame, at rest never a device pixel behind', async () => {
  const page = await live({ init: [TAIL_PX] });
  const r = await page.evaluate(() => {
    // A still cat swishes by the stylesheet; its animation is held at the live cat's age
    // (the live cat was mounted at clock 1000).
    const host = document.createElement('div');
    document.body.append(host);
    const still = Wexmoor.mount(host, null, { still: true });
    const css = still.svg.querySelector('.tail').getAnimations()[0];
    css.pause();
    const live = cat.svg.querySelector('.tail');
    const deg = (el) => { const m = new DOMMatrix(getComputedStyle(el).transform); return (Math.atan2(m.b, m.a) * 180) / Math.PI; };
    const cssAt = (t) => { css.currentTime = t - 1000; return deg(still.svg.querySelector('.tail')); };
    // Awake, the live tail shows the angle of its last frame: the stylesheet's angle at the
    // nearest moment of the last 16 ms.
    const awake = [];
    for (let i = 0; i < 8; i++) {
      cat.pointer(380, 30 + (i % 2));
      __clock.advance(170);
      const shown = deg(live);
      let best = Infinity;
      for (let back = 0; back <= 16; back += 1) {
        const a = cssAt(__clock.now - back);
        if (Math.abs(a - shown) < Math.abs(best - shown)) best = a;
      }
      awake.push([shown, best]);
    }
    // The gaze lets go 3 s after the cursor's last move; the head settles, then the loop
    // sleeps: from then on, every millisecond over two swings, the drawn tail is less than
    // a device pixel from where the stylesheet has it.
    __clock.advance(6000);
    const asleep = __clock.pendingFrames() === 0;
    let worst = 0;
    for (let i = 0; i < 5600; i++) { __clock.advance(1); worst = Math.max(worst, __tailPx(deg(live), cssAt(__clock.now))); }
    return { awake, asleep, worst };
  });
  for (const [live, css] of r.awake) assert.ok(Math.abs(live - css) < 0.1, `live ${live} vs stylesheet ${css}`);
  assert.ok(r.asleep);
  assert.ok(r.worst > 0.8 && r.worst <= 1.02, `at rest the drawn tail is at most a device pixel behind (${r.worst})`);
  await page.close();
});

test('at rest a frame waits for a device pixel of motion, awake, sleepy or at a sleeping desk; a key brings back every frame', async () => {
  const DESK = fs.readFileSync(path.join(REPO, 'web/desk-modes.js'), 'utf8');
  // With the desk modes (as on the main page) the loop also wakes every 250 ms to look at
  // them, and a sleeping desk bobs its three letters; without them the sleepy letters bob.
  const CASES = [
    { name: 'desk modes', init: [DESK], sleepMs: 0, draws: [50, 80], letters: 0 },
    { name: 'desk asleep', init: [DESK], sleepMs: 10000, draws: [60, 100], letters: 3 },
    { name: 'sleepy', init: [], sleepMs: 0, draws: [60, 110], letters: 1 },
  ];
  for (const { name, init, sleepMs, draws, letters } of CASES) {
    const page = await live({ init: [TAIL_PX, ...init] });
    const r = await page.evaluate((sleepMs) => {
      if (sleepMs) cat.setSleepIdleMs(sleepMs);
      const tail = cat.svg.querySelector('.tail');
      const letters = [...cat.svg.querySelectorAll('.zz, .desk-zzz .z')];
      // Device pixels a unit of each letter's bob (the desk's letters sit on the pose sheet).
      const scale = cat.svg.getBoundingClientRect().width / cat.svg.viewBox.baseVal.width * devicePixelRatio;
      const units = letters.map((z) => { const c = z.getCTM(); return scale * Math.hypot(c.c, c.d); });
      const drawn = () => [Number(/rotate\((-?[\d.]+)deg\)/.exec(tail.style.transform)?.[1] ?? NaN),
        ...letters.map((z) => Number(/translateY\((-?[\d.]+)px\)/.exec(z.style.transform)?.[1] ?? 0))];
      // A minute after the last input: the idle clips are over and, without desk modes, the cat is sleepy.
      __clock.advance(62000 - __clock.now);
      const out = { sleepy: cat.svg.classList.contains('sleepy'), desk: cat.svg.dataset.deskState, steps: [], frameRequests: 0 };
      let last = drawn(), requested = false;
      const moved = new Set();
      for (let i = 0; i < 5600; i++) {
        __clock.advance(1);
        const now = drawn();
        if (now.some((v, k) => v !== last[k])) {
          now.forEach((v, k) => { if (k && v !== last[k]) moved.add(k); });
          out.steps.push(Math.max(__tailPx(now[0], last[0]), ...now.slice(1).map((v, k) => Math.abs(v - last[k + 1]) * units[k])));
          last = now;
        }
        const pending = __clock.pendingFrames() > 0;
        if (pending && !requested) out.frameRequests++;
        requested = pending;
      }
      out.lettersMoving = moved.size;
      out.count = out.steps.length;
      // A key: a frame is due at once, and then every frame is drawn.
      cat.key('KeyJ');
      out.keyFrame = __clock.pendingFrames();
      out.awakeFrames = 0;
      for (let i = 0; i < 30; i++) { __clock.advance(16); out.awakeFrames += __clock.pendingFrames(); }
      return out;
    }, sleepMs);
    assert.equal(r.sleepy, name === 'sleepy', name);
    assert.equal(r.desk, name === 'sleepy' ? undefined : name === 'desk asleep' ? 'sleep' : 'normal', name);
    assert.equal(r.lettersMoving, letters, `${name}: letters that bob`);
    // Over two swings the tail's tip travels about 70 px of arc and each letter a few: about
    // a drawing a pixel, none closer than a device pixel to the one before (less the drawn
    // values' rounding).
    assert.ok(r.steps.length >= draws[0] && r.steps.length <= draws[1], `${name}: ${r.steps.length} drawings`);
    assert.ok(Math.min(...r.steps) >= 0.97, `${name}: the closest drawing moved ${Math.min(...r.steps)} px`);
    assert.ok(r.frameRequests <= (name === 'sleepy' ? 0 : 23), `${name}: ${r.frameRequests} frames at rest`);
    assert.equal(r.keyFrame, 1, `${name}: a key asks for a frame at once`);
    assert.equal(r.awakeFrames, 30, `${name}: every frame after a key`);
    await page.close();
  }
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

test('a paused cat arms no timer and does not blink; resuming brings the blinks back', async () => {
  const page = await live({ init: ['Math.random = () => 0;'] });
  const r = await page.evaluate(() => {
    const blinks = () => cat.svg.classList.contains('blink');
    const out = {};
    // Let the loop fall asleep first, so only the blink's own timer is left to stop.
    __clock.advance(8000);
    cat.setPaused(true);
    out.pausedTimers = __clock.pendingTimers();
    let seen = false;
    for (let t = 0; t < 12000; t += 10) { __clock.advance(10); seen = seen || blinks(); }
    out.blinkedWhilePaused = seen;
    cat.setPaused(false);
    __clock.advance(2199);
    out.beforeFirst = blinks();
    __clock.advance(1);
    out.first = blinks();
    // Paused again midway through a blink: the eyes still open on time.
    cat.setPaused(true);
    __clock.advance(130);
    out.openedWhilePaused = !blinks();
    cat.setPaused(false);
    cat.setPaused(false);
    out.timersAfterTwoResumes = __clock.pendingTimers() - (cat.svg.classList.contains('blink') ? 1 : 0);
    return out;
  });
  assert.deepEqual(r, {
    pausedTimers: 0, blinkedWhilePaused: false, beforeFirst: false, first: true, openedWhilePaused: true, timersAfterTwoResumes: 1,
  });
  await page.close();
});

test('the mouse paw: a click lights the button, pointing grips and slides the desk mouse, typing while pointing is a duet', async () => {
  const page = await live();
  const r = await page.evaluate(() => {
    const svg = cat.svg;
    const btn = () => svg.querySelector('.mouse-btn').style.opacity;
    const out = {};
    cat.click();
    __clock.advance(16);
    out.lit = btn();
    __clock.advance(160);
    out.unlit = btn();
    // Pointing: the left paw grips the mouse, which then slides toward the cursor's side.
    cat.pointer(200, 200);
    for (let i = 0; i < 10; i++) { cat.pointer(200 + i * 8, 200); cat.mouse(0.5, -0.5); __clock.advance(32); }
    out.mouse = svg.querySelector('.mouse').getAttribute('transform');
    out.leftPaw = svg.querySelector('.leg-l .paw').getAttribute('transform');
    // A key on the viewer's left half during a duet is typed by the right paw.
    cat.key('KeyL');
    __clock.advance(105);
    out.duetPaw = document.querySelector('#caps .wxmr-cap').dataset.paw;
    return out;
  });
  assert.deepEqual([r.lit, r.unlit], ['1', '0']);
  const [mx, my] = r.mouse.match(/-?[\d.]+/g).map(Number);
  assert.ok(mx < -10 && my > 5, `the desk mouse slid toward the viewer's left and nearer (${r.mouse})`);
  const [px, py] = r.leftPaw.match(/-?[\d.]+/g).map(Number);
  assert.ok(px < 61 && py > 268, `the left paw holds the mouse (${r.leftPaw})`);
  assert.equal(r.duetPaw, 'screen-right');
  await page.close();
});

test('reduced motion keeps the body still and the pupils slit while typing', async () => {
  for (const reducedMotion of [false, true]) {
    const page = await live({ reducedMotion });
    const r = await page.evaluate(() => {
      const widths = [];
      for (let i = 0; i < 8; i++) {
        cat.key(i % 2 ? 'KeyD' : 'KeyK');
        __clock.advance(120);
        const d = cat.svg.querySelector('.eye-socket-l .pupil').getAttribute('d').match(/-?[\d.]+/g).map(Number);
        const xs = d.filter((_, k) => k % 2 === 0);
        widths.push(Math.max(...xs) - Math.min(...xs));
      }
      return { torso: cat.svg.querySelector('.torso').getAttribute('transform'), widest: Math.max(...widths) };
    });
    if (reducedMotion) {
      assert.equal(r.torso, 'translate(-42 -88.4) scale(.60)');
      assert.ok(r.widest < 13, `slit pupils (${r.widest})`);
    } else {
      assert.match(r.torso, /^translate\(0 [\d.]+\) rotate/, 'typing dips and rocks the body');
      assert.ok(r.widest > 20, `quick typing rounds the pupils (${r.widest})`);
    }
    await page.close();
  }
});

test('the farewell skit lasts its duration, at least 1.5 s, and answers a second call at once', async () => {
  for (const [reducedMotion, asked, expected] of [[false, 5000, 5000], [false, 800, 1500], [true, 5000, 260]]) {
    const page = await live({ reducedMotion });
    const r = await page.evaluate(({ asked, expected }) => {
      const calls = [];
      const start = __clock.now;
      cat.clockOff(() => calls.push(['first', __clock.now - start]), asked);
      cat.clockOff(() => calls.push(['second', __clock.now - start]));
      __clock.advance(expected - 1);
      const before = calls.length;
      __clock.advance(1);
      const sprite = cat.svg.querySelector('.exit-strut-sprite');
      return { calls, before, exiting: cat.svg.classList.contains('exiting'), sprite: sprite && sprite.getAttribute('href') };
    }, { asked, expected });
    assert.deepEqual(r.calls, [['second', 0], ['first', expected]], `reduced ${reducedMotion}, asked ${asked}`);
    assert.equal(r.before, 1);
    assert.equal(r.exiting, true);
    assert.equal(r.sprite, reducedMotion ? null : 'sprites/orange-strut.png');
    await page.close();
  }
  const page = await live({ options: { folder: true } });
  assert.equal(await page.evaluate(() => { let called = false; cat.clockOff(() => { called = true; }); return called; }), true);
  await page.close();
});

test('resting on the forehead for 145 ms pets the cat: one cat-petted, the purr, closed eyes, then kneading', async () => {
  const page = await live();
  const probe = async () => page.evaluate(() => {
    const r = cat.svg.querySelector('.forehead-probe').getBoundingClientRect();
    return [r.left + r.width / 2, r.top + r.height / 2];
  });
  const [x, y] = await probe();
  const r1 = await page.evaluate(([x, y]) => {
    window.petted = 0;
    document.getElementById('stage').addEventListener('cat-petted', () => window.petted++);
    cat.pointer(x, y);
    __clock.advance(140);
    const waiting = cat.svg.dataset.pet;
    cat.pointerOff();
    __clock.advance(200);
    return { waiting, petted: window.petted, pet: cat.svg.dataset.pet, purr: cat.svg.dataset.purrAudio };
  }, [x, y]);
  assert.deepEqual(r1, { waiting: 'waiting', petted: 0, pet: 'idle', purr: 'idle' });
  const r2 = await page.evaluate(([x, y]) => {
    cat.pointer(x, y);
    __clock.advance(170); // the next frame after 145 ms
    const out = { pet: cat.svg.dataset.pet, petted: window.petted };
    __clock.advance(390);
    out.eyes = Number(cat.svg.querySelector('.eye').style.opacity);
    const paw = () => cat.svg.querySelector('.leg-l .paw').getAttribute('transform');
    const rest = paw();
    __clock.advance(1500 - 560 + 300);
    out.kneading = paw() !== rest;
    out.pettedLater = window.petted;
    return out;
  }, [x, y]);
  assert.deepEqual([r2.pet, r2.petted, r2.pettedLater], ['petting', 1, 1]);
  assert.ok(r2.eyes < 0.1, `the eyes close (${r2.eyes})`);
  assert.ok(r2.kneading, 'the left paw presses after 1.5 s of petting');
  assert.equal(await purrStatusSettles(page, 'playing'), 'playing');
  const track = await page.evaluate(() => {
    const a = document.querySelector('.wxmr-purr-track');
    return { loop: a.loop, blob: a.src.startsWith('blob:'), volume: a.volume, count: document.querySelectorAll('.wxmr-purr-track').length };
  });
  // The purr file is fetched and played from a blob (WebKitGTK plays no media from the page's scheme).
  assert.deepEqual(track, { loop: true, blob: true, volume: 0.43, count: 1 });
  // The fade takes 390 ms in 24 ms steps.
  const off = await page.evaluate(() => { cat.pointerOff(); __clock.advance(450); return [cat.svg.dataset.purrAudio, document.querySelector('.wxmr-purr-track').volume]; });
  assert.deepEqual(off, ['idle', 0]);
  await page.close();
});

test('without the purr file petting still works and the purr reads unavailable', async () => {
  const page = await openPage(browser, server.url('/tests/pages/fixtures/engine-blank.html'), { init: [CLOCK] });
  await page.evaluate(() => {
    window.cat = Wexmoor.mount(document.getElementById('host'), null, {});
    __clock.advance(32);
    const r = cat.svg.querySelector('.forehead-probe').getBoundingClientRect();
    cat.pointer(r.left + r.width / 2, r.top + r.height / 2);
    __clock.advance(600);
  });
  assert.equal(await purrStatusSettles(page, 'unavailable'), 'unavailable');
  assert.equal(await page.evaluate(() => cat.svg.dataset.pet), 'petting');
  await page.close();
});

test('folder poses: the sleeping sprite alternates between hides, the tank peek and the held cat', async () => {
  const page = await live({ preset: 3, options: { folder: true } });
  const r = await page.evaluate(() => {
    const svg = cat.svg;
    const look = () => ({ viewBox: svg.getAttribute('viewBox'), label: svg.getAttribute('aria-label'),
      classes: ['folder-sleep', 'tank-peek', 'scruffed'].filter((c) => svg.classList.contains(c)),
      sprite: svg.querySelector('.sleep-sprite') && svg.querySelector('.sleep-sprite').getAttribute('href') });
    const out = {};
    cat.setFolderPose('sit'); out.first = look();
    cat.setFolderPose('sit'); out.again = look().sprite;
    cat.setFolderPose(null); cat.setFolderPose('sit'); out.nextHide = look().sprite;
    cat.setFolderPose(null); cat.setFolderPose('sit'); out.third = look().sprite;
    cat.setFolderPose('tank-peek'); out.tank = look();
    const pupil = () => svg.querySelector('.eye-socket-l .pupil').getAttribute('d');
    const p0 = pupil(); __clock.advance(600); out.sways = pupil() !== p0;
    cat.setFolderPose(null); const p1 = pupil(); __clock.advance(600); out.stopped = pupil() === p1;
    cat.setFolderPose('scruff-right'); out.held = look();
    out.headTransform = svg.querySelector('.head').getAttribute('transform');
    return out;
  });
  assert.deepEqual(r.first, { viewBox: '10 26 280 250', label: '一只正在睡觉的猫', classes: ['folder-sleep'], sprite: 'sprites/calico-sleep-0.png' });
  assert.equal(r.again, 'sprites/calico-sleep-0.png');
  assert.equal(r.nextHide, 'sprites/calico-sleep-1.png');
  assert.equal(r.third, 'sprites/calico-sleep-0.png');
  assert.deepEqual({ ...r.tank, sprite: undefined }, { viewBox: '42 8 216 216', label: '一只趴在鱼缸边往下看的猫', classes: ['tank-peek'], sprite: undefined });
  assert.deepEqual([r.sways, r.stopped], [true, true]);
  assert.deepEqual(r.held.classes, ['scruffed']);
  assert.equal(r.held.viewBox, '33 0 234 300');
  assert.equal(r.held.label, '一只被拎住后颈的猫');
  assert.equal(r.headTransform, 'translate(188 88) rotate(4) scale(.66 .67) translate(-150 -82.6)');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a hide that starts with a peek or a held pose still sleeps in a sprite that exists', async () => {
  const page = await live({ preset: 3, options: { folder: true } });
  const sleeps = await page.evaluate(async () => {
    const sprite = () => cat.svg.querySelector('.sleep-sprite');
    const asleep = async () => {
      const href = sprite().getAttribute('href');
      const image = new Image();
      image.src = new URL(href, document.baseURI).href;
      const loads = await image.decode().then(() => true, () => false);
      return { pose: cat.svg.dataset.sleepPose, href, loads };
    };
    const out = [];
    for (const pose of ['tank-peek', 'lift', 'carry', 'sit']) cat.setFolderPose(pose);
    out.push(await asleep());
    // The next hide begins held; its sleep is the other pose, however many poses came first.
    cat.setFolderPose(null);
    for (const pose of ['lift', 'tank-peek', 'sit', 'carry', 'sit']) cat.setFolderPose(pose);
    out.push(await asleep());
    // A hide without sleep leaves the pose for the next one alone.
    cat.setFolderPose(null); cat.setFolderPose('tank-peek'); cat.setFolderPose(null);
    cat.setFolderPose('sit');
    out.push(await asleep());
    return out;
  });
  assert.deepEqual(sleeps, [
    { pose: '0', href: 'sprites/calico-sleep-0.png', loads: true },
    { pose: '1', href: 'sprites/calico-sleep-1.png', loads: true },
    { pose: '0', href: 'sprites/calico-sleep-0.png', loads: true },
  ]);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('going away puffs and hides the cat but keeps the desk; coming back with a flash', async () => {
  const page = await live();
  const r = await page.evaluate(() => {
    const svg = cat.svg;
    cat.setAway(true);
    const out = { puff: svg.querySelectorAll('.away-puff circle').length, awayAt0: svg.classList.contains('cat-away') };
    __clock.advance(200);
    out.awayAt200 = svg.classList.contains('cat-away');
    out.keyboard = getComputedStyle(svg.querySelector('.keyboard')).visibility;
    out.body = getComputedStyle(svg.querySelector('.cat-aura-body')).visibility;
    out.zone = document.querySelector('.wxmr-pet-zone').style.visibility;
    cat.setAway(true); // already away: no second puff
    out.puffs = svg.querySelectorAll('.away-puff').length;
    __clock.advance(2600);
    out.puffGone = svg.querySelectorAll('.away-puff').length;
    cat.setAway(false, true);
    out.back = !svg.classList.contains('cat-away') && document.querySelector('.wxmr-pet-zone').style.visibility === '';
    return out;
  });
  assert.deepEqual(r, { puff: 10, awayAt0: false, awayAt200: true, keyboard: 'visible', body: 'hidden', zone: 'hidden', puffs: 1, puffGone: 0, back: true });
  await page.close();
});

test('a coat change plays the handover only when it is enabled and the coats differ', async () => {
  const desk = `window.started = []; window.ZephlinDeskModes = {
    makeSleep() { return { state: 'normal', reaction: { ears: 0, annoyed: 0 }, activity() {}, tick() {}, set(s) { this.state = s; }, click() { return false; } }; },
    makeHandover(svg, setConfig) { return { active: false, enabled: true, phase: 'idle', plays: 0, cancelled: 0,
      start(from, to) { window.started.push([from.name, to.name]); }, cancel() { this.cancelled++; }, tick() {}, seek() {},
      settings(s) { this.enabled = !!s.enabled; }, setAdapter() {} }; } };`;
  const page = await live({ init: [desk] });
  const r = await page.evaluate(() => {
    const P = Wexmoor.PRESETS;
    const fur = () => cat.svg.style.getPropertyValue('--fur');
    cat.changeCoat({ ...P[1] }, { ...P[5] });
    const out = { started: window.started.slice(), furDuring: fur() };
    cat.changeCoat({ ...P[5] }, { ...P[5] });
    out.sameIgnored = window.started.length === 1;
    cat.setShiftHandover({ enabled: false });
    cat.changeCoat({ ...P[1] }, { ...P[0] });
    out.disabledApplied = fur();
    return out;
  });
  assert.deepEqual(r.started, [['橘子', '狸花']]);
  assert.equal(r.furDuring, '#f2a24e', 'the animator applies the coats itself');
  assert.ok(r.sameIgnored);
  assert.equal(r.disabledApplied, '#17151c');
  await page.close();
});

test('idle life: a yawn after 7.7 s of quiet, then lick and wash; input resets it; none with reduced motion', async () => {
  const desk = `Math.random = () => 0; window.ZephlinDeskModes = { makeSleep() { return { state: 'normal', reaction: { ears: 0, annoyed: 0 },
    activity() {}, tick() {}, set(s) { this.state = s; }, click() { return false; } }; } };`;
  for (const reducedMotion of [false, true]) {
    const page = await live({ init: [desk], reducedMotion });
    const r = await page.evaluate(() => {
      const motion = () => cat.svg.dataset.idleMotion;
      const seen = [];
      const watch = (ms) => { for (let t = 0; t < ms; t += 100) { __clock.advance(100); if (seen.at(-1) !== motion()) seen.push(motion()); } };
      watch(7600);
      const before = motion();
      watch(28000);
      const order = seen.filter((m) => m !== 'none');
      cat.key('KeyA');
      __clock.advance(200);
      return { before, order, afterKey: motion() };
    });
    if (reducedMotion) assert.deepEqual(r.order, [], 'no clip ever plays');
    else {
      assert.equal(r.before, 'none');
      assert.deepEqual(r.order.slice(0, 3), ['yawn', 'lick', 'wash']);
    }
    assert.equal(r.afterKey, 'none');
    await page.close();
  }
});

test('a poke on the nose sneezes; scratching under the chin leans the head and purrs', async () => {
  const desk = `window.ZephlinDeskModes = { makeSleep() { return { state: 'normal', reaction: { ears: 0, annoyed: 0 },
    activity() {}, tick() {}, set(s) { this.state = s; }, click() { return false; } }; } };`;
  const page = await live({ init: [desk] });
  const r = await page.evaluate(() => {
    const svg = cat.svg;
    const out = {};
    // The native click path (not a page click event) pokes the nose directly.
    out.consumed = cat.deskClick(svg.querySelector('.nose'));
    __clock.advance(200);
    out.closedEarly = Number(svg.querySelector('.purr-l').style.opacity) > 0.5;
    __clock.advance(250);
    out.puff = Number(svg.querySelector('.sneeze-puff').style.opacity) > 0;
    __clock.advance(500);
    out.puffGone = svg.querySelector('.sneeze-puff').style.opacity === '0';
    // A page click on the nose without a press on it first is no poke.
    const nose = svg.querySelector('.nose');
    nose.addEventListener('click', (e) => cat.deskClick(e.target), { once: true });
    nose.dispatchEvent(new MouseEvent('click', { bubbles: true }));
    __clock.advance(300);
    out.noPoke = svg.querySelector('.sneeze-puff').style.opacity === '0';
    return out;
  });
  assert.deepEqual(r, { consumed: false, closedEarly: true, puff: true, puffGone: true, noPoke: true });

  // Scratch: real pointer moves over the chin zone.
  const zone = await page.evaluate(() => { const b = cat.svg.querySelector('.chin-zone').getBoundingClientRect(); return [b.left, b.top, b.width, b.height]; });
  const [zx, zy, zw, zh] = zone;
  for (let i = 0; i < 14; i++) {
    await page.mouse.move(zx + zw * (0.8 + 0.03 * (i % 5)), zy + zh * 0.5 + (i % 2) * 3);
    await page.evaluate(() => __clock.advance(30));
  }
  const scratch = await page.evaluate(() => ({ purr: cat.svg.dataset.purrAudio, head: cat.svg.querySelector('.head').getAttribute('transform') }));
  assert.notEqual(scratch.purr, 'idle', 'the purr runs while the chin is scratched');
  assert.match(scratch.head, /rotate\(-?[1-9]/, 'the head leans into the scratch');
  await page.evaluate(() => __clock.advance(1200));
  assert.equal(await page.evaluate(() => cat.svg.dataset.purrAudio), 'idle', 'a still cursor ends the scratch');
  await page.close();
});

test('the fish game: notice, bluff, crouch, a tap, a swat that lands, inspect and wash; a stale packet ends it', async () => {
  const desk = `Math.random = () => 0; window.ZephlinDeskModes = { makeSleep() { return { state: 'normal', reaction: { ears: 0, annoyed: 0 },
    activity() {}, tick() {}, set(s) { this.state = s; }, click() { return false; } }; } };`;
  const page = await live({ init: [desk] });
  await page.evaluate(() => {
    window.fishTest = { contacts: [], phases: [], seq: 0 };
    // The window's client area stands at (1500, 678) on the screen; the fish pecks at (1430, 946).
    window.packet = (state, extra = {}) => ({ nearby: true, origin: { x: 1500, y: 678 },
      fish: { v: 1, attached: true, ts: Date.now(), state, pid: 42, glass: { x: 1430, y: 946 }, glance: null,
        peckSeq: fishTest.seq, peckCount: fishTest.seq, ...extra } });
    window.send = (phase, pid, seq, at) => { fishTest.contacts.push([phase, pid, at]); return Promise.resolve(true); };
  });
  // One step per evaluation, so the contact promises settle between frames as they would live.
  for (let t = 0; t < 12000; t += 100) {
    await page.evaluate((t) => {
      if (t % 300 === 0 && t >= 300) fishTest.seq++;
      cat.setFishGlass(packet(t >= 300 ? 'pecking' : 'approach'), send);
      __clock.advance(100);
      const p = cat.svg.dataset.fishGlass;
      if (fishTest.phases.at(-1) !== p) fishTest.phases.push(p);
    }, t);
  }
  const r = await page.evaluate(() => {
    const stale = packet('pecking');
    stale.fish.ts = Date.now() - 3500;
    cat.setFishGlass(stale, send);
    __clock.advance(50);
    fishTest.phases.push(cat.svg.dataset.fishGlass);
    return fishTest;
  });
  assert.deepEqual(r.phases.slice(0, 8), ['notice', 'bluff', 'crouch', 'tap', 'crouch', 'swat', 'inspect', 'wash']);
  // The contact names the fish's own glass point in screen pixels, not the page point aimed at.
  const at = { x: 1430, y: 946 };
  assert.deepEqual(r.contacts, [['tap', 42, at], ['swat', 42, at]]);
  assert.equal(r.phases.at(-1), 'none', 'a packet 3.5 s old ends the game');
  await page.close();
});
