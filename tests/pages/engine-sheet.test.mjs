// A contact sheet of the six presets and the anchor overlay, saved for people to
// look at; the pixel checks catch a blank or uncoloured drawing.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, startStaticServer, saveArtifact } from './lib/harness.mjs';
import { pixelsOf, hexRgb, distance } from './engine-lib.mjs';

let server, browser;
before(async () => { server = await startStaticServer(); browser = await launchBrowser(); });
after(async () => { await browser?.close(); await server?.close(); });

test('the six presets render as coloured cats at their keyboards', async () => {
  const page = await openPage(browser, server.url('/tests/pages/fixtures/engine-sheet.html'), { viewport: { width: 940, height: 720 } });
  await page.emulateMedia({ reducedMotion: 'reduce' });
  const cells = await page.evaluate(() => [...document.querySelectorAll('.cell .host')].map((h, i) => {
    const r = h.getBoundingClientRect();
    const svg = window.cats[i].svg;
    return { x: Math.round(r.left), y: Math.round(r.top), fur: svg.style.getPropertyValue('--fur'),
      eye: svg.style.getPropertyValue('--ref-eye'), key: svg.querySelector('.key[data-key="Space"]').getBoundingClientRect().toJSON() };
  }));
  const png = await page.screenshot({ fullPage: true });
  saveArtifact('engine-presets.png', png);
  const px = await pixelsOf(page, png);
  assert.equal(cells.length, 6);
  for (const cell of cells) {
    let fur = 0, eye = 0;
    for (let y = cell.y; y < cell.y + 320; y += 2) {
      for (let x = cell.x; x < cell.x + 300; x += 2) {
        const c = px.at(x, y);
        if (distance(c, hexRgb(cell.fur)) < 30) fur++;
        if (distance(c, hexRgb(cell.eye)) < 40) eye++;
      }
    }
    assert.ok(fur > 1500, `fur ${cell.fur} covers the body (${fur})`);
    assert.ok(eye > 40, `eyes ${cell.eye} are drawn (${eye})`);
    // The space bar is light against the dark deck.
    const k = px.at(Math.round(cell.key.x + cell.key.width / 2), Math.round(cell.key.y + cell.key.height / 2));
    assert.ok(k[0] > 200 && k[1] > 190, `space bar ${k}`);
  }
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('the anchor overlay plots the fixed points on the cat', async () => {
  const page = await openPage(browser, server.url('/tests/pages/fixtures/engine-anchors.html?preset=1'), { viewport: { width: 1210, height: 650 } });
  await page.waitForFunction(() => window.ready);
  await page.emulateMedia({ reducedMotion: 'reduce' });
  const dots = await page.evaluate(() => document.querySelectorAll('#cat .anchor-overlay circle').length);
  assert.ok(dots > 20);
  saveArtifact('engine-anchors.png', await page.screenshot());
  assert.deepEqual(page.errors, []);
  await page.close();
});
