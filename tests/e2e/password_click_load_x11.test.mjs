// Keys typed right after a click into a password field while the machine is busy: the program
// must wait for the news of where the click put the focus, and drop the keys when that news is
// late, never show them. The test makes the load itself: busy processes on the cores it runs on,
// for the loaded rounds only. Then, on a quiet machine, keys typed 50 ms after a click into an
// ordinary field are shown. Last, the same click-then-type into a password field of a program
// that is busy just after the field gains the focus, too busy to say what the field is.
//
// The busy processes load every core the test may use, and `make test` runs two end-to-end files
// side by side, so the loaded rounds run only on request: ZEPHLIN_E2E_LOAD=1, best under taskset
// on cores of their own. Otherwise the same rounds run, fewer, on the cores as they are.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { waitFor, has, saveArtifact } from './lib.mjs';
import { run } from './x11_tools.mjs';
import { withTestWindow, keyNames, hands, ownCores, busyLoad } from './input_tools.mjs';

const BUSY_PROCESSES = 8;
const GAPS_MS = [0, 5, 10, 20];
const LOADED = process.env.ZEPHLIN_E2E_LOAD === '1';
const ROUNDS = LOADED ? 20 : 5;
const QUIET_ROUNDS = 20;
// Busy for longer than the program waits for an answer on the accessibility bus.
const BUSY_MS = 400;
const BUSY_ROUNDS = 10;

// Busy processes on this process's cores until stop(); none unless the loaded rounds were asked for.
function loadWhenAsked() {
  return LOADED ? { cores: ownCores(), stop: busyLoad(BUSY_PROCESSES) }
    : { cores: 'none (set ZEPHLIN_E2E_LOAD=1)', stop: async () => {} };
}

test('keys typed right after a click into a password field on a busy machine are neither shown nor counted',
  { timeout: 600000 }, async (t) => {
    if (!has('taskset') || !has('yes')) return t.skip('no taskset');
    let folder;
    let shown = 0;
    let shownPassword = 0;
    let intoPlain = 0;
    const leaked = {};
    const quiet = { moved: 0, stayed: 0 };
    let leakedBusy = 0;
    await withTestWindow(t, async (p, win) => {
      folder = p.folder;
      const privacy = () => p.stream.events('state').at(-1)?.privacy;
      const player = hands(p.xenv);
      // From the ordinary field, a click into the password field and "zq" `gap` ms later; true
      // when a password key reached the stream.
      const clickIntoPassword = async (gap, what) => {
        await win.send('plain');  // empties it too
        await waitFor(() => privacy() === false, { timeout: 30000 });
        const before = keyNames(p.stream).length;
        // Asked each time: the window manager may still move a new window.
        const [x, y] = (await win.locate()).password;
        await player.play(`click ${x} ${y}; sleep ${gap}; type zq 30`);
        await waitFor(() => privacy() === true, { timeout: 30000 });
        // The window manager holds a press until it has looked at it, and keys typed
        // meanwhile reach the field that had the focus: those are no password keys.
        const { plain } = await win.texts();
        intoPlain += plain.length;
        const password = keyNames(p.stream).slice(before).filter((k) => (k === 'z' || k === 'q') && !plain.includes(k));
        shownPassword += password.length;
        if (password.length > 0)
          console.log(`# ${what}: shown ${JSON.stringify(keyNames(p.stream).slice(before))}, ` +
                      `the ordinary field holds "${plain}"`);
        return password.length > 0;
      };
      try {
        const load = loadWhenAsked();
        try {
          for (const gap of GAPS_MS) {
            leaked[gap] = 0;
            for (let i = 0; i < ROUNDS; i++)
              if (await clickIntoPassword(gap, `gap ${gap} ms, round ${i}`)) leaked[gap]++;
          }
        } finally {
          await load.stop();
        }
        // The cat covers its eyes for the password field.
        saveArtifact('password-click-load-privacy.png', run('import', ['-window', 'root', 'PNG24:-'], p.xenv, 'buffer'));
        console.log(`# load on cores ${load.cores}: rounds with a password key on the stream, by gap: ${
          GAPS_MS.map((g) => `${g} ms ${leaked[g]}/${ROUNDS}`).join(', ')}; ${intoPlain} letters reached the ordinary ` +
                    `field before the click did, ${(await win.texts()).password} the password field`);

        // Quiet: a click into an ordinary field, from the other one (the focus moves) or on the
        // one that has the focus (nothing moves), and two letters 50 ms later.
        for (let i = 0; i < QUIET_ROUNDS; i++) {
          const move = i % 2 === 0;
          await win.send(move ? 'other' : 'plain');
          await waitFor(() => privacy() === false, { timeout: 30000 });
          const before = keyNames(p.stream).length;
          const [x, y] = (await win.locate()).plain;
          await player.play(`click ${x} ${y}; sleep 50; type ab 30`);
          const got = await waitFor(() => (keyNames(p.stream).length >= before + 2 ? true : null), { timeout: 3000 })
            .catch(() => false);
          if (got && keyNames(p.stream).slice(before).join('') === 'ab') quiet[move ? 'moved' : 'stayed']++;
        }
        console.log(`# quiet: keys shown after a click into an ordinary field: ${quiet.moved}/${QUIET_ROUNDS / 2} ` +
                    `moving the focus, ${quiet.stayed}/${QUIET_ROUNDS / 2} keeping it`);

        await win.send(`busy ${BUSY_MS}`);
        for (let i = 0; i < BUSY_ROUNDS; i++)
          if (await clickIntoPassword(0, `busy program, round ${i}`)) leakedBusy++;
        await win.send('busy 0');
        console.log(`# a program busy for ${BUSY_MS} ms after its password field gains the focus: rounds with a ` +
                    `password key on the stream ${leakedBusy}/${BUSY_ROUNDS}`);
        shown = keyNames(p.stream).length;
      } finally {
        player.close();
      }
    });
    if (!folder) return;  // skipped: no accessibility bus or python3-gi
    // Every key shown is counted (the ordinary field's), and no other: the password keys are not.
    const totals = JSON.parse(fs.readFileSync(path.join(folder, 'activity.json'), 'utf8'));
    const counted = Array.isArray(totals) ? totals[1].keys : totals.all.keys;
    const countedPassword = counted - (shown - shownPassword);
    console.log(`# activity.json counts ${counted} keys; ${shown} were shown, ${shownPassword} of them password keys; ` +
                `password keys counted: ${countedPassword}`);
    assert.deepEqual(leaked, Object.fromEntries(GAPS_MS.map((g) => [g, 0])), 'no round puts a password key on the stream');
    assert.equal(leakedBusy, 0, 'nor with a program too busy to say what its field is');
    assert.equal(shownPassword, 0);
    assert.equal(countedPassword, 0, 'no password key is counted');
    assert.deepEqual(quiet, { moved: QUIET_ROUNDS / 2, stayed: QUIET_ROUNDS / 2 });
  });
