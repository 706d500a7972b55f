// Chromium and Firefox as a user runs them, for the input tests: real windows on the test's X
// server (not headless). Chromium is driven through the DevTools protocol on a pipe, so no port
// is opened and nothing is added to the page or to the browser's accessibility.
import http from 'node:http';
import fs from 'node:fs';
import { spawnOwned, tempDir, waitFor } from './lib.mjs';

// Ends a browser started in a process group of its own: SIGTERM, SIGKILL after 10 s, and a
// last SIGKILL for a helper process that outlived the browser.
async function endGroup(child, exited) {
  const signal = (name) => {
    try { process.kill(-child.pid, name); } catch { /* the group has ended */ }
  };
  if (child.exitCode === null && child.signalCode === null) {
    signal('SIGTERM');
    const timer = setTimeout(() => signal('SIGKILL'), 10000);
    await exited;
    clearTimeout(timer);
  }
  signal('SIGKILL');
}

export const CHROMIUM = '/usr/bin/chromium';
// The page tests' flags, without --headless.
const FLAGS = ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
               '--disable-component-update', '--disable-sync', '--autoplay-policy=no-user-gesture-required',
               '--password-store=basic', '--window-position=80,80', '--window-size=700,420'];

// Starts Chromium on `url` with `env` (its DISPLAY, its buses); resolves once the page's value
// of `ready` is true. evaluate(expression) gives the page's value of an expression; close() ends
// the browser.
export async function startChromium(env, url, ready = "document.readyState === 'complete'", flags = []) {
  const profile = tempDir('zephlin-chromium-');
  // A process group of its own: its helpers end with it.
  const child = spawnOwned(CHROMIUM, [...FLAGS, ...flags, `--user-data-dir=${profile}`, '--remote-debugging-pipe', url],
                      { env, stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe'], detached: true });
  // Messages are JSON texts, each ended by a NUL byte, in on descriptor 3 and out on 4.
  let pending = Buffer.alloc(0);
  const answers = new Map();
  let next = 0;
  child.stdio[4].on('data', (d) => {
    pending = Buffer.concat([pending, d]);
    for (let end = pending.indexOf(0); end >= 0; end = pending.indexOf(0)) {
      const message = JSON.parse(pending.subarray(0, end).toString('utf8'));
      pending = pending.subarray(end + 1);
      if (message.id !== undefined) answers.get(message.id)?.(message);
    }
  });
  const exited = new Promise((r) => child.once('exit', r));
  const send = (method, params = {}, sessionId) => new Promise((resolve, reject) => {
    const id = ++next;
    answers.set(id, (m) => {
      answers.delete(id);
      if (m.error) reject(new Error(`${method}: ${m.error.message}`));
      else resolve(m.result);
    });
    child.stdio[3].write(JSON.stringify({ id, method, params, ...(sessionId ? { sessionId } : {}) }) + '\0');
  });
  const close = async () => {
    await endGroup(child, exited);  // a helper that outlived the browser
    // A helper may still be writing there for a moment as it ends.
    try {
      fs.rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    } catch (e) {
      console.log(`# the browser's profile ${profile} stays: ${e.message}`);
    }
  };
  try {
    const target = await waitFor(async () => (await send('Target.getTargets')).targetInfos
      .find((i) => i.type === 'page' && i.url === url), { timeout: 60000, interval: 200 });
    const { sessionId } = await send('Target.attachToTarget', { targetId: target.targetId, flatten: true });
    const evaluate = async (expression) => {
      const r = await send('Runtime.evaluate', { expression, returnByValue: true }, sessionId);
      if (r.exceptionDetails) throw new Error(`${expression}: ${r.exceptionDetails.text}`);
      return r.result.value;
    };
    await waitFor(() => evaluate(ready).catch(() => false), { timeout: 60000, interval: 100 });
    return { pid: child.pid, evaluate, close };
  } catch (e) {
    await close();
    throw e;
  }
}

export const FIREFOX = '/usr/bin/firefox-esr';
// A first start of a fresh profile shows no welcome page, asks nothing and fetches nothing.
const FIREFOX_PREFS = {
  'browser.aboutwelcome.enabled': false, 'browser.shell.checkDefaultBrowser': false,
  'browser.startup.homepage_override.mstone': 'ignore', 'startup.homepage_welcome_url': '',
  'datareporting.policy.dataSubmissionEnabled': false, 'toolkit.telemetry.reportingpolicy.firstRun': false,
  'app.update.disabledForTesting': true, 'browser.tabs.warnOnClose': false, 'signon.rememberSignons': false,
};

// Firefox as a user runs it, on `url` (a page that takes "?driver=PORT": login_form.html): the
// page takes expressions from a server here on the loopback and posts their values back, as
// Firefox speaks no protocol the tests drive. Resolves once the page's value of `ready` is true;
// evaluate(expression) and close() as startChromium's.
export async function startFirefox(env, url, ready = "document.readyState === 'complete'") {
  const profile = tempDir('zephlin-firefox-');
  fs.writeFileSync(`${profile}/user.js`, Object.entries(FIREFOX_PREFS)
    .map(([k, v]) => `user_pref(${JSON.stringify(k)}, ${JSON.stringify(v)});\n`).join(''));
  const queue = [];
  let waiting = null;
  let answered = null;
  const server = http.createServer((req, res) => {
    res.setHeader('Access-Control-Allow-Origin', '*');
    if (req.url === '/next') {
      waiting = res;
      if (queue.length > 0) { waiting = null; res.end(queue.shift()); }
    } else if (req.url === '/answer') {
      let body = '';
      req.on('data', (d) => { body += d; });
      req.on('end', () => { res.end(); answered?.(JSON.parse(body)); });
    } else {
      res.statusCode = 404;
      res.end();
    }
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const page = `${url}?driver=${server.address().port}`;
  const child = spawnOwned(FIREFOX, ['--no-remote', '--new-instance', '--profile', profile, '--width', '700', '--height', '420',
                                page], { env, stdio: 'ignore', detached: true });
  const exited = new Promise((r) => child.once('exit', r));
  // One expression at a time, as the page takes them.
  let chain = Promise.resolve();
  const evaluate = (expression) => {
    const result = chain.then(() => new Promise((resolve, reject) => {
      const timer = setTimeout(() => { answered = null; reject(new Error(`${expression}: no answer`)); }, 30000);
      answered = (a) => {
        clearTimeout(timer);
        answered = null;
        if (a.error) reject(new Error(`${expression}: ${a.error}`)); else resolve(a.value);
      };
      if (waiting) { const res = waiting; waiting = null; res.end(expression); } else queue.push(expression);
    }));
    chain = result.catch(() => null);
    return result;
  };
  const close = async () => {
    await endGroup(child, exited);
    waiting?.end();
    server.close();
    server.closeAllConnections?.();
    fs.rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  };
  try {
    await waitFor(() => evaluate(ready).catch(() => false), { timeout: 90000, interval: 100 });
    return { pid: child.pid, evaluate, close };
  } catch (e) {
    await close();
    throw e;
  }
}
