// End-to-end helpers: run the real binary with its data folder in a temporary place,
// optionally under Xvfb with openbox.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const BIN = process.env.ZEPHLIN_BIN ?? path.join(REPO, 'build', 'zephlin');
export { ARTIFACTS, saveArtifact } from '../lib/artifacts.mjs';
export const DATA_FOLDER_NAME = 'com.zephlin.desktop';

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
  child.exited = new Promise((resolve) => child.on('exit', (code, signal) =>
    resolve({ code, signal, stdout, stderr })));
  child.output = () => ({ stdout, stderr });
  return child;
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

export async function waitFor(predicate, { timeout = 10000, interval = 50 } = {}) {
  const until = Date.now() + timeout;
  for (;;) {
    const value = await predicate();
    if (value) return value;
    if (Date.now() > until) throw new Error('timed out waiting');
    await new Promise((r) => setTimeout(r, interval));
  }
}

const sessionBuses = new Map();

// Starts `dbus-daemon --session` in the background; resolves its address and pid, or null.
function startSessionBus() {
  if (!has('dbus-daemon')) return null;
  const r = spawnSync('dbus-daemon', ['--session', '--fork', '--print-address=1', '--print-pid=1'],
                      { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  const [address, pid] = (r.stdout ?? '').trim().split('\n');
  return r.status === 0 && address ? { address, pid: Number(pid) } : null;
}

// A private X server with openbox, when both are installed; null otherwise. `screen` is Xvfb's
// screen geometry (width x height x depth).
export async function startX({ screen = '1920x1080x24' } = {}) {
  if (!has('Xvfb') || !has('openbox')) return null;
  for (let n = 90 + (process.pid % 50); n < 400; n++) {
    if (fs.existsSync(`/tmp/.X11-unix/X${n}`) || fs.existsSync(`/tmp/.X${n}-lock`)) continue;
    const display = `:${n}`;
    const xvfb = spawn('Xvfb', [display, '-screen', '0', screen, '-nolisten', 'tcp'],
                       { stdio: 'ignore' });
    try {
      await waitFor(() => fs.existsSync(`/tmp/.X11-unix/X${n}`), { timeout: 5000 });
    } catch { xvfb.kill(); continue; }
    const bus = startSessionBus();
    if (bus) sessionBuses.set(display, bus.address);
    const wmEnv = { ...process.env, DISPLAY: display };
    if (bus) wmEnv.DBUS_SESSION_BUS_ADDRESS = bus.address;
    const wm = spawn('openbox', [], { env: wmEnv, stdio: 'ignore' });
    await new Promise((r) => setTimeout(r, 300));
    return {
      display,
      async stop() {
        wm.kill();
        xvfb.kill();
        if (bus) {
          sessionBuses.delete(display);
          // The bus ends its activated services (the accessibility bus) with itself.
          try { process.kill(bus.pid, 'SIGTERM'); } catch { /* already gone */ }
        }
        await new Promise((r) => setTimeout(r, 100));
      },
    };
  }
  return null;
}
