// The desktop's keyboard and mouse reach the cat: under Xvfb + openbox, keys typed with
// xdotool arrive as "key" events with their names (seen on the OBS overlay's stream, which
// carries the same names as the page), the paw goes down, activity.json counts them; a
// password field stops them; a full-screen window and a running game hide the cat.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { tempDir, waitFor, saveArtifact, has } from './lib.mjs';
import { run } from './x11_tools.mjs';
import { PYTHON, ACTIONS_SCRIPT, visibleCat, withProgram, testWindow, withTestWindow, keyNames } from './input_tools.mjs';

// Pixels of a screenshot that are not the black of a window without a compositor.
function drawnPixels(png) {
  if (!png || png.length === 0) return 0;
  const rgb = spawnSync('convert', ['png:-', 'rgb:-'], { input: png, maxBuffer: 64 << 20 }).stdout;
  let n = 0;
  for (let i = 0; rgb && i + 2 < rgb.length; i += 3) if (rgb[i] + rgb[i + 1] + rgb[i + 2] > 60) n++;
  return n;
}

test('typed keys reach the cat with their names and are counted', { timeout: 300000 }, async (t) => {
  let folder;
  // No shift handover: the check for trails compares the cat at rest before and after the keys.
  await withProgram(t, { preset: 1, shiftHandoverEnabled: false }, async (p) => {
    folder = p.folder;
    // Keys typed before the guard first decided are held back; a warm-up key settles it.
    run('xdotool', ['key', 'shift'], p.xenv);
    await new Promise((r) => setTimeout(r, 1500));
    const id = visibleCat(p.xenv);
    const shot = () => run('import', ['-window', id, 'PNG24:-'], p.xenv, 'buffer');
    await waitFor(() => drawnPixels(shot()) > 20000, { timeout: 60000, interval: 500 });
    const restShot = shot();
    saveArtifact('input-x11-at-rest.png', restShot);
    const atRest = drawnPixels(restShot);
    const before = keyNames(p.stream).length;
    run('xdotool', ['type', '--delay', '60', 'cat 1;'], p.xenv);
    run('xdotool', ['key', 'Return', 'F1', 'Left', 'ctrl+a'], p.xenv);
    await waitFor(() => keyNames(p.stream).length >= before + 11, { timeout: 30000 }).catch(() => {});
    assert.deepEqual(keyNames(p.stream).slice(before),
                     ['c', 'a', 't', 'Space', '1', ';', 'Enter', 'F1', 'ArrowLeft', 'Ctrl', 'a']);

    // The paw on the "j" key goes down while it is held.
    run('xdotool', ['keydown', 'j'], p.xenv);
    await new Promise((r) => setTimeout(r, 450));
    const png = run('import', ['-window', id, 'PNG24:-'], p.xenv, 'buffer');
    run('xdotool', ['keyup', 'j'], p.xenv);
    assert.ok(drawnPixels(png) > 20000, 'a screenshot of the drawn cat');
    saveArtifact('input-x11-key-j.png', png);
    await waitFor(() => keyNames(p.stream).includes('j'), { timeout: 20000 });

    // Once the pop-ups have risen away and the paws are back, the window shows what it showed
    // before the keys: nothing that moved stays behind as a trail on the transparent window. On
    // a busy machine a frame of the cat's idle moves can be caught half drawn, so a difference
    // counts only when it stays.
    await new Promise((r) => setTimeout(r, 3000));
    let after;
    let left;
    const settled = () => {
      after = shot();
      left = drawnPixels(after) - atRest;
      return Math.abs(left) < 1000;
    };
    if (!settled()) {
      saveArtifact('input-x11-after-typing-moment.png', after);
      t.diagnostic(`a moment after typing: ${left} drawn pixels against the cat at rest`);
      await waitFor(settled, { timeout: 5000, interval: 500 }).catch(() => {});
    }
    saveArtifact('input-x11-after-typing.png', after);
    assert.ok(Math.abs(left) < 1000, `typing changed ${left} drawn pixels for good (${atRest} at rest)`);
  });
  // The exit writes the totals: the eleven keys and "j" (the warm-up counts only when the
  // guard had already decided when it was pressed).
  const totals = JSON.parse(fs.readFileSync(path.join(folder, 'activity.json'), 'utf8'));
  const keys = Array.isArray(totals) ? totals[1].keys : totals.all.keys;
  assert.ok(keys >= 12, `activity.json counts the keys: ${JSON.stringify(totals)}`);
});

// A word typed into the test window's password field is not broadcast; one typed into its
// ordinary field then is.
async function passwordThenPlain(p, win) {
  await win.send('password');
  await waitFor(() => p.stream.events('state').some((s) => s.privacy === true), { timeout: 30000 })
    .catch(() => assert.fail('the guard never learns of the password field'));
  run('xdotool', ['type', '--delay', '60', 'secret'], p.xenv);
  await new Promise((r) => setTimeout(r, 1000));
  assert.deepEqual(keyNames(p.stream), [], 'nothing typed in the password field is broadcast');

  await win.send('plain');
  await waitFor(() => p.stream.events('state').at(-1)?.privacy === false, { timeout: 30000 });
  run('xdotool', ['type', '--delay', '60', 'open'], p.xenv);
  await waitFor(() => keyNames(p.stream).join('') === 'open', { timeout: 30000 });
}

test('keys typed into a password field are neither shown nor counted', { timeout: 300000 }, async (t) => {
  await withTestWindow(t, passwordThenPlain);
});

// A start on a busy machine may find the accessibility registry too slow to answer: once it
// answers, the guard must know password fields as after any start.
test('a registry that answers only seconds after the start still tells the guard of password fields',
  { timeout: 300000 }, async (t) => {
    if (!has('gdbus')) return t.skip('no gdbus');
    if (!fs.existsSync(PYTHON) || spawnSync(PYTHON, ['-c', 'import gi']).status !== 0) return t.skip('no python3-gi');
    if (!fs.existsSync('/usr/libexec/at-spi-bus-launcher')) return t.skip('no at-spi2-core');
    let registry = null;
    // The accessibility bus and its registry up, and the registry stopped, before the start.
    const stopRegistry = async (env) => {
      const address = /'([^']+)'/.exec(run('gdbus', ['call', '--session', '--dest', 'org.a11y.Bus', '--object-path',
                                                     '/org/a11y/bus', '--method', 'org.a11y.Bus.GetAddress'], env) ?? '')?.[1];
      assert.ok(address, 'the accessibility bus starts');
      // A question to the registry starts it.
      run('gdbus', ['call', '--address', address, '--dest', 'org.a11y.atspi.Registry', '--object-path',
                    '/org/a11y/atspi/registry', '--method', 'org.a11y.atspi.Registry.GetRegisteredEvents'], env);
      const pid = await waitFor(() => /\(uint32 (\d+),\)/.exec(run('gdbus', [
        'call', '--address', address, '--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
        '--method', 'org.freedesktop.DBus.GetConnectionUnixProcessID', 'org.a11y.atspi.Registry'], env) ?? '')?.[1] ?? null,
      { timeout: 30000, interval: 200 });
      registry = Number(pid);
      process.kill(registry, 'SIGSTOP');
    };
    try {
      await withProgram(t, {}, async (p) => {
        // The program asks the registry for focus events at its start, and waits 2 s at most.
        await new Promise((r) => setTimeout(r, 5000));
        process.kill(registry, 'SIGCONT');
        const win = await testWindow(p.env);
        try {
          await passwordThenPlain(p, win);
        } finally {
          win.close();
        }
      }, {}, { beforeStart: stopRegistry });
    } finally {
      if (registry) try { process.kill(registry, 'SIGCONT'); } catch { /* ended with its bus */ }
    }
  });

// A press can move the focus into a password field, and the program tells where it went a
// little later; keys typed 5 ms after the press must wait for that news.
test('keys typed right after clicking into a password field are not broadcast', { timeout: 300000 }, async (t) => {
  await withTestWindow(t, async (p, win) => {
    const pressAndType = ([x, y], letters) => {
      const typing = letters ? `; sleep 5; type ${letters} 30` : '';
      const done = spawnSync(PYTHON, [ACTIONS_SCRIPT], { env: p.xenv, input: `click ${x} ${y}${typing}\n` });
      assert.equal(done.status, 0, String(done.stderr));
    };
    const privacy = () => p.stream.events('state').at(-1)?.privacy;
    const rounds = 8;
    // A round whose password field took no letter tried nothing: on a busy machine the click
    // once missed the window, and the window manager may hand a click on only after the keys
    // typed meanwhile. What such a round showed is no password key.
    let untried = 0;
    const excused = [];
    for (let i = 0; i < rounds; i++) {
      await win.send('plain');
      await waitFor(() => privacy() === false, { timeout: 30000 });
      const mark = keyNames(p.stream).length;
      // Asked each time: the window manager may still move a new window.
      pressAndType((await win.locate()).password, 'zz');
      const on = await waitFor(() => privacy() === true, { timeout: 30000 }).then(() => true, () => false);
      if (on) continue;
      const fields = await win.texts();
      const shown = keyNames(p.stream).slice(mark);
      // A letter the window took before the click reached it went into the ordinary field, and
      // is an ordinary key: only letters the password field took must stay unshown.
      if (fields.password !== 0) {
        throw new Error(`round ${i + 1}: the guard never came on; the fields hold ${JSON.stringify(fields)}, ` +
                        `the stream showed ${JSON.stringify(keyNames(p.stream))}`);
      }
      console.log(`# round ${i + 1}: the password field took no letter (fields ${JSON.stringify(fields)}, the stream showed ${JSON.stringify(shown)})`);
      untried++;
      excused.push(...shown);
    }
    assert.ok(untried <= rounds / 2, `the letters reached the password field in most rounds (not in ${untried})`);
    await new Promise((r) => setTimeout(r, 500));
    const shown = keyNames(p.stream);
    for (const k of excused) shown.splice(shown.indexOf(k), 1);
    assert.deepEqual(shown, [], 'nothing typed in the password field is broadcast');

    // A press that moves no focus holds the keys after it only briefly: none is lost. Each
    // press is reported, also after the window held the button for the one before (clicks
    // just before the guard switched on may have been dropped from the overlay's queue).
    await win.send('plain');
    await waitFor(() => privacy() === false, { timeout: 30000 });
    const clicks = p.stream.events('click').length;
    const { plain } = await win.locate();
    pressAndType(plain, '');
    pressAndType(plain, 'ok');
    await waitFor(() => keyNames(p.stream).join('') === 'ok', { timeout: 30000 });
    await waitFor(() => p.stream.events('click').length === clicks + 2, { timeout: 30000 });
  });
});

// A terminal without accessibility: the watcher can never tell what has the focus there, so the
// guard decides by two undecided readings, the second made while its check backs off.
test('letters typed right after switching into a terminal are shown and counted', { timeout: 300000 }, async (t) => {
  if (!has('xterm')) return t.skip('no xterm');
  if (!fs.existsSync('/usr/libexec/at-spi-bus-launcher')) return t.skip('no at-spi2-core');
  let folder;
  const terms = [];
  try {
    await withProgram(t, {}, async (p) => {
      folder = p.folder;
      const ids = [];
      for (const [n, x] of [[0, 40], [1, 700]]) {
        terms.push(spawn('xterm', ['-title', `term${n}`, '-geometry', `60x10+${x}+40`], { env: p.xenv, stdio: 'ignore' }));
        ids.push(await waitFor(() => (run('xdotool', ['search', '--onlyvisible', '--name', `^term${n}$`], p.xenv) ?? '').trim() || null,
                               { timeout: 30000 }));
      }
      // Each terminal has been the active window once, as a user's terminals have: the watcher
      // has asked whether it speaks to the accessibility bus, and need not ask again.
      for (const id of ids) {
        run('xdotool', ['windowactivate', '--sync', id], p.xenv);
        await new Promise((r) => setTimeout(r, 1000));
      }
      // Back and forth: each switch is followed at once by a word.
      const words = ['purr', 'meow', 'nap'];
      for (const [i, word] of words.entries()) {
        run('xdotool', ['windowactivate', '--sync', ids[i % 2], 'type', '--delay', '50', word], p.xenv);
        await new Promise((r) => setTimeout(r, 700));
      }
      await waitFor(() => keyNames(p.stream).join('') === words.join(''), { timeout: 20000 }).catch(() => {});
      assert.equal(keyNames(p.stream).join(''), words.join(''));
    });
  } finally {
    for (const term of terms) term.kill();
  }
  const totals = JSON.parse(fs.readFileSync(path.join(folder, 'activity.json'), 'utf8'));
  const keys = Array.isArray(totals) ? totals[1].keys : totals.all.keys;
  assert.ok(keys >= 11, `activity.json counts every letter: ${JSON.stringify(totals)}`);
});

// A web page keeps its focused element while the user works in another window: its password
// field still says it has the focus. The guard heeds it only while the page's window is the
// active one, so a terminal the user moves on to shows its letters.
test("a terminal's letters are shown after a web page's password field", { timeout: 300000 }, async (t) => {
  if (!has('xterm')) return t.skip('no xterm');
  if (!fs.existsSync('/usr/libexec/at-spi-bus-launcher')) return t.skip('no at-spi2-core');
  if (spawnSync(PYTHON, ['-c', "import gi; gi.require_version('WebKit2', '4.1')"]).status !== 0)
    return t.skip('no WebKitGTK python bindings');
  let folder;
  let page;
  let term;
  let shown = 0;
  try {
    await withProgram(t, {}, async (p) => {
      folder = p.folder;
      page = spawn(PYTHON, [path.join(path.dirname(ACTIONS_SCRIPT), 'web_form.py')], { env: p.env, stdio: ['pipe', 'pipe', 'inherit'] });
      let out = '';
      page.stdout.on('data', (d) => { out += d; });
      let asked = 0;
      const send = async (command) => {
        page.stdin.write(`${command}\n`);
        const n = ++asked;
        await waitFor(() => (out.match(/^ok$/gm) ?? []).length >= n, { timeout: 30000 });
      };
      await waitFor(() => /^ready$/m.test(out), { timeout: 90000 });
      // The page puts its focus back on its first field when its window gains the keyboard
      // focus: on a busy machine that comes after a Tab typed at once, and the letters go into
      // the user field. So the Tab waits for the window to be the active one.
      const xid = Number(out.match(/^xid (\d+)$/m)[1]);
      await waitFor(() => Number((run('xdotool', ['getactivewindow'], p.xenv) ?? '0').trim()) === xid, { timeout: 30000 });
      await send('user');
      run('xdotool', ['key', 'Tab'], p.xenv);
      await new Promise((r) => setTimeout(r, 500));
      run('xdotool', ['type', '--delay', '50', 'zq'], p.xenv);
      await waitFor(() => p.stream.events('state').at(-1)?.privacy === true, { timeout: 10000 });
      await send('fields');
      const typed = JSON.parse(out.match(/^fields (.*)$/gm).at(-1).slice('fields '.length));
      assert.deepEqual(typed, { user: '', pass: 'zq', focus: 'pass' }, 'the letters went into the password input');
      term = spawn('xterm', ['-title', 'term-after-page', '-geometry', '60x10+700+40'], { env: p.xenv, stdio: 'ignore' });
      const id = await waitFor(() => (run('xdotool', ['search', '--onlyvisible', '--name', '^term-after-page$'], p.xenv) ?? '')
        .trim() || null, { timeout: 30000 });
      run('xdotool', ['windowactivate', '--sync', id], p.xenv);
      await new Promise((r) => setTimeout(r, 700));
      const before = keyNames(p.stream).length;
      run('xdotool', ['type', '--delay', '50', 'purr'], p.xenv);
      await waitFor(() => keyNames(p.stream).slice(before).join('') === 'purr', { timeout: 20000 }).catch(() => {});
      assert.equal(keyNames(p.stream).slice(before).join(''), 'purr');
      assert.ok(!keyNames(p.stream).includes('z') && !keyNames(p.stream).includes('q'), 'no password letter is shown');
      shown = keyNames(p.stream).length;
    });
  } finally {
    page?.kill();
    term?.kill();
  }
  const totals = JSON.parse(fs.readFileSync(path.join(folder, 'activity.json'), 'utf8'));
  const keys = Array.isArray(totals) ? totals[1].keys : totals.all.keys;
  assert.equal(keys, shown, `activity.json counts the keys shown and no password letter: ${JSON.stringify(totals)}`);
});

test('a full-screen window hides the cat until it leaves full screen', { timeout: 300000 }, async (t) => {
  if (!fs.existsSync(PYTHON) || spawnSync(PYTHON, ['-c', 'import gi']).status !== 0) return t.skip('no python3-gi');
  await withProgram(t, {}, async (p) => {
    const win = await testWindow(p.env);
    try {
      await win.send('fullscreen');
      await waitFor(() => visibleCat(p.xenv) === null, { timeout: 30000 });
      await win.send('unfullscreen');
      await waitFor(() => visibleCat(p.xenv), { timeout: 30000 });
    } finally {
      win.close();
    }
  });
});

test('a running game from the list hides the cat, and its end brings it back', { timeout: 300000 }, async (t) => {
  await withProgram(t, {}, async (p) => {
    const dir = tempDir('zephlin-game-');
    const game = path.join(dir, 'Cs2.exe');
    fs.copyFileSync('/bin/sleep', game);
    fs.chmodSync(game, 0o755);
    const child = spawn(game, ['60'], { stdio: 'ignore' });
    try {
      await waitFor(() => visibleCat(p.xenv) === null, { timeout: 30000 });
    } finally {
      child.kill();
    }
    await waitFor(() => visibleCat(p.xenv), { timeout: 30000 });
    fs.rmSync(dir, { recursive: true, force: true });
  });
});
