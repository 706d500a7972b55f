// The running program asks a loopback test service for the holiday six seconds after start.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { start, runEnv, waitFor } from './lib.mjs';

test('the holiday look-up reaches the loopback test base', { timeout: 120000 }, async (t) => {
  const requests = [];
  const server = http.createServer((req, res) => {
    requests.push({ method: req.method, url: req.url, agent: req.headers['user-agent'], at: Date.now() });
    res.setHeader('Content-Type', 'application/json');
    res.end('{"id":"thanksgiving"}');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  t.after(() => server.close());
  const base = `http://127.0.0.1:${server.address().port}`;

  const started = Date.now();
  const child = start(['--headless'], runEnv({ extra: { ZEPHLIN_HOLIDAY_TEST_BASE: base + '/' } }));
  t.after(async () => { child.kill('SIGTERM'); await child.exited; });
  const first = await waitFor(() => requests[0], { timeout: 60000, interval: 100 });
  assert.deepEqual([first.method, first.url, first.agent], ['GET', '/api/holiday', 'Zephlin/0.1.26']);
  t.diagnostic(`first look-up ${(first.at - started) / 1000} s after start`);
});
