// Idle life and the special poses under fake time: the order of the idle clips, the
// stretch's pivot, a fish bout holding the clips back, the farewell's one callback, and a
// contact sheet of the special poses.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { REPO, launchBrowser, openPage, startStaticServer, saveArtifact } from './lib/harness.mjs';

const CLOCK = fs.readFileSync(path.join(REPO, 'tests/pages/fixtures/engine-fake-clock.js'), 'utf8');
// Desk modes that never react, so small motions are allowed; no randomness.
const DESK = `Math.random = () => 0; window.ZephlinDeskModes = { makeSleep() { return { state: 'normal', reaction: { ears: 0, annoyed: 0 },
  activity() {}, tick() {}, set(s) { this.state = s; }, click() { return false; } }; } };`;
let server, browser;
before(async () => { server = await startStaticServer(); browser = await launchBrowser(); });
after(async () => { await browser?.close(); await server?.close(); });

async function live({ init = [], reducedMotion } = {}) {
  const page = await openPage(browser, server.url('/tests/pages/fixtures/engine-live.html?preset=5'), { init: [CLOCK, ...init], viewport: { width: 400, height: 420 } });
  if (reducedMotion) await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.evaluate(() => __clock.advance(32));
  return page;
}

test('idle clips play yawn, lick, wash, lick, and none once the last input is 56 s old', async () => {
  const page = await live({ init: [DESK] });
  const r = await page.evaluate(() => {
    const seen = [];
    const start = __clock.now;
    for (let t = 0; t < 70000; t += 100) {
      __clock.advance(100);
      const clip = cat.svg.dataset.idleMotion;
      if (clip !== 'none' && seen.at(-1)?.[0] !== clip) seen.push([clip, Math.round((__clock.now - start) / 100) / 10]);
      if (clip === 'none' && seen.length && seen.at(-1)[2] === undefined) seen.at(-1)[2] = 'ended';
    }
    return seen;
  });
  assert.deepEqual(r.map(([clip]) => clip), ['yawn', 'lick', 'wash', 'lick']);
  // The first starts 7.7 s after the last input; each next one 11.3 s after the previous ends.
  assert.ok(r[0][1] >= 7.6 && r[0][1] <= 7.9, `first at ${r[0][1]} s`);
  assert.ok(r[3][1] < 56, 'no clip starts 56 s after the last input');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('the stretch scales the drawing about 50 % of its width and 95 % of its height', async () => {
  const page = await live();
  const r = await page.evaluate(() => {
    const before = cat.svg.getBoundingClientRect().toJSON();
    cat.stretch();
    const anim = cat.svg.getAnimations()[0];
    anim.pause();
    const boxes = [];
    for (let ms = 0; ms <= 1750; ms += 50) { anim.currentTime = ms; boxes.push(cat.svg.getBoundingClientRect().toJSON()); }
    const vb = cat.svg.viewBox.baseVal;
    return { before, boxes, duration: anim.effect.getComputedTiming().duration, viewBox: [vb.x, vb.y, vb.width] };
  });
  const b = r.before;
  assert.equal(r.duration, 1750);
  // The pivot is in the drawing's 300 x 320 box, which the element's grown box holds.
  const unit = b.width / r.viewBox[2];
  const pivot = [b.left + (150 - r.viewBox[0]) * unit, b.top + (0.95 * 320 - r.viewBox[1]) * unit];
  const scales = r.boxes.map((box) => [box.width / b.width, box.height / b.height]);
  // It squats to (1.06, .91) and rises to (.97, 1.035).
  assert.ok(Math.abs(Math.min(...scales.map((s) => s[1])) - 0.91) < 0.01 && Math.abs(Math.max(...scales.map((s) => s[0])) - 1.06) < 0.01);
  assert.ok(Math.abs(Math.max(...scales.map((s) => s[1])) - 1.035) < 0.01 && Math.abs(Math.min(...scales.map((s) => s[0])) - 0.97) < 0.01);
  // Whatever the scale, the pivot stays where it was: each box is the old one scaled about it.
  r.boxes.forEach((box, i) => {
    const [sx, sy] = scales[i];
    assert.ok(Math.abs(box.top - (pivot[1] - (pivot[1] - b.top) * sy)) < 0.6, `${i * 50} ms: top ${box.top}`);
    assert.ok(Math.abs(box.left - (pivot[0] - (pivot[0] - b.left) * sx)) < 0.6, `${i * 50} ms: left ${box.left}`);
  });
  // With reduced motion nothing moves.
  await page.emulateMedia({ reducedMotion: 'reduce' });
  assert.equal(await page.evaluate(() => { cat.stretch(); return cat.svg.getAnimations().filter((a) => a.playState !== 'paused').length; }), 0);
  await page.close();
});

test('a fish bout holds the idle clips back while its packet is younger than 3 s', async () => {
  const page = await live({ init: [DESK] });
  const r = await page.evaluate(() => {
    const packet = () => ({ nearby: true, origin: { x: 0, y: 0 },
      fish: { v: 1, attached: true, ts: Date.now(), state: 'approach', pid: 7, glass: { x: 20, y: 200 }, peckSeq: 0, peckCount: 0 } });
    const out = { during: [], after: [] };
    // A fresh packet every half second for 12 s: the bout watches, no clip starts.
    for (let t = 0; t < 12000; t += 500) {
      cat.setFishGlass(packet(), () => Promise.resolve(true));
      __clock.advance(500);
      out.during.push(cat.svg.dataset.idleMotion);
    }
    out.phase = cat.svg.dataset.fishGlass;
    // The fish falls silent: 3 s later its packet is stale, the bout ends and the clip may start.
    for (let t = 0; t < 4000; t += 500) { __clock.advance(500); out.after.push(cat.svg.dataset.idleMotion); }
    return out;
  });
  assert.notEqual(r.phase, 'none', 'a bout is in progress');
  assert.deepEqual([...new Set(r.during)], ['none']);
  assert.deepEqual(r.after.slice(0, 5), ['none', 'none', 'none', 'none', 'none'], 'the packet is younger than 3 s');
  assert.ok(r.after.slice(5).includes('yawn'), `after ${r.after}`);
  assert.deepEqual(page.errors, []);
  await page.close();
});

// Fish bouts frame by frame: a fish pecking at the glass at page point (20, 200), left of
// the cat; `proximity` adds the fish's distance. `during(frame)` may act on a frame (frame
// numbers count from the first packet). Each frame records the bout and the drawn paws; with
// `edge`, a swat's frames also record the shown paw's leftmost point (slow to measure).
async function fishTimeline(page, { proximity = false, frames = 900, during = '() => {}', edge = false } = {}) {
  return page.evaluate(async ({ proximity, frames, during, edge }) => {
    // eslint-disable-next-line no-eval
    const act = eval(during);
    let seq = 0, stale = false;
    const packet = () => ({ nearby: true, origin: { x: 0, y: 0 },
      fish: { v: 1, attached: true, ts: Date.now() - (stale ? 3500 : 0), state: 'pecking', pid: 42, glass: { x: 20, y: 200 },
        peckSeq: seq, peckCount: seq, ...(proximity ? { nearestB: 1 } : {}) } });
    const send = () => Promise.resolve(true);
    const svg = cat.svg, leg = svg.querySelector('.leg-l');
    const at = (sel) => svg.querySelector(sel).getAttribute('transform').match(/translate\(([-\d.]+) ([-\d.]+)\)/).slice(1).map(Number);
    // The leftmost point of the shown paw outlines, in page pixels.
    const shownLeft = () => Math.min(...[...leg.querySelectorAll('.paw > g > path:first-child')]
      .filter((el) => getComputedStyle(el.parentNode).display !== 'none').map((el) => {
        const m = el.getScreenCTM(), n = el.getTotalLength();
        let left = Infinity;
        for (let k = 0; k < 240; k++) { const p = el.getPointAtLength((n * k) / 240); left = Math.min(left, m.a * p.x + m.c * p.y + m.e); }
        return left;
      }));
    const out = [];
    for (let f = 0; f < frames; f++) {
      if (f % 18 === 0) seq++;
      act(f, { endFish: () => { stale = true; } });
      cat.setFishGlass(packet(), send);
      __clock.advance(16);
      for (let i = 0; i < 6; i++) await null; // the contact's promise settles between frames
      out.push({ f, phase: svg.dataset.fishGlass, age: Number(svg.dataset.fishAge), tongue: Number(svg.querySelector('.idle-tongue').style.opacity),
        pawL: at('.leg-l .paw'), pawR: at('.leg-r .paw'), left: edge && svg.dataset.fishGlass === 'swat' ? shownLeft() : null, glass: Number(leg.style.getPropertyValue('--glass-paw-blend') || 0) });
    }
    return out;
  }, { proximity, frames, during, edge });
}
// The frame of a phase nearest to an age.
const frameAt = (frames, phase, age) => frames.filter((x) => x.phase === phase).reduce((a, b) => (Math.abs(b.age - age) < Math.abs(a.age - age) ? b : a));

test('the fish game\'s finish: the wash licks and sweeps the paw; the wrist lifts and lowers', async () => {
  const page = await live({ init: [DESK] });
  const frames = await fishTimeline(page);
  const phases = frames.map((x) => x.phase).filter((p, i, all) => p !== all[i - 1]);
  assert.deepEqual(phases.slice(0, 8), ['notice', 'bluff', 'crouch', 'tap', 'crouch', 'swat', 'inspect', 'wash']);
  // The grooming (right) paw: up at the mouth for two licks, then over the face.
  const wash = (age) => frameAt(frames, 'wash', age);
  for (const age of [470, 840]) assert.ok(wash(age).tongue > 0.9, `a lick at ${age} ms: tongue ${wash(age).tongue}`);
  assert.ok(wash(650).tongue < 0.3 && wash(1300).tongue === 0, 'the tongue is in between licks');
  assert.ok(wash(470).pawR[1] < 150, `the paw at the mouth while licking: ${wash(470).pawR}`);
  assert.ok(wash(935).pawR[1] < 115 && wash(935).pawR[1] < wash(470).pawR[1] - 20, `the paw sweeps over the face: ${wash(935).pawR}`);
  assert.ok(Math.abs(frames.at(-1).pawR[1] - 262.5) < 3, 'the paw is back down after the wash');
  // The wrist against the glass: up over 600 ms (swat) / 260 ms (tap), lowered from 1760 / 1520 ms.
  const lifted = (phase, age) => frameAt(frames, phase, age).glass;
  assert.ok(lifted('swat', 300) > 0.3 && lifted('swat', 300) < 0.7, `half lifted at 300 ms: ${lifted('swat', 300)}`);
  assert.equal(lifted('swat', 1700), 1);
  assert.ok(lifted('swat', 1950) < 0.2, `lowered by the swat's end: ${lifted('swat', 1950)}`);
  assert.ok(lifted('tap', 260) > 0.95 && lifted('tap', 1500) === 1 && lifted('tap', 1660) < 0.2);
  saveArtifact('engine-fish-wash.png', await page.screenshot());
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a fish that reports its distance: the pressed paw is held 2 s, its leading edge at the glass', async () => {
  const cases = [['far from the fish', false, 400], ['in proximity mode', true, 2000]];
  for (const [label, proximity, held] of cases) {
    const page = await live({ init: [DESK] });
    const frames = await fishTimeline(page, { proximity, frames: proximity ? 500 : 700, edge: true });
    const swat = frames.filter((x) => x.phase === 'swat');
    assert.ok(swat.length > 0, `${label}: a swat`);
    const edge = Math.min(...swat.map((x) => x.left));
    // Pressed: the paw's leading edge stays at its closest to the glass.
    const pressed = swat.filter((x) => x.left < edge + 0.5);
    const span = pressed.at(-1).age - pressed[0].age;
    assert.ok(Math.abs(span - held) < 120, `${label}: pressed for ${span} ms, not ${held}`);
    assert.ok(edge >= 20 + 1.5 && edge <= 20 + 2.5, `${label}: the paw's leading edge stops 2 px short of the glass at 20, at ${edge}`);
    assert.deepEqual(page.errors, []);
    await page.close();
  }
});

test('a stroke that ends eases out; a stretch halts the bout', async () => {
  const page = await live({ init: [DESK] });
  // The fish goes quiet while the paw is pressed on the glass.
  let endedAt = null;
  const frames = await fishTimeline(page, { proximity: true, frames: 260,
    during: `(f, { endFish }) => { if (cat.svg.dataset.fishGlass === 'swat' && Number(cat.svg.dataset.fishAge) >= 1500) { endFish(); } }` });
  endedAt = frames.findIndex((x, i) => i > 0 && frames[i - 1].phase === 'swat' && x.phase !== 'swat');
  assert.ok(endedAt > 0, 'the bout ended during the swat');
  const before = frames[endedAt - 1], first = frames[endedAt], later = frames[endedAt + 40];
  const rest = 138;
  assert.ok(first.pawL[0] > before.pawL[0] && first.pawL[0] < before.pawL[0] + (rest - before.pawL[0]) * 0.5,
    `the paw starts back, not at once: ${before.pawL[0]} → ${first.pawL[0]}`);
  assert.ok(first.glass > 0.5 && first.glass < before.glass, `the raised palm fades: ${before.glass} → ${first.glass}`);
  assert.ok(Math.abs(later.pawL[0] - rest) < 1 && later.glass === 0, `back at rest: ${later.pawL} ${later.glass}`);
  // A stretch in the middle of a crouch: the bout falls back and draws nothing.
  await page.evaluate(() => { __clock.advance(4000); });
  const stretched = await fishTimeline(page, { frames: 200,
    during: `(f) => { if (cat.svg.dataset.fishGlass === 'crouch' && !window.stretched) { window.stretched = f; cat.stretch(); } }` });
  const from = stretched.findIndex((x) => x.f === (stretched.find((y) => y.phase === 'crouch') || {}).f);
  assert.ok(from >= 0, 'a crouch');
  assert.deepEqual([...new Set(stretched.slice(from + 1, from + 100).map((x) => x.phase))], ['none'], 'no bout while stretching');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('the farewell calls its callback once, however the end is reached', async () => {
  const cases = [
    // [what, reduced motion, what happens during the skit]
    ['frames run to the end', false, () => {}],
    ['the loop is paused midway', false, () => cat.setPaused(true)],
    ['the page is hidden midway (no frames, only the timer)', false, () => { window.requestAnimationFrame = () => 0; }],
    ['reduced motion fades out', true, () => {}],
  ];
  for (const [what, reducedMotion, midway] of cases) {
    const page = await live({ reducedMotion });
    const calls = await page.evaluate((midway) => {
      let calls = 0;
      cat.clockOff(() => { calls++; }, 2000);
      __clock.advance(700);
      // eslint-disable-next-line no-eval
      eval(`(${midway})`)();
      __clock.advance(6000);
      return calls;
    }, midway.toString());
    assert.equal(calls, 1, what);
    await page.close();
  }
});

test('contact sheet of the special poses', async () => {
  const page = await openPage(browser, server.url('/tests/pages/fixtures/engine-poses.html'), { init: [CLOCK], viewport: { width: 1100, height: 600 } });
  await page.evaluate(() => __clock.advance(100));
  const r = await page.evaluate(async () => {
    const c = window.cats;
    poseAll();
    await imagesLoaded();
    return {
      desk: c.sleep.svg.dataset.deskState || c.sleep.debug.state,
      sprite: c['folder sit'].svg.querySelector('.sleep-sprite')?.getAttribute('href'),
      held: c.held.svg.classList.contains('scruffed'),
      peek: c['tank peek'].svg.classList.contains('tank-peek'),
      strut: !!c['farewell midway'].svg.querySelector('.exit-strut-sprite'),
      pet: c.petting.svg.dataset.pet,
    };
  });
  await new Promise((resolve) => setTimeout(resolve, 300));
  saveArtifact('engine-special-poses.png', await page.screenshot({ fullPage: true }));
  assert.deepEqual(r, { desk: 'sleep', sprite: 'sprites/tabby-sleep-0.png', held: true, peek: true, strut: true, pet: 'petting' });
  assert.deepEqual(page.errors, []);
  await page.close();
});
