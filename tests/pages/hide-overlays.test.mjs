// The two hide-and-seek overlay pages: the paw trail ("hide-prints") at 96 and 144 dpi, and the
// folder cat ("hide-folder") in each pose, with its presses, menu, workshop skin, fade and
// the glass rim in front of the peeking cat.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { REPO, CHROMIUM_ARGS, launchBrowser, openPage, pixelsOf, saveArtifact, startStaticServer, wrapMountedCats } from './lib/harness.mjs';

const STUB = fs.readFileSync(path.join(REPO, 'tests/pages/fixtures/main-stub-shell.js'), 'utf8');
const stubConfig = (config) => `window.__stubShellConfig = ${JSON.stringify(config)};`;

// Records what the folder page asks of the cat.
const RECORD_CAT = wrapMountedCats(`(cat) => {
  window.__catCalls = [];
  const wrapped = Object.assign({}, cat);
  for (const name of ['setConfig', 'setFolderPose', 'applyWorkshopSkin']) {
    wrapped[name] = (...args) => { window.__catCalls.push([name, JSON.parse(JSON.stringify(args))]); return cat[name](...args); };
  }
  return wrapped;
}`);

let server, browser;
before(async () => { server = await startStaticServer(); browser = await launchBrowser(); });
after(async () => { await browser?.close(); await server?.close(); });

// A browser whose pixels are `scale` device pixels each, as on a 96 x scale dpi display.
async function scaledBrowser(scale) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zephlin-chromium-'));
  const context = await chromium.launchPersistentContext(dir, {
    executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_ARGS, deviceScaleFactor: scale,
    viewport: { width: 100, height: 100 },
  });
  return { context, close: async () => { await context.close(); fs.rmSync(dir, { recursive: true, force: true }); } };
}

// Trails as the runtime lays them (see the prints_layout unit test): a trail of four to the
// right of an icon at 96 dpi in a 72 x 29 window, and the same at 144 dpi in 108 x 45.
const TRAILS = [
  { dpi: 96, scale: 1, width: 72, height: 29,
    prints: [[60 / 72, 17 / 29, -90], [44 / 72, 12 / 29, -90], [28 / 72, 17 / 29, -90], [12 / 72, 12 / 29, -90]] },
  { dpi: 144, scale: 1.5, width: 108, height: 45,
    prints: [[90 / 108, 27 / 45, -90], [66 / 108, 18 / 45, -90], [42 / 108, 27 / 45, -90], [18 / 108, 18 / 45, -90]] },
];

for (const trail of TRAILS) {
  test(`the paw trail stands where the runtime puts it at ${trail.dpi} dpi`, async () => {
    const scaled = await scaledBrowser(trail.scale);
    try {
      const page = await openPage(scaled, server.url('/web/hide-prints.html'), {
        init: [stubConfig({}), STUB],
        viewport: { width: trail.width / trail.scale, height: trail.height / trail.scale },
      });
      await page.evaluate((p) => window.drawPrints(p), trail.prints);
      const paws = await page.evaluate(() => [...document.querySelectorAll('.paw')].map((el) => {
        const r = el.getBoundingClientRect();
        const m = new DOMMatrix(getComputedStyle(el).transform);
        return { cx: r.left + r.width / 2, cy: r.top + r.height / 2, angle: Math.round(Math.atan2(m.b, m.a) * 180 / Math.PI),
          width: Math.round(r.width) };
      }));
      assert.equal(paws.length, 4);
      paws.forEach((paw, i) => {
        const [x, y, angle] = trail.prints[i];
        assert.ok(Math.abs(paw.cx - x * trail.width / trail.scale) < 0.5, `paw ${i} x`);
        assert.ok(Math.abs(paw.cy - y * trail.height / trail.scale) < 0.5, `paw ${i} y`);
        assert.equal(paw.angle, angle);
        assert.equal(paw.width, 16);
      });
      assert.deepEqual(await page.evaluate(() => __stub.calls('hide_seek_ready').length), 1);
      const shot = await page.screenshot();
      saveArtifact(`hide-prints-${trail.dpi}dpi.png`, shot);
      const px = await pixelsOf(page, shot);
      for (const [x, y] of trail.prints) {
        const [r, g, b] = px.at(Math.round(x * px.width), Math.round(y * px.height));
        assert.ok(r > 200 && g > 110 && g < 180 && b < 150, `paw colour at ${x},${y}: ${r},${g},${b}`);
      }
      assert.deepEqual(page.errors, []);
    } finally {
      await scaled.close();
    }
  });
}

test('the same trail again keeps its paws and their glow; a new or broken one is handled', async () => {
  const page = await openPage(browser, server.url('/web/hide-prints.html'), { init: [stubConfig({}), STUB],
    viewport: { width: 72, height: 29 } });
  const r = await page.evaluate((prints) => {
    window.drawPrints(prints);
    const first = document.querySelector('.paw');
    window.drawPrints(JSON.parse(JSON.stringify(prints)));
    const kept = document.querySelector('.paw') === first;
    const delays = [...document.querySelectorAll('.paw')].map((p) => p.style.animationDelay);
    window.drawPrints([[0.5, 0.5, 180], 'not a print']);
    const afterBroken = document.querySelectorAll('.paw').length;
    window.drawPrints([[0.5, 0.5, 180], [0.2, 0.5, 180]]);
    return { kept, delays, afterBroken, afterNew: document.querySelectorAll('.paw').length,
      replaced: document.querySelector('.paw') !== first, pointer: getComputedStyle(document.body).pointerEvents };
  }, TRAILS[0].prints);
  assert.deepEqual(r, { kept: true, delays: ['0s', '-0.45s', '-0.9s', '-1.35s'], afterBroken: 4, afterNew: 2,
    replaced: true, pointer: 'none' });
  await page.emulateMedia({ reducedMotion: 'reduce' });
  assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('.paw')).animationName), 'none');
});

async function folderPage(config = {}, extraInit = []) {
  const page = await openPage(browser, server.url('/web/hide-folder.html'), {
    init: [stubConfig(config), STUB, RECORD_CAT, ...extraInit], viewport: { width: 128, height: 128 },
  });
  await page.waitForFunction(() => __stub.calls('hide_seek_ready').length === 1);
  return page;
}

test('the folder cat in each pose', async () => {
  const page = await folderPage();
  const poses = [
    ['sit', ['folder-sleep']], ['lift', ['scruffed']], ['carry', ['scruffed']], ['tank-peek', ['tank-peek']],
  ];
  for (const [pose, classes] of poses) {
    const r = await page.evaluate((p) => {
      window.drawFolderCat(p, 3, null, null);
      const svg = document.querySelector('#cat svg');
      return { pose: document.getElementById('cat').dataset.pose, root: document.documentElement.dataset.pose,
        classes: ['folder-sleep', 'scruffed', 'tank-peek'].filter((c) => svg.classList.contains(c)) };
    }, pose);
    assert.deepEqual(r, { pose, root: pose, classes }, pose);
    if (pose === 'sit') await page.waitForFunction(() => document.querySelector('.sleep-sprite')?.complete !== false);
    // The sit pose's sprite decodes on its own time, long on a busy machine: look again until
    // the pose shows, for half a minute at most.
    let shot, drawn = 0;
    for (const until = Date.now() + 30000; drawn <= 60 && Date.now() < until;) {
      await page.waitForTimeout(50);
      shot = await page.screenshot();
      const px = await pixelsOf(page, shot);
      drawn = 0;
      for (let y = 0; y < px.height; y += 4) for (let x = 0; x < px.width; x += 4) {
        const [r, g, b] = px.at(x, y);
        if (r < 235 || g < 235 || b < 235) drawn++;
      }
    }
    saveArtifact(`hide-folder-${pose}.png`, shot);
    assert.ok(drawn > 60, `${pose}: ${drawn} drawn samples`);
  }
  assert.deepEqual(page.errors, []);
});

test('redrawing the same pose does nothing; a fade ends at nothing and the next drawing brings the cat back', async () => {
  const page = await folderPage();
  const r = await page.evaluate(async () => {
    const count = () => __catCalls.filter(([n]) => n === 'setFolderPose').length;
    window.drawFolderCat('sit', 4, null);
    const once = count();
    window.drawFolderCat('sit', 4, null, null);
    const same = count();
    window.fadeFolderCat();
    // The fade's own end, not a wall-clock wait: a loaded machine may run its frames late.
    await Promise.all(document.getElementById('cat').getAnimations().map((a) => a.finished));
    const faded = getComputedStyle(document.getElementById('cat')).opacity;
    window.drawFolderCat('sit', 4, null, null);
    return { once, same, faded, back: getComputedStyle(document.getElementById('cat')).opacity, redrawn: count() };
  });
  assert.deepEqual(r, { once: 1, same: 1, faded: '0', back: '1', redrawn: 2 });
});

test('every hide ends in the engine: the sleeping pose alternates from sprawled, and a peek ends too', async () => {
  const page = await folderPage();
  const r = await page.evaluate(() => {
    const sleeps = [];
    for (let hide = 0; hide < 3; hide++) {
      window.drawFolderCat('sit', 4, null, null);
      sleeps.push(document.querySelector('#cat svg').dataset.sleepPose);
      window.stopFolderCat();
    }
    __catCalls.length = 0;
    window.drawFolderCat('tank-peek', 4, null, null);
    window.stopFolderCat();
    return { sleeps, peek: __catCalls.filter(([n]) => n === 'setFolderPose').map(([, a]) => a[0]) };
  });
  assert.deepEqual(r, { sleeps: ['0', '1', '0'], peek: ['tank-peek', null] });
});

test('the coat: a skin with a fur colour over the fallback preset, else the preset, else the fallback', async () => {
  const page = await folderPage();
  const r = await page.evaluate(() => {
    const coats = [];
    for (const [preset, skin] of [[1, null], [1, { fur: '#123456', pattern: 'solid' }], [2, null], [99, { pattern: 'tabby' }]]) {
      window.drawFolderCat('sit', preset, skin, null);
      const calls = __catCalls.filter(([n]) => n === 'setConfig');
      coats.push(calls[calls.length - 1][1][0]);
    }
    return coats.map((c) => [c.fur, c.pattern]);
  });
  const presets = await page.evaluate(() => Wexmoor.PRESETS.map((p) => p && [p.fur, p.pattern]));
  assert.deepEqual(r, [presets[1], ['#123456', 'solid'], presets[4], presets[4]]);
});

test('a press on the cat goes to the runtime; the empty corner lets it through; a right click opens the menu', async () => {
  const page = await folderPage();
  await page.evaluate(() => window.drawFolderCat('tank-peek', 4, null, null));
  const head = await page.evaluate(() => {
    const r = document.querySelector('#cat .head').getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  });
  await page.mouse.move(1, 127);
  await page.mouse.down();
  await page.mouse.up();
  await page.mouse.move(head.x, head.y);
  await page.mouse.down();
  const grabbing = await page.evaluate(() => document.documentElement.classList.contains('grabbing'));
  await page.mouse.move(head.x + 20, head.y + 5);
  await page.mouse.up();
  await page.mouse.click(head.x, head.y, { button: 'right' });
  const calls = await page.evaluate(() => __stub.log.filter((e) => e.kind === 'invoke' && e.name !== 'hide_seek_ready' &&
    e.name !== 'get_active_workshop_state').map((e) => [e.name, e.args]));
  assert.equal(grabbing, true);
  assert.deepEqual(calls, [['hide_seek_press', { down: true }], ['hide_seek_press', { down: false }], ['show_menu', {}]]);
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains('grabbing')), false);
});

test('the workshop skin: the snapshot is applied unless an event came first, and every drawing re-applies it', async () => {
  const skin = { id: 'w1', fur: '#224466' };
  const page = await folderPage({ answers: { get_active_workshop_state: { skin } } });
  await page.waitForFunction(() => __catCalls.some(([n]) => n === 'applyWorkshopSkin'));
  const listen = await page.evaluate(() => __stub.log.find((e) => e.kind === 'listen'));
  assert.deepEqual(listen, { kind: 'listen', name: 'workshop-skin-changed', options: { target: 'hide-folder' } });
  const r = await page.evaluate(() => {
    window.drawFolderCat('sit', 4, null, null);
    return __catCalls.filter(([n]) => n === 'applyWorkshopSkin').map(([, a]) => a[0]);
  });
  assert.deepEqual(r, [skin, skin]);

  // The event comes while the listen is still settling: it goes out from the page itself the
  // moment the page listens, so no slow machine can let the listen's delay run out first.
  const eventOnListen = `(() => {
    const shell = window.__ZEPHLIN_SHELL__;
    const listen = shell.listen;
    shell.listen = function (event, handler, options) {
      const settled = listen.call(this, event, handler, options);
      if (event === 'workshop-skin-changed') __stub.emit(event, { id: 'w2', fur: '#884422' });
      return settled;
    };
  })();`;
  const slow = await folderPage({ answers: { get_active_workshop_state: { skin } }, listenDelayMs: { 'workshop-skin-changed': 1500 } },
    [eventOnListen]);
  await slow.waitForFunction(() => __stub.calls('get_active_workshop_state').length === 1);
  await slow.waitForTimeout(50);
  const applied = await slow.evaluate(() => __catCalls.filter(([n]) => n === 'applyWorkshopSkin').map(([, a]) => a[0].id));
  assert.deepEqual(applied, ['w2']);
});

test('the glass rim stands in front of the peeking cat only when given', async () => {
  const page = await folderPage();
  const r = await page.evaluate(() => {
    const rim = () => {
      const g = document.querySelector('#cat .front-rim');
      return g && g.style.display !== 'none'
        ? { band: g.querySelector('.front-rim-band').getAttribute('d'), last: g === g.parentNode.lastElementChild } : null;
    };
    window.drawFolderCat('tank-peek', 4, null, { y: 150, h: 6 });
    const shown = rim();
    window.drawFolderCat('tank-peek', 4, null, { y: 150 });
    const defaultHeight = rim();
    window.drawFolderCat('tank-peek', 4, null, null);
    const without = rim();
    window.drawFolderCat('sit', 4, null, { y: 150 });
    return { shown, defaultHeight, without, sit: rim() };
  });
  assert.deepEqual(r, {
    shown: { band: 'M56 149.61L244 144.39L244 150.39L56 155.61Z', last: true },
    defaultHeight: { band: 'M56 149.73L244 144.51L244 150.27L56 155.49Z', last: true },
    without: null,
    sit: null,
  });
});
