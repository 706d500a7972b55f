// What the password guard costs ordinary typing: runs of keys typed 10 and 30 ms apart into a
// GtkEntry and into a GtkTextView (tests/e2e/fixtures/typing_window.py) on an accessibility
// bus under openbox, each key read back from the OBS stream and from activity.json; then keys
// and a Tab completion in xterm. Every key typed must be shown and counted; the report says
// which were not, run by run.
//
//   node bench/typing_cost.mjs [--keys 500] [--runs 5] [--spacing 10,30] [--widgets entry,view]
//                              [--load N] [--no-xterm] [--stderr FILE]
//
// ZEPHLIN_BIN names the binary (build-release/zephlin for the figures). The OBS stream listens on
// fixed loopback ports: as root, run it on a loopback of its own, as the end-to-end runner does:
//   unshare -n sh -c 'ip link set lo up && exec node bench/typing_cost.mjs'
// (not in a user namespace: xterm cannot take its terminal there). --load N runs N busy
// processes on this process's cores while typing (best under taskset). Each widget and spacing
// gets a program of its own, so what activity.json counts is that batch's. --stderr appends what
// each program wrote on its standard error to FILE.
import fs from 'node:fs';
import path from 'node:path';
import { spawn } from 'node:child_process';
import { REPO, tempDir, waitFor } from '../tests/e2e/lib.mjs';
import { run } from '../tests/e2e/x11_tools.mjs';
import { PYTHON, withProgram, keyNames, hands, ownCores, busyLoad } from '../tests/e2e/input_tools.mjs';
import { flag, option } from './options.mjs';

const KEYS = Number(option('keys', 500));
const RUNS = Number(option('runs', 5));
const SPACINGS = option('spacing', '10,30').split(',').map(Number);
const WIDGETS = option('widgets', 'entry,view').split(',').filter(Boolean);
const LOAD = Number(option('load', 0));
const XTERM = !flag('no-xterm');
const STDERR = option('stderr', null);
const keepStderr = (end) => {
  if (STDERR && end?.stderr) fs.appendFileSync(STDERR, end.stderr);
};
const LETTERS = 'abcdefghijklmnoprstuvwxy';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const t = { skip: (why) => { throw new Error(`cannot run: ${why}`); } };

// The stream's count settles: no new key for 3 s. A key may wait for another look at the focus
// for up to 2.5 s; one shown after a shorter quiet fell between two runs and was in no run's count
// (activity.json then counted one key more than the runs together had shown).
async function settled(stream, before) {
  let last = -1;
  for (;;) {
    const n = keyNames(stream).length;
    if (n === last) return keyNames(stream).slice(before);
    last = n;
    await sleep(3000);
  }
}

async function typingWindow(env) {
  const child = spawn(PYTHON, [path.join(REPO, 'tests/e2e/fixtures/typing_window.py')], { env, stdio: ['pipe', 'pipe', 'inherit'] });
  let out = '';
  let asked = 0;
  child.stdout.on('data', (d) => { out += d; });
  await waitFor(() => out.includes('ready'), { timeout: 60000 });
  return {
    async send(command) {
      child.stdin.write(`${command}\n`);
      const n = ++asked;
      await waitFor(() => (out.match(/^ok$/gm) ?? []).length >= n, { timeout: 30000, interval: 5 });
    },
    async texts() {
      await this.send('texts');
      const [entry, view] = [...out.matchAll(/^texts (\d+) (\d+)$/gm)].at(-1).slice(1).map(Number);
      return { entry, view };
    },
    close() { child.kill(); },
  };
}

const report = [];
for (const widget of WIDGETS) {
  for (const spacing of SPACINGS) {
    const batch = { widget, spacing, runs: [] };
    let shownAll = 0;
    const folder = await new Promise((resolve, reject) => {
      let f;
      withProgram(t, {}, async (p) => {
        f = p.folder;
        const privacy = () => p.stream.events('state').at(-1)?.privacy;
        const play = hands(p.xenv);
        const win = await typingWindow(p.env);
        const stop = LOAD ? busyLoad(LOAD) : async () => {};
        try {
          for (let i = 0; i < RUNS; i++) {
            await win.send(widget);
            await waitFor(() => privacy() === false, { timeout: 30000, interval: 10 });
            await sleep(300);
            const letters = Array.from({ length: KEYS }, (_, k) => LETTERS[(k * 7 + i) % LETTERS.length]).join('');
            const before = keyNames(p.stream).length;
            const began = Date.now();
            await play.play(`type ${letters} ${spacing}`);
            const typedFor = Date.now() - began;
            const keys = await settled(p.stream, before);
            const held = (await win.texts())[widget];
            // The first key shown out of order and where the shown run first departs from the typed one.
            let firstMissing = -1;
            for (let k = 0, s = 0; k < letters.length; k++) {
              if (keys[s] === letters[k]) s++;
              else if (firstMissing < 0) firstMissing = k;
            }
            batch.runs.push({ shown: keys.length, inField: held, typedFor, firstMissing });
            shownAll += keys.length;
            console.log(`# ${widget}, ${spacing} ms apart, run ${i + 1}: ${keys.length} of ${KEYS} shown, ${held} in the ` +
                        `field, typed in ${typedFor} ms${firstMissing >= 0 ? `, first unshown key #${firstMissing}` : ''}`);
          }
          // Every key the stream showed in this program's life, a late one between runs too.
          batch.streamed = keyNames(p.stream).length;
        } finally {
          await stop();
          win.close();
          play.close();
        }
      }).then((end) => {
        keepStderr(end);
        resolve(f);
      }, reject);
    });
    const totals = JSON.parse(fs.readFileSync(path.join(folder, 'activity.json'), 'utf8'));
    batch.counted = Array.isArray(totals) ? totals[1].keys : totals.all.keys;
    batch.shown = shownAll;
    batch.typed = KEYS * RUNS;
    console.log(`# ${widget}, ${spacing} ms apart${LOAD ? `, ${LOAD} busy processes on cores ${ownCores()}` : ''}: ` +
                `typed ${batch.typed}, shown ${shownAll}, counted ${batch.counted}, on the stream in all ${batch.streamed}`);
    report.push(batch);
  }
}

if (XTERM) {
  // A word typed into bash in xterm, completed by a Tab: "mkdi" Tab "mark" Return makes the folder
  // "mark" only when the Tab completed "mkdir ".
  const home = tempDir('zephlin-xterm-');
  const result = { typed: 0, shown: 0, completed: false };
  keepStderr(await withProgram(t, {}, async (p) => {
    const play = hands(p.xenv);
    const term = spawn('xterm', ['-geometry', '80x20+40+40', '-e', 'bash', '--norc', '--noprofile'],
                       { env: { ...p.env, HOME: home }, cwd: home, stdio: 'ignore' });
    try {
      const id = await waitFor(() => (run('xdotool', ['search', '--onlyvisible', '--class', 'xterm'], p.xenv) ?? '')
        .trim().split('\n')[0] || null, { timeout: 60000 });
      run('xdotool', ['windowactivate', '--sync', id], p.xenv);
      await sleep(1500);
      const before = keyNames(p.stream).length;
      await play.play('type mkdi 30; key Tab; sleep 200; type mark 30; key Return');
      const keys = await settled(p.stream, before);
      result.typed = 10;
      result.shown = keys.length;
      result.keys = keys;
      await sleep(500);
      result.completed = fs.existsSync(path.join(home, 'mark'));
    } finally {
      term.kill();
      play.close();
    }
  }));
  console.log(`# xterm: ${result.shown} of ${result.typed} keys shown (${JSON.stringify(result.keys)}); the Tab ` +
              `completed the command: ${result.completed}`);
  report.push({ xterm: result });
  fs.rmSync(home, { recursive: true, force: true });
}
console.log(JSON.stringify(report));
