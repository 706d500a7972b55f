// The desk modes under fake time: the sleeping cat and its pokes, the stage adapter's
// refusals, the handover scene's timeline, call sound and actors, and a contact sheet of
// the five phases for a dark and a calico coat, with the sleep letters and the hiss.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { REPO, launchBrowser, openPage, startStaticServer, saveArtifact } from './lib/harness.mjs';

const CLOCK = fs.readFileSync(path.join(REPO, 'tests/pages/fixtures/engine-fake-clock.js'), 'utf8');
const AUDIO = fs.readFileSync(path.join(REPO, 'tests/pages/fixtures/desk-fake-audio.js'), 'utf8');
let server, browser;
before(async () => { server = await startStaticServer(); browser = await launchBrowser(); });
after(async () => { await browser?.close(); await server?.close(); });

const DARK = 0;    // the black preset
const CALICO = 3;
const BLUE = 4;

async function desk(preset = BLUE) {
  const page = await openPage(browser, server.url(`/tests/pages/fixtures/desk-modes.html?preset=${preset}`),
    { init: [CLOCK, AUDIO], viewport: { width: 1200, height: 440 } });
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.evaluate(() => { cat.setShowLabels(false); __clock.advance(48); });
  return page;
}

// A bare controller on an SVG holding only the face anchor, for the sleep rules.
async function bareSleep() {
  const page = await openPage(browser, server.url('/tests/pages/fixtures/engine-blank.html'), { init: [CLOCK, AUDIO] });
  await page.addScriptTag({ url: server.url('/web/desk-modes.js') });
  await page.evaluate(() => {
    const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
    const face = document.createElementNS('http://www.w3.org/2000/svg', 'g');
    face.setAttribute('class', 'nose-mouth');
    svg.appendChild(face);
    document.body.appendChild(svg);
    window.svg = svg;
    window.sleep = ZephlinDeskModes.makeSleep(svg);
    window.step = (ms, blocked = false) => { __clock.advance(ms); sleep.tick(performance.now(), blocked); };
  });
  return page;
}

test('the cat sleeps after the idle limit; a pointer move leaves it asleep, a key wakes it', async () => {
  const page = await bareSleep();
  const states = await page.evaluate(() => {
    const seen = [];
    sleep.setIdleMs(1000);
    sleep.activity(true);
    step(900); seen.push(sleep.state);
    step(200); seen.push(sleep.state, svg.getAttribute('data-desk-state'));
    sleep.activity(false); step(16); seen.push(sleep.state);
    sleep.activity(true); step(16); seen.push(sleep.state);
    // Blocked (privacy, handover, drag...): no sleep however long it is quiet.
    step(5000, true); seen.push(sleep.state);
    return seen;
  });
  assert.deepEqual(states, ['normal', 'sleep', 'sleep', 'sleep', 'normal', 'normal']);
  const limits = await page.evaluate(() => [5, 1.5, '2000', 1e12].map((v) => {
    sleep.setIdleMs(v); sleep.set('normal'); sleep.activity(false);
    step(999); const early = sleep.state; step(2); return early + '/' + sleep.state;
  }));
  // 5 ms is raised to 1 s; 1.5 and "2000" restore 30 minutes; 10^12 is capped at a day.
  assert.deepEqual(limits, ['normal/sleep', 'normal/normal', 'normal/normal', 'normal/normal']);
  await page.close();
});

test('pokes: four within 3 s make a sleeping cat hiss; a late poke starts over; an awake cat ignores them', async () => {
  const page = await bareSleep();
  const run = await page.evaluate(() => {
    const seen = [];
    sleep.set('sleep');
    for (let i = 0; i < 4; i++) { const used = sleep.click(); step(500); seen.push(`${used}:${sleep.state}`); }
    const hissPlays = __audioLog.filter((s) => s.endsWith('cat-hiss.wav')).length;
    sleep.click(); step(16); seen.push(sleep.state);  // another poke replays the hiss
    const replays = __audioLog.filter((s) => s.endsWith('cat-hiss.wav')).length;
    step(3100); seen.push(sleep.state);  // 3 s after the last poke: awake again
    seen.push(String(sleep.click()));     // awake: not consumed
    sleep.set('sleep');
    sleep.click(); step(3100);
    seen.push(`${sleep.state}:${sleep.click()}`);  // a poke 3.1 s later starts over from normal
    return { seen, hissPlays, replays, reaction: sleep.reaction };
  });
  assert.deepEqual(run.seen, ['true:sleep', 'true:angry1', 'true:angry2', 'true:hiss', 'hiss', 'normal', 'false',
    'normal:false']);
  assert.equal(run.hissPlays, 1);
  assert.equal(run.replays, 2);
  await page.close();
});

test('the reaction blends to its target and the anger mark follows it', async () => {
  const page = await bareSleep();
  const values = await page.evaluate(() => {
    sleep.set('angry2');
    step(16);
    step(100);
    const mid = sleep.reaction.ears;
    step(400);
    const mark = svg.querySelector('.desk-anger-mark');
    return { mid, end: sleep.reaction, opacity: mark.getAttribute('opacity'), transform: mark.getAttribute('transform') };
  });
  assert.ok(values.mid > 0 && values.mid < 0.72, `mid-blend ${values.mid}`);
  assert.deepEqual(values.end, { ears: 0.72, annoyed: 0.82, markScale: 1, markOpacity: 1 });
  assert.equal(values.opacity, '1');
  assert.equal(values.transform, 'scale(1)');
  await page.close();
});

// A bridge that answers set_handover_stage from a script of replies and records calls.
const STAGE_BRIDGE = `(() => {
  window.makeBridge = (replies) => {
    const calls = [];
    const bridge = {
      calls,
      locked: [],
      lockStageDrag(on) { bridge.locked.push(!!on); },
      setHandoverStage(active, options) {
        calls.push({ active, ...options });
        const reply = replies.shift();
        return reply instanceof Error ? Promise.reject(reply) : Promise.resolve(reply === undefined ? null : reply);
      },
    };
    return bridge;
  };
})();`;

test('stage adapter: no room means no widening; a window that never widens is put back at once', async () => {
  const page = await desk();
  await page.addScriptTag({ content: STAGE_BRIDGE });
  const noRoom = await page.evaluate(async () => {
    const bridge = makeBridge([null]);
    const stage = ZephlinDeskModes.makeViewportStage(cat.svg || document.querySelector('#stage svg'), document.getElementById('stage'), bridge);
    const handle = await stage(undefined, ZephlinDeskModes.layoutStage);
    return { handle, calls: bridge.calls, locked: bridge.locked };
  });
  assert.equal(noRoom.handle, null);
  assert.deepEqual(noRoom.calls, [{ active: true, prepare: true }]);
  assert.deepEqual(noRoom.locked, [true, false]);

  const stuck = await page.evaluate(async () => {
    const spec = { padLeftRatio: 0.6, padRightRatio: 0.6, widthRatio: 2.2, entrySide: 'left' };
    const bridge = makeBridge([spec, spec, null]);
    const stage = ZephlinDeskModes.makeViewportStage(document.querySelector('#stage svg'), document.getElementById('stage'), bridge);
    const pending = stage(undefined, ZephlinDeskModes.layoutStage);
    for (let i = 0; i < 40; i++) { await Promise.resolve(); __clock.advance(20); await new Promise((r) => queueMicrotask(r)); }
    const handle = await pending;
    return { handle, calls: bridge.calls, locked: bridge.locked, styled: document.getElementById('stage').getAttribute('style') };
  });
  assert.equal(stuck.handle, null);
  assert.deepEqual(stuck.calls.map((c) => [c.active, !!c.prepare, !!c.expected]),
    [[true, true, false], [true, false, true], [false, false, false]]);
  assert.deepEqual(stuck.locked, [true, false]);
  assert.ok(!stuck.styled, `styles undone: ${stuck.styled}`);
  await page.close();
});

test('scene layout: the fixed range and a range too narrow for two cats', async () => {
  const page = await desk();
  const layouts = await page.evaluate(() => [
    ZephlinDeskModes.layoutStage(-580, 440, 'left'),
    ZephlinDeskModes.layoutStage(-300, 900, 'right'),
    ZephlinDeskModes.layoutStage(0, 300, 'left'),
  ]);
  assert.equal(layouts[0].dir, 1);
  assert.equal(layouts[0].shift, 0);
  assert.ok(Math.abs(layouts[0].nose - 4.82) < 1e-9);
  assert.equal(layouts[1].dir, -1);
  assert.equal(layouts[1].entry, 900);
  assert.equal(layouts[2], null);
  await page.close();
});

// Runs the scene on the fake clock, noting the phase every 10 ms of scene time.
async function timeline(page, { from = BLUE, to = CALICO, loadAudio } = {}) {
  return page.evaluate(async ({ from, to, loadAudio }) => {
    const opts = {};
    if (loadAudio === 'slow') opts.loadAudio = () => new Promise((r) => setTimeout(() => r('data:audio/wav;base64,c2xvdw=='), 2000));
    if (loadAudio === 'fast') opts.loadAudio = () => Promise.resolve('data:audio/wav;base64,ZmFzdA==');
    cat.debug.playShiftHandover(from, to, opts);
    const phases = [];
    let last = null;
    for (let t = 0; t < 9000; t += 10) {
      __clock.advance(10);
      await Promise.resolve();
      const p = cat.debug.handoverPhase;
      if (p !== last) { phases.push([p, t]); last = p; }
      if (p === null) break;
    }
    return { phases, audio: __audioLog.slice(), plays: cat.debug.handoverPlays };
  }, { from, to, loadAudio });
}

test('the scene runs its phases; a 1.1 s call twice keeps the stand-off going until it ends', async () => {
  const page = await desk();
  const run = await timeline(page);
  const names = run.phases.map(([p]) => p);
  assert.deepEqual(names, ['stand', 'walk-in', 'standoff', 'walk-out', 'sit', null]);
  const at = Object.fromEntries(run.phases.map(([p, t]) => [p, t]));
  const standoff = at['walk-out'] - at.standoff;
  // 260 ms arch + 1,100 + 170 + 1,100 ms of calls + 100 ms: longer than the 2,550 ms minimum.
  assert.ok(standoff > 2700 && standoff < 2780, `stand-off lasted ${standoff} ms`);
  assert.deepEqual(run.audio, ['./cat-laowu.wav', './cat-laowu.wav']);
  assert.equal(run.plays, 2);
  const painted = await page.evaluate(() => document.querySelector('#stage svg').querySelector('.shift-handover'));
  assert.equal(painted, null, 'the scene is gone when it ends');
  await page.close();
});

test('a custom call is used when it loads in time, the default when it takes longer than 1.6 s', async () => {
  for (const [loader, expected] of [['fast', 'data:audio/wav;base64,ZmFzdA=='], ['slow', './cat-laowu.wav']]) {
    const page = await desk();
    const run = await timeline(page, { loadAudio: loader });
    assert.equal(run.audio[0], expected, loader);
    await page.close();
  }
});

test('a new coat during a scene starts over from the coat shown without committing the first', async () => {
  const page = await desk();
  const result = await page.evaluate(() => {
    const painted = [];
    cat.debug.playShiftHandover(4, 3, {});
    __clock.advance(1000);
    const first = cat.debug.handoverPhase;
    cat.debug.playShiftHandover(4, 0, {});
    __clock.advance(16);
    const scenes = document.querySelectorAll('.shift-handover').length;
    return { first, now: cat.debug.handoverPhase, scenes, painted };
  });
  assert.equal(result.first, 'walk-in');
  assert.equal(result.now, 'stand');
  assert.equal(result.scenes, 1);
  await page.close();
});

test('a dark coat draws its whiskers twice and its inner ears from the fur', async () => {
  const page = await desk();
  const actors = await page.evaluate(() => {
    cat.debug.playShiftHandover(4, 0, {});
    __clock.advance(16);
    const box = document.querySelector('.shift-handover');
    const [outgoing, incoming] = box.querySelectorAll('.handover-actor');
    const describe = (actor) => {
      const pose = actor.querySelector('.handover-standoff');
      const whiskers = [...pose.querySelectorAll('image')].filter((i) => i.getAttribute('href').endsWith('whiskers.png'));
      const ear = [...pose.querySelectorAll('rect')].find((r) => (r.getAttribute('mask') || '').includes('-ear'));
      return { whiskers: whiskers.length, ear: ear.getAttribute('fill') };
    };
    return { dark: describe(incoming), light: describe(outgoing) };
  });
  assert.equal(actors.dark.whiskers, 2);
  assert.equal(actors.light.whiskers, 1);
  // Black fur #17151c mixed 74 % with #827789.
  assert.equal(actors.dark.ear, '#332e38');
  await page.close();
});

const SHEET = { x: 0, y: 0, width: 1200, height: 440 };

// Pixels of a screenshot region that differ clearly from the page background, counted in the page.
function countDrawn(page, png, r) {
  return page.evaluate(async ({ b64, r }) => {
    const img = new Image();
    img.src = 'data:image/png;base64,' + b64;
    await img.decode();
    const canvas = document.createElement('canvas');
    canvas.width = r.width;
    canvas.height = r.height;
    const ctx = canvas.getContext('2d');
    ctx.drawImage(img, -r.x, -r.y);
    const data = ctx.getImageData(0, 0, r.width, r.height).data;
    let n = 0;
    for (let i = 0; i < data.length; i += 4) {
      if (Math.abs(data[i] - 0xf7) + Math.abs(data[i + 1] - 0xf4) + Math.abs(data[i + 2] - 0xf0) > 40) n++;
    }
    return n;
  }, { b64: png.toString('base64'), r });
}

async function compose(page, rows, cell) {
  return page.evaluate(async ({ rows, cell }) => {
    const canvas = document.createElement('canvas');
    canvas.width = cell.width * Math.max(...rows.map((r) => r.length));
    canvas.height = cell.height * rows.length;
    const ctx = canvas.getContext('2d');
    ctx.fillStyle = '#fff';
    ctx.fillRect(0, 0, canvas.width, canvas.height);
    for (let r = 0; r < rows.length; r++) {
      for (let c = 0; c < rows[r].length; c++) {
        const img = new Image();
        img.src = 'data:image/png;base64,' + rows[r][c].png;
        await img.decode();
        ctx.drawImage(img, c * cell.width, r * cell.height, cell.width, cell.height);
        ctx.fillStyle = '#333';
        ctx.font = '600 22px sans-serif';
        ctx.fillText(rows[r][c].label, c * cell.width + 10, r * cell.height + 28);
      }
    }
    return canvas.toDataURL('image/png').split(',')[1];
  }, { rows, cell });
}

test('contact sheet: the five phases for a dark and a calico newcomer', async () => {
  const rows = [];
  for (const [to, name] of [[DARK, 'dark'], [CALICO, 'calico']]) {
    const page = await desk(BLUE);
    await page.evaluate((to) => { cat.debug.playShiftHandover(4, to, {}); __clock.advance(16); }, to);
    const row = [];
    for (const [phase, u] of [['stand', 0.5], ['walk-in', 0.6], ['standoff', 0.55], ['walk-out', 0.5], ['sit', 0.5]]) {
      await page.evaluate(([p, u]) => { cat.debug.seekPhase(p, u); }, [phase, u]);
      const png = await page.screenshot({ clip: SHEET });
      // Something other than the page background is drawn left of the seat, where the actors walk.
      const drawn = await countDrawn(page, png, { x: 20, y: 120, width: 580, height: 260 });
      if (phase === 'walk-in' || phase === 'standoff') assert.ok(drawn > 2000, `${name} ${phase}: actors drawn (${drawn})`);
      row.push({ label: `${name} ${phase}`, png: png.toString('base64') });
    }
    rows.push(row);
    await page.close();
  }
  const page = await desk();
  const sheet = await compose(page, rows, { width: 600, height: 220 });
  saveArtifact('desk-modes-handover-sheet.png', Buffer.from(sheet, 'base64'));
  await page.close();
});

test('the sleep letters and the hiss', async () => {
  const page = await desk(BLUE);
  const CAT = { x: 620, y: 60, width: 300, height: 330 };
  const shots = [];
  for (const state of ['normal', 'sleep', 'hiss']) {
    await page.evaluate((s) => { cat.debug.setIdleSleepState(s); __clock.advance(400); }, state);
    shots.push({ label: state, png: (await page.screenshot({ clip: CAT })).toString('base64') });
  }
  assert.notEqual(shots[0].png, shots[1].png, 'the sleeping cat looks different');
  assert.notEqual(shots[1].png, shots[2].png, 'the hissing cat looks different');
  // The fade is a stylesheet transition on the page's own clock: let it finish.
  await page.waitForFunction(() => getComputedStyle(document.querySelector('.desk-hiss')).opacity === '1' &&
    getComputedStyle(document.querySelector('.desk-zzz')).opacity === '0', null, { timeout: 30000 }).catch(() => {});
  const visible = await page.evaluate(() => ({
    state: document.querySelector('#stage svg').getAttribute('data-desk-state'),
    hiss: getComputedStyle(document.querySelector('.desk-hiss')).opacity,
    zzz: getComputedStyle(document.querySelector('.desk-zzz')).opacity,
  }));
  assert.deepEqual(visible, { state: 'hiss', hiss: '1', zzz: '0' });
  const sheet = await compose(page, [shots], { width: 300, height: 330 });
  saveArtifact('desk-modes-sleep-hiss.png', Buffer.from(sheet, 'base64'));
  await page.close();
});

test('the handover sprites are RGBA at their sizes and the sounds are what their generator makes', async () => {
  const sounds = await import(path.join(REPO, 'tools/handover/make-handover-sounds.mjs'));
  assert.ok(fs.readFileSync(path.join(REPO, 'web/cat-laowu.wav')).equals(sounds.wav(sounds.call())));
  assert.ok(fs.readFileSync(path.join(REPO, 'web/cat-hiss.wav')).equals(sounds.wav(sounds.hiss())));
  const sizes = { walk: [399, 354], standoff: [381, 386] };
  for (const pose of Object.keys(sizes)) {
    for (const layer of ['mask', 'shade', 'ear', 'eyes', 'whiskers']) {
      const png = fs.readFileSync(path.join(REPO, `web/sprites/handover-${pose}-${layer}.png`));
      // IHDR: width, height, bit depth 8, colour type 6 (RGBA).
      assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20), png[24], png[25]], [...sizes[pose], 8, 6], `${pose} ${layer}`);
    }
  }
});

test('with desk modes the loop still sleeps at rest, and after a reaction once it has blended back', async () => {
  const page = await desk();
  await page.emulateMedia({ reducedMotion: 'no-preference' });
  const r = await page.evaluate(() => {
    const zzz = () => [...cat.svg.querySelectorAll('.desk-zzz .z')].map((z) => z.getAnimations().length + ':' + z.style.transform).join();
    const out = {};
    __clock.advance(5000);
    out.rest = __clock.pendingFrames();
    out.zzzAwake = zzz();
    cat.debug.setIdleSleepState('angry');
    cat.key('KeyJ');  // a call on the cat wakes the loop
    out.angry = __clock.pendingFrames();
    cat.debug.setIdleSleepState('normal');
    __clock.advance(6000);
    out.calm = __clock.pendingFrames();
    out.reaction = cat.debug.deskReaction.annoyed;
    cat.debug.setIdleSleepState('sleep');
    __clock.advance(6000);
    out.asleep = __clock.pendingFrames();
    out.zzzAsleep = zzz();
    __clock.advance(400);
    out.zzzLater = zzz();
    return out;
  });
  assert.equal(r.rest, 0, 'no frame is requested while nothing moves');
  assert.equal(r.angry, 1);
  assert.deepEqual([r.calm, r.reaction], [0, 0], 'the reaction blended back to rest and the loop slept');
  // The loop draws the sleep letters' bob itself, and only while the desk sleeps (they are
  // hidden otherwise): no endless animation, and a sleeping desk lets the loop sleep too.
  assert.equal(r.zzzAwake, '0:,0:,0:');
  assert.equal(r.asleep, 0, 'the loop sleeps beside a sleeping desk');
  assert.match(r.zzzAsleep, /^0:translateY\(-?[\d.]+px\),0:translateY\(-?[\d.]+px\),0:translateY\(-?[\d.]+px\)$/);
  assert.notEqual(r.zzzLater, r.zzzAsleep, 'the letters bob');
  await page.close();
});
