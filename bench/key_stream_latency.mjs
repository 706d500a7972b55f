// What the password guard costs a key in the whole program, as a viewer of the OBS overlay sees
// it: from the XTest press to the "key" event read back from the overlay's event stream
// (/obs/events). The keys go into the ordinary GtkEntry of a GTK3 window on an accessibility bus
// under openbox (tests/e2e/fixtures/input_window.py), a key every --gap ms, in blocks of --keys
// with the guard on, then off (`password_privacy` false), and so on: a program of its own per block
// (the setting is read at its start), on one X server for the whole run. Each phase runs with
// that many busy processes on this process's cores while the keys are typed (--loads 0,4: quiet,
// then 4), so run it pinned, the program's web processes and the loops with it:
//
//   unshare -n sh -c 'ip link set lo up && exec taskset -c 6,7 node bench/key_stream_latency.mjs'
//        [--keys 46] [--blocks 5] [--gap 50] [--loads 0,4]
//
// (the overlay listens on fixed loopback ports: a loopback of its own keeps other runs apart).
// ZEPHLIN_BIN names the binary (build-release/zephlin for the figures). The press times are the
// sender's CLOCK_MONOTONIC, the arrivals this process's (process.hrtime, the same clock). A key
// not on the stream 2 s after its press is late; one never shown (3 s of quiet after the last)
// is lost; both are reported beside p50 / p99 / max of the keys shown.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { BIN, start, startX, runEnv, tempDir, waitFor, DATA_FOLDER_NAME } from '../tests/e2e/lib.mjs';
import { hands, testWindow, visibleCat, listeningPorts, busyLoad, ownCores } from '../tests/e2e/input_tools.mjs';
import { option } from './options.mjs';

const KEYS = Number(option('keys', 46));
const BLOCKS = Number(option('blocks', 5));
const GAP = Number(option('gap', 50));
const LOADS = option('loads', '0,4').split(',').map(Number);
const LATE_MS = 2000;
const LETTERS = 'abcdefghijklmnoprstuvwxy';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The overlay's event stream: every "key" event's name and the time it was read, and the
// guard's state as the last "state" event told it.
function readStream(port) {
  const keys = [];
  let privacy = null;
  let buffer = '';
  const request = http.get({ host: '127.0.0.1', port, path: '/obs/events' }, (response) => {
    response.setEncoding('utf8');
    response.on('data', (chunk) => {
      const at = process.hrtime.bigint();
      buffer += chunk;
      let end;
      while ((end = buffer.indexOf('\n\n')) >= 0) {
        const block = buffer.slice(0, end);
        buffer = buffer.slice(end + 2);
        const data = block.slice(block.indexOf('data: ') + 6);
        if (block.startsWith('event: key\n')) keys.push({ name: JSON.parse(data), at });
        else if (block.startsWith('event: state\n')) privacy = JSON.parse(data).privacy ?? privacy;
      }
    });
  });
  request.on('error', () => {});
  return { keys, privacy: () => privacy, close: () => request.destroy() };
}

// Each typed key's time to the stream in ms; null for a key never shown. The stream keeps the
// typed order, and no letter comes twice within a run of LETTERS.length keys, so a key is either
// the next one shown or was lost.
function match(letters, pressed, shown) {
  let s = 0;
  return [...letters].map((letter, k) => {
    if (shown[s]?.name !== letter) return null;
    return Number(shown[s++].at - pressed[k]) / 1e6;
  });
}

function percentile(values, p) {
  const v = [...values].sort((a, b) => a - b);
  return v[Math.min(v.length - 1, Math.round(p * (v.length - 1)))];
}

function summary(times) {
  const shown = times.filter((t) => t !== null);
  const late = shown.filter((t) => t > LATE_MS).length;
  const lost = times.length - shown.length;
  if (!shown.length) return `no key shown (${lost} lost)`;
  return `p50 ${percentile(shown, 0.5).toFixed(1)} / p99 ${percentile(shown, 0.99).toFixed(1)} / max ${
    Math.max(...shown).toFixed(1)} ms over ${times.length} keys, ${lost} lost, ${late} not within ${LATE_MS / 1000} s`;
}

// One block: a program with the guard on or off, the keys typed into the entry and read back.
async function block(x, win, play, guard, load, offset) {
  const appdata = tempDir();
  const folder = path.join(appdata, DATA_FOLDER_NAME);
  fs.mkdirSync(folder, { recursive: true });
  fs.writeFileSync(path.join(folder, 'settings.json'),
                   JSON.stringify({ obs_enabled: true, catName: 'Mochi', password_privacy: guard }));
  const env = runEnv({ appdata, display: x.display });
  const child = start([], env);
  let stream = null;
  let stop = async () => {};
  try {
    await waitFor(() => visibleCat(env), { timeout: 90000, interval: 250 });
    const port = await waitFor(() => listeningPorts(child.pid).find((p) => p >= 27422 && p <= 27430) ?? null,
                               { timeout: 30000 });
    stream = readStream(port);
    await waitFor(() => stream.privacy() !== null, { timeout: 30000 });
    await win.send('plain');
    if (load) stop = busyLoad(load);
    await waitFor(() => stream.privacy() === false, { timeout: 30000, interval: 10 });
    // A first key finds the window's program on the accessibility bus; not counted.
    await play.play('type z 0');
    await waitFor(() => stream.keys.length > 0, { timeout: 10000, interval: 10 }).catch(() => {});
    await sleep(500);
    const before = stream.keys.length;
    const letters = Array.from({ length: KEYS }, (_, k) => LETTERS[(k + offset) % LETTERS.length]).join('');
    const printed = await play.play(`timed ${letters} ${GAP}`);
    const pressed = /^pressed (.*)$/m.exec(printed)[1].split(' ').map(BigInt);
    // Settled: every key shown, or 3 s without a new one.
    for (let last = -1; stream.keys.length - before < KEYS && stream.keys.length !== last;) {
      last = stream.keys.length;
      await sleep(3000);
    }
    await stop();
    stop = async () => {};
    const { plain } = await win.texts();
    return { times: match(letters, pressed, stream.keys.slice(before)), inField: plain.length - 1 };
  } finally {
    await stop();
    stream?.close();
    child.kill('SIGTERM');
    await child.exited;
    fs.rmSync(appdata, { recursive: true, force: true });
  }
}

const x = await startX();
if (!x) throw new Error('cannot run: no Xvfb or openbox');
const report = [];
let win = null;
let play = null;
try {
  win = await testWindow(runEnv({ display: x.display }));
  play = hands(runEnv({ display: x.display }));
  console.log(`# ${BIN}, cores ${ownCores()}, ${KEYS} keys ${GAP} ms apart per block, ${BLOCKS} blocks each way`);
  for (const load of LOADS) {
    const phase = { load, on: [], off: [] };
    for (let b = 0; b < 2 * BLOCKS; b++) {
      const guard = b % 2 === 0;
      const { times, inField } = await block(x, win, play, guard, load, b);
      (guard ? phase.on : phase.off).push(...times);
      console.log(`# ${load} busy, block ${b + 1}, guard ${guard ? 'on ' : 'off'}: ${summary(times)}; ${inField} ` +
                  'letters in the field');
    }
    for (const guard of ['on', 'off'])
      console.log(`${load ? `${load} busy processes` : 'quiet'}, guard ${guard}: ${summary(phase[guard])}`);
    report.push(phase);
  }
} finally {
  play?.close();
  win?.close();
  await x.stop();
}
console.log(JSON.stringify(report.map((p) => ({ load: p.load, on: p.on, off: p.off }))));
