// The OBS overlay page in headless Chromium, loaded from the real overlay server
// (build/probe_obs drives it from this test).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { launchBrowser, openPage, saveArtifact, wrapMountedCats } from './lib/harness.mjs';
import { PROBE, REAL_ENGINE, assembleWeb, startProbe } from './lib/obs-probe.mjs';

// Before the page's scripts: collect policy violations and count coats applied.
const INIT = `
  window.__csp = [];
  document.addEventListener('securitypolicyviolation', (e) => {
    window.__csp.push(e.violatedDirective + ' ' + e.blockedURI);
  });
  window.__coats = [];
  // How far the raised paws cover the eyes, 0..1.
  window.__coverBlend = () => {
    const svg = document.querySelector('#host svg');
    const nodes = [svg, ...svg.querySelectorAll('.eye-cover-paw, .paw')];
    return Math.max(0, ...nodes.map((n) => Number(getComputedStyle(n).getPropertyValue('--privacy-palm-blend')) || 0));
  };
`
// Each mounted cat gets a counting setConfig.
+ wrapMountedCats(`(cat) => Object.assign({}, cat, {
    setConfig(coat) { window.__coats.push(coat); return cat.setConfig(coat); },
  })`);

async function until(page, fn, arg, what, timeout = 30000) {
  try {
    await page.waitForFunction(fn, arg, { timeout, polling: 25 });
  } catch (e) {
    throw new Error(`timed out waiting for ${what}`);
  }
}

const hostHidden = () => getComputedStyle(document.getElementById('host')).visibility === 'hidden';
const hostShown = () => getComputedStyle(document.getElementById('host')).visibility === 'visible';
const coverBlend = () => window.__coverBlend();

test('overlay page follows the event stream of the real server', { skip: !fs.existsSync(PROBE) && 'build/probe_obs is not built' }, async (t) => {
  if (!REAL_ENGINE) t.diagnostic('build/web/cat.js is missing: the engine is a stand-in');
  const webDir = assembleWeb();
  const probe = await startProbe(webDir);
  const browser = await launchBrowser();
  const consoleCsp = [];
  try {
    // The settings lock is busy: the stream opens, but no state can be built yet.
    await probe.send('lock');
    const page = await openPage(browser, `http://127.0.0.1:${probe.port}/obs`, { init: [INIT] });
    page.on('console', (m) => { if (/Content Security Policy/i.test(m.text())) consoleCsp.push(m.text()); });
    for (let i = 0; i < 100 && (await probe.clients()) === 0; i++) await new Promise((r) => setTimeout(r, 20));
    assert.equal(await probe.clients(), 1, 'the page opened the event stream');
    assert.ok(await page.evaluate(hostHidden), 'the cat stays hidden until the first state');
    assert.equal(await page.title(), 'Zephlin OBS Source');

    // First state: a retired preset number falls back to preset 4; size and opacity apply.
    await probe.send('settings {"preset":2,"scale":0.65,"opacity":0.4,"skin":null}');
    await probe.send('unlock');
    await until(page, hostShown, null, 'the cat to show on the first state');
    const first = await page.evaluate(() => ({
      fur: window.__coats.at(-1).fur,
      scale: document.getElementById('host').style.getPropertyValue('--obs-scale'),
      opacity: document.body.style.opacity,
    }));
    assert.deepEqual(first, { fur: '#9aa4b3', scale: '0.5', opacity: '0.4' });

    // Only the opacity changes: repainted without applying the coat again.
    const coats = await page.evaluate(() => window.__coats.length);
    await probe.send('settings {"opacity":0.9}');
    await until(page, () => document.body.style.opacity === '0.9', null, 'the new opacity');
    assert.equal(await page.evaluate(() => window.__coats.length), coats);

    // A custom skin, then the same id installed again with another coat: drawn anew.
    await probe.send('settings {"skin":{"id":"sk_mine","pattern":"tabby","fur":"#123456"}}');
    await until(page, () => window.__coats.at(-1).fur === '#123456', null, 'the custom skin');
    const laid = await page.evaluate(() => window.__coats.at(-1));
    assert.equal(laid.eye, '#f2b23e', 'fields the skin lacks come from preset 4');
    await probe.send('settings {"skin":{"id":"sk_mine","pattern":"tabby","fur":"#654321"}}');
    await until(page, () => window.__coats.at(-1).fur === '#654321', null, 'the replaced skin');

    // A key pops a cap.
    await probe.send('key KeyA');
    await until(page, () => document.querySelectorAll('#caps .wxmr-cap').length > 0, null, 'a key cap');

    // The cursor far to the right turns the head.
    const yaw = () => Number(document.querySelector('#host [data-yaw]').getAttribute('data-yaw'));
    const yawBefore = await page.evaluate(yaw);
    await probe.send('cursor 0.49 0');
    await until(page, (before) => {
      const now = Number(document.querySelector('#host [data-yaw]').getAttribute('data-yaw'));
      return Math.abs(now - before) > 1;
    }, yawBefore, 'the head to turn');

    // Privacy: the paws cover the eyes, and keys are not shown.
    await probe.send('gate 1 0');
    await until(page, () => document.querySelector('#host .privacy-guard') !== null, null, 'the privacy guard');
    await until(page, coverBlend, null, 'the eye cover');
    await page.evaluate(() => document.getElementById('caps').replaceChildren());
    await probe.send('key KeyB');
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(await page.evaluate(() => document.querySelectorAll('#caps .wxmr-cap').length), 0);

    // Pause: guarded with the eyes closed, but no cover.
    await probe.send('gate 0 1');
    await until(page, () => window.__coverBlend() === 0, null, 'the cover to lift while paused');
    assert.ok(await page.evaluate(() => document.querySelector('#host .privacy-guard') !== null));
    await probe.send('gate 0 0');
    await until(page, () => document.querySelector('#host .privacy-guard') === null, null, 'the guard to lift');

    // The program goes away and comes back on the same port: hidden, then shown again.
    await probe.send('stop');
    await until(page, hostHidden, null, 'the cat to hide without a stream');
    await probe.send('start');
    await until(page, hostShown, null, 'the cat to show again', 12000);

    saveArtifact('obs-overlay.png', await page.screenshot());
    assert.deepEqual(await page.evaluate(() => window.__csp), [], 'no content-security-policy violation');
    assert.deepEqual(consoleCsp, []);
    assert.deepEqual(page.errors.map(String), []);
  } finally {
    await browser.close();
    await probe.quit();
    fs.rmSync(webDir, { recursive: true, force: true });
  }
});
