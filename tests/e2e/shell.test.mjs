// The real Linux shell under Xvfb with openbox, driven through its probe executable: the cat
// window's look, the page interface, events from a background thread, dropped forged calls,
// local storage across runs, a reload after the page's process dies, a window left hidden at
// start, and exit on SIGTERM.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { REPO, BIN, startX, runEnv, tempDir, waitFor, saveArtifact, has } from './lib.mjs';

const PROBE = path.join(path.dirname(BIN), 'zephlin_shell_probe');
const SUPPRESSIONS = path.join(REPO, 'tests', 'sanitizers', 'ubsan.supp');
const LEAK_SUPPRESSIONS = path.join(REPO, 'tests', 'sanitizers', 'lsan.supp');

// A private session bus when one can be had: the toolkit's accessibility bridge and the tray
// ask for one, and without it D-Bus would autolaunch daemons that outlive the test.
function startProbe(env) {
  const [command, args] = has('dbus-run-session') ? ['dbus-run-session', ['--', PROBE]] : [PROBE, []];
  const child = spawn(command, args, { env, stdio: ['pipe', 'pipe', 'pipe'] });
  child.control = (line) => child.stdin.write(`${line}\n`);
  const lines = [];
  let stderr = '', partial = '';
  child.stdout.on('data', (d) => {
    partial += d;
    const parts = partial.split('\n');
    partial = parts.pop();
    lines.push(...parts);
  });
  child.stderr.on('data', (d) => { stderr += d; });
  child.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  child.lines = lines;
  child.stderr_text = () => stderr;
  child.probePid = () => Number((lines.find((l) => l.startsWith('PID ')) || 'PID 0').slice(4));
  child.terminate = () => process.kill(child.probePid(), 'SIGTERM');
  child.reports = () => lines.filter((l) => l.startsWith('REPORT ')).map((l) => JSON.parse(l.slice(7)));
  return child;
}

function byKindNow(probe, kind) {
  return probe.reports().filter((r) => r.kind === kind);
}

function probeEnv(display, appdata) {
  const ubsan = [process.env.UBSAN_OPTIONS, `suppressions=${SUPPRESSIONS}`].filter(Boolean).join(':');
  const lsan = [process.env.LSAN_OPTIONS, `suppressions=${LEAK_SUPPRESSIONS}`].filter(Boolean).join(':');
  return runEnv({ display, appdata, extra: { UBSAN_OPTIONS: ubsan, LSAN_OPTIONS: lsan } });
}

function x(display, command, args) {
  const run = spawnSync(command, args, { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' });
  assert.equal(run.status, 0, `${command} ${args.join(' ')}: ${run.stderr}`);
  return run.stdout;
}

const skip = !fs.existsSync(PROBE) ? 'probe not built' : !has('Xvfb') || !has('openbox') ? 'no Xvfb/openbox' : false;

test('the shell shows the cat window and carries page calls and events', { skip, timeout: 300000 }, async () => {
  const server = await startX();
  assert.ok(server, 'X server');
  const appdata = tempDir();
  try {
    const probe = startProbe(probeEnv(server.display, appdata));
    await waitFor(() => probe.reports().filter((r) => r.kind === 'event').length === 3, { timeout: 30000 })
      .catch((e) => { throw new Error(`${e.message}\n${probe.lines.join('\n')}\n${probe.stderr_text()}`); });
    assert.equal(probe.lines[0], 'PLATFORM linux');
    assert.ok(probe.lines.includes('TRAY'), 'a tray icon without a tray host is not an error');

    // The page interface: its window label, an answer, a null rejection, the two shell texts,
    // and nothing from the two messages without this run's key.
    const reports = probe.reports();
    const byKind = (kind) => reports.filter((r) => r.kind === kind);
    assert.deepEqual(byKind('label'), [{ kind: 'label', value: 'main' }]);
    assert.deepEqual(byKind('echo'), [{ kind: 'echo', value: { echo: 'hello', window: 'main' } }]);
    assert.deepEqual(byKind('null-rejection'), [{ kind: 'null-rejection', error: null }]);
    assert.deepEqual(byKind('acl'), [{ kind: 'acl', error: 'Command settings_get not allowed by ACL' }]);
    assert.deepEqual(byKind('not-found'), [{ kind: 'not-found', error: 'Command probe_unhandled not found' }]);
    assert.deepEqual(byKind('forged'), []);
    assert.deepEqual(byKind('storage'), [{ kind: 'storage', value: null }]);
    // Emitted from a background thread, in order; a listener takes app-wide events and those
    // addressed to its target (its own window when it names none), and nothing once removed.
    assert.deepEqual(byKind('event').map((r) => r.payload.n), [1, 2, 3]);
    assert.deepEqual(byKind('targeted'), [{ kind: 'targeted', payload: { n: 1 } }]);
    assert.deepEqual(byKind('elsewhere'), []);
    assert.deepEqual(byKind('gone'), []);

    // The window: 396 x 402 at scale 1, above the others, out of taskbar and pager,
    // undecorated, with a 32-bit visual.
    const windowLine = probe.lines.find((l) => l.startsWith('WINDOW '));
    assert.ok(windowLine, probe.lines.join('\n'));
    const xid = windowLine.slice(7);
    const state = x(server.display, 'xprop', ['-id', xid, '_NET_WM_STATE', '_MOTIF_WM_HINTS', 'WM_NAME']);
    for (const atom of ['_NET_WM_STATE_ABOVE', '_NET_WM_STATE_SKIP_TASKBAR', '_NET_WM_STATE_SKIP_PAGER']) {
      assert.match(state, new RegExp(atom), state);
    }
    // Motif hints: functions and decorations given; the window manager may move, minimize and
    // close it (0x2c), but not resize or maximize it; no decorations.
    assert.match(state, /_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = 0x3, 0x2c, 0x0,/, state);
    assert.match(state, /WM_NAME\(\w+\) = "Zephlin"/);
    const info = x(server.display, 'xwininfo', ['-id', xid]);
    assert.match(info, /Width: 396\n/);
    assert.match(info, /Height: 402\n/);
    assert.match(info, /Depth: 32\n/);
    assert.match(info, /Absolute upper-left X: +100\n/);
    assert.match(info, /Map State: IsViewable/);
    // The user cannot resize it: its minimum and maximum sizes are its size.
    const hints = x(server.display, 'xprop', ['-id', xid, 'WM_NORMAL_HINTS']);
    assert.match(hints, /minimum size: 396 by 402/, hints);
    assert.match(hints, /maximum size: 396 by 402/, hints);
    // Shown without taking the focus.
    const active = x(server.display, 'xprop', ['-root', '_NET_ACTIVE_WINDOW']);
    assert.ok(!active.includes(`0x${Number(xid).toString(16)}`), active);

    // The page is drawn: the probe's orange disc fills the window's upper middle (the background
    // is black here: there is no compositor). The page's script answers before its first frame
    // is on the screen, which on busy cores can be a while later.
    const shot = path.join(tempDir(), 'shot.png');
    let pixel = '';
    await waitFor(() => {
      x(server.display, 'import', ['-window', 'root', `PNG24:${shot}`]);
      pixel = x(server.display, 'convert', [shot, '-crop', '1x1+298+200', '-depth', '8', 'txt:-']);
      return /#F0A040/i.test(pixel);
    }, { timeout: 30000, interval: 250 }).catch(() => {});
    saveArtifact('shell-main-window.png', fs.readFileSync(shot));
    assert.match(pixel, /#F0A040/i, pixel);

    // Navigation away from our pages is refused; the page stays.
    probe.control(`EVAL location.href = 'https://example.invalid/away'; setTimeout(function () {
      window.__ZEPHLIN_SHELL__.invoke('probe_report', { kind: 'still-here', href: location.href }); }, 500);`.replace(/\n\s*/g, ' '));
    await waitFor(() => probe.reports().some((r) => r.kind === 'still-here'), { timeout: 30000 });
    assert.deepEqual(byKindNow(probe, 'still-here'), [{ kind: 'still-here', href: 'zephlin://localhost/index.html' }]);

    const xdo = (...args) => x(server.display, 'xdotool', args);

    // A native menu pops up at the pointer over the window; its choice reaches the menu hook.
    xdo('mousemove', '300', '300');
    probe.control('POPUP');
    await waitFor(() => probe.lines.includes('POPUP'));
    await new Promise((r) => setTimeout(r, 300));
    xdo('key', 'Down', 'Down', 'Return');
    await waitFor(() => probe.lines.includes('MENU action:second'), { timeout: 30000 });

    // A message box through the system services: above the other windows, closed by OK.
    probe.control('MESSAGE');
    await waitFor(() => probe.lines.includes('MESSAGE'));
    const box = await waitFor(() => {
      const found = spawnSync('xdotool', ['search', '--name', 'Probe caption'],
                              { env: { ...process.env, DISPLAY: server.display }, encoding: 'utf8' });
      return found.status === 0 && found.stdout.trim().split('\n')[0];
    }, { timeout: 30000 });
    assert.match(x(server.display, 'xprop', ['-id', box, '_NET_WM_STATE']), /_NET_WM_STATE_ABOVE/);
    xdo('windowactivate', '--sync', box);
    xdo('key', 'Return');
    await waitFor(() => probe.lines.includes('MESSAGE-CLOSED'), { timeout: 30000 });

    // A press and a drag in the page move the window natively.
    xdo('mousemove', '300', '300');
    xdo('mousedown', '1');
    for (let i = 1; i <= 10; i++) xdo('mousemove', String(300 + 10 * i), String(300 + 6 * i));
    await waitFor(() => probe.reports().some((r) => r.kind === 'drag-started'), { timeout: 30000 });
    for (let i = 11; i <= 20; i++) xdo('mousemove', String(300 + 10 * i), String(300 + 6 * i));
    xdo('mouseup', '1');
    await waitFor(() => {
      const moved = /Absolute upper-left X: +(\d+)/.exec(x(server.display, 'xwininfo', ['-id', xid]));
      return moved && Number(moved[1]) >= 150;
    }, { timeout: 30000 });

    // Click-through: a click passes through the window, and is the page's again afterwards.
    const presses = () => byKindNow(probe, 'press').length;
    const before = presses();
    probe.control('CLICK-THROUGH on');
    await waitFor(() => probe.lines.includes('CLICK-THROUGH on'));
    xdo('mousemove', '400', '400', 'click', '1');
    await new Promise((r) => setTimeout(r, 700));
    assert.equal(presses(), before);
    probe.control('CLICK-THROUGH off');
    await waitFor(() => probe.lines.includes('CLICK-THROUGH off'));
    xdo('mousemove', '400', '400', 'click', '1');
    await waitFor(() => presses() === before + 1, { timeout: 30000 });

    // The program still sizes the window the user cannot resize, both ways.
    const geometry = () => {
      const info = x(server.display, 'xwininfo', ['-id', xid]);
      return ['Absolute upper-left X', 'Absolute upper-left Y', 'Width', 'Height']
        .map((k) => Number(new RegExp(`${k}: +(-?\\d+)`).exec(info)[1]));
    };
    probe.control('SIZE 178 181');
    await waitFor(() => { const g = geometry(); return g[2] === 178 && g[3] === 181; }, { timeout: 30000 });
    probe.control('RECT 600 300 1194 903');
    await waitFor(() => JSON.stringify(geometry()) === JSON.stringify([600, 300, 594, 603]), { timeout: 30000 })
      .catch(() => assert.fail(`geometry ${geometry()}`));

    // Page zoom: at 2 the page lays out in half the window's pixels.
    // (The page's viewport follows the window's new size a moment later: ask until it has.)
    probe.control('ZOOM 2');
    const widths = () => byKindNow(probe, 'layout-width').map((r) => r.value);
    await waitFor(() => {
      probe.control(`EVAL window.__ZEPHLIN_SHELL__.invoke('probe_report', { kind: 'layout-width', value: document.documentElement.clientWidth });`);
      return widths().includes(297);
    }, { timeout: 30000, interval: 200 }).catch(() => assert.fail(`layout widths ${widths()}`));
    probe.control('ZOOM 1');

    // The page's web process dies: the page is loaded again and reconnects.
    const children = spawnSync('ps', ['-o', 'pid=,comm=', '--ppid', String(probe.probePid())], { encoding: 'utf8' }).stdout;
    const web = children.split('\n').map((l) => l.trim().split(/\s+/)).find(([, comm]) => comm && comm.startsWith('WebKitWebProces'));
    assert.ok(web, children);
    {
      process.kill(Number(web[0]), 'SIGKILL');
      await waitFor(() => probe.reports().filter((r) => r.kind === 'label').length === 2, { timeout: 60000 });
      await waitFor(() => probe.reports().filter((r) => r.kind === 'event').length === 6, { timeout: 60000 });
    }

    // SIGTERM becomes one exit request; the probe lets it through.
    probe.terminate();
    const exit = await probe.exited;
    assert.equal(exit.code, 0, probe.stderr_text());
    assert.deepEqual(probe.lines.slice(-2), ['EXIT-REQUEST 0', 'EXIT 0']);

    // Local storage survives the restart: the page counted its loads.
    const loads = String(probe.reports().filter((r) => r.kind === 'label').length);
    const again = startProbe(probeEnv(server.display, appdata));
    await waitFor(() => again.reports().some((r) => r.kind === 'storage'), { timeout: 30000 });
    assert.deepEqual(again.reports().filter((r) => r.kind === 'storage'), [{ kind: 'storage', value: loads }]);
    again.terminate();
    assert.equal((await again.exited).code, 0, again.stderr_text());
  } finally {
    await server.stop();
  }
});

// A window created hidden loads its page only once it is shown or the main loop is free; one
// that stays hidden still loads it, and showing it later keeps that page (no second load).
test('a window left hidden at start still loads its page, and keeps it when shown', { skip, timeout: 300000 }, async () => {
  const server = await startX();
  assert.ok(server, 'X server');
  try {
    const probe = startProbe({ ...probeEnv(server.display, tempDir()), PROBE_START_HIDDEN: '1' });
    const fail = (e) => { throw new Error(`${e.message}\n${probe.lines.join('\n')}\n${probe.stderr_text()}`); };
    await waitFor(() => byKindNow(probe, 'event').length === 3, { timeout: 30000 }).catch(fail);
    assert.deepEqual(byKindNow(probe, 'label'), [{ kind: 'label', value: 'main' }]);
    assert.ok(!probe.lines.some((l) => l.startsWith('WINDOW ')), 'the window stays hidden');

    probe.control('SHOW');
    await waitFor(() => probe.lines.some((l) => l.startsWith('WINDOW ')), { timeout: 60000 }).catch(fail);
    probe.control("EVAL window.__ZEPHLIN_SHELL__.invoke('probe_report', { kind: 'after-show', count: localStorage.getItem('probe-count') })");
    await waitFor(() => byKindNow(probe, 'after-show').length === 1, { timeout: 60000 }).catch(fail);
    assert.deepEqual(byKindNow(probe, 'after-show'), [{ kind: 'after-show', count: '1' }]);
    assert.equal(byKindNow(probe, 'label').length, 1, 'the page was not loaded again');

    probe.terminate();
    await probe.exited;
  } finally {
    await server.stop();
  }
});

test('without a display the shell runs headless and still ends on SIGTERM through an exit request',
  { skip: !fs.existsSync(PROBE) && 'probe not built', timeout: 60000 }, async () => {
    const probe = startProbe(probeEnv(undefined, tempDir()));
    await waitFor(() => probe.lines.includes('TRAY') && probe.probePid() > 0, { timeout: 60000 })
      .catch((e) => { throw new Error(`${e.message}\n${probe.lines.join('\n')}\n${probe.stderr_text()}`); });
    assert.equal(probe.lines[0], 'PLATFORM fake');
    probe.terminate();
    const exit = await probe.exited;
    assert.equal(exit.code, 0, probe.stderr_text());
    assert.deepEqual(probe.lines.slice(-2), ['EXIT-REQUEST 0', 'EXIT 0']);
  });
