// The toolkit table of the password tests: programs of every toolkit people type into, each a
// small window (tests/e2e/fixtures/) with an ordinary field and a password field that takes the
// same commands on standard input. A row moves the focus from the ordinary field into the
// password field by a click, a Tab, or a window that appears with its password field focused,
// and types "zq" 0 to 400 ms later. Letters typed into the ordinary field just before each move,
// and once more at the end, must all be shown and counted; for a program on the accessibility
// bus, no password letter may be. A program off the bus, or one on it that shows nothing there,
// is one the README names as a gap: its row reports the password letters shown and checks that
// the README says so.
//
// The default run has one round per method and delay; ZEPHLIN_E2E_FULL=1 runs 5,
// ZEPHLIN_E2E_LOAD=1 runs them again with 4 busy processes on the test's own cores (best under
// taskset on 2 cores), and ZEPHLIN_E2E_ROWS=<regular expression> runs only the rows whose names
// match; ZEPHLIN_E2E_FIREFOX=1 adds Firefox (firefox-esr), as installed and with its
// accessibility on. Rows marked `known` fail now and then and run only when ZEPHLIN_E2E_ROWS
// names them.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { REPO, spawnOwned, waitFor, has, saveArtifact } from './lib.mjs';
import { run } from './x11_tools.mjs';
import { PYTHON, withProgram, keyNames, hands, notePhase, quietThenLoaded } from './input_tools.mjs';
import { CHROMIUM, FIREFOX, startChromium, startFirefox } from './browser_tools.mjs';

const FULL = process.env.ZEPHLIN_E2E_FULL === '1';
const FIREFOX_ROWS = process.env.ZEPHLIN_E2E_FIREFOX === '1';
const LOADED = process.env.ZEPHLIN_E2E_LOAD === '1';
const BUSY_PROCESSES = 4;
const ROUNDS = FULL ? 5 : 1;
const GAPS_MS = [0, 5, 20, 400];
// How long ordinary letters may take to be shown, on a busy machine too.
const SHOWN_WITHIN_MS = 4000;
// How long the guard stays off before the ordinary letters of a round are typed: longer than
// its 0.3 s hold after a password field.
const GUARD_OFF_FOR_MS = 500;
// Longer than any key may be held: what the stream shows after that is all it will show.
const LATE_MS = 1000;
export const FIXTURES = path.join(REPO, 'tests/e2e/fixtures');
const FORM = path.join(FIXTURES, 'login_form.html');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const passwordLetters = (keys) => keys.filter((k) => k === 'z' || k === 'q').length;
const pythonCan = (code) => fs.existsSync(PYTHON) && spawnSync(PYTHON, ['-c', code]).status === 0;

// A fixture that takes commands on standard input and answers each with "ok"; `argv` is the
// command line (a wrapper such as bwrap first, when there is one).
export async function commandProgram(argv, env) {
  const child = spawnOwned(argv[0], argv.slice(1), { env, stdio: ['pipe', 'pipe', 'inherit'] });
  let out = '';
  let asked = 0;
  child.stdout.on('data', (d) => { out += d; });
  const exited = new Promise((r) => child.once('exit', r));
  await waitFor(() => /^ready$/m.test(out) || child.exitCode !== null, { timeout: 90000 });
  if (child.exitCode !== null) throw new Error(`${argv.join(' ')} ended before it was ready`);
  return {
    async send(command) {
      child.stdin.write(`${command}\n`);
      const n = ++asked;
      await waitFor(() => (out.match(/^ok$/gm) ?? []).length >= n || child.exitCode !== null,
                    { timeout: 30000, interval: 5 });
      if (child.exitCode !== null) throw new Error(`${argv.join(' ')} ended`);
    },
    // The rest of the last line that began with `word`.
    last(word) {
      return [...out.matchAll(new RegExp(`^${word} (.*)$`, 'gm'))].at(-1)?.[1];
    },
    async close() {
      if (child.exitCode === null && child.signalCode === null) {
        child.stdin.end('quit\n');
        const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
        await exited;
        clearTimeout(timer);
      }
    },
  };
}

// The id of the visible window titled `title`, once there is one.
function windowNamed(title, xenv) {
  return waitFor(() => run('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`], xenv)
    ?.trim().split('\n')[0] || null, { timeout: 60000, interval: 200 });
}

// A row of a fixture with the common commands: `argv` starts it, `title` is its window's.
const fieldsRow = (argv, title, extraEnv = {}) => async ({ env, xenv, play }) => {
  const win = await commandProgram(argv, { ...env, ...extraEnv });
  try {
    const id = await windowNamed(title, xenv);
    run('xdotool', ['windowactivate', '--sync', id], xenv);
    await win.send('locate');
    const [, , px, py] = win.last('at').split(' ').map(Number);
    return {
      ordinary: async () => {
        await win.send('unprompt');
        await win.send('clear');
        await win.send('plain');
      },
      moves: {
        click: (line) => play.play(`click ${px} ${py}; ${line}`),
        Tab: (line) => play.play(`key Tab; ${line}`),
        'a window that appears focused': async (line) => {
          await win.send('prompt');
          await play.play(line);
        },
      },
      fields: async () => {
        await win.send('fields');
        const f = JSON.parse(win.last('fields'));
        return { ordinary: f.plain, password: f.password + f.prompt };
      },
      close: () => win.close(),
    };
  } catch (e) {
    await win.close();
    throw e;
  }
};

const terminalRow = async ({ env, play }) => {
  const term = await commandProgram([PYTHON, path.join(FIXTURES, 'terminal_window.py')], env);
  return {
    ordinary: () => term.send('plain'),
    moves: {
      'a password prompt in the terminal': async (line) => {
        await term.send('password');
        await play.play(line);
      },
    },
    fields: async () => {
      await term.send('fields');
      const f = JSON.parse(term.last('fields'));
      return { ordinary: f.plain, password: f.password };
    },
    close: () => term.close(),
  };
};

const FORM_READY = "document.readyState === 'complete' && typeof fields === 'function'";
// ACCESSIBILITY_ENABLED=1 alone puts this Chromium on the bus with empty windows: its pages are
// built for the bus only with --force-renderer-accessibility.
const chromium = (env) => startChromium({ ...env, ACCESSIBILITY_ENABLED: '1' }, `file://${FORM}`, FORM_READY,
                                        ['--force-renderer-accessibility']);
const browserRow = (start) => async ({ env, xenv, play }) => {
  const browser = await start(env);
  try {
    const id = await windowNamed('zephlin-login-form.*', xenv);
    const middle = (field) => browser.evaluate(`(() => { const r = ${field}.getBoundingClientRect();
      return [Math.round(screenX + (outerWidth - innerWidth) / 2 + r.x + r.width / 2),
              Math.round(screenY + outerHeight - innerHeight + r.y + r.height / 2)]; })()`);
    run('xdotool', ['windowactivate', '--sync', id], xenv);
    // One click into the user field: the page, not the address bar, takes the keys.
    const [ux, uy] = await middle('user');
    await play.play(`click ${ux} ${uy}`);
    const [px, py] = await middle('pass');
    return {
      ordinary: async () => {
        run('xdotool', ['windowactivate', '--sync', id], xenv);
        assert.ok(await browser.evaluate('reset()'));
      },
      moves: {
        click: (line) => play.play(`click ${px} ${py}; ${line}`),
        Tab: (line) => play.play(`key Tab; ${line}`),
        "the page's script": async (line) => {
          await browser.evaluate('pass.focus()');
          await play.play(line);
        },
      },
      fields: async () => {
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

const python = (script, ...args) => [PYTHON, path.join(FIXTURES, script), ...args];
const gtk3 = () => pythonCan("import gi; gi.require_version('Gtk', '3.0')") || 'no GTK 3 python bindings (gir1.2-gtk-3.0)';
const gtk4 = () => pythonCan("import gi; gi.require_version('Gtk', '4.0')") || 'no GTK 4 python bindings (gir1.2-gtk-4.0)';
const qt5 = () => pythonCan('import PyQt5.QtWidgets') || 'no PyQt5 (python3-pyqt5)';

// A row whose program starts while the root window does not name the accessibility bus
// (AT_SPI_BUS), as in a session whose bus was started without the display: Qt 5 then asks the
// session bus for the accessibility bus, and joins it without showing its windows there.
const busNotOnRoot = (open) => async (context) => {
  const named = /= "(.*)"$/m.exec(run('xprop', ['-root', 'AT_SPI_BUS'], context.xenv) ?? '')?.[1];
  assert.ok(named, 'the root window names the accessibility bus');
  run('xprop', ['-root', '-remove', 'AT_SPI_BUS'], context.xenv);
  try {
    return await open(context);
  } finally {
    run('xprop', ['-root', '-f', 'AT_SPI_BUS', '8s', '-set', 'AT_SPI_BUS', named], context.xenv);
  }
};

// Every row. `offBus` rows are the README's gap: `readme` must match a line of it.
export const ROWS = [
  { name: 'GTK 3 Gtk.Entry with its text hidden', needs: gtk3,
    open: fieldsRow(python('input_window.py'), 'zephlin-input-test') },
  { name: 'GTK 4 Gtk.Entry with its text hidden', needs: gtk4,
    open: fieldsRow(python('gtk4_window.py', '--field', 'entry'), 'zephlin-gtk4-test') },
  // Shows a bullet only for a moment: the letters are gone by the time they could be read. A
  // letter typed at once after the click may come before the bus hears of the field's letters,
  // which the README says.
  { name: 'GTK 4 Gtk.Entry with its text hidden, emptied at each letter', needs: gtk4,
    toldLate: [{ move: 'click', gaps: [0, 5, 20], readme: /^- GTK 4 shows .*PIN pad.* at once after the click .*\bshown\b/m }],
    open: fieldsRow(python('gtk4_window.py', '--field', 'taking'), 'zephlin-gtk4-test') },
  { name: 'GTK 4 Gtk.PasswordEntry', needs: gtk4,
    open: fieldsRow(python('gtk4_window.py', '--field', 'password-entry'), 'zephlin-gtk4-test') },
  // Its own process numbers: the window's _NET_WM_PID names a process only the sandbox sees.
  { name: 'GTK 3 in a sandbox with its own process numbers (bwrap --unshare-pid)',
    needs: () => (has('bwrap') ? gtk3() : 'no bwrap (bubblewrap)'),
    open: fieldsRow(['bwrap', '--dev-bind', '/', '/', '--proc', '/proc', '--unshare-pid', '--die-with-parent',
                     '--', ...python('input_window.py')], 'zephlin-input-test') },
  // Qt joins the accessibility bus when the desktop's accessibility is on, or when told to.
  { name: 'Qt 5 QLineEdit with echo mode Password', needs: qt5,
    open: fieldsRow(python('qt5_window.py'), 'zephlin-qt5-test', { QT_LINUX_ACCESSIBILITY_ALWAYS_ON: '1' }) },
  { name: 'Qt 5 QLineEdit with echo mode Password, the bus not named on the root window', needs: qt5, offBus: true,
    readme: /^- .*\bQt 5\b.*\bshown\b/m, gaps: [0],
    open: busNotOnRoot(fieldsRow(python('qt5_window.py'), 'zephlin-qt5-test', { QT_LINUX_ACCESSIBILITY_ALWAYS_ON: '1' })) },
  // On two busy cores (the sanitizer build, another test file beside it) Chromium now and then
  // lost the "ab" typed just after the page's script moved the focus back to the user field
  // (2 of 4 whole runs, one round each, the guard off): not yet explained. One round's loss is
  // reported; more fails.
  // Chromium tells the bus of a focus its page's script moved some milliseconds late, more on a
  // busy machine, and of a Tab's up to a second or more late there: a letter typed 0 to 20 ms
  // after either may be shown, which the README says; 400 ms after, none may.
  { name: 'Chromium with its accessibility on, a login form', needs: () => has(CHROMIUM) || 'no chromium',
    mayLoseOneRound: true,
    toldLate: [{ move: "the page's script", gaps: [0, 5, 20], readme: /^- When a page's script .*Chromium.*\bshown\b/m },
               { move: 'Tab', gaps: [0, 5, 20], readme: /^- On a busy machine .*Chromium with accessibility on/m }],
    open: browserRow(chromium) },
  // On request only: Firefox is not among the test packages.
  ...(FIREFOX_ROWS ? [
    { name: 'Firefox as installed, a login form', offBus: true, readme: /^- .*Firefox.*\bshown\b/m,
      needs: () => has(FIREFOX) || 'no firefox-esr',
      open: browserRow((env) => startFirefox(env, `file://${FORM}`, FORM_READY)) },
    { name: 'Firefox with GNOME_ACCESSIBILITY=1, a login form', needs: () => has(FIREFOX) || 'no firefox-esr',
      open: browserRow((env) => startFirefox({ ...env, GNOME_ACCESSIBILITY: '1' }, `file://${FORM}`, FORM_READY)) },
  ] : []),
  { name: "Tk Entry(show='*')", offBus: true, readme: /^- .*\bTk\b.*\bshown\b/m,
    needs: () => pythonCan('import tkinter') || 'no tkinter (python3-tk)',
    open: fieldsRow(python('tk_window.py'), 'zephlin-tk-test'), gaps: [0] },
  { name: 'a password prompt in xterm', offBus: true, readme: /^- .*\bterminal\b.*\bshown\b/m,
    needs: () => has('xterm') || 'no xterm', open: terminalRow, gaps: [0] },
];

// Runs `rows` one after another with one program; then checks each row's figures, and what
// activity.json counted against what the stream showed, over all of them.
export async function runTable(t, rows) {
  if (!fs.existsSync(PYTHON) || !pythonCan('import gi')) return t.skip('no python3-gi');
  if (!fs.existsSync('/usr/libexec/at-spi-bus-launcher')) return t.skip('no at-spi2-core');
  const asked = process.env.ZEPHLIN_E2E_ROWS;
  const picked = rows.filter((row) => (asked ? new RegExp(asked, 'i').test(row.name) : !row.known));
  const all = [];
  const verdicts = [];
  let folder;
  await withProgram(t, {}, async (p) => {
    folder = p.folder;
    const privacy = () => p.stream.events('state').at(-1)?.privacy;
    const play = hands(p.xenv);
    try {
      for (const row of picked) {
        const need = row.needs?.();
        if (typeof need === 'string') {
          t.diagnostic(`skipped: ${row.name}: ${need}`);
          continue;
        }
        const figures = { row: row.name, offBus: !!row.offBus, phases: {}, ordinaryTyped: 0, ordinaryShown: 0,
                          tabsTyped: 0, wrongField: [], untried: [], strayed: 0, leaked: 0, toldLate: 0, lateMoves: [],
                          rounds: 0, marks: [] };
        all.push(figures);
        const first = keyNames(p.stream).length;
        let failure = null;
        let target = null;
        try {
          target = await row.open({ env: p.env, xenv: p.xenv, play });
          // Letters typed into the ordinary field: true once both are shown.
          const ordinaryLetters = async () => {
            const before = keyNames(p.stream).length;
            await play.play('type ab 30');
            figures.ordinaryTyped += 2;
            const ab = () => keyNames(p.stream).slice(before).filter((k) => k === 'a' || k === 'b').length;
            await waitFor(() => ab() >= 2, { timeout: SHOWN_WITHIN_MS, interval: 10 }).catch(() => null);
            figures.ordinaryShown += ab();
            if (ab() < 2) {
              console.log(`# ${row.name}: ordinary "ab" after ${figures.rounds} rounds: shown ${
                JSON.stringify(keyNames(p.stream).slice(before))}, the guard ${privacy() ? 'on' : 'off'}`);
            }
          };
          const backToOrdinary = async () => {
            await target.ordinary();
            // The guard lets go 0.3 s after the last password field it saw. On busy cores the
            // news of the password field may come only after the focus has left it again: the
            // guard, seen off before that news, then drops the keys of the 0.3 s after it. So
            // the letters wait until the guard has stayed off a while, as a user's do.
            let offSince = null;
            await waitFor(() => {
              if (privacy() !== false) offSince = null;
              else offSince ??= Date.now();
              return offSince !== null && Date.now() - offSince >= GUARD_OFF_FOR_MS;
            }, { timeout: 30000, interval: 10 }).catch(() => {
              throw new Error('the guard stays on with the focus back in an ordinary field');
            });
          };
          // First into the window as it opened, before any focus moves inside it, a moment after
          // it appeared: a key typed at once may be lost on busy cores, which the README says.
          await sleep(1000);
          await ordinaryLetters();
          const round = async (move, gap) => {
            if (p.child.exitCode !== null || p.child.signalCode !== null) throw new Error('the program has ended');
            await backToOrdinary();
            await ordinaryLetters();
            const mark = keyNames(p.stream).length;
            const marked = { at: mark - first, round: `${move}, ${gap} ms` };
            figures.marks.push(marked);
            const line = `sleep ${gap}; type zq 30`;
            await target.moves[move](line);
            if (move === 'Tab') figures.tabsTyped++;
            // The letters reach their field in their own time; a round whose field took none
            // tried nothing.
            let f = await target.fields();
            for (const until = Date.now() + 3000; f.password !== 'zq' && Date.now() < until; f = await target.fields()) {
              await sleep(100);
            }
            // A letter typed at once may still go where the focus was: the window manager
            // hands a click on to the window only after the keys typed meanwhile, and a window
            // that appears takes the focus when it is mapped. Such a letter is an ordinary key,
            // or lost; the password field must have taken the rest.
            // On a busy machine a window may appear only after both letters: such a round
            // tried nothing, and is reported; a row where most rounds did tried too little.
            const strayed = f.ordinary.slice(2);
            if (!f.ordinary.startsWith('ab') || !'zq'.startsWith(strayed) || !'zq'.endsWith(f.password)) {
              figures.wrongField.push({ move, gap, ...f });
            } else if (f.password === '') {
              figures.untried.push({ move, gap, ...f });
            }
            figures.strayed += strayed.length;
            marked.fields = f;
            const keys = keyNames(p.stream).slice(mark);
            const leaked = keys.filter((k) => (k === 'z' || k === 'q') && f.password.includes(k)).length;
            if (leaked > 0 && !row.offBus) console.log(`# ${row.name}: ${move}, ${gap} ms: shown ${JSON.stringify(keys)}`);
            return leaked;
          };
          const phase = async (label) => {
            const byCase = {};
            for (const move of Object.keys(target.moves)) {
              for (const gap of row.gaps ?? GAPS_MS) {
                const c = (byCase[`${move} ${gap} ms`] = { shown: 0, typed: 0 });
                for (let i = 0; i < ROUNDS; i++) {
                  const leaked = await round(move, gap);
                  figures.rounds++;
                  c.shown += leaked;
                  const late = row.toldLate?.find((l) => l.move === move && l.gaps.includes(gap));
                  if (late) {
                    figures.toldLate += leaked;
                    if (leaked > 0 && !figures.lateMoves.includes(move)) figures.lateMoves.push(move);
                  } else {
                    figures.leaked += leaked;
                  }
                  c.typed += 2;
                }
              }
            }
            notePhase(row.name, label, byCase, figures);
          };
          await quietThenLoaded(phase, LOADED, BUSY_PROCESSES);
          // And after it all, back in the ordinary field.
          await backToOrdinary();
          await ordinaryLetters();
          const png = run('import', ['-window', 'root', 'PNG24:-'], p.xenv, 'buffer');
          if (png) saveArtifact(`password-toolkits-${ROWS.indexOf(row) + 1}.png`, png);
          // A key shown late (after its round) is still a key shown.
          await sleep(LATE_MS);
        } catch (e) {
          failure = e;
        } finally {
          await target?.close();
        }
        const keys = keyNames(p.stream).slice(first);
        // Password letters shown late, after their round, count too: every "z" and "q" the
        // stream showed beyond those that went into the ordinary field.
        Object.assign(figures, { shown: keys.length,
                                 shownPassword: Math.max(figures.leaked,
                                                         passwordLetters(keys) - figures.strayed - figures.toldLate),
                                 shownTabs: keys.filter((k) => k === 'Tab').length });
        console.log(`# ${row.name}: ordinary letters shown ${figures.ordinaryShown} of ${figures.ordinaryTyped}, ` +
                    `password letters shown ${figures.shownPassword}${row.offBus ? ' (a gap the README names)' : ''}`);
        if (figures.shownPassword > figures.leaked && !row.offBus) {
          // Shown after their round: each "z" and "q" with the round it came after, and what that
          // round's fields held.
          const after = (i) => figures.marks.findLast((m) => m.at <= i);
          const named = keys.flatMap((k, i) => (k === 'z' || k === 'q'
            ? [`"${k}" after ${after(i)?.round ?? 'no round'} (fields ${JSON.stringify(after(i)?.fields)})`] : []));
          console.log(`# ${row.name}: "z" and "q" on the stream: ${named.join('; ')}`);
        }
        // What is wrong with the row, checked once every row has run: the program and its X
        // server serve them all.
        const problems = [];
        const check = (fn) => {
          try { fn(); } catch (e) { problems.push(e.message); }
        };
        if (failure) problems.push(failure.message);
        check(() => assert.deepEqual(figures.wrongField, [], 'every letter reached the field it was typed for'));
        for (const u of figures.untried) t.diagnostic(`${row.name}: ${u.move}, ${u.gap} ms: the password field took none`);
        check(() => assert.ok(figures.untried.length <= figures.rounds / 2,
                              `the password field took letters in most rounds (none in ${figures.untried.length} ` +
                              `of ${figures.rounds})`));
        const lost = figures.ordinaryTyped - figures.ordinaryShown;
        if (row.mayLoseOneRound && lost > 0 && lost <= 2) {
          t.diagnostic(`${row.name}: ${lost} ordinary letters of one round not shown (a known fault)`);
        } else {
          check(() => assert.equal(figures.ordinaryShown, figures.ordinaryTyped, 'the ordinary letters are shown'));
        }
        for (const late of row.toldLate?.filter((l) => figures.lateMoves.includes(l.move)) ?? []) {
          t.diagnostic(`${row.name}: password letters typed ${late.gaps.join(' or ')} ms after ${late.move} shown`);
          check(() => assert.match(fs.readFileSync(path.join(REPO, 'README.md'), 'utf8'), late.readme,
                                   'the README says how late the program tells of that focus'));
        }
        if (row.offBus) {
          check(() => assert.match(fs.readFileSync(path.join(REPO, 'README.md'), 'utf8'), row.readme,
                                   'the README names the program as one whose password letters are shown'));
        } else {
          check(() => assert.equal(figures.shownPassword, 0, 'no password letter is shown'));
        }
        verdicts.push({ row: row.name, problems });
      }
    } finally {
      play.close();
    }
  });
  if (!folder || all.length === 0) return;
  const totals = JSON.parse(fs.readFileSync(path.join(folder, 'activity.json'), 'utf8'));
  const counted = Array.isArray(totals) ? totals[1].keys : totals.all.keys;
  // Every key but the password letters was typed with the focus in an ordinary field; the
  // password letters a program off the bus showed are counted too, as the stream shows them. A
  // Tab into a password field is an ordinary key, counted, which the stream may drop unshown as
  // the guard turns on: what is counted beyond the keys shown is at most those Tabs.
  const shown = all.reduce((a, f) => a + f.shown, 0);
  const unshownTabs = all.reduce((a, f) => a + Math.max(0, f.tabsTyped - f.shownTabs), 0);
  console.log(`# activity.json counts ${counted} keys of the ${shown} shown, ${unshownTabs} Tabs typed and not shown`);
  saveArtifact(`password-toolkits-figures-${rows.map((r) => ROWS.indexOf(r) + 1).join('-')}.json`,
               JSON.stringify({ rows: all, counted, shown, unshownTabs }, null, 1));
  const wrong = verdicts.filter((v) => v.problems.length > 0);
  for (const v of verdicts) console.log(`# ${v.problems.length ? 'FAILED' : 'passed'}: ${v.row}`);
  assert.deepEqual(wrong, [], 'every row holds what it promises');
  assert.ok(counted - shown >= 0 && counted - shown <= unshownTabs,
            `no password letter is counted: ${counted - shown} keys counted beyond those shown, with ${unshownTabs} ` +
            'Tabs typed and not shown');
}
