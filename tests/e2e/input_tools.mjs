// The program with its OBS stream open, and the GTK test window with an ordinary and a password
// entry, for the input tests.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { REPO, start, startX, runEnv, tempDir, waitFor, has, spawnOwned, DATA_FOLDER_NAME } from './lib.mjs';
import { visibleWindow, run } from './x11_tools.mjs';

export const PYTHON = '/usr/bin/python3';
const WINDOW_SCRIPT = path.join(REPO, 'tests/e2e/fixtures/input_window.py');
export const ACTIONS_SCRIPT = path.join(REPO, 'tests/e2e/fixtures/x_actions.py');

// TCP ports a process listens on, from /proc (no extra tools).
export function listeningPorts(pid) {
  const inodes = new Set();
  for (const fd of fs.readdirSync(`/proc/${pid}/fd`)) {
    try {
      const m = /^socket:\[(\d+)\]$/.exec(fs.readlinkSync(`/proc/${pid}/fd/${fd}`));
      if (m) inodes.add(m[1]);
    } catch { /* closed meanwhile */ }
  }
  const ports = [];
  for (const line of fs.readFileSync('/proc/net/tcp', 'utf8').split('\n').slice(1)) {
    const f = line.trim().split(/\s+/);
    if (f.length > 9 && f[3] === '0A' && inodes.has(f[9])) ports.push(parseInt(f[1].split(':')[1], 16));
  }
  return ports;
}

// A running `curl -N` on the overlay's event stream; `events(name)` lists the data of one event.
function openStream(port) {
  const curl = spawnOwned('curl', ['-sN', `http://127.0.0.1:${port}/obs/events`]);
  let text = '';
  curl.stdout.on('data', (d) => { text += d; });
  return {
    events(name) {
      return text.split('\n\n').filter((b) => b.startsWith(`event: ${name}\n`))
        .map((b) => JSON.parse(b.slice(b.indexOf('data: ') + 6)));
    },
    close() { curl.kill(); },
  };
}

export function visibleCat(xenv) {
  return visibleWindow(xenv);
}

// The program with OBS on, under a fresh X server (`xOptions`: startX's); cleans everything up
// afterwards. `beforeStart(env)` runs once the X server and its session bus are up.
export async function withProgram(t, settings, body, xOptions = {}, { beforeStart } = {}) {
  for (const tool of ['xdotool', 'curl', 'import', 'convert']) if (!has(tool)) return t.skip(`${tool} missing`);
  const x = await startX(xOptions);
  if (!x) return t.skip('no Xvfb or openbox');
  const appdata = tempDir();
  const folder = path.join(appdata, DATA_FOLDER_NAME);
  fs.mkdirSync(folder, { recursive: true });
  // A named cat: a first start would also open the name window, another window titled "Zephlin".
  fs.writeFileSync(path.join(folder, 'settings.json'),
                   JSON.stringify({ obs_enabled: true, catName: 'Mochi', ...settings }));
  const env = runEnv({ appdata, display: x.display });
  const xenv = { ...env };
  try {
    await beforeStart?.(env);
  } catch (e) {
    await x.stop();
    throw e;
  }
  const child = start([], env);
  let stream = null;
  let ended = false;
  try {
    try {
      await waitFor(() => visibleCat(xenv), { timeout: 90000, interval: 250 });
      const port = await waitFor(() => listeningPorts(child.pid).find((p) => p >= 27422 && p <= 27430) ?? null,
                                 { timeout: 30000 });
      stream = openStream(port);
      await waitFor(() => stream.events('state').length > 0, { timeout: 30000 });
      await body({ xenv, env, child, stream, folder });
    } catch (e) {
      // What the program noticed (a bus it could not reach, say) goes with the failure, and the
      // windows it had when a start-up wait ran out.
      const log = path.join(folder, 'update.log');
      if (fs.existsSync(log)) console.log(`# update.log:\n${fs.readFileSync(log, 'utf8')}`);
      if (!stream) console.log(`# the windows:\n${run('xwininfo', ['-root', '-tree'], xenv) ?? 'none'}`);
      if (child.exitCode !== null || child.signalCode !== null) {
        const end = await child.exited;
        console.log(`# the program ended early (${end.signal ?? `exit ${end.code}`}):\n${end.stderr.slice(-4000)}`);
      }
      throw e;
    }
    child.kill('SIGTERM');
    const end = await child.exited;
    ended = true;
    assert.equal(end.code, 0, end.stderr);
    return end;
  } finally {
    stream?.close();
    if (!ended) { child.kill('SIGKILL'); await child.exited; }
    await x.stop();
  }
}

export function keyNames(stream) { return stream.events('key'); }

// One python process that plays desktop input (fixtures/x_actions.py) on request, so a round
// does not wait for a start: play(line) resolves once the line has been played, with what its
// actions printed (the times of a "timed" one's presses).
export function hands(env) {
  const child = spawnOwned(PYTHON, [ACTIONS_SCRIPT], { env, stdio: ['pipe', 'pipe', 'inherit'] });
  let out = '';
  let asked = 0;
  child.stdout.on('data', (d) => { out += d; });
  return {
    async play(line) {
      child.stdin.write(`${line}\n`);
      const n = ++asked;
      await waitFor(() => (out.match(/^done$/gm) ?? []).length >= n, { timeout: 30000, interval: 5 });
      return out.split(/^done\n/m)[n - 1];
    },
    close() { child.kill(); },
  };
}

// The cores this process may run on, as taskset writes them ("0,1" or "6-7").
export function ownCores() {
  const line = fs.readFileSync('/proc/self/status', 'utf8').split('\n').find((l) => l.startsWith('Cpus_allowed_list:'));
  return line.split(':')[1].trim();
}

// `count` busy processes on this process's cores until the returned stop() (which waits for
// them to end).
export function busyLoad(count) {
  const children = [];
  for (let i = 0; i < count; i++) children.push(spawnOwned('taskset', ['-c', ownCores(), 'yes'], { stdio: 'ignore' }));
  return async () => {
    await Promise.all(children.map((c) => (c.exitCode !== null || c.signalCode !== null
      ? null : new Promise((r) => { c.once('exit', r); c.kill('SIGKILL'); }))));
  };
}

// Keeps one phase's figures, by case, and prints its line: the password letters shown of those
// typed, case by case, and the ordinary letters shown so far.
export function notePhase(rowName, label, byCase, figures) {
  figures.phases[label] = byCase;
  const total = Object.values(byCase).reduce((a, c) => ({ shown: a.shown + c.shown, typed: a.typed + c.typed }),
                                             { shown: 0, typed: 0 });
  console.log(`# ${rowName} (${label}): password letters shown ${total.shown} of ${total.typed}; by case: ${
    Object.entries(byCase).map(([n, c]) => `${n} ${c.shown}/${c.typed}`).join(', ')}; ordinary letters ` +
              `shown so far ${figures.ordinaryShown} of ${figures.ordinaryTyped}`);
}

// Runs `phase` quiet, then, when `loaded`, again with `count` busy processes on this process's cores.
export async function quietThenLoaded(phase, loaded, count) {
  await phase('quiet');
  if (!loaded) return;
  const stop = busyLoad(count);
  try {
    await phase(`${count} busy processes on cores ${ownCores()}`);
  } finally {
    await stop();
  }
}

// The GTK test window, started with the accessibility bridge on.
export async function testWindow(env, args = []) {
  const wenv = { ...env };
  delete wenv.NO_AT_BRIDGE;
  const child = spawnOwned(PYTHON, [WINDOW_SCRIPT, ...args], { env: wenv, stdio: ['pipe', 'pipe', 'pipe'] });
  let out = '';
  child.stdout.on('data', (d) => { out += d; });
  let answered = 0;
  await waitFor(() => out.includes('ready'), { timeout: 60000 });
  return {
    async send(command) {
      child.stdin.write(command + '\n');
      answered++;
      await waitFor(() => (out.match(/^ok$/gm) ?? []).length >= answered, { timeout: 20000, interval: 5 });
    },
    pid: child.pid,
    // The screen points of the middles of the entries and of the button.
    async locate() {
      await this.send('locate');
      const [px, py, wx, wy, ox, oy, bx, by] = [...out.matchAll(/^at (.*)$/gm)].at(-1)[1].split(' ').map(Number);
      return { plain: [px, py], password: [wx, wy], other: [ox, oy], button: [bx, by] };
    },
    // What the password entries hold: the window's, the vault's and the prompt's.
    async secrets() {
      await this.send('secret');
      return [...out.matchAll(/^secret (.*)$/gm)].at(-1)[1].split(' ').filter((t) => t !== '-').join('');
    },
    // Shows the vault window, its password entry focused; its X window id.
    async vault() {
      await this.send('vault');
      return Number([...out.matchAll(/^vault (\d+)$/gm)].at(-1)[1]);
    },
    // What the entries hold: the ordinary one's text, and how many letters the password one has.
    async texts() {
      await this.send('texts');
      const [, plain, password] = /^texts '(.*)' (\d+)$/.exec([...out.matchAll(/^texts .*$/gm)].at(-1)[0]);
      return { plain, password: Number(password) };
    },
    close() { child.kill(); },
    ended: new Promise((resolve) => child.once('exit', resolve)),
  };
}

// The program and the GTK test window, when the accessibility bus and python3-gi are there.
export async function withTestWindow(t, body) {
  if (!fs.existsSync(PYTHON) || spawnSync(PYTHON, ['-c', 'import gi']).status !== 0) return t.skip('no python3-gi');
  if (!fs.existsSync('/usr/libexec/at-spi-bus-launcher')) return t.skip('no at-spi2-core');
  return withProgram(t, {}, async (p) => {
    const win = await testWindow(p.env);
    try {
      await body(p, win);
    } finally {
      win.close();
    }
  });
}
