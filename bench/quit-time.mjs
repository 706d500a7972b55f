// How long quitting takes, from the request to the process being gone: the real program on a
// private Xvfb with openbox and a session bus, pinned with N busy loops onto the same cores.
// Each run alternates the request: SIGTERM, then the tray menu's "Quit Zephlin" (clicked over
// the session bus, as a panel would). Prints each quit's time and when its web processes ended;
// with QUIT_THREADS set also the program's threads (state, nice, policy) as it ends.
//
//   node tests/lib/run-apart.mjs --jobs 1 bench/quit-time.mjs
//   QUIT_RUNS=10 QUIT_LOAD=4 QUIT_CORES=2,3 ZEPHLIN_BIN=build-release/zephlin (same)
//
// The tray watcher comes from the test build (build/sni_watcher) unless QUIT_WATCHER names one.
import { test } from 'node:test';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { REPO, runEnv, startX, tempDir, waitFor, catchesSigterm, DATA_FOLDER_NAME } from '../tests/e2e/lib.mjs';
import { visibleWindow } from '../tests/e2e/x11_tools.mjs';
import { menuItems } from '../tests/e2e/tray_tools.mjs';

const BIN = path.resolve(process.env.ZEPHLIN_BIN ?? path.join(REPO, 'build', 'zephlin'));
const WATCHER = process.env.QUIT_WATCHER ?? path.join(REPO, 'build', 'sni_watcher');
const RUNS = Number(process.env.QUIT_RUNS ?? 10);
const LOAD = Number(process.env.QUIT_LOAD ?? 4);
const CORES = process.env.QUIT_CORES ?? '2,3';
const SETTLE_MS = Number(process.env.QUIT_SETTLE_MS ?? 6000);

const now = () => Number(process.hrtime.bigint()) / 1e6;  // CLOCK_MONOTONIC, as the program's trace

function busyLoops(n) {
  return Array.from({ length: n }, () =>
    spawn('taskset', ['-c', CORES, 'sh', '-c', 'while :; do :; done'], { stdio: 'ignore' }));
}

// Every process below `pid` (the web and network processes), read from /proc.
function descendants(pid) {
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch { /* gone */ }
  }
  const all = [];
  const walk = (p) => { for (const c of children.get(p) ?? []) { all.push(c); walk(c); } };
  walk(pid);
  return all;
}
// A zombie has ended: under run-apart this script is the namespace's first process and the
// orphaned web processes wait for it to reap them.
function alive(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3) !== 'Z';
  } catch {
    return false;
  }
}

function watcherItem(out) {
  const m = out.match(/^ITEM (\S+) (\S+)$/m);
  return m && { bus: m[1], path: m[2] };
}

async function oneQuit(x, how) {
  const appdata = tempDir();
  fs.mkdirSync(path.join(appdata, DATA_FOLDER_NAME), { recursive: true });
  fs.writeFileSync(path.join(appdata, DATA_FOLDER_NAME, 'settings.json'), '{"catName":"Mochi"}');
  const env = runEnv({ appdata, display: x.display });
  const watcher = how === 'menu' ? spawn(WATCHER, [], { env, stdio: ['ignore', 'pipe', 'ignore'] }) : null;
  let watched = '';
  watcher?.stdout.on('data', (d) => { watched += d; });
  if (watcher) await waitFor(() => watched.includes('READY'), { timeout: 30000 });

  const child = spawn('taskset', ['-c', CORES, BIN], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  let goneAt = null;
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => { goneAt = now(); resolve({ code, signal }); }));
  try {
    await waitFor(() => visibleWindow({ ...process.env, DISPLAY: x.display }) && catchesSigterm(child.pid),
                  { timeout: 120000 });
    if (watcher) await waitFor(() => watcherItem(watched), { timeout: 60000 });
    // The page is up and the cat at rest before the quit.
    await new Promise((r) => setTimeout(r, SETTLE_MS));
    const web = descendants(child.pid);
    let requestAt;
    if (how === 'menu') {
      const item = watcherItem(watched);
      const { path: menu, items } = menuItems(item, env);
      const entry = items.find((i) => i.label === 'Quit Zephlin');
      requestAt = now();
      spawn('gdbus', ['call', '--session', '--dest', item.bus, '--object-path', menu, '--method',
                      'com.canonical.dbusmenu.Event', String(entry.id), 'clicked', '<0>', '0'],
            { env, stdio: 'ignore' });
    } else {
      requestAt = now();
      child.kill('SIGTERM');
    }
    // With QUIT_THREADS set: the program's threads (state, nice, policy) from 4.9 s on, until it is gone.
    const seen = [];
    let watch = null;
    if (process.env.QUIT_THREADS) {
      const sample = () => {
        let tasks = [];
        try { tasks = fs.readdirSync(`/proc/${child.pid}/task`); } catch { return; }
        const rows = tasks.map((t) => {
          try {
            const st = fs.readFileSync(`/proc/${child.pid}/task/${t}/stat`, 'utf8');
            const f = st.slice(st.lastIndexOf(')') + 2).split(' ');
            const comm = st.slice(st.indexOf('(') + 1, st.lastIndexOf(')'));
            return `${comm}:${f[0]}:n${f[16]}:p${f[38]}`;
          } catch { return null; }
        }).filter(Boolean);
        seen.push(`${(now() - requestAt).toFixed(0)}ms [${rows.join(' ')}]`);
      };
      watch = setTimeout(function again() { sample(); watch = setTimeout(again, 20); }, 4900);
    }
    const end = await Promise.race([exited, new Promise((r) => setTimeout(() => r(null), 20000))]);
    clearTimeout(watch);
    if (seen.length) console.log(seen.slice(-12).join('\n'));
    if (!end) throw new Error('the program did not end within 20 s');
    let webGoneAt = goneAt;
    await waitFor(() => web.every((p) => !alive(p)), { timeout: 20000, interval: 5 });
    webGoneAt = Math.max(goneAt, now());
    return { how, seconds: (goneAt - requestAt) / 1000, webSeconds: (webGoneAt - requestAt) / 1000,
             code: end.code, signal: end.signal, other: stderr.split('\n').filter(Boolean).slice(-5) };
  } finally {
    if (child.exitCode === null && child.signalCode === null) { child.kill('SIGKILL'); await exited; }
    watcher?.kill();
    fs.rmSync(appdata, { recursive: true, force: true });
  }
}

test(`quit time: ${RUNS} quits, ${LOAD} busy loops on cores ${CORES}`, { timeout: 60 * 60 * 1000 }, async () => {
  const x = await startX();
  if (!x) throw new Error('no Xvfb or openbox');
  const loops = busyLoops(LOAD);
  const results = [];
  try {
    for (let i = 0; i < RUNS; i++) {
      const r = await oneQuit(x, i % 2 === 0 ? 'sigterm' : 'menu');
      results.push(r);
      console.log(`quit ${i + 1} ${r.how}: gone after ${r.seconds.toFixed(3)} s, web processes ${r.webSeconds.toFixed(3)} s, ` +
                  `exit ${r.code ?? r.signal}`);
      if (r.other.length) console.log(`  stderr: ${r.other.join(' | ')}`);
    }
  } finally {
    for (const l of loops) l.kill('SIGKILL');
    await x.stop();
  }
  const times = results.map((r) => r.seconds);
  console.log(`bin ${BIN}: min ${Math.min(...times).toFixed(3)} s, max ${Math.max(...times).toFixed(3)} s, ` +
              `over 5.5 s: ${times.filter((t) => t > 5.5).length} of ${times.length}`);
});
