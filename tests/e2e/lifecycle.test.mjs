// The program's life with the real binary on the fake platform (--headless): the first start's
// files, the single-instance guard, the orderly end on SIGTERM, and the last leaderboard
// submission received by a loopback test server.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import fs from 'node:fs';
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import { start, runEnv, tempDir, waitFor, catchesSigterm, saveArtifact, DATA_FOLDER_NAME } from './lib.mjs';

// The settings record's members in declaration order.
const SETTINGS_KEYS = [
  'preset', 'size', 'showLabels', 'showNametag', 'clickThrough', 'catFishEnabled', 'shiftHandoverEnabled',
  'shiftHandoverAudio', 'shiftHandoverAudioName', 'x', 'preferred_display', 'y', 'customSkins', 'activeSkin',
  'apiBase', 'autoUpdate', 'hideFullscreen', 'hideSeek', 'password_privacy', 'auto_game_escort',
  'musicHeadphones', 'obs_enabled', 'obs_only', 'reminderMinutes', 'catName', 'leaderboardName', 'installId',
  'leaderboardConsentBase', 'leaderboardGeneration', 'referralCode', 'referralDeviceId', 'referralClaimed',
  'meritCount', 'referralLastSeenCount', 'referralNudgeOff', 'referralNudgeLastDay', 'referralUseDays',
  'referralPets', 'meritGlowEnabled', 'scale', 'opacity', 'showKeyboard', 'showMouse', 'locked', 'greenScreen',
  'keyColor', 'deskColor', 'mouseColor', 'language', 'autostart', 'mysteryBox', 'mysteryBoxSig',
];
const LOG_LINE = /^(\d+) v0\.1\.26 (.+)$/;
// English texts whatever the machine's locale.
const ENGLISH = { LANG: 'C', LC_ALL: '', LC_MESSAGES: '', LANGUAGE: '' };

function dataFolder(appdata) { return path.join(appdata, DATA_FOLDER_NAME); }
function readJson(file) { return JSON.parse(fs.readFileSync(file, 'utf8')); }
function logLines(appdata) {
  const file = path.join(dataFolder(appdata), 'update.log');
  return fs.existsSync(file) ? fs.readFileSync(file, 'utf8').split('\n').filter(Boolean) : [];
}

// Keys of a top-level JSON object in the order written.
function topLevelKeys(text) {
  const keys = [];
  let depth = 0, inString = false, escaped = false, token = '', expectKey = false;
  for (const ch of text) {
    if (inString) {
      if (escaped) escaped = false;
      else if (ch === '\\') escaped = true;
      else if (ch === '"') { inString = false; if (expectKey) { keys.push(token); expectKey = false; } }
      else token += ch;
      continue;
    }
    if (ch === '"') { inString = true; token = ''; continue; }
    if (ch === '{' || ch === '[') { depth++; if (depth === 1 && ch === '{') expectKey = true; continue; }
    if (ch === '}' || ch === ']') { depth--; continue; }
    if (ch === ',' && depth === 1) expectKey = true;
  }
  return keys;
}

async function started(env, args = ['--headless']) {
  const child = start(args, env);
  await waitFor(() => (fs.existsSync(path.join(dataFolder(env.APPDATA), 'settings.json')) && catchesSigterm(child.pid))
    || child.exitCode !== null);
  await new Promise((r) => setTimeout(r, 300));  // setup finishes its last steps
  return child;
}

async function terminate(child) {
  const sent = Date.now();
  child.kill('SIGTERM');
  const run = await child.exited;
  return { ...run, took: Date.now() - sent };
}

test('a first start writes the defaults, the second start is turned away, SIGTERM ends it with the totals saved', async () => {
  const appdata = tempDir();
  const env = runEnv({ appdata, extra: ENGLISH });
  const first = await started(env);

  const text = fs.readFileSync(path.join(dataFolder(appdata), 'settings.json'), 'utf8');
  assert.doesNotMatch(text, /\s/, 'compact: no blank or line break outside strings');
  const keys = topLevelKeys(text);
  assert.deepEqual(keys, SETTINGS_KEYS.filter((k) => keys.includes(k)), 'members in declaration order');
  assert.equal(new Set(keys).size, keys.length);
  const settings = JSON.parse(text);
  assert.equal(settings.preset, 4);
  assert.match(settings.referralCode, /^[23456789ABCDEFGHJKMNPQRSTUVWXYZ]{8}$/);
  assert.match(settings.referralDeviceId, /^[0-9a-f]{32}$/);
  // The identity is made once: a later save (the first day of use) keeps it.
  const bak = path.join(dataFolder(appdata), 'settings.json.bak');
  if (fs.existsSync(bak)) {
    const earlier = JSON.parse(fs.readFileSync(bak, 'utf8'));
    assert.equal(earlier.referralCode, settings.referralCode, 'saved once');
    assert.equal(earlier.referralDeviceId, settings.referralDeviceId, 'saved once');
  }

  const second = await start(['--headless'], env).exited;
  assert.equal(second.code, 0);
  assert.match(second.stderr, /Zephlin is already running\./);
  assert.equal(first.exitCode, null, 'the first instance runs on');

  const end = await terminate(first);
  assert.equal(end.code, 0, end.stderr);
  const totals = readJson(path.join(dataFolder(appdata), 'activity.json'));
  assert.deepEqual(totals, {
    days: {}, all: { keys: 0, meters: 0 }, unsent: { keys: 0, meters: 0 }, seconds: 0, pending: null,
    sequence: 0, generation: 0,
  });
  for (const line of logLines(appdata)) assert.match(line, LOG_LINE);
});

test('a start after an update logs it and waits for the old instance to go', async () => {
  const appdata = tempDir();
  const env = runEnv({ appdata, extra: ENGLISH });
  const old = await started(env);
  const restarted = start(['--headless', '--after-update'], env);
  await new Promise((r) => setTimeout(r, 600));
  assert.equal(restarted.exitCode, null, 'still trying while the old instance runs');
  const before = Date.now();
  await terminate(old);
  await waitFor(() => logLines(appdata).some((l) => l.endsWith(' started after update')), { timeout: 30000 });
  const line = logLines(appdata).find((l) => l.endsWith(' started after update'));
  const [, seconds] = line.match(LOG_LINE);
  assert.ok(Math.abs(Number(seconds) * 1000 - before) < 15000);
  const end = await terminate(restarted);
  assert.equal(end.code, 0, end.stderr);
});

test('the exit submission of a joined user reaches the loopback leaderboard server', async () => {
  const received = [];
  const server = http.createServer((req, res) => {
    let body = '';
    req.on('data', (d) => { body += d; });
    req.on('end', () => {
      received.push({ method: req.method, url: req.url, headers: req.headers, body });
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end('{"ok":true}');
    });
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const base = `http://127.0.0.1:${server.address().port}`;
  try {
    const appdata = tempDir();
    fs.mkdirSync(dataFolder(appdata), { recursive: true });
    fs.writeFileSync(path.join(dataFolder(appdata), 'settings.json'), JSON.stringify({
      leaderboardName: 'Mia', installId: '0123456789abcdef0123456789abcdef', leaderboardConsentBase: base,
      leaderboardGeneration: 2, referralCode: 'ABCDEFGH', referralDeviceId: 'ffffffffffffffffffffffffffffffff',
    }));
    fs.writeFileSync(path.join(dataFolder(appdata), 'activity.json'), JSON.stringify({
      days: { 20000: { keys: 42, meters: 1.5 } }, all: { keys: 42, meters: 1.5 }, unsent: { keys: 42, meters: 1.5 },
      seconds: 7, pending: null, sequence: 9, generation: 2,
    }));
    const env = runEnv({ appdata, extra: { ...ENGLISH, ZEPHLIN_LEADERBOARD_TEST_BASE: `${base}/` } });
    const child = start(['--headless'], env);
    await waitFor(() => catchesSigterm(child.pid) || child.exitCode !== null);
    await new Promise((r) => setTimeout(r, 300));  // setup finishes its last steps
    const end = await terminate(child);
    assert.equal(end.code, 0, end.stderr);

    assert.equal(received.length, 1);
    const [request] = received;
    assert.equal(request.method, 'POST');
    assert.equal(request.url, '/api/leaderboard/submit');
    assert.equal(request.headers['user-agent'], 'Zephlin/0.1.26');
    assert.equal(request.headers['content-type'], 'application/json');
    const body = JSON.parse(request.body);
    assert.deepEqual(Object.keys(body), ['id', 'nickname', 'version', 'seq', 'keys', 'meters', 'seconds']);
    assert.equal(body.id, '0123456789abcdef0123456789abcdef');
    assert.equal(body.nickname, 'Mia');
    assert.equal(body.version, '0.1.26');
    assert.equal(body.seq, 10);
    assert.equal(body.keys, 42);
    assert.equal(body.meters, 1.5);
    assert.ok(body.seconds >= 7);

    const lines = logLines(appdata);
    assert.ok(lines.some((l) => LOG_LINE.test(l) && l.endsWith(' leaderboard seq 10 sent (exit)')), lines.join('\n'));
    const totals = readJson(path.join(dataFolder(appdata), 'activity.json'));
    assert.equal(totals.pending, null);
    assert.equal(totals.sequence, 10);
    assert.deepEqual(totals.unsent, { keys: 0, meters: 0 });
    assert.equal(totals.all.keys, 42);
  } finally {
    server.close();
  }
});

// Headless nobody sees the cat, so there is no farewell to wait for: the end follows as soon as
// the totals are saved. How long it took is kept as an artifact, not asserted.
test('headless: SIGTERM ends the program once the totals are saved, without a farewell', async (t) => {
  const took = [];
  for (let run = 0; run < 3; run++) {
    const appdata = tempDir();
    const child = await started(runEnv({ appdata, extra: ENGLISH }));
    const activity = path.join(dataFolder(appdata), 'activity.json');
    const end = await terminate(child);
    assert.equal(end.code, 0, end.stderr);
    assert.equal(end.signal, null);
    assert.ok(fs.existsSync(activity), 'activity.json written at the end');
    assert.deepEqual(readJson(activity).all, { keys: 0, meters: 0 });
    took.push(end.took);
  }
  t.diagnostic(`SIGTERM to exit: ${took.join(', ')} ms`);
  saveArtifact('headless-exit-ms.txt', `${took.join('\n')}\n`);
});

// A FIFO in a data file's place is refused without waiting for a writer: the program starts,
// keeps the FIFO as it is, and still ends at once on SIGTERM. A run that hangs is killed.
test('a FIFO as settings.json or activity.json neither hangs the start nor the end', async () => {
  for (const name of ['settings.json', 'activity.json']) {
    const appdata = tempDir();
    const folder = dataFolder(appdata);
    fs.mkdirSync(folder, { recursive: true });
    const fifo = path.join(folder, name);
    assert.equal(spawnSync('mkfifo', [fifo]).status, 0);
    const child = start(['--headless'], runEnv({ appdata, extra: ENGLISH }));
    try {
      await waitFor(() => logLines(appdata).some((l) => l.includes(`${name} could not be read`)) || child.exitCode !== null);
      assert.equal(child.exitCode, null, `${name}: running`);
      await waitFor(() => catchesSigterm(child.pid));
      child.kill('SIGTERM');
      const end = await Promise.race([child.exited, new Promise((r) => setTimeout(() => r(null), 2000))]);
      assert.ok(end, `${name}: ended within 2 s of SIGTERM`);
      assert.equal(end.code, 0, end.stderr);
      assert.ok(fs.lstatSync(fifo).isFIFO(), `${name}: the FIFO is left in place`);
    } finally {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
    }
  }
});
