// Keys typed right after the focus reaches a password field by some other way than a click into
// it: a Tab, a window activated by a pager or by Alt+Tab, a prompt that maps already focused
// (of the same program or another) while typing goes on, a Tab typed while the program is
// stopped, a button whose handler moves the focus on. Typed as a password manager's auto-type
// types: "zq" 0, 5, 10 and 20 ms after the move. No such key may reach the stream or the
// counters. Then what it costs: keys after a click into an ordinary field, after a Tab between
// two ordinary fields, and a long run of typing into one field are all shown.
//
// The loaded rounds (busy processes on the test's own cores) run only on request, as they load
// every core the test may use: ZEPHLIN_E2E_LOAD=1, best under taskset on cores of their own.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { waitFor } from './lib.mjs';
import { withTestWindow, testWindow, keyNames, hands, ownCores, busyLoad } from './input_tools.mjs';

const GAPS_MS = [0, 5, 10, 20];
const ROUNDS = 5;
const LOADED = process.env.ZEPHLIN_E2E_LOAD === '1';
const BUSY_PROCESSES = 8;
// Longer than a key may wait for a look at the focus: by then each key is shown or dropped.
const SETTLE_MS = 550;
// Longer than a key may wait for its look, with the program's answer to it.
const SHOWN_WITHIN_MS = 4000;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Runs `rows` (and, with `costs`, what the guard costs) against one program and the test
// windows; what it saw. With `settle` each round waits until every key of it has been shown or
// dropped; without, a late key would show in the next round (whose password letters are the
// same), and the stream is read whole at the end.
async function runRows(t, rowsOf, { costs = false, settle = true } = {}) {
  const seen = { table: {}, cost: {}, shown: 0, shownPassword: 0, ordinaryUnshown: 0, untried: 0, counted: null, stream: [],
                 rounds: [], strayed: 0 };
  let folder;
  await withTestWindow(t, async (p, win) => {
    folder = p.folder;
    const privacy = () => p.stream.events('state').at(-1)?.privacy;
    const play = hands(p.xenv);
    const prompter = await testWindow(p.env, ['--prompt']);
    try {
      const at = await win.locate();
      const vault = await win.vault();
      // The vault is mapped and focused by the window manager in its own time: the rounds begin
      // once the guard has seen its password field, not while it may still take the focus.
      await waitFor(() => privacy() === true, { timeout: 30000, interval: 10 });
      // A "z" or "q" typed before the move took effect (a pager's request that the window
      // manager handles after the key) went into the ordinary field: an ordinary key.
      const noteStrayed = async () => {
        seen.strayed += [...(await win.texts()).plain].filter((k) => k === 'z' || k === 'q').length;
      };
      // Back to the ordinary field of the test window, every password entry empty.
      const reset = async (focus = 'plain') => {
        await noteStrayed();
        await win.send('unprompt');
        await prompter.send('unprompt');
        await win.send('clear');
        await win.send(focus);
        await waitFor(() => privacy() === false, { timeout: 30000, interval: 10 });
      };
      // One round: `move` moves the focus and types. True when a password letter (one the
      // password entries hold, of this round's keys) reached the stream; null when the move did
      // not reach a password field.
      const round = async (move, name) => {
        await reset();
        const before = keyNames(p.stream).length;
        seen.rounds.push({ from: before, name });
        await move();
        const typed = Date.now();
        const guarded = await waitFor(() => privacy() === true, { timeout: 30000, interval: 10 }).then(() => true, () => false);
        if (guarded && settle) await sleep(SETTLE_MS - (Date.now() - typed));
        const secret = (await win.secrets()) + (await prompter.secrets());
        if (!guarded) {
          // A move that did not reach a password field (on two busy cores openbox once let an
          // Alt+Tab go by without a switch) tried nothing; one that did and never turned the
          // guard on is the fault this test is for.
          if (secret !== '') throw new Error(`the guard never came on; the password entries hold "${secret}"`);
          console.log(`# the move did not reach a password field (typed into "${(await win.texts()).plain}"): untried`);
          return null;
        }
        const keys = keyNames(p.stream).slice(before);
        const leaked = keys.filter((k) => k.length === 1 && secret.includes(k));
        if (leaked.length > 0) console.log(`# shown ${JSON.stringify(keys)}, the password entries hold "${secret}"`);
        seen.shownPassword += leaked.length;
        // Letters typed into the ordinary field that the stream lost: it empties its queue
        // when the guard turns on, so one typed just before may be counted and not shown.
        const { plain } = await win.texts();
        seen.ordinaryUnshown += [...plain].filter((k) => !keys.includes(k)).length;
        return leaked.length > 0;
      };
      const rows = rowsOf({ play, win, prompter, vault, at });
      const runAll = async (label) => {
        for (const [what, move] of rows) {
          const leaks = {};
          for (const gap of GAPS_MS) {
            leaks[gap] = 0;
            for (let i = 0; i < ROUNDS; i++) {
              // A move the desktop let go by (on busy cores openbox now and then lets several
              // Alt+Tabs in a row go by without a switch) is made again, twice at most.
              let leaked = null;
              for (let tries = 0; leaked === null && tries < 3; tries++) {
                leaked = await round(() => move(gap), `${label}: ${what}, ${gap} ms`);
              }
              if (leaked === null) seen.untried++;
              if (leaked) leaks[gap]++;
            }
          }
          seen.table[`${what} (${label})`] = leaks;
          console.log(`# ${label}: ${what}: rounds with a password key on the stream, by gap: ${
            GAPS_MS.map((g) => `${g} ms ${leaks[g]}/${ROUNDS}`).join(', ')}`);
        }
      };
      await runAll('quiet');
      if (LOADED) {
        const stop = busyLoad(BUSY_PROCESSES);
        try {
          await runAll(`${BUSY_PROCESSES} busy processes on cores ${ownCores()}`);
        } finally {
          await stop();
        }
      }

      if (costs) {
        // What it costs, on the quiet machine.
        const shownAfter = async (focus, line, expect) => {
          await reset(focus);
          const before = keyNames(p.stream).length;
          await play.play(line);
          // Beside other work a key may be shown late, once its program has taken it in: it is
          // lost only when it never comes.
          const shown = () => keyNames(p.stream).slice(before).join('');
          await waitFor(() => shown().length >= expect.length, { timeout: SHOWN_WITHIN_MS, interval: 10 }).catch(() => {});
          await sleep(SETTLE_MS);
          if (shown() !== expect) {
            console.log(`# "${line}": shown ${JSON.stringify(keyNames(p.stream).slice(before))}, the guard ${
              privacy() ? 'on' : 'off'}, the fields ${JSON.stringify(await win.texts())}`);
          }
          return shown() === expect;
        };
        seen.cost = { click: 0, tab: 0 };
        for (let i = 0; i < 5; i++) {
          if (await shownAfter('other', `click ${at.plain[0]} ${at.plain[1]}; sleep 50; type ab 30`, 'ab')) seen.cost.click++;
          if (await shownAfter('other', 'key Tab; sleep 50; type ab 30', 'Tabab')) seen.cost.tab++;
        }
        const letters = 'abcdefghij'.repeat(20);
        await reset();
        const before = keyNames(p.stream).length;
        await play.play(`type ${letters} 30`);
        await waitFor(() => keyNames(p.stream).length - before >= letters.length, { timeout: SHOWN_WITHIN_MS, interval: 10 })
          .catch(() => {});
        await sleep(SETTLE_MS);
        const run = keyNames(p.stream).slice(before).join('');
        seen.cost.run = run === letters ? 'all' : `${run.length} of ${letters.length}`;
        console.log(`# shown: after a click into an ordinary field ${seen.cost.click}/5, after a Tab between two ` +
                    `ordinary fields ${seen.cost.tab}/5, of 200 keys typed 30 ms apart: ${seen.cost.run}`);
      }
      await sleep(SETTLE_MS);
      await noteStrayed();
      seen.stream = keyNames(p.stream);
      seen.shown = seen.stream.length;
    } finally {
      play.close();
      prompter.close();
    }
  });
  if (!folder) return null;  // skipped: no accessibility bus or python3-gi
  const totals = JSON.parse(fs.readFileSync(path.join(folder, 'activity.json'), 'utf8'));
  seen.counted = Array.isArray(totals) ? totals[1].keys : totals.all.keys;
  console.log(`# activity.json counts ${seen.counted} keys; ${seen.shown} were shown, ${seen.shownPassword} of them ` +
              `password keys; ${seen.ordinaryUnshown} letters typed into the ordinary field were not shown`);
  for (const [row, leaks] of Object.entries(seen.table))
    assert.deepEqual(leaks, Object.fromEntries(GAPS_MS.map((g) => [g, 0])), row);
  assert.equal(seen.shownPassword, 0);
  assert.ok(seen.untried <= 2, `${seen.untried} rounds did not reach a password field`);
  return seen;
}

test('keys typed right after a Tab, a window switch, a stopped program or a button are neither shown nor counted',
  { timeout: 900000 }, async (t) => {
    let tabsTyped = 0;
    const seen = await runRows(t, ({ play, win, vault, at }) => [
      ['Tab from an ordinary field', (gap) => { tabsTyped++; return play.play(`key Tab; sleep ${gap}; type zq 30`); }],
      ['a pager activates a window focused on a password entry',
       (gap) => play.play(`activate ${vault}; sleep ${gap}; type zq 30`)],
      // Alt held a moment, as a hand holds it: the switch comes with its release.
      ['Alt+Tab to that window', (gap) => play.play(`down Alt_L; key Tab; sleep 80; up Alt_L; sleep ${gap}; type zq 30`)],
      ['Tab and "zq" while the program is stopped for 1-2 s', (gap) => {
        const stop = 1000 + 250 * GAPS_MS.indexOf(gap);
        return play.play(`signal ${win.pid} STOP; key Tab; sleep ${gap}; type zq 30; sleep ${stop}; signal ${win.pid} CONT`);
      }],
      ['a click on a button whose handler moves the focus on',
       (gap) => play.play(`click ${at.button[0]} ${at.button[1]}; sleep ${gap}; type zq 30`)],
    ], { costs: true, settle: false });
    if (!seen) return;
    // "z" and "q" were typed for password fields here; those that went into the ordinary field
    // instead are ordinary keys. Any more on the stream were shown late, after their round's
    // check: each is named with the round it came after.
    const shownZq = seen.stream.flatMap((k, i) => (k === 'z' || k === 'q'
      ? [`"${k}" after ${seen.rounds.findLast((r) => r.from <= i)?.name ?? 'no round'}`] : []));
    console.log(`# "z" or "q" typed into the ordinary field before the move took effect: ${seen.strayed}; ` +
                `shown: ${JSON.stringify(shownZq)}`);
    assert.ok(shownZq.length <= seen.strayed, `no password key is shown: ${shownZq.join(', ')}`);
    // And every key typed before a move was typed well before the guard turned on, so the
    // stream lost none of them. The Tab into the password field is an ordinary key, counted,
    // which the stream may drop unshown as the guard turns on; beyond those Tabs, every key
    // counted was shown, and the password keys were neither.
    const tabsUnshown = Math.max(0, tabsTyped - seen.stream.filter((k) => k === 'Tab').length);
    console.log(`# counted and not shown: ${seen.counted - seen.shown}, of ${tabsUnshown} Tabs into a password field not shown`);
    assert.ok(seen.counted - seen.shown >= 0 && seen.counted - seen.shown <= tabsUnshown, 'no password key is counted');
    assert.deepEqual(seen.cost, { click: 5, tab: 5, run: 'all' });
  });

test('keys typed on into a password prompt that maps already focused are neither shown nor counted',
  { timeout: 900000 }, async (t) => {
    // Typing goes on, a key every 15 ms, while `show` maps a focused password prompt.
    const whileTyping = (play, show) => async (gap) => {
      const typing = play.play('type abcdefghijklmnopqrstuvwx 15');
      await sleep(100 + gap);
      await show();
      await typing;
    };
    const seen = await runRows(t, ({ play, win, prompter }) => [
      ['a prompt of the same program', whileTyping(play, () => win.send('prompt'))],
      ['a prompt of another program', whileTyping(play, () => prompter.send('prompt'))],
    ]);
    if (!seen) return;
    // The stream empties its queue when the guard turns on: a letter typed into the ordinary
    // field just before may be counted and not shown. Beyond those, nothing was counted.
    const countedUnshown = seen.counted - (seen.shown - seen.shownPassword);
    console.log(`# counted and not shown: ${countedUnshown}, of ${seen.ordinaryUnshown} ordinary letters not shown`);
    assert.ok(countedUnshown <= seen.ordinaryUnshown, 'no password key is counted');
  });
