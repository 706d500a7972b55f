import { test } from 'node:test';
import assert from 'node:assert/strict';
import { start, runEnv } from './lib.mjs';

test('the binary starts and reports its version', async () => {
  const run = await start(['--version'], runEnv()).exited;
  assert.equal(run.code, 0, run.stderr);
  assert.match(run.stdout, /^zephlin 0\.1\.26$/m);
});
