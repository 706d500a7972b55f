// The OBS overlay source of the running program: with "obs_enabled" on, `curl -N` on
// /obs/events receives the state block at once and a heartbeat once five seconds pass quietly.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { start, runEnv, tempDir, waitFor, has, DATA_FOLDER_NAME } from './lib.mjs';

// What curl -N reads from /obs/events on a port within `ms` milliseconds.
async function streamOnce(port, ms) {
  const curl = spawn('curl', ['-sN', '--max-time', String(ms / 1000), `http://127.0.0.1:${port}/obs/events`]);
  let out = '';
  curl.stdout.on('data', (d) => { out += d; });
  await new Promise((resolve) => curl.on('exit', resolve));
  return out;
}

test('curl -N on the running program shows state blocks and heartbeats', { timeout: 180000 }, async (t) => {
  if (!has('curl')) return t.skip('curl missing');
  const appdata = tempDir();
  fs.mkdirSync(path.join(appdata, DATA_FOLDER_NAME), { recursive: true });
  fs.writeFileSync(path.join(appdata, DATA_FOLDER_NAME, 'settings.json'), '{"obs_enabled":true,"preset":3}');
  const child = start(['--headless'], runEnv({ appdata }));
  try {
    // Another program (or test) may hold the first ports: find ours by asking each in turn.
    const port = await waitFor(async () => {
      for (let p = 27422; p <= 27430; p++) {
        const head = await streamOnce(p, 1000);
        if (head.includes('"preset":3')) return p;
      }
      return null;
    }, { timeout: 60000, interval: 200 });
    const stream = await streamOnce(port, 9000);
    const blocks = stream.split('\n\n').filter(Boolean);
    assert.match(blocks[0], /^event: state\ndata: \{.*"appearance":\{.*"preset":3/s);
    assert.ok(blocks.includes(': heartbeat'), `a heartbeat within 9 s: ${JSON.stringify(blocks)}`);
  } finally {
    child.kill('SIGTERM');
    const end = await child.exited;
    assert.equal(end.code, 0, end.stderr);
  }
});
