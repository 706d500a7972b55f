// What the cat's stylesheet does: chroma-key background, hidden desk parts, the
// merit aura, desk colours and reduced motion.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, startStaticServer } from './lib/harness.mjs';
import { pixelsOf } from './engine-lib.mjs';

let server, browser;
before(async () => { server = await startStaticServer(); browser = await launchBrowser(); });
after(async () => { await browser?.close(); await server?.close(); });

async function catPage() {
  const page = await openPage(browser, server.url('/tests/pages/fixtures/engine-blank.html'));
  await page.evaluate(() => { window.cat = Wexmoor.mount(document.getElementById('host'), document.getElementById('caps'), { still: true }); });
  return page;
}

test('the green screen paints the page background pure green', async () => {
  const page = await catPage();
  await page.evaluate(() => document.documentElement.classList.add('green-screen'));
  const px = await pixelsOf(page, await page.screenshot());
  assert.deepEqual(px.at(700, 500), [0, 255, 0, 255]);
  await page.evaluate(() => document.documentElement.classList.remove('green-screen'));
  assert.deepEqual((await pixelsOf(page, await page.screenshot())).at(700, 500), [255, 255, 255, 255]);
  await page.close();
});

test('appearance hides the keyboard and mouse and recolours the desk', async () => {
  const page = await catPage();
  const s = await page.evaluate(() => {
    const svg = cat.svg;
    const display = () => [getComputedStyle(svg.querySelector('.keyboard')).display, getComputedStyle(svg.querySelector('.mouse')).display];
    const shown = display();
    cat.setAppearance({ showKeyboard: false, showMouse: false, keyColor: '#336699', deskColor: '#ABCDEF', mouseColor: 'blue' });
    const hidden = display();
    const keyVars = ['--key-hi', '--key-mid', '--key-lo', '--desk-mid', '--mouse-mid'].map((n) => svg.style.getPropertyValue(n));
    const stopColour = getComputedStyle(svg.querySelector('[id="wxmKeyGrad"] stop:nth-child(2)')).stopColor;
    cat.setAppearance({ showKeyboard: true, keyColor: null });
    return { shown, hidden, keyVars, stopColour, after: display(), cleared: svg.style.getPropertyValue('--key-mid'),
      stockStop: getComputedStyle(svg.querySelector('[id="wxmKeyGrad"] stop:nth-child(2)')).stopColor };
  });
  assert.deepEqual(s.shown, ['inline', 'inline']);
  assert.deepEqual(s.hidden, ['none', 'none']);
  assert.deepEqual(s.keyVars, ['#688eb4', '#336699', '#2a4e73', '#abcdef', '']);
  assert.equal(s.stopColour, 'rgb(51, 102, 153)');
  assert.deepEqual(s.after, ['inline', 'none']);
  assert.equal(s.cleared, '');
  assert.equal(s.stockStop, 'rgb(247, 240, 231)');
  await page.close();
});

test('key-cap pop-ups: plain caps cast a hard and a soft shadow, orange caps only their hard edge', async () => {
  const page = await catPage();
  const shadows = await page.evaluate(() => ['wxmr-cap', 'wxmr-cap orange'].map((cls) => {
    const cap = document.createElement('div');
    cap.className = cls;
    document.getElementById('caps').appendChild(cap);
    return getComputedStyle(cap).boxShadow;
  }));
  assert.deepEqual(shadows, ['rgb(158, 144, 171) 0px 3px 0px 0px, rgba(20, 16, 32, 0.21) 0px 6px 12px 0px', 'rgb(169, 82, 30) 0px 3px 0px 0px']);
  await page.close();
});

test('merit tiers put their aura filter on the body group', async () => {
  const page = await catPage();
  const s = await page.evaluate(() => {
    const body = cat.svg.querySelector('.cat-aura-body');
    const read = (count, enabled) => {
      cat.setMerit(count, enabled);
      return { tier: cat.svg.dataset.meritTier ?? null, filter: getComputedStyle(body).filter };
    };
    return [read(0), read(1), read(4.9), read(5), read(29), read(30), read(199), read(200), read(3, false), read(-7), read('x')];
  });
  assert.deepEqual(s.map((r) => r.tier), [null, '1', '1', '2', '2', '3', '3', '4', null, null, null]);
  assert.equal(s[0].filter, 'none');
  assert.match(s[1].filter, /rgba\(155, 186, 225, 0\.88\) 0px 0px 4\.5px/);
  assert.match(s[3].filter, /rgba\(255, 196, 54, 0\.9\) 0px 0px 5\.5px/);
  assert.match(s[5].filter, /rgba\(255, 102, 168, 0\.88\) -1\.8px -1\.4px 4px/);
  assert.match(s[7].filter, /5\.5px/);
  assert.equal(s[8].filter, 'none', 'disabled merit removes the aura');
  await page.close();
});

test('a blink closes the eyes, and reduced motion stops the tail', async () => {
  const page = await catPage();
  // A still cat swishes by the stylesheet; a live cat's loop draws the same swish itself.
  const read = () => page.evaluate(() => {
    const host = document.createElement('div');
    document.body.append(host);
    const live = Wexmoor.mount(host, null, {});
    live.setPaused(true);
    const style = (c) => getComputedStyle(c.svg.querySelector('.tail'));
    const out = { still: style(cat).animationName, live: style(live).animationName, origin: style(live).transformOrigin };
    host.remove();
    return out;
  });
  assert.deepEqual(await read(), { still: 'wxmr-swish', live: 'none', origin: '203px 251px' });
  await page.emulateMedia({ reducedMotion: 'reduce' });
  assert.equal((await read()).still, 'none');
  const blink = await page.evaluate(async () => {
    cat.svg.classList.add('blink');
    // Wait for the eye transitions themselves: a busy machine can stretch 80 ms well past any fixed sleep.
    const fades = cat.svg.getAnimations({ subtree: true }).filter((a) => a instanceof CSSTransition);
    await Promise.all(fades.map((a) => a.finished));
    const eye = getComputedStyle(cat.svg.querySelector('.eye'));
    return { transform: eye.transform, opacity: eye.opacity, lid: getComputedStyle(cat.svg.querySelector('.purr-l')).opacity };
  });
  assert.deepEqual(blink, { transform: 'matrix(1, 0, 0, 0.04, 0, 0)', opacity: '0', lid: '0.92' });
  await page.close();
});

test('the key caps and sleepy letters are set in the shipped Space Grotesk, not a fallback', async () => {
  // The main page links the stylesheet as the program serves it; the face sits beside it.
  const page = await openPage(browser, server.url('/web/index.html'));
  const r = await page.evaluate(async () => {
    const faces = await document.fonts.load('700 13px "Space Grotesk"');
    const legend = await document.fonts.load('600 4px "Space Grotesk"');
    // The face is not a monospace one: its digits and letters differ in width.
    const ctx = document.createElement('canvas').getContext('2d');
    ctx.font = '700 13px "Space Grotesk", monospace';
    return { faces: faces.length, legend: legend.length, status: faces[0]?.status,
      narrow: ctx.measureText('iiii').width < ctx.measureText('MMMM').width * 0.6 };
  });
  assert.deepEqual(r, { faces: 1, legend: 1, status: 'loaded', narrow: true });
  await page.close();
});
