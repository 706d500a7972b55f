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

function runApart(files) {
  // Without this test's own context: node would take the files for tests nested in this one and
  // skip them.
  const { NODE_TEST_CONTEXT, ...env } = process.env;
  const child = spawn(process.execPath, [path.join(REPO, 'tests/lib/run-apart.mjs'), '--jobs', '2', ...files],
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
