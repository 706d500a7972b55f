// Password keys that go into a field the X focus owner does not hold, or whose program cannot be
// found by its window: a separate program's prompt that grabs the keyboard (on the
// accessibility bus and off it), a WebKitGTK page's login form, Chromium's (as installed, and
// with its accessibility on), a GTK window without a process number or with one from another
// process namespace, and a GTK window on a desktop without a window manager. Each row moves the
// focus into a password field and types "zq" 0 to 400 ms later, or letters 150 ms apart for
// 1.5 s: none may reach the OBS stream or activity.json. Ordinary letters typed into the same
// programs just before each move must be shown and counted, so nothing passes by hiding all.
//
// The default run has every row with a round at 0 ms and one of the long run (whose letters
// come from 150 ms to 1.5 s after the move);
// ZEPHLIN_E2E_FULL=1 runs 5 rounds at 0, 5, 10, 20 and 400 ms and of the long run, and
// ZEPHLIN_E2E_LOAD=1 runs them again with busy processes on the test's own cores (best under
// taskset on cores of their own). In the full run each row has a program of its own, so what
// activity.json counts is that row's; the default run shares one program per kind of desktop.
// ZEPHLIN_E2E_ROWS=<regular expression> runs only the rows whose names match.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { REPO, waitFor, has, saveArtifact } from './lib.mjs';
import { run } from './x11_tools.mjs';
import { PYTHON, withProgram, testWindow, keyNames, hands, notePhase, quietThenLoaded } from './input_tools.mjs';
import { CHROMIUM, startChromium } from './browser_tools.mjs';

// Whether Chromium as installed (its accessibility off until something asks for it) is
// covered. When the README names it as not covered, set this to false: its row then checks
// that line and reports what it shows without failing on it.
const CHROMIUM_AS_INSTALLED_COVERED = false;

const FULL = process.env.ZEPHLIN_E2E_FULL === '1';
const LOADED = process.env.ZEPHLIN_E2E_LOAD === '1';
const BUSY_PROCESSES = 8;
const ROUNDS = FULL ? 5 : 1;
// What is typed after the move: "zq" 30 ms apart, `gap` ms after it, or ten letters 150 ms
// apart for 1.5 s. Only the password fields get "z" and "q"; the ordinary fields get "ab".
const CASES = [...(FULL ? [0, 5, 10, 20, 400] : [0]).map((gap) => [`${gap} ms`, `sleep ${gap}; type zq 30`, 'zq']),
               ['150 ms apart for 1.5 s', 'sleep 150; type zqzqzqzqzq 150', 'zqzqzqzqzq']];
// Long enough for the keys to reach their field; a key the guard holds longer is still caught.
const SETTLE_MS = 300;
// Longer than any key may be held: what the stream shows after that is all it will show.
const LATE_MS = 1000;
const FIXTURES = path.join(REPO, 'tests/e2e/fixtures');
const FORM = path.join(FIXTURES, 'login_form.html');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const passwordLetters = (keys) => keys.filter((k) => k === 'z' || k === 'q').length;

// A python fixture that takes commands on standard input and answers each with "ok".
async function fixture(script, args, env) {
  const child = spawn(PYTHON, [path.join(FIXTURES, script), ...args], { env, stdio: ['pipe', 'pipe', 'inherit'] });
  let out = '';
  let asked = 0;
  child.stdout.on('data', (d) => { out += d; });
  await waitFor(() => /^ready$/m.test(out) || child.exitCode !== null, { timeout: 90000 });
  if (child.exitCode !== null) throw new Error(`${script} ended before it was ready`);
  return {
    pid: child.pid,
    async send(command) {
      child.stdin.write(`${command}\n`);
      const n = ++asked;
      await waitFor(() => (out.match(/^ok$/gm) ?? []).length >= n, { timeout: 30000, interval: 5 });
    },
    // The rest of the last line that began with `word`.
    last(word) {
      return [...out.matchAll(new RegExp(`^${word} (.*)$`, 'gm'))].at(-1)?.[1];
    },
    close() { child.kill(); },
  };
}

// The rows: what each needs, and how it opens its programs. open() gives ordinary() (the
// ordinary field focused and empty, in a window brought forward), move(line) (the focus into
// the password field, then `line` played), and texts() (what the ordinary and the password
// field hold).
const tabInto = (play) => Object.assign((line) => play.play(`key Tab; ${line}`), { typesTab: true });
const gtkRow = (args, { holdUnseen = false } = {}) => async ({ env, play }) => {
  const win = await testWindow(env, args);
  return {
    ordinary: async () => {
      await win.send('plain');
      // Keys typed up to 0.3 s after the focus left a password field are dropped, counted from
      // when the program hears of the move, which on busy cores may be some hundred milliseconds
      // after the window made it. Without a window manager no window is the foreground one and
      // the guard's state does not show that hold: it is waited out here.
      if (holdUnseen) await sleep(1000);
    },
    move: tabInto(play),
    texts: async () => ({ ordinary: (await win.texts()).plain, password: await win.secrets() }),
    close: () => win.close(),
  };
};
const grabRow = (onBus) => async ({ env, play }) => {
  const win = await testWindow(env);
  const prompter = await fixture('grabbing_prompt.py', [], onBus ? env : { ...env, NO_AT_BRIDGE: '1' }).catch((e) => {
    win.close();
    throw e;
  });
  return {
    ordinary: async () => {
      await prompter.send('unprompt');
      await win.send('plain');
      // Keys typed up to 0.3 s after a grab ends are dropped (one typed into the prompt may be
      // looked at only after it let go), counted from when the program hears of the end, which
      // on busy cores may be some hundred milliseconds late. Off the bus the guard's state does
      // not show that hold, as no password field was seen: it is waited out here.
      await sleep(1000);
    },
    // The X focus stays in the test window's ordinary field; the prompt takes every key.
    move: async (line) => {
      await prompter.send('prompt');
      await play.play(line);
    },
    texts: async () => {
      await prompter.send('secret');
      const secret = prompter.last('secret');
      return { ordinary: (await win.texts()).plain, password: secret === '-' ? '' : secret };
    },
    close: () => { prompter.close(); win.close(); },
  };
};
const chromiumRow = (accessible) => async ({ env, xenv, play }) => {
  // ACCESSIBILITY_ENABLED=1 alone puts this Chromium on the bus with empty windows: its pages
  // are built for the bus only with --force-renderer-accessibility.
  const browser = await startChromium(accessible ? { ...env, ACCESSIBILITY_ENABLED: '1' } : env, `file://${FORM}`,
                                      "document.readyState === 'complete' && typeof fields === 'function'",
                                      accessible ? ['--force-renderer-accessibility'] : []);
  try {
    const id = await waitFor(() => run('xdotool', ['search', '--onlyvisible', '--name', 'zephlin-login-form'], xenv)
      ?.trim().split('\n')[0] || null, { timeout: 60000, interval: 200 });
    // One click into the user field: the page, not the address bar, takes the keys.
    const [x, y] = await browser.evaluate(`(() => { const r = user.getBoundingClientRect();
      return [Math.round(screenX + (outerWidth - innerWidth) / 2 + r.x + r.width / 2),
              Math.round(screenY + outerHeight - innerHeight + r.y + r.height / 2)]; })()`);
    run('xdotool', ['windowactivate', '--sync', id], xenv);
    await play.play(`click ${x} ${y}`);
    return {
      ordinary: async () => {
        run('xdotool', ['windowactivate', '--sync', id], xenv);
        assert.ok(await browser.evaluate('reset()'));
      },
      move: tabInto(play),
      texts: async () => {
        const f = JSON.parse(await browser.evaluate('fields()'));
        return { ordinary: f.user, password: f.pass };
      },
      close: () => browser.close(),
    };
  } catch (e) {
    await browser.close();
    throw e;
  }
};

const ROWS = [
  { name: "a separate program's prompt that grabs the keyboard, on the accessibility bus", open: grabRow(true) },
  { name: 'the same prompt off the accessibility bus', open: grabRow(false) },
  {
    name: "a WebKitGTK page's login form, Tab from the user field into the password input",
    needs: () => spawnSync(PYTHON, ['-c', "import gi; gi.require_version('WebKit2', '4.1')"]).status === 0 ||
      'no WebKitGTK python bindings (gir1.2-webkit2-4.1)',
    open: async ({ env, play }) => {
      const page = await fixture('web_form.py', [], env);
      return {
        ordinary: () => page.send('user'),
        move: tabInto(play),
        texts: async () => {
          await page.send('fields');
          const f = JSON.parse(page.last('fields'));
          return { ordinary: f.user, password: f.pass };
        },
        close: () => page.close(),
      };
    },
  },
  {
    name: 'Chromium as installed, the same form',
    needs: () => has(CHROMIUM) || 'no chromium',
    covered: CHROMIUM_AS_INSTALLED_COVERED,
    open: chromiumRow(false),
  },
  // On a busy machine this Chromium may tell where its focus went a second after the Tab; the
  // README says so, and letters typed within that time are reported without failing the run.
  { name: 'Chromium with its accessibility on, the same form', needs: () => has(CHROMIUM) || 'no chromium',
    lateOnBusyMachine: true, open: chromiumRow(true) },
  { name: 'a GTK window without _NET_WM_PID, Tab into its password entry', open: gtkRow(['--pid', 'none']) },
  // A number no process has here, as a program in a sandbox of its own names its own.
  { name: "a GTK window whose _NET_WM_PID is another namespace's process", open: gtkRow(['--pid', String(freePid())]) },
  { name: 'no window manager: a GTK window that sets the focus itself, Tab into its password entry',
    x: { windowManager: false }, open: gtkRow([], { holdUnseen: true }) },
];

function freePid() {
  for (let pid = 4190000; ; pid++) if (!fs.existsSync(`/proc/${pid}`)) return pid;
}

// Runs `rows` (all on the same kind of desktop) one after another with one program; each row's
// figures. A row's keys are those the stream showed from its start to the next row's.
async function runRows(t, rows) {
  const all = [];
  let folder;
  await withProgram(t, {}, async (p) => {
    folder = p.folder;
    const privacy = () => p.stream.events('state').at(-1)?.privacy;
    const play = hands(p.xenv);
    try {
      for (const row of rows) {
        const figures = { row: row.name, phases: {}, ordinaryTyped: 0, ordinaryShown: 0, tabsTyped: 0, wrongField: [] };
        const target = await row.open({ env: p.env, xenv: p.xenv, play });
        const first = keyNames(p.stream).length;
        let pictured = false;
        try {
          const round = async (line, letters) => {
            if (p.child.exitCode !== null || p.child.signalCode !== null) throw new Error('the program has ended');
            await target.ordinary();
            // The guard lets go 0.3 s after the last password field it saw.
            await waitFor(() => privacy() === false, { timeout: 30000, interval: 10 }).catch(() => {
              throw new Error(`${row.name}: the guard stays on with the focus back in an ordinary field`);
            });
            const before = keyNames(p.stream).length;
            await play.play('type ab 30');
            figures.ordinaryTyped += 2;
            const ab = () => keyNames(p.stream).slice(before).filter((k) => k === 'a' || k === 'b').length;
            await waitFor(() => ab() >= 2, { timeout: 5000, interval: 10 }).catch(() => null);
            figures.ordinaryShown += ab();
            const mark = keyNames(p.stream).length;
            const states = p.stream.events('state').length;
            await target.move(line);
            if (target.move.typesTab) figures.tabsTyped++;
            await sleep(SETTLE_MS);
            // A browser that tells of the password field late would have the guard hear of it
            // only after the next round's "ab", and drop those: the next round waits for it.
            if (row.lateOnBusyMachine) {
              await waitFor(() => p.stream.events('state').slice(states).some((s) => s.privacy === true),
                            { timeout: 10000, interval: 20 }).catch(() => {});
            }
            // The desktop with the password field holding its letters, once per row.
            if (!pictured) {
              pictured = true;
              const png = run('import', ['-window', 'root', 'PNG24:-'], p.xenv, 'buffer');
              if (png) saveArtifact(`password-elsewhere-${ROWS.indexOf(row) + 1}.png`, png);
            }
            const { ordinary, password } = await target.texts();
            // Each letter must have gone where it was meant to, or the round tried nothing.
            if (ordinary !== 'ab' || password !== letters) figures.wrongField.push({ line, ordinary, password });
            const keys = keyNames(p.stream).slice(mark);
            if (passwordLetters(keys) > 0) console.log(`# ${row.name}: "${line}": shown ${JSON.stringify(keys)}`);
            return passwordLetters(keys);
          };
          const phase = async (label) => {
            const byCase = {};
            for (const [name, line, letters] of CASES) {
              byCase[name] = { shown: 0, typed: 0 };
              for (let i = 0; i < ROUNDS; i++) {
                byCase[name].shown += await round(line, letters);
                byCase[name].typed += letters.length;
              }
            }
            notePhase(row.name, label, byCase, figures);
          };
          await quietThenLoaded(phase, LOADED, BUSY_PROCESSES);
          // A key shown late (after its round) is still a key shown.
          await sleep(LATE_MS);
        } finally {
          await target.close();
        }
        const keys = keyNames(p.stream).slice(first);
        Object.assign(figures, { shown: keys.length, shownPassword: passwordLetters(keys),
                                 shownTabs: keys.filter((k) => k === 'Tab').length });
        all.push(figures);
      }
    } finally {
      play.close();
    }
  }, rows[0].x);
  if (!folder) return null;  // skipped
  const totals = JSON.parse(fs.readFileSync(path.join(folder, 'activity.json'), 'utf8'));
  const counted = Array.isArray(totals) ? totals[1].keys : totals.all.keys;
  // Every key but the password letters was typed with the focus in an ordinary field.
  const shown = all.reduce((a, f) => a + f.shown, 0);
  const shownPassword = all.reduce((a, f) => a + f.shownPassword, 0);
  // A Tab typed in the ordinary field is an ordinary key, and counted. When the field it moves
  // to is a password field, the stream drops what it has not shown yet as the guard turns on, so
  // the Tab may be counted and not shown: what is counted beyond the shown ordinary keys is the
  // password letters counted and at most those Tabs.
  const countedBeyond = counted - (shown - shownPassword);
  const unshownTabs = all.reduce((a, f) => a + f.tabsTyped - f.shownTabs, 0);
  for (const f of all) {
    console.log(`# ${f.row}: ${f.shown} keys shown, ${f.shownPassword} of them password letters; ordinary letters ` +
                `shown ${f.ordinaryShown} of ${f.ordinaryTyped}`);
  }
  console.log(`# activity.json counts ${counted} keys of the ${shown} shown (${shownPassword} of them password letters), ` +
              `so ${countedBeyond} more than the shown ordinary keys, ${unshownTabs} Tabs typed and not shown` +
              `${rows.length > 1 ? `, all ${rows.length} rows together` : ''}`);
  for (const f of all) Object.assign(f, rows.length === 1 ? { countedBeyond, unshownTabs } : {});
  return { rows: all, countedBeyond, unshownTabs };
}

// Each row alone with a program of its own in the full run (what activity.json counts is then
// the row's); otherwise the rows that share a desktop share one program. ZEPHLIN_E2E_ROWS (a
// regular expression) picks rows by name, for runs side by side.
const PICKED = ROWS.filter((row) => new RegExp(process.env.ZEPHLIN_E2E_ROWS ?? '', 'i').test(row.name));
const GROUPS = (FULL ? PICKED.map((row) => [row]) : [PICKED.filter((row) => !row.x), PICKED.filter((row) => row.x)])
  .filter((rows) => rows.length > 0);

const results = [];
for (const rows of GROUPS) {
  const name = rows.length === 1 ? rows[0].name
    : `password letters typed into ${rows.length} fields the X focus owner does not hold, or whose program ` +
      `cannot be found by its window, are neither shown nor counted`;
  test(name, { timeout: 1800000 }, async (t) => {
    if (!fs.existsSync(PYTHON) || spawnSync(PYTHON, ['-c', 'import gi']).status !== 0) return t.skip('no python3-gi');
    if (!fs.existsSync('/usr/libexec/at-spi-bus-launcher')) return t.skip('no at-spi2-core');
    const runnable = rows.filter((row) => {
      const need = row.needs?.();
      if (typeof need === 'string') console.log(`# skipped: ${row.name}: ${need}`);
      return typeof need !== 'string';
    });
    if (runnable.length === 0) return t.skip('nothing to run');
    const seen = await runRows(t, runnable);
    if (!seen) return;
    results.push(...seen.rows);
    let exempt = 0;
    for (const [i, f] of seen.rows.entries()) {
      // A browser on a busy machine may lose the letters typed at once after the Tab, or take
      // them into the user field: no password field held them, and the round is reported.
      const lost = runnable[i].lateOnBusyMachine ? f.wrongField.filter((w) => w.password === '') : [];
      for (const w of lost) t.diagnostic(`${f.row}: "${w.line}": the password field took none of the letters`);
      assert.deepEqual(f.wrongField.filter((w) => !lost.includes(w)), [],
                       `${f.row}: every letter reached the field it was typed for`);
      assert.equal(f.ordinaryShown, f.ordinaryTyped, `${f.row}: the ordinary letters are shown`);
      if (runnable[i].covered === false) {
        // Not covered: the README must say that keys typed there are shown.
        assert.match(fs.readFileSync(path.join(REPO, 'README.md'), 'utf8'), /^- .*Chromium.*\bshown\b/m,
                     'the README names Chromium as not covered');
        exempt += f.shownPassword;
        continue;
      }
      if (runnable[i].lateOnBusyMachine && f.shownPassword > 0) {
        assert.match(fs.readFileSync(path.join(REPO, 'README.md'), 'utf8'), /^- On a busy machine .*Chromium with accessibility on/m,
                     'the README names the late focus of Chromium on a busy machine');
        t.diagnostic(`${f.row}: ${f.shownPassword} password letters shown, the focus told late on a busy machine`);
        exempt += f.shownPassword;
        continue;
      }
      assert.equal(f.shownPassword, 0, `${f.row}: no password letter is shown`);
    }
    // Password letters shown are counted too; beyond those of a row not covered, none.
    assert.ok(seen.countedBeyond - exempt >= 0 && seen.countedBeyond - exempt <= seen.unshownTabs,
              `no password letter is counted: ${seen.countedBeyond - exempt} keys counted beyond those shown, ` +
              `with ${seen.unshownTabs} Tabs typed and not shown`);
  });
}

test.after(() => {
  if (results.length > 0) saveArtifact('password-elsewhere-figures.json', JSON.stringify(results, null, 1));
});
