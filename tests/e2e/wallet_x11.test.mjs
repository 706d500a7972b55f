// Typing earns copper in the shared wallet, and the presence ping reaches a loopback test
// server: the real program under Xvfb + openbox, keys typed with xdotool.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { start, startX, runEnv, tempDir, waitFor, has, DATA_FOLDER_NAME } from './lib.mjs';
import { run, visibleWindow } from './x11_tools.mjs';

function readWallet(file) {
  try { return JSON.parse(fs.readFileSync(file, 'utf8')); } catch { return null; }
}

test('typed keys are credited to the wallet, which keeps what the fish-tank program wrote', { timeout: 300000 }, async (t) => {
  if (!has('xdotool')) return t.skip('xdotool missing');
  const x = await startX();
  if (!x) return t.skip('no Xvfb or openbox');

  const pings = [];
  const server = http.createServer((req, res) => {
    let body = '';
    req.on('data', (d) => { body += d; });
    req.on('end', () => {
      pings.push({ url: req.url, body });
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end('{}');
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));

  const appdata = tempDir();
  const folder = path.join(appdata, DATA_FOLDER_NAME);
  const sync = path.join(appdata, 'Zephlin', 'sync');
  fs.mkdirSync(folder, { recursive: true });
  fs.mkdirSync(sync, { recursive: true });
  fs.writeFileSync(path.join(folder, 'settings.json'), JSON.stringify({ catName: 'Mochi' }));
  const walletFile = path.join(sync, 'wallet.json');
  fs.writeFileSync(walletFile, JSON.stringify({ v: 1, copper: 500, totalEarnedCopper: 500, fishTank: { tanks: 2 } }));

  const env = runEnv({
    appdata, display: x.display,
    extra: { ZEPHLIN_PRESENCE_TEST_BASE: `http://127.0.0.1:${server.address().port}`, ZEPHLIN_PRESENCE_TEST_SECONDS: '2' },
  });
  const child = start([], env);
  let ended = false;
  try {
    await waitFor(() => visibleWindow(env),
                  { timeout: 90000, interval: 250 });
    // A warm-up key lets the privacy guard decide; later keys are counted.
    run('xdotool', ['key', 'shift'], env);
    await new Promise((r) => setTimeout(r, 1500));
    run('xdotool', ['type', '--delay', '40', 'the cat naps on the warm keyboard'], env);
    // 33 keys: one hand-over at 20, the rest with the next key after 3 s.
    await new Promise((r) => setTimeout(r, 3200));
    run('xdotool', ['key', 'period'], env);
    // Every counted key is one copper; how many of them the guard counts on a loaded
    // machine is the input tests' concern, so any credit will do here.
    const wallet = await waitFor(() => {
      const w = readWallet(walletFile);
      return w && w.copper > 500 ? w : null;
    }, { timeout: 60000, interval: 200 });
    assert.equal(wallet.v, 1);
    assert.equal(wallet.totalEarnedCopper - 500, wallet.copper - 500);
    assert.deepEqual(wallet.fishTank, { tanks: 2 });
    assert.ok(wallet.updatedAt > 0);

    // Presence: a ping at start and another after the test period, each with the run's id.
    await waitFor(() => pings.filter((p) => p.url === '/api/presence').length >= 2, { timeout: 30000 });
    const bodies = pings.filter((p) => p.url === '/api/presence').map((p) => JSON.parse(p.body));
    assert.match(bodies[0].s, /^[0-9a-f]{32}$/);
    assert.equal(bodies[1].s, bodies[0].s);
    assert.deepEqual(Object.keys(bodies[0]), ['s', 'v']);

    child.kill('SIGTERM');
    const end = await child.exited;
    ended = true;
    assert.equal(end.code, 0, end.stderr);
    // The wallet is written through a temporary file; none is left once the program has ended
    // (while it runs, a write in progress may be caught with its file still there).
    assert.deepEqual(fs.readdirSync(sync).filter((f) => f.startsWith('wallet.json')).sort(),
                     ['wallet.json', 'wallet.json.lock']);
  } finally {
    if (!ended) { child.kill('SIGKILL'); await child.exited; }
    await x.stop();
    server.close();
  }
});
