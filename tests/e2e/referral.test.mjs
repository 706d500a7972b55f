// The running program against a loopback referral service: the claim goes out at once, the
// status refresh records the invites, and the tickets reach the wallet in the sync folder.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { start, runEnv, tempDir, waitFor, DATA_FOLDER_NAME } from './lib.mjs';

const CODE = 'ABCD2345';

function readJson(file) {
  try { return JSON.parse(fs.readFileSync(file, 'utf8')); } catch { return null; }
}

test('claim and refresh against the loopback test base', { timeout: 180000 }, async (t) => {
  const requests = [];
  const server = http.createServer((req, res) => {
    let body = '';
    req.on('data', (d) => { body += d; });
    req.on('end', () => {
      requests.push({ method: req.method, url: req.url, body });
      res.setHeader('Content-Type', 'application/json');
      if (req.url.startsWith('/api/referral/status')) res.end(JSON.stringify({ code: CODE, count: 12 }));
      else if (req.url === '/api/referral/claim') res.end('{"ok":true}');
      else { res.statusCode = 404; res.end('{}'); }
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  t.after(() => server.close());
  const base = `http://127.0.0.1:${server.address().port}`;

  const appdata = tempDir();
  const data = path.join(appdata, DATA_FOLDER_NAME);
  fs.mkdirSync(data, { recursive: true });
  fs.writeFileSync(path.join(data, 'settings.json'), JSON.stringify({
    language: 'en', catName: 'Mochi', referralCode: CODE, referralDeviceId: '0123456789abcdef0123456789abcdef' }));
  const sync = path.join(appdata, 'Zephlin', 'sync');
  fs.mkdirSync(sync, { recursive: true });
  fs.writeFileSync(path.join(sync, 'wallet.json'), '{"v":1,"copper":42,"catGoldTickets":1}');

  const child = start(['--headless'], runEnv({ appdata, extra: {
    ZEPHLIN_REFERRAL_TEST_BASE: base, ZEPHLIN_REFERRAL_TEST_SECONDS: '1', ZEPHLIN_REFERRAL_DELAY_SECONDS: '0' } }));
  t.after(async () => { child.kill('SIGTERM'); await child.exited; });

  const settingsFile = path.join(data, 'settings.json');
  await waitFor(() => {
    const s = readJson(settingsFile);
    return s && s.referralClaimed === true && s.meritCount === 12;
  }, { timeout: 30000, interval: 100 });
  const s = readJson(settingsFile);
  assert.equal(s.mysteryBox.referralBoxesClaimed, 12);
  assert.equal(s.mysteryBox.pendingBoxes, 12);

  const claim = requests.find((r) => r.url === '/api/referral/claim');
  assert.equal(claim.method, 'POST');
  const sent = JSON.parse(claim.body);
  assert.deepEqual(Object.keys(sent), ['claimant', 'deviceHash', 'hasMouse', 'keys', 'ownCode', 'ref', 'verifyMode']);
  assert.equal(sent.claimant, '0123456789abcdef0123456789abcdef');
  assert.equal(sent.ownCode, CODE);
  assert.equal(sent.ref, null);
  assert.ok(sent.deviceHash === null || /^[0-9a-f]{64}$/.test(sent.deviceHash));
  assert.ok(requests.some((r) => r.method === 'GET' && r.url === `/api/referral/status?code=${CODE}`));

  // Each invite granted its tickets once, however many refreshes followed.
  await waitFor(() => requests.filter((r) => r.url.startsWith('/api/referral/status')).length >= 3, { timeout: 60000 });
  const wallet = readJson(path.join(sync, 'wallet.json'));
  assert.equal(wallet.copper, 42);
  assert.equal(wallet.catGoldTickets, 13);
  assert.equal(wallet.fishSilverTickets, 12);
  assert.equal(wallet.fishMysticTickets, 1);
  // One claim only: it was accepted.
  assert.equal(requests.filter((r) => r.url === '/api/referral/claim').length, 1);
});
