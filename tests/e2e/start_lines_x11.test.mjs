// Starts leave the update log to what it is kept for: what a start finds about its surroundings
// (the web engine's work-arounds on an X server without DRI3) is logged by the first start
// alone, so no number of starts pushes the log past its limit and wipes its update lines.
//
// Each start is the real program up to its instance guard: an instance lock held by the test
// turns it away there, after the work-arounds are applied, and GTK is kept from starting (a
// backend that is not there) so that the "already running" message goes to standard error
// rather than into a window. ZEPHLIN_E2E_FULL=1 makes it a hundred starts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { DATA_FOLDER_NAME, has, runEnv, start, startX, tempDir, waitFor } from './lib.mjs';

const STARTS = process.env.ZEPHLIN_E2E_FULL ? 100 : 4;
const UPDATE_LINE = '1797000000 v0.1.26 started after update\n';

test(`${STARTS} starts log their surroundings once`, { timeout: STARTS * 20000 + 60000 }, async (t) => {
  if (!has('flock')) return t.skip('no flock');
  const x = await startX({ screen: '640x480x24' });
  if (!x) return t.skip('no Xvfb or openbox');
  const appdata = tempDir();
  const log = path.join(appdata, DATA_FOLDER_NAME, 'update.log');
  fs.mkdirSync(path.dirname(log), { recursive: true });
  fs.writeFileSync(log, UPDATE_LINE);
  const env = runEnv({ appdata, display: x.display, extra: { GDK_BACKEND: 'wayland', LANG: 'C', LC_ALL: '', LC_MESSAGES: '', LANGUAGE: '' } });
  const lock = path.join(env.XDG_RUNTIME_DIR, 'zephlin-single-instance.lock');
  const holder = spawn('flock', [lock, 'sleep', '3600'], { stdio: 'ignore' });
  try {
    await waitFor(() => spawnSync('flock', ['-n', lock, 'true']).status === 1);
    const sizes = [];
    for (let i = 0; i < STARTS; i++) {
      const end = await start([], env).exited;
      assert.equal(end.code, 0, `start ${i + 1}: ${end.signal ?? ""}\n${end.stderr}`);
      assert.match(end.stderr, /already running/, 'turned away at the instance guard');
      sizes.push(fs.statSync(log).size);
      if (i === 0) {
        const first = fs.readFileSync(log, 'utf8');
        assert.match(first, /^.* webview: set JSC_useJIT=0 .*$/m, 'the first start logs its work-arounds');
        assert.match(first, /^.* webview: set Malloc=1 \(no DRI3 on this X server\)$/m);
      }
    }
    t.diagnostic(`update.log: ${UPDATE_LINE.length} bytes before, ${sizes[0]} after one start, ${sizes.at(-1)} after ${STARTS}`);
    assert.deepEqual(sizes, sizes.map(() => sizes[0]), 'no start after the first adds a line');
    assert.ok(fs.readFileSync(log, 'utf8').startsWith(UPDATE_LINE), 'the update line is still there');
  } finally {
    holder.kill();
    await x.stop();
  }
});
