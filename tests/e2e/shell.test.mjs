// The real Linux shell under Xvfb with openbox, driven through its probe executable: the cat
// window's look, the page interface, events from a background thread, dropped forged calls,
// local storage across runs, a reload after the page's process dies, and exit on SIGTERM.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { REPO, BIN, startX, runEnv, tempDir, waitFor, saveArtifact, has } from './lib.mjs';

const PROBE = path.join(path.dirname(BIN), 'zephlin_shell_probe');
const SUPPRESSIONS = path.join(REPO, 'tests', 'e2e', 'probe', 'ubsan-suppressions.txt');

// A private session bus when one can be had: the toolkit's accessibility bridge and the tray
// ask for one, and without it D-Bus would autolaunch daemons that outlive the test.
function startProbe(env) {
  const [command, args] = has('dbus-run-session') ? ['dbus-run-session', ['--', PROBE]] : [PROBE, []];
  const child = spawn(command, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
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

function probeEnv(display, appdata) {
  const ubsan = [process.env.UBSAN_OPTIONS, `suppressions=${SUPPRESSIONS}`].filter(Boolean).join(':');
  return runEnv({ display, appdata, extra: { UBSAN_OPTIONS: ubsan } });
}

function x(display, command, args) {
  const run = spawnSync(command, args, { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' });
  assert.equal(run.status, 0, `${command} ${args.join(' ')}: ${run.stderr}`);
  return run.stdout;
}

const skip = !fs.existsSync(PROBE) ? 'probe not built' : !has('Xvfb') || !has('openbox') ? 'no Xvfb/openbox' : false;

test('the shell shows the cat window and carries page calls and events', { skip, timeout: 120000 }, async () => {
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
    // Emitted from a background thread, in order.
    assert.deepEqual(byKind('event').map((r) => r.payload.n), [1, 2, 3]);

    // The window: 396 x 402 at scale 1, above the others, out of taskbar and pager,
    // undecorated, with a 32-bit visual.
    const windowLine = probe.lines.find((l) => l.startsWith('WINDOW '));
    assert.ok(windowLine, probe.lines.join('\n'));
    const xid = windowLine.slice(7);
    const state = x(server.display, 'xprop', ['-id', xid, '_NET_WM_STATE', '_MOTIF_WM_HINTS', 'WM_NAME']);
    for (const atom of ['_NET_WM_STATE_ABOVE', '_NET_WM_STATE_SKIP_TASKBAR', '_NET_WM_STATE_SKIP_PAGER']) {
      assert.match(state, new RegExp(atom), state);
    }
    assert.match(state, /_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = 0x2, 0x0,/, state);
    assert.match(state, /WM_NAME\(\w+\) = "Zephlin"/);
    const info = x(server.display, 'xwininfo', ['-id', xid]);
    assert.match(info, /Width: 396\n/);
    assert.match(info, /Height: 402\n/);
    assert.match(info, /Depth: 32\n/);
    assert.match(info, /Absolute upper-left X: +100\n/);
    assert.match(info, /Map State: IsViewable/);
    // Shown without taking the focus.
    const active = x(server.display, 'xprop', ['-root', '_NET_ACTIVE_WINDOW']);
    assert.ok(!active.includes(`0x${Number(xid).toString(16)}`), active);

    // The page is drawn: the probe's orange disc fills the window's upper middle (the background
    // is black here: there is no compositor).
    const shot = path.join(tempDir(), 'shot.png');
    x(server.display, 'import', ['-window', 'root', `PNG24:${shot}`]);
    saveArtifact('shell-main-window.png', fs.readFileSync(shot));
    const pixel = x(server.display, 'convert', [shot, '-crop', '1x1+298+200', '-depth', '8', 'txt:-']);
    assert.match(pixel, /#F0A040/i, pixel);

    // The page's web process dies: the page is loaded again and reconnects.
    const children = spawnSync('ps', ['-o', 'pid=,comm=', '--ppid', String(probe.probePid())], { encoding: 'utf8' }).stdout;
    const web = children.split('\n').map((l) => l.trim().split(/\s+/)).find(([, comm]) => comm && comm.startsWith('WebKitWebProces'));
    assert.ok(web, children);
    {
      process.kill(Number(web[0]), 'SIGKILL');
      await waitFor(() => probe.reports().filter((r) => r.kind === 'label').length === 2, { timeout: 20000 });
      await waitFor(() => probe.reports().filter((r) => r.kind === 'event').length === 6, { timeout: 20000 });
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
