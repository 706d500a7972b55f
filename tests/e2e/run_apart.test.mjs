// The runner keeps end-to-end files apart from the X servers around them: files run side by
// side leave an X server started outside them (a desktop session's :0, say) with its socket file
// and lock file as they were, and reachable through that file.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { REPO, has, waitFor } from './lib.mjs';
import { displayFiles, reachableByPath, run } from './x11_tools.mjs';

const STAND_IN = path.join(REPO, 'tests/e2e/fixtures/own_x_server.mjs');
const NEVER_READY = path.join(REPO, 'tests/e2e/fixtures/never_ready.mjs');

// Xvfb on the lowest display number that has neither a socket file nor a lock file, given its
// number as a desktop session's server is, so that it writes a lock file (a server given
// -displayfd writes none). Under the runner this file has a /tmp of its own and the server gets
// :0, the number a server in a namespace of its own would take. Resolves { display, pid, stop }
// once the server answers.
async function startXvfbByNumber() {
  for (let n = 0; n < 100; n++) {
    const { socket, lock } = displayFiles(n);
    if (fs.existsSync(socket) || fs.existsSync(lock)) continue;
    const xvfb = spawn('Xvfb', [`:${n}`, '-screen', '0', '320x240x24', '-nolisten', 'tcp'], { stdio: 'ignore' });
    const env = { ...process.env, DISPLAY: `:${n}` };
    const ready = await waitFor(() => xvfb.exitCode !== null || run('xprop', ['-root'], env) !== null)
      .then(() => xvfb.exitCode === null, () => false);
    // Another server may have taken the number meanwhile: the next one is tried.
    if (!ready) {
      xvfb.kill();
      continue;
    }
    const ended = new Promise((resolve) => xvfb.once('exit', resolve));
    return { display: `:${n}`, pid: xvfb.pid, stop: () => { xvfb.kill(); return ended; } };
  }
  return null;
}

function runApart(files, { args = [], extra = {} } = {}) {
  // Without this test's own context: node would take the files for tests nested in this one and
  // skip them.
  const { NODE_TEST_CONTEXT, ...env } = { ...process.env, ...extra };
  const child = spawn(process.execPath, [path.join(REPO, 'tests/lib/run-apart.mjs'), '--jobs', '2', ...args, ...files],
                      { cwd: REPO, env, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (d) => { output += d; });
  child.stderr.on('data', (d) => { output += d; });
  return new Promise((resolve) => child.on('close', (code) => resolve({ code, output })));
}

// What tells a file from its replacement: its inode and kind, and for the lock its content.
function fingerprint(file) {
  const st = fs.lstatSync(file, { throwIfNoEntry: false });
  if (!st) return null;
  return { inode: st.ino, socket: st.isSocket(), content: st.isFile() ? fs.readFileSync(file, 'utf8') : null };
}

test('two files side by side leave the X server outside them alone', { timeout: 240000 }, async (t) => {
  if (!has('Xvfb') || !has('openbox') || !has('xprop')) return t.skip('no Xvfb or openbox');
  const x = await startXvfbByNumber();
  assert.ok(x, 'the X server outside the files starts');
  try {
    const { socket, lock } = displayFiles(x.display);
    const before = { socket: fingerprint(socket), lock: fingerprint(lock) };
    assert.equal(before.socket?.socket, true, `${socket} is a socket`);
    assert.equal(before.lock?.content?.trim(), String(x.pid), `${lock} names the server's process`);

    const run = await runApart([STAND_IN, STAND_IN]);
    assert.equal(run.code, 0, run.output);
    assert.equal(run.output.match(/^ℹ pass 1$/gm)?.length, 2, run.output);

    assert.deepEqual({ socket: fingerprint(socket), lock: fingerprint(lock) }, before, run.output);
    assert.equal(await reachableByPath(socket), true, `${x.display} is reached through ${socket}`);
  } finally {
    await x.stop();
  }
});

// The processes whose environment holds `mark`: what a run started, wherever it runs now.
function marked(mark) {
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry) || Number(entry) === process.pid) continue;
    try {
      if (fs.readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0').includes(mark)) found.push(entry);
    } catch { /* gone meanwhile, or not ours to read */ }
  }
  return found;
}

test('a file over its limit fails with what it printed, and no file leaves a process behind', { timeout: 240000 }, async (t) => {
  if (!has('Xvfb') || !has('openbox') || !has('xprop')) return t.skip('no Xvfb or openbox');
  const cases = [['wait', `ZEPHLIN_RUN_APART_MARK=${process.pid}-wait`], ['linger', `ZEPHLIN_RUN_APART_MARK=${process.pid}-linger`]];
  const runs = await Promise.all(cases.map(([name, mark]) => runApart([NEVER_READY], {
    args: ['--limit', '30'], extra: { FIXTURE_CASE: name, ZEPHLIN_RUN_APART_MARK: mark.split('=')[1] },
  })));
  const [wait, linger] = runs;
  assert.equal(wait.code, 1, wait.output);
  assert.match(wait.output, /FAILED \(over its limit of 30 s\)/);
  assert.match(wait.output, /waiting for what never comes/);
  assert.match(wait.output, /still running after 30 s.*\n(#   \d+ .*\n)*#   \d+ Xvfb /);
  assert.equal(linger.code, 0, linger.output);
  for (const [, mark] of cases) assert.deepEqual(marked(mark), [], `nothing with ${mark} runs on`);
});
