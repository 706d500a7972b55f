// Chromium as a user runs it, for the input tests: a real window on the test's X server (not
// headless), driven through the DevTools protocol on a pipe, so no port is opened and nothing is
// added to the page or to the browser's accessibility.
import fs from 'node:fs';
import { spawnOwned, tempDir, waitFor } from './lib.mjs';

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
  const signal = (name) => {
    try { process.kill(-child.pid, name); } catch { /* the group has ended */ }
  };
  const close = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      signal('SIGTERM');
      const timer = setTimeout(() => signal('SIGKILL'), 10000);
      await exited;
      clearTimeout(timer);
    }
    signal('SIGKILL');  // a helper that outlived the browser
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
