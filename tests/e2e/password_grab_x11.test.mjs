// Keys typed into another program's prompt that grabs the keyboard (an override-redirect window,
// as screen lockers and many password prompts are) while the X focus stays in an ordinary field,
// and keys typed while the session's screen is locked: none may reach the stream or the
// counters, whether the prompt is on the accessibility bus or not. Typed as an auto-type types:
// "zq" 0 to 400 ms after the prompt took the keyboard. Once the prompt has let go, or the screen
// is unlocked, keys typed into the ordinary field are shown and counted again.
//
// One round per gap by default; five with ZEPHLIN_E2E_FULL=1; with ZEPHLIN_E2E_LOAD=1 the
// auto-typed password with Return is typed again with busy processes on the test's cores.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { REPO, waitFor } from './lib.mjs';
import { withTestWindow, withProgram, testWindow, keyNames, hands, PYTHON, busyLoad, ownCores } from './input_tools.mjs';
import { run } from './x11_tools.mjs';

const GAPS_MS = [0, 5, 10, 20, 400];
const ROUNDS = process.env.ZEPHLIN_E2E_FULL === '1' ? 5 : 1;
// The auto-type with Return also runs with busy processes on the test's own cores on request.
const LOADED = process.env.ZEPHLIN_E2E_LOAD === '1';
const BUSY_PROCESSES = 8;
// Longer than a key may wait for a look at the focus: by then each key is shown or dropped.
const SETTLE_MS = 550;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A python fixture that answers each command with "ok" (and prints "ready" first).
async function fixture(script, env) {
  const child = spawn(PYTHON, [path.join(REPO, 'tests/e2e/fixtures', script)],
                      { env, stdio: ['pipe', 'pipe', 'inherit'] });
  let out = '';
  let asked = 0;
  child.stdout.on('data', (d) => { out += d; });
  await waitFor(() => out.includes('ready'), { timeout: 60000 });
  return {
    async send(command) {
      child.stdin.write(command + '\n');
      const n = ++asked;
      await waitFor(() => (out.match(/^ok$/gm) ?? []).length >= n, { timeout: 20000, interval: 5 });
    },
    last(word) { return [...out.matchAll(new RegExp(`^${word} (.*)$`, 'gm'))].at(-1)?.[1]; },
    close() { child.kill(); },
    ended: new Promise((resolve) => child.once('exit', resolve)),
  };
}

async function grabPrompt(env, onBus) {
  const penv = { ...env };
  if (onBus) delete penv.NO_AT_BRIDGE; else penv.NO_AT_BRIDGE = '1';
  const prompt = await fixture('grab_prompt.py', penv);
  return {
    ...prompt,
    async show() {
      await prompt.send('show');
      assert.equal(prompt.last('grabbed'), '0', 'the prompt has the keyboard');
    },
    async secret() {
      await prompt.send('secret');
      const held = prompt.last('secret');
      return held === '-' ? '' : held;
    },
  };
}

test('keys typed into a prompt that grabs the keyboard, or under a locked screen, are neither shown nor counted',
  { timeout: 600000 }, async (t) => {
    let folder;
    let shown = 0;
    const leaks = {};
    let after = 0;
    let afterRounds = 0;
    await withTestWindow(t, async (p, win) => {
      folder = p.folder;
      const play = hands(p.xenv);
      const prompts = { off: await grabPrompt(p.env, false), on: await grabPrompt(p.env, true) };
      const saver = await fixture('session_saver.py', p.env);
      try {
        const reset = async () => {
          for (const prompt of Object.values(prompts)) {
            await prompt.send('hide');
            await prompt.send('clear');
          }
          await saver.send('unlock');
          await win.send('plain');
        };
        // Keys typed into the ordinary field once the prompt has let go, or the screen is unlocked.
        // Keys up to 0.3 s after the end are dropped, counted from when the program hears of it,
        // which on busy cores may be some hundred milliseconds late.
        const shownAfter = async () => {
          await sleep(1000);
          const before = keyNames(p.stream).length;
          await play.play('type ab 30');
          await sleep(SETTLE_MS);
          afterRounds++;
          if (keyNames(p.stream).slice(before).join('') === 'ab') after++;
        };
        const rows = [
          ['a prompt off the accessibility bus grabs the keyboard',
           () => prompts.off.show(), () => prompts.off.secret()],
          ['a prompt on the accessibility bus grabs the keyboard',
           () => prompts.on.show(), () => prompts.on.secret()],
          ['the session locks the screen', () => saver.send('lock'), async () => (await win.texts()).plain],
        ];
        for (const [what, begin, secret] of rows) {
          leaks[what] = {};
          for (const gap of GAPS_MS) {
            leaks[what][gap] = 0;
            for (let i = 0; i < ROUNDS; i++) {
              await reset();
              const before = keyNames(p.stream).length;
              await begin();
              await play.play(`sleep ${gap}; type zq 30`);
              await sleep(SETTLE_MS);
              const keys = keyNames(p.stream).slice(before);
              const typed = await secret();
              assert.equal(typed, 'zq', `${what}: the keys went there`);
              const leaked = keys.filter((k) => k === 'z' || k === 'q');
              if (leaked.length > 0) console.log(`# ${what}, ${gap} ms: shown ${JSON.stringify(keys)}`);
              leaks[what][gap] += leaked.length;
              if (i === 0 && gap === GAPS_MS.at(-1)) {
                await reset();
                await shownAfter();
              }
            }
          }
          console.log(`# ${what}: password letters shown, by gap (of ${2 * ROUNDS}): ${
            GAPS_MS.map((g) => `${g} ms ${leaks[what][g]}`).join(', ')}`);
        }
        await sleep(SETTLE_MS);
        shown = keyNames(p.stream).length;
      } finally {
        play.close();
        saver.close();
        for (const prompt of Object.values(prompts)) prompt.close();
      }
    });
    if (!folder) return;  // skipped: no accessibility bus or python3-gi
    const totals = JSON.parse(fs.readFileSync(path.join(folder, 'activity.json'), 'utf8'));
    const counted = Array.isArray(totals) ? totals[1].keys : totals.all.keys;
    console.log(`# activity.json counts ${counted} keys, ${shown} were shown; after the prompt let go or the ` +
                `screen was unlocked, "ab" was shown ${after} of ${afterRounds} times`);
    for (const [what, byGap] of Object.entries(leaks))
      assert.deepEqual(byGap, Object.fromEntries(GAPS_MS.map((g) => [g, 0])), what);
    assert.equal(counted, shown, 'no hidden key is counted');
    assert.equal(after, afterRounds, 'keys are shown again once the prompt lets go or the screen is unlocked');
  });

test('a password auto-typed with Return into a grabbing prompt is hidden, and what follows in the field is shown',
  { timeout: 900000 }, async (t) => {
    // The prompt lets go of the keyboard as it reads the Return: the letters just before it may
    // still be waiting for their look when the grab has ended.
    const AFTER_MS = [0, 100, 200, 400];
    const passes = {};
    await withTestWindow(t, async (p, win) => {
      const play = hands(p.xenv);
      const prompt = await grabPrompt(p.env, false);
      const run = async (label) => {
        const seen = { leaked: 0, typed: 0, after: Object.fromEntries(AFTER_MS.map((g) => [g, 0])) };
        for (const gap of AFTER_MS) {
          for (let i = 0; i < ROUNDS; i++) {
            await prompt.send('clear');
            await win.send('plain');
            const before = keyNames(p.stream).length;
            await prompt.show();
            await play.play(`type zqzq 0; key Return; sleep ${gap}; type ab 0`);
            await sleep(SETTLE_MS);
            const keys = keyNames(p.stream).slice(before);
            // A letter typed at once after the Return may still reach the prompt as it lets go
            // (and be lost there): only what reached the field may be shown.
            const secret = await prompt.secret();
            const { plain } = await win.texts();
            assert.ok(secret.startsWith('zqzq'), 'the password went to the prompt');
            const leaked = keys.filter((k) => k.length === 1 && !plain.includes(k));
            if (leaked.length > 0)
              console.log(`# ${label}, Return then ${gap} ms: shown ${JSON.stringify(keys)}, the field got "${plain}"`);
            seen.leaked += leaked.length;
            seen.typed += 4;
            if (plain === 'ab' && keys.filter((k) => k === 'a' || k === 'b').length === 2) seen.after[gap]++;
          }
        }
        console.log(`# ${label}: password letters shown: ${seen.leaked} of ${seen.typed}; "ab" typed into the field ` +
                    `after the Return (and reaching it) shown, by gap (of ${ROUNDS}): ${
                      AFTER_MS.map((g) => `${g} ms ${seen.after[g]}`).join(', ')}`);
        passes[label] = seen;
      };
      try {
        await run('quiet');
        if (LOADED) {
          const stop = busyLoad(BUSY_PROCESSES);
          try {
            await run(`${BUSY_PROCESSES} busy processes on cores ${ownCores()}`);
          } finally {
            await stop();
          }
        }
      } finally {
        play.close();
        prompt.close();
      }
    });
    for (const [label, seen] of Object.entries(passes)) {
      assert.equal(seen.leaked, 0, label);
      // Keys typed well after the prompt has gone are shown; right after it, they are held back.
      if (label === 'quiet') assert.equal(seen.after[400], ROUNDS);
    }
  });

// A prompt killed while its password field has the focus tells the accessibility bus nothing
// more: the guard must not take the window it was shown over for that password field, nor the
// next program's window, which the X server may give the same number.
test('a prompt on the accessibility bus that ends with its password field focused leaves the guard off',
  { timeout: 180000 }, async (t) => {
    await withProgram(t, {}, async (p) => {
      const privacy = () => p.stream.events('state').at(-1)?.privacy;
      const active = () => run('xdotool', ['getactivewindow'], p.xenv)?.trim();
      const play = hands(p.xenv);
      const penv = { ...p.env };
      delete penv.NO_AT_BRIDGE;
      let win = await testWindow(p.env);
      const prompt = await fixture('grabbing_prompt.py', penv);
      try {
        await win.send('plain');
        const first = active();
        await prompt.send('prompt');
        // Without a key to look for, the guard learns of another program's field only from its
        // news, whose role a busy program may not tell in time: then the case is not tried.
        const seen = await waitFor(() => privacy() === true, { timeout: 10000, interval: 10 }).then(() => true, () => false);
        if (!seen) t.diagnostic("the guard did not learn of the prompt's password field without a key: untried");
        prompt.close();
        await prompt.ended;
        win.close();
        await win.ended;
        win = await testWindow(p.env);
        await win.send('plain');
        t.diagnostic(`the next window ${active() === first ? 'has' : 'does not have'} the first one's number`);
        await waitFor(() => privacy() === false, { timeout: 5000, interval: 10 }).catch(() => {
          throw new Error('the guard stays on after the prompt has ended');
        });
        await sleep(400);
        const before = keyNames(p.stream).length;
        await play.play('type ab 30');
        await waitFor(() => keyNames(p.stream).slice(before).join('') === 'ab', { timeout: 5000, interval: 10 })
          .catch(() => assert.fail(`"ab" typed into the field is shown: ${JSON.stringify(keyNames(p.stream).slice(before))}`));
      } finally {
        play.close();
        prompt.close();
        win.close();
      }
    });
  });
