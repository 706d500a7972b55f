// The desktop's keyboard and mouse reach the cat: under Xvfb + openbox, keys typed with
// xdotool arrive as "key" events with their names (seen on the OBS overlay's stream, which
// carries the same names as the page), the paw goes down, activity.json counts them; a
// password field stops them; a full-screen window and a running game hide the cat.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { REPO, start, startX, runEnv, tempDir, waitFor, saveArtifact, has, DATA_FOLDER_NAME } from './lib.mjs';
import { run, visibleWindow } from './x11_tools.mjs';

const PYTHON = '/usr/bin/python3';
const WINDOW_SCRIPT = path.join(REPO, 'tests/e2e/fixtures/input_window.py');
const PRESS_SCRIPT = path.join(REPO, 'tests/e2e/fixtures/press_and_type.py');

// TCP ports a process listens on, from /proc (no extra tools).
function listeningPorts(pid) {
  const inodes = new Set();
  for (const fd of fs.readdirSync(`/proc/${pid}/fd`)) {
    try {
      const m = /^socket:\[(\d+)\]$/.exec(fs.readlinkSync(`/proc/${pid}/fd/${fd}`));
      if (m) inodes.add(m[1]);
    } catch { /* closed meanwhile */ }
  }
  const ports = [];
  for (const line of fs.readFileSync('/proc/net/tcp', 'utf8').split('\n').slice(1)) {
    const f = line.trim().split(/\s+/);
    if (f.length > 9 && f[3] === '0A' && inodes.has(f[9])) ports.push(parseInt(f[1].split(':')[1], 16));
  }
  return ports;
}

// A running `curl -N` on the overlay's event stream; `events(name)` lists the data of one event.
function openStream(port) {
  const curl = spawn('curl', ['-sN', `http://127.0.0.1:${port}/obs/events`]);
  let text = '';
  curl.stdout.on('data', (d) => { text += d; });
  return {
    events(name) {
      return text.split('\n\n').filter((b) => b.startsWith(`event: ${name}\n`))
        .map((b) => JSON.parse(b.slice(b.indexOf('data: ') + 6)));
    },
    close() { curl.kill(); },
  };
}

function visibleCat(xenv) {
  return visibleWindow(xenv);
}

// The program with OBS on, under a fresh X server; cleans everything up afterwards.
async function withProgram(t, settings, body) {
  for (const tool of ['xdotool', 'curl', 'import', 'convert']) if (!has(tool)) return t.skip(`${tool} missing`);
  const x = await startX();
  if (!x) return t.skip('no Xvfb or openbox');
  const appdata = tempDir();
  const folder = path.join(appdata, DATA_FOLDER_NAME);
  fs.mkdirSync(folder, { recursive: true });
  // A named cat: a first start would also open the name window, another window titled "Zephlin".
  fs.writeFileSync(path.join(folder, 'settings.json'),
                   JSON.stringify({ obs_enabled: true, catName: 'Mochi', ...settings }));
  const env = runEnv({ appdata, display: x.display });
  const xenv = { ...env };
  const child = start([], env);
  let stream = null;
  let ended = false;
  try {
    await waitFor(() => visibleCat(xenv), { timeout: 90000, interval: 250 });
    const port = await waitFor(() => listeningPorts(child.pid).find((p) => p >= 27422 && p <= 27430) ?? null,
                               { timeout: 30000 });
    stream = openStream(port);
    await waitFor(() => stream.events('state').length > 0, { timeout: 30000 });
    try {
      await body({ xenv, env, child, stream, folder });
    } catch (e) {
      // What the program noticed (a bus it could not reach, say) goes with the failure.
      const log = path.join(folder, 'update.log');
      if (fs.existsSync(log)) console.log(`# update.log:\n${fs.readFileSync(log, 'utf8')}`);
      throw e;
    }
    child.kill('SIGTERM');
    const end = await child.exited;
    ended = true;
    assert.equal(end.code, 0, end.stderr);
    return end;
  } finally {
    stream?.close();
    if (!ended) { child.kill('SIGKILL'); await child.exited; }
    await x.stop();
  }
}

// Pixels of a screenshot that are not the black of a window without a compositor.
function drawnPixels(png) {
  if (!png || png.length === 0) return 0;
  const rgb = spawnSync('convert', ['png:-', 'rgb:-'], { input: png, maxBuffer: 64 << 20 }).stdout;
  let n = 0;
  for (let i = 0; rgb && i + 2 < rgb.length; i += 3) if (rgb[i] + rgb[i + 1] + rgb[i + 2] > 60) n++;
  return n;
}

function keyNames(stream) { return stream.events('key'); }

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
    // before the keys: nothing that moved stays behind as a trail on the transparent window.
    await new Promise((r) => setTimeout(r, 3000));
    const after = shot();
    saveArtifact('input-x11-after-typing.png', after);
    const left = drawnPixels(after) - atRest;
    assert.ok(Math.abs(left) < 1000, `typing changed ${left} drawn pixels for good (${atRest} at rest)`);
  });
  // The exit writes the totals: the eleven keys and "j" (the warm-up counts only when the
  // guard had already decided when it was pressed).
  const totals = JSON.parse(fs.readFileSync(path.join(folder, 'activity.json'), 'utf8'));
  const keys = Array.isArray(totals) ? totals[1].keys : totals.all.keys;
  assert.ok(keys >= 12, `activity.json counts the keys: ${JSON.stringify(totals)}`);
});

// The GTK test window, started with the accessibility bridge on.
async function testWindow(env) {
  const wenv = { ...env };
  delete wenv.NO_AT_BRIDGE;
  const child = spawn(PYTHON, [WINDOW_SCRIPT], { env: wenv, stdio: ['pipe', 'pipe', 'pipe'] });
  let out = '';
  child.stdout.on('data', (d) => { out += d; });
  let answered = 0;
  await waitFor(() => out.includes('ready'), { timeout: 60000 });
  return {
    async send(command) {
      child.stdin.write(command + '\n');
      answered++;
      await waitFor(() => (out.match(/^ok$/gm) ?? []).length >= answered, { timeout: 20000 });
    },
    // The screen points of the middles of the two entries.
    async locate() {
      await this.send('locate');
      const [px, py, wx, wy] = [...out.matchAll(/^at (.*)$/gm)].at(-1)[1].split(' ').map(Number);
      return { plain: [px, py], password: [wx, wy] };
    },
    close() { child.kill(); },
  };
}

// The program and the GTK test window, when the accessibility bus and python3-gi are there.
async function withTestWindow(t, body) {
  if (!fs.existsSync(PYTHON) || spawnSync(PYTHON, ['-c', 'import gi']).status !== 0) return t.skip('no python3-gi');
  if (!fs.existsSync('/usr/libexec/at-spi-bus-launcher')) return t.skip('no at-spi2-core');
  return withProgram(t, {}, async (p) => {
    const win = await testWindow(p.env);
    try {
      await body(p, win);
    } finally {
      win.close();
    }
  });
}

test('keys typed into a password field are neither shown nor counted', { timeout: 300000 }, async (t) => {
  await withTestWindow(t, async (p, win) => {
    await win.send('password');
    await waitFor(() => p.stream.events('state').some((s) => s.privacy === true), { timeout: 30000 });
    run('xdotool', ['type', '--delay', '60', 'secret'], p.xenv);
    await new Promise((r) => setTimeout(r, 1000));
    assert.deepEqual(keyNames(p.stream), [], 'nothing typed in the password field is broadcast');

    await win.send('plain');
    await waitFor(() => p.stream.events('state').at(-1)?.privacy === false, { timeout: 30000 });
    run('xdotool', ['type', '--delay', '60', 'open'], p.xenv);
    await waitFor(() => keyNames(p.stream).join('') === 'open', { timeout: 30000 });
  });
});

// A press can move the focus into a password field, and the program tells where it went a
// little later; keys typed 5 ms after the press must wait for that news.
test('keys typed right after clicking into a password field are not broadcast', { timeout: 300000 }, async (t) => {
  await withTestWindow(t, async (p, win) => {
    const pressAndType = ([x, y], letters) => {
      const done = spawnSync(PYTHON, [PRESS_SCRIPT, String(x), String(y), '5', letters], { env: p.xenv });
      assert.equal(done.status, 0, String(done.stderr));
    };
    const privacy = () => p.stream.events('state').at(-1)?.privacy;
    const rounds = 8;
    for (let i = 0; i < rounds; i++) {
      await win.send('plain');
      await waitFor(() => privacy() === false, { timeout: 30000 });
      // Asked each time: the window manager may still move a new window.
      pressAndType((await win.locate()).password, 'zz');
      await waitFor(() => privacy() === true, { timeout: 30000 });
    }
    await new Promise((r) => setTimeout(r, 500));
    assert.deepEqual(keyNames(p.stream), [], 'nothing typed in the password field is broadcast');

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
