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
