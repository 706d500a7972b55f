// The OBS overlay page in headless Chromium, loaded from the real overlay server
// (build/probe_obs drives it from this test).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { REPO, WEB, launchBrowser, openPage, saveArtifact } from './lib/harness.mjs';

const PROBE = path.join(REPO, 'build', 'probe_obs');
const REAL_ENGINE = fs.existsSync(path.join(WEB, 'cat.js'));

// The files the server serves, laid out by their asset keys: the overlay's own under obs/,
// the program's engine and stylesheet beside it, or a stand-in with the engine's outward
// contract while the engine is not in the tree.
function assembleWeb() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zephlin-obs-web-'));
  fs.mkdirSync(path.join(dir, 'obs'));
  for (const name of ['obs.html', 'obs.js', 'obs.css']) {
    fs.copyFileSync(path.join(WEB, 'obs', name), path.join(dir, 'obs', name));
  }
  if (REAL_ENGINE) {
    fs.copyFileSync(path.join(WEB, 'cat.js'), path.join(dir, 'cat.js'));
    fs.copyFileSync(path.join(WEB, 'cat.css'), path.join(dir, 'cat.css'));
  } else {
    fs.copyFileSync(path.join(REPO, 'tests', 'pages', 'obs-stub-engine.js'), path.join(dir, 'cat.js'));
    fs.writeFileSync(path.join(dir, 'cat.css'), '.wxmr-caps{position:absolute;inset:0}\n');
  }
  return dir;
}

async function startProbe(webDir) {
  const child = spawn(PROBE, ['--web', webDir], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: child.stdout });
  const waiting = [];
  const backlog = [];
  lines.on('line', (line) => {
    const next = waiting.shift();
    if (next) next(line); else backlog.push(line);
  });
  const nextLine = () => new Promise((resolve) => {
    if (backlog.length) resolve(backlog.shift()); else waiting.push(resolve);
  });
  const first = await nextLine();
  assert.match(first, /^port \d+$/);
  const probe = {
    port: Number(first.split(' ')[1]),
    async send(command) {
      child.stdin.write(command + '\n');
      const answer = await nextLine();
      assert.ok(!answer.startsWith('error'), `${command}: ${answer}`);
      return answer;
    },
    async clients() {
      return Number((await probe.send('clients')).split(' ')[1]);
    },
    async quit() {
      child.stdin.end('quit\n');
      await new Promise((resolve) => child.on('exit', resolve));
    },
  };
  return probe;
}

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
  let engine;
  Object.defineProperty(window, 'Wexmoor', {
    configurable: true,
    get() { return engine; },
    set(value) {
      // The engine freezes what it publishes: hand the page copies with a counting setConfig.
      engine = Object.assign({}, value, {
        mount(...args) {
          const cat = value.mount(...args);
          return Object.assign({}, cat, {
            setConfig(coat) { window.__coats.push(coat); return cat.setConfig(coat); },
          });
        },
      });
    },
  });
`;

async function until(page, fn, arg, what, timeout = 5000) {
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
  if (!REAL_ENGINE) t.diagnostic('web/cat.js is not in the tree: the engine is a stand-in');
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
