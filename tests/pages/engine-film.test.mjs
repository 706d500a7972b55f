// Screenshots under fake time: a key moves the paw between frames, a paused cat
// stays exactly still, and a filmstrip of typing is saved for people to look at.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { REPO, launchBrowser, openPage, startStaticServer, saveArtifact } from './lib/harness.mjs';

const CLOCK = fs.readFileSync(path.join(REPO, 'tests/pages/fixtures/engine-fake-clock.js'), 'utf8');
let server, browser;
before(async () => { server = await startStaticServer(); browser = await launchBrowser(); });
after(async () => { await browser?.close(); await server?.close(); });

// The stage sits at (40, 40) in the page, the cat's view box at 1 px per unit.
const PAW_REGION = { x: 40 + 100, y: 40 + 200, width: 110, height: 115 };
const CAT_REGION = { x: 40, y: 40, width: 300, height: 320 };

async function live(options = {}) {
  const url = `/tests/pages/fixtures/engine-live.html?preset=5&options=${encodeURIComponent(JSON.stringify(options))}`;
  const page = await openPage(browser, server.url(url), { init: [CLOCK], viewport: { width: 400, height: 420 } });
  await page.emulateMedia({ reducedMotion: 'reduce' }); // stops the CSS tail swish, which runs on real time
  await page.evaluate(() => { cat.setShowLabels(false); __clock.advance(48); });
  return page;
}

test('two frames 40 ms apart after a key differ where the paw is', async () => {
  const page = await live();
  const idle = [await page.screenshot({ clip: PAW_REGION })];
  await page.evaluate(() => __clock.advance(40));
  idle.push(await page.screenshot({ clip: PAW_REGION }));
  assert.ok(idle[0].equals(idle[1]), 'nothing moves without input');
  await page.evaluate(() => { cat.key('KeyV'); __clock.advance(16); });
  const a = await page.screenshot({ clip: PAW_REGION });
  await page.evaluate(() => __clock.advance(40));
  const b = await page.screenshot({ clip: PAW_REGION });
  assert.ok(!a.equals(b), 'the paw moved between the two frames');
  await page.close();
});

test('a paused cat and a still cat draw identical frames', async () => {
  for (const options of [{}, { still: true }]) {
    const page = await live(options);
    await page.evaluate(() => { cat.setPaused(true); });
    const a = await page.screenshot({ clip: CAT_REGION });
    await page.evaluate(() => { cat.pointer(380, 30); __clock.advance(1000); });
    await new Promise((r) => setTimeout(r, 40));
    const b = await page.screenshot({ clip: CAT_REGION });
    assert.ok(a.equals(b), JSON.stringify(options));
    await page.close();
  }
});

test('filmstrip of a typing burst', async () => {
  const page = await live();
  await page.evaluate(() => { cat.setShowLabels(true); cat.setMerit(40); });
  const frames = [];
  const keys = ['KeyH', 'KeyE', 'KeyL', 'KeyL', 'KeyO', 'Space', 'KeyC', 'KeyA', 'KeyT'];
  for (let i = 0; i < 24; i++) {
    await page.evaluate(({ i, keys }) => {
      if (i % 2 === 0 && keys[i / 2]) cat.key(keys[i / 2]);
      if (i === 20) cat.pointer(20, 300);
      __clock.advance(33);
    }, { i, keys });
    frames.push((await page.screenshot({ clip: CAT_REGION })).toString('base64'));
  }
  const strip = await page.evaluate(async (frames) => {
    const cols = 6, w = 300, h = 320;
    const canvas = document.createElement('canvas');
    canvas.width = cols * w;
    canvas.height = Math.ceil(frames.length / cols) * h;
    const ctx = canvas.getContext('2d');
    for (const [i, b64] of frames.entries()) {
      const img = new Image();
      img.src = 'data:image/png;base64,' + b64;
      await img.decode();
      ctx.drawImage(img, (i % cols) * w, Math.floor(i / cols) * h);
      ctx.fillStyle = '#4a3f52';
      ctx.font = '12px sans-serif';
      ctx.fillText(`${i * 33} ms`, (i % cols) * w + 6, Math.floor(i / cols) * h + 14);
    }
    return canvas.toDataURL('image/png').split(',')[1];
  }, frames);
  saveArtifact('engine-filmstrip.png', Buffer.from(strip, 'base64'));
  assert.ok(new Set(frames).size > 12, 'the frames show motion');
  assert.deepEqual(page.errors, []);
  await page.close();
});
