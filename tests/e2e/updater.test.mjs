// The self-updater against a loopback release service: the running program is a copy in a
// temporary folder, the feed is signed with a key made here, and the new build is staged,
// installed while the user is away, restarted with "--after-update" and greets; a bad build
// leaves the running program as it was.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { BIN, REPO, runEnv, startX, tempDir, waitFor, saveArtifact, has, DATA_FOLDER_NAME } from './lib.mjs';

const RELAUNCHER = path.join(path.dirname(BIN), 'update_relauncher');

// A release service: the feed (signed here) and the file next to it, each request recorded.
async function releaseService({ version = '0.1.27', file, fileBytes = file, digestOf = file }) {
  const { publicKey, privateKey } = crypto.generateKeyPairSync('ed25519');
  const key = publicKey.export({ format: 'der', type: 'spki' }).subarray(-32).toString('base64');
  const service = { requests: [], version };
  const feed = () => {
    const name = `Zephlin-${service.version}-portable`;
    const release = {
      appId: 'com.zephlin.desktop', platform: 'linux', arch: process.arch === 'arm64' ? 'arm64' : 'x64',
      version: service.version, expiresAt: '2099-01-01T00:00:00Z',
      portable: { url: name, bytes: fileBytes.length, sha256: crypto.createHash('sha256').update(digestOf).digest('hex') },
    };
    const payload = Buffer.from(JSON.stringify(release));
    return JSON.stringify({ format: 'wex-moor-release-v1', payload: payload.toString('base64'),
                            signature: crypto.sign(null, payload, privateKey).toString('base64') });
  };
  const server = http.createServer((req, res) => {
    service.requests.push(req.url);
    if (req.url === '/feed/latest.json') return res.end(feed());
    if (req.url === `/feed/Zephlin-${service.version}-portable`) {
      res.end(file);
      service.served = true;
      service.version = '0.1.26';  // from now on the feed offers nothing newer
      return;
    }
    res.statusCode = 404;
    res.end();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  service.base = `http://127.0.0.1:${server.address().port}`;
  service.key = key;
  service.close = () => new Promise((resolve) => server.close(resolve));
  return service;
}

// A program folder holding a copy of the program, and a data folder with a named cat.
function programFolder() {
  const folder = tempDir('zephlin-update-');
  const program = path.join(folder, 'zephlin');
  fs.copyFileSync(BIN, program);
  fs.chmodSync(program, 0o755);
  const appdata = tempDir();
  fs.mkdirSync(path.join(appdata, DATA_FOLDER_NAME), { recursive: true });
  fs.writeFileSync(path.join(appdata, DATA_FOLDER_NAME, 'settings.json'), '{"catName":"Mochi"}');
  return { folder, program, appdata, log: path.join(appdata, DATA_FOLDER_NAME, 'update.log') };
}

function updateEnv(service, appdata, { display, extra = {} } = {}) {
  return runEnv({ appdata, display, extra: {
    ZEPHLIN_LEADERBOARD_TEST_BASE: service.base,
    ZEPHLIN_UPDATE_FEED: `${service.base}/feed/latest.json`,
    ZEPHLIN_UPDATE_TEST_KEY: service.key,
    ZEPHLIN_UPDATE_TEST_SECONDS: '1',
    ZEPHLIN_UPDATE_IDLE_SECONDS: '1',
    NO_AT_BRIDGE: '1',
    ...extra,
  } });
}

function launch(program, args, env) {
  const child = spawn(program, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  child.stdout.resume();
  child.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal, stderr })));
  return child;
}

// The update log's messages (without the time stamp and version).
function logLines(file) {
  if (!fs.existsSync(file)) return [];
  return fs.readFileSync(file, 'utf8').split('\n').filter(Boolean).map((l) => l.replace(/^\d+ v[\d.]+ /, ''));
}

// Processes running `program` (the real binary after the relauncher has become it).
function processesOf(program) {
  const pids = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try { if (fs.readlinkSync(`/proc/${entry}/exe`) === program) pids.push(Number(entry)); } catch {}
  }
  return pids;
}

function environOf(pid) {
  try { return fs.readFileSync(`/proc/${pid}/environ`, 'utf8'); } catch { return ''; }
}

test('a newer signed build is staged, installed while the user is away, restarted and greets',
     { timeout: 300000 }, async (t) => {
  if (!has('import')) return t.skip('ImageMagick missing');
  if (!fs.existsSync(RELAUNCHER)) return t.skip('update_relauncher not built');
  const x = await startX();
  if (!x) return t.skip('no Xvfb or openbox');
  const build = fs.readFileSync(RELAUNCHER);
  const service = await releaseService({ file: build });
  const f = programFolder();
  // The new build becomes the real program; the marker finds that process again.
  const marker = `zephlin-update-e2e-${process.pid}-${Date.now()}`;
  const env = updateEnv(service, f.appdata, { display: x.display,
    extra: { ZEPHLIN_E2E_NEXT_PROGRAM: BIN, ZEPHLIN_E2E_MARKER: marker } });
  const old = launch(f.program, [], env);
  let restarted = [];
  try {
    const end = await old.exited.then((r) => r, () => null);
    // The old program ends by itself once the new one is running.
    assert.equal(end.code, 0, end.stderr);
    await waitFor(() => logLines(f.log).includes('greeted after update'), { timeout: 40000, interval: 200 });
    restarted = processesOf(BIN).filter((pid) => environOf(pid).includes(marker));
    assert.equal(restarted.length, 1, 'one restarted program');
    const lines = logLines(f.log).filter((l) => !l.startsWith('input:'));
    saveArtifact('updater-e2e-log.txt', lines.join('\n') + '\n');
    const order = ['check (auto)', 'found 0.1.27, downloading', '0.1.27 downloaded and verified',
                   '0.1.27 staged, installing once the user is away', 'installed 0.1.27 while idle, restarting',
                   'started after update', 'greeted after update'];
    let at = -1;
    for (const line of order) {
      const next = lines.indexOf(line, at + 1);
      assert.ok(next > at, `"${line}" after the lines before it:\n${lines.join('\n')}`);
      at = next;
    }
    // The swap: the new build is the program file, the old one aside until the next start cleans it.
    assert.ok(fs.readFileSync(f.program).equals(build), 'the program file is the new build');
    assert.ok(!fs.existsSync(path.join(f.folder, '.zephlin-update')));
    assert.ok((fs.statSync(f.program).mode & 0o100) !== 0, 'the new build can run');
    assert.deepEqual(service.requests.filter((u) => u.startsWith('/feed/')).slice(0, 2),
                     ['/feed/latest.json', '/feed/Zephlin-0.1.27-portable']);
    // The cat's greeting bubble.
    await new Promise((r) => setTimeout(r, 600));
    const shot = path.join(tempDir(), 'updated.png');
    spawnSync('import', ['-window', 'root', `PNG24:${shot}`], { env: { ...process.env, DISPLAY: x.display } });
    if (fs.existsSync(shot)) saveArtifact('updater-greeting.png', fs.readFileSync(shot));
  } finally {
    old.kill('SIGTERM');
    for (const pid of restarted) try { process.kill(pid, 'SIGTERM'); } catch {}
    await waitFor(() => restarted.every((pid) => !fs.existsSync(`/proc/${pid}`)), { timeout: 60000 }).catch(() => {});
    await service.close();
    await x.stop();
    fs.rmSync(f.folder, { recursive: true, force: true });
  }
});

// Headless: no idle time can be read, so a good build stays staged; bad builds are refused.
test('a bad build leaves the running program as it was', { timeout: 240000 }, async (t) => {
  const good = Buffer.concat([Buffer.from([0x7f, 0x45, 0x4c, 0x46]), Buffer.from('a new build')]);
  const cases = [
    { name: 'a digest of other bytes', service: { file: good, digestOf: Buffer.from('other bytes') },
      failure: 'failed: download checksum mismatch' },
    { name: 'not a program', service: { file: Buffer.from('MZ not for this system') },
      failure: 'failed: download is not a program for this system' },
    { name: 'a short download', service: { file: good.subarray(1), fileBytes: good, digestOf: good },
      failure: `failed: download size mismatch (${good.length - 1} != ${good.length})` },
    { name: 'a good build while the idle time is unknown', service: { file: good }, failure: null },
  ];
  for (const c of cases) {
    const service = await releaseService(c.service);
    const f = programFolder();
    const before = fs.readFileSync(f.program);
    const child = launch(f.program, ['--headless'], updateEnv(service, f.appdata));
    try {
      const last = c.failure ?? '0.1.27 staged, installing once the user is away';
      await waitFor(() => logLines(f.log).includes(last), { timeout: 30000, interval: 100 });
      if (!c.failure) await new Promise((r) => setTimeout(r, 3500));  // several looks of the idle installer
      const lines = logLines(f.log);
      // One line tells what became of the build.
      assert.equal(lines.filter((l) => l.startsWith('failed:') || l.includes('install')).length, 1,
                   `${c.name}:\n${lines.join('\n')}`);
      assert.ok(!lines.some((l) => l.startsWith('installed')), c.name);
      assert.equal(child.exitCode, null, `${c.name}: still running`);
      assert.ok(fs.readFileSync(f.program).equals(before), `${c.name}: program file untouched`);
      assert.deepEqual(fs.readdirSync(f.folder), ['zephlin'], `${c.name}: nothing beside it`);
    } finally {
      child.kill('SIGTERM');
      const end = await child.exited;
      await service.close();
      assert.equal(end.code, 0, `${c.name}: ${end.stderr}`);
      fs.rmSync(f.folder, { recursive: true, force: true });
    }
  }
});
