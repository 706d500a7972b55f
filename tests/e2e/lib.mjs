// End-to-end helpers: run the real binary with its data folder in a temporary place,
// optionally under Xvfb with openbox.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, afterEach, beforeEach } from 'node:test';
import { fileURLToPath } from 'node:url';

export const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const BIN = process.env.ZEPHLIN_BIN ?? path.join(REPO, 'build', 'zephlin');
export { ARTIFACTS, saveArtifact } from '../lib/artifacts.mjs';
export const DATA_FOLDER_NAME = 'com.zephlin.desktop';

// Every process started through these helpers (the program, X servers with their window manager
// and bus, and what a test starts with spawnOwned) is stopped when the test that started it ends,
// on every path: a test failing before its own cleanup would otherwise leave them running, and
// the file's process would wait on them for ever. What starts outside a test, or after its end
// (a timed-out test runs on), is stopped when the file's tests are done, and killed at the latest
// as the process exits. Stopping runs in the reverse order of starting: the program before its
// X server.
const owned = new Set();
let inTest = false;

// Registers a stop (asynchronous, bounded, run once however often it is called) and a kill
// (synchronous, for the exit).
function own(stop, kill) {
  let stopping = null;
  const entry = {
    perTest: inTest,
    kill,
    stop: () => stopping ??= (async () => {
      try { await stop(); } finally { owned.delete(entry); }
    })(),
  };
  owned.add(entry);
  return entry;
}

async function stopOwned(which) {
  for (const entry of [...owned].reverse()) if (which(entry)) await entry.stop();
}

// Only a test run gets the hooks: scripts outside one (the benchmarks) use these helpers too.
if (process.env.NODE_TEST_CONTEXT !== undefined || /\.test\.m?js$/.test(process.argv[1] ?? '')) {
  beforeEach(() => { inTest = true; });
  afterEach(async () => {
    inTest = false;
    await stopOwned((entry) => entry.perTest);
  });
  after(() => stopOwned(() => true));
}
process.on('exit', () => {
  for (const entry of owned) entry.kill();
});

// Ends a child: `signal`, then SIGKILL when it has not ended within `grace` ms. Resolves once
// it has ended.
function endProcess(child, signal = 'SIGTERM', grace = 5000) {
  if (child.pid === undefined || child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    const late = setTimeout(() => child.kill('SIGKILL'), grace);
    child.once('exit', () => { clearTimeout(late); resolve(); });
    child.kill(signal);
  });
}

// Registers a child process to be ended when the test ends; it leaves the register when it exits.
function ownProcess(child) {
  const entry = own(() => endProcess(child), () => child.kill('SIGKILL'));
  child.once('exit', () => owned.delete(entry));
  return child;
}

// child_process.spawn for the other programs a test starts (a tray, a terminal, a compositing
// manager, a stream reader): the child is ended when the test ends, if the test has not ended it.
export function spawnOwned(command, args, options) {
  return ownProcess(spawn(command, args, options));
}

export function tempDir(prefix = 'zephlin-e2e-') {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

export function has(command) {
  return spawnSync('sh', ['-c', `command -v ${command}`]).status === 0;
}

// Environment for one run: a private APPDATA and runtime dir, no display unless given.
export function runEnv({ appdata = tempDir(), display, extra = {} } = {}) {
  const runtime = tempDir('zephlin-run-');
  fs.chmodSync(runtime, 0o700);
  // Every folder the program may write stays inside the test's own temporary folders
  // (autostart entries live under XDG_CONFIG_HOME).
  const env = { ...process.env, APPDATA: appdata, XDG_RUNTIME_DIR: runtime,
                XDG_CONFIG_HOME: tempDir('zephlin-config-'), ...extra };
  if (display) env.DISPLAY = display; else delete env.DISPLAY;
  // A private session bus per X server: helpers that GLib would otherwise launch on its own
  // (and that would outlive the test holding its output pipes) start under this bus instead.
  if (display && sessionBuses.has(display)) env.DBUS_SESSION_BUS_ADDRESS = sessionBuses.get(display);
  else delete env.DBUS_SESSION_BUS_ADDRESS;
  delete env.WAYLAND_DISPLAY;
  return env;
}

// Starts the binary; resolves the exit with its code, signal and output.
export function start(args, env) {
  const child = spawn(BIN, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let stdout = '', stderr = '';
  child.stdout.on('data', (d) => { stdout += d; });
  child.stderr.on('data', (d) => { stderr += d; });
  // 'exit' may come before the last of the output is read: what the program wrote as it ended
  // (a GLib error, a sanitizer's report) is all in only once its pipes close. Processes it
  // started may hold them open after it ended, so that is waited for a few seconds at most.
  child.exited = new Promise((resolve) => child.once('exit', (code, signal) => {
    const done = () => resolve({ code, signal, stdout, stderr });
    const late = setTimeout(done, 5000);
    child.once('close', () => { clearTimeout(late); done(); });
  }));
  child.output = () => ({ stdout, stderr });
  return ownProcess(child);
}

// True once the process has installed its own SIGTERM handler (bit 15 of SigCgt),
// so a terminate from here goes through its exit sequence rather than killing it.
export function catchesSigterm(pid) {
  try {
    const line = fs.readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((l) => l.startsWith('SigCgt:'));
    return line !== undefined && (BigInt('0x' + line.slice(7).trim()) & (1n << 14n)) !== 0n;
  } catch {
    return false;
  }
}

// The default timeout is sized for a busy 2-core machine running the sanitizer build: a wait
// only lasts that long when what it waits for never comes.
export async function waitFor(predicate, { timeout = 30000, interval = 50 } = {}) {
  const until = Date.now() + timeout;
  for (;;) {
    const value = await predicate();
    if (value) return value;
    if (Date.now() > until) throw new Error('timed out waiting');
    await new Promise((r) => setTimeout(r, interval));
  }
}

const sessionBuses = new Map();

// Starts `dbus-daemon --session`; resolves its address and process, or null. It runs in the
// foreground, as a child of this process: a forked daemon would leave the test's process group
// and outlive a test run that is killed. The bus gets a runtime folder of its own: the
// accessibility bus it starts names its socket there after the display number alone, and a bus
// ending for a display that a later server reuses would otherwise remove the later one's socket.
// The services it starts know the display, as a desktop session's bus does (the session's start
// puts DISPLAY in the bus's activation environment): the accessibility bus's launcher then
// names the bus on the root window (AT_SPI_BUS), where Qt 5 reads it at start. A Qt 5 program
// that has to ask the launcher for it instead joins the bus without showing its windows there.
async function startSessionBus(display) {
  if (!has('dbus-daemon')) return null;
  const runtime = tempDir('zephlin-bus-');
  fs.chmodSync(runtime, 0o700);
  const env = { ...process.env, DISPLAY: display, XDG_RUNTIME_DIR: runtime };
  delete env.WAYLAND_DISPLAY;
  const daemon = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'],
                       { stdio: ['ignore', 'pipe', 'ignore'], env });
  const address = await new Promise((resolve) => {
    let out = '';
    daemon.stdout.on('data', (d) => {
      out += d;
      if (out.includes('\n')) resolve(out.trim());
    });
    daemon.once('exit', () => resolve(null));
    daemon.once('error', () => resolve(null));
  });
  if (!address) {
    fs.rmSync(runtime, { recursive: true, force: true });
    return null;
  }
  return { address, daemon, runtime };
}

// True once a window manager has set its check window on the root window of `env.DISPLAY`.
function wmRunning(env) {
  const r = spawnSync('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { env, encoding: 'utf8', timeout: 5000 });
  return r.status === 0 && /window id #/.test(r.stdout);
}

// openbox sets its check window well before it takes requests. Until it has gathered the
// windows already there, it reads the events that reach it into a queue of its own, and its main
// loop wakes only for events the connection still holds: a window mapped in that span (a tray
// panel started just after the server) stays unmapped until some later event reaches openbox,
// which may be never. Its startup command runs only once that span is over; here it marks the
// root window, and that mark, an event openbox selects, also wakes it for anything still queued.
const OPENBOX_READY = '_ZEPHLIN_E2E_WM_READY';

function openboxReadyCommand(mark) {
  return `xprop -root -f ${OPENBOX_READY} 32c -set ${OPENBOX_READY} ${mark}`;
}

function openboxReady(env, mark) {
  const r = spawnSync('xprop', ['-root', OPENBOX_READY], { env, encoding: 'utf8', timeout: 5000 });
  return r.status === 0 && r.stdout.trim().endsWith(`= ${mark}`);
}

// Starts Xvfb on a display number it picks itself (its lock files keep test runs side by side
// apart); resolves the process and its display, or null when it could not start. Without key
// repeat: on busy cores the test's typing may hold a key down longer than the repeat delay, and
// the server would type it again ("abbbbbbb" for "ab").
function startXvfb(screen, extra = []) {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', screen, '-nolisten', 'tcp', '-r', ...extra],
                     { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  return new Promise((resolve) => {
    let out = '';
    xvfb.stdio[3].on('data', (d) => {
      out += d;
      if (out.includes('\n')) resolve({ xvfb, display: `:${out.trim()}` });
    });
    xvfb.on('exit', () => resolve(null));
    xvfb.on('error', () => resolve(null));
  });
}

// fluxbox sets its style's wallpaper through a helper that, finding no wallpaper program, says so
// in a window of its own a moment after the start, which takes the focus from the test's windows.
// Its own settings file, with a style overlay that sets no wallpaper, keeps that window away.
function fluxboxQuiet() {
  const folder = tempDir('zephlin-fluxbox-');
  fs.writeFileSync(path.join(folder, 'overlay'), 'background: none\n');
  fs.writeFileSync(path.join(folder, 'init'), `session.styleOverlay:\t${path.join(folder, 'overlay')}\n`);
  return ['-rc', path.join(folder, 'init')];
}

// A private X server with openbox, when both are installed; null otherwise. `screen` is Xvfb's
// screen geometry (width x height x depth); `manager` the window manager. E2E_WINDOW_MANAGER
// names another window manager (fluxbox, say) for a run by hand; `windowManager: false` starts
// none (programs then set the focus themselves); `managerArgs` go to the manager's command line,
// `xvfbArgs` to Xvfb's.
export async function startX({ screen = '1920x1080x24', manager = process.env.E2E_WINDOW_MANAGER || 'openbox',
                               windowManager = true, managerArgs = [], xvfbArgs = [] } = {}) {
  if (!has('Xvfb') || (windowManager && !has(manager)) || !has('xprop')) return null;
  const started = await startXvfb(screen, xvfbArgs);
  if (!started) return null;
  const { xvfb, display } = started;
  let bus = null;
  let wm = null;
  let stopping = null;
  const stop = () => stopping ??= (async () => {
    // fluxbox, for one, may outlive a SIGTERM that comes with the server's end.
    const ends = [wm && endProcess(wm, manager === 'openbox' ? 'SIGTERM' : 'SIGKILL'), endProcess(xvfb)];
    if (bus) {
      sessionBuses.delete(display);
      // The bus ends its activated services (the accessibility bus) with itself.
      ends.push(endProcess(bus.daemon));
    }
    await Promise.all(ends);
    if (bus) fs.rmSync(bus.runtime, { recursive: true, force: true });
  })();
  // Registered before the window manager is waited for, which may fail.
  own(stop, () => {
    wm?.kill('SIGKILL');
    xvfb.kill('SIGKILL');
    bus?.daemon.kill('SIGKILL');
  });
  bus = await startSessionBus(display);
  if (bus) sessionBuses.set(display, bus.address);
  const wmEnv = { ...process.env, DISPLAY: display };
  if (bus) wmEnv.DBUS_SESSION_BUS_ADDRESS = bus.address;
  // A manager takes windows on once it has announced itself on the root window (openbox once its
  // startup command has run); a window mapped before that would be placed without it, or not
  // mapped at all. Now and then openbox ends at once, silently, on a server that has just
  // started: it is started again, with a mark of its own. Once (1 start in about 40 full runs)
  // openbox never announced itself within 30 s on a busy machine; one that stays silent that
  // long is reported with where it waits, and started again.
  const args = manager === 'fluxbox' && !managerArgs.includes('-rc') ? [...fluxboxQuiet(), ...managerArgs] : managerArgs;
  for (let attempt = 1; windowManager && attempt <= 5; attempt++) {
    const openbox = manager === 'openbox';
    wm = spawn(manager, openbox ? ['--startup', openboxReadyCommand(attempt), ...args] : args,
               { env: wmEnv, stdio: ['ignore', 'ignore', 'pipe'] });
    let said = '';
    wm.stderr.on('data', (d) => { said = (said + d).slice(-2000); });
    const ready = openbox ? () => openboxReady(wmEnv, attempt) : () => wmRunning(wmEnv);
    const silent = await waitFor(() => ready() || wm.exitCode !== null, { timeout: 30000, interval: 50 })
      .then(() => false, () => true);
    if (silent) {
      const proc = (file) => { try { return fs.readFileSync(`/proc/${wm.pid}/${file}`, 'utf8').trim(); } catch { return '?'; } };
      console.log(`# ${manager} on ${display} did not announce itself within 30 s (start ${attempt}): ` +
                  `state ${proc('stat').split(') ')[1]?.split(' ')[0]}, waiting in ${proc('wchan')}; ` +
                  `stack ${proc('stack').replace(/\n/g, ' | ')}; it said: ${said.trim() || 'nothing'}`);
      wm.kill('SIGKILL');
      await new Promise((r) => (wm.exitCode !== null || wm.signalCode !== null ? r() : wm.once('exit', r)));
      continue;
    }
    if (wm.exitCode === null) break;
    await new Promise((r) => setTimeout(r, 200));
  }
  if (windowManager && (wm.exitCode !== null || wm.signalCode !== null)) throw new Error(`${manager} did not start`);
  return { display, stop };
}
