// The real overlay server for page tests: build/probe_obs serving a folder laid out by
// the asset keys, and driven line by line from the test.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { REPO, WEB, BUILT_CAT_JS, FONT_FILE } from './harness.mjs';

export const PROBE = path.join(REPO, 'build', 'probe_obs');
export const REAL_ENGINE = fs.existsSync(BUILT_CAT_JS);

// The files the server serves, laid out by their asset keys: the overlay's own under obs/,
// the program's engine and stylesheet beside it, or a stand-in with the engine's outward
// contract while the engine is not in the tree.
export function assembleWeb() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zephlin-obs-web-'));
  fs.mkdirSync(path.join(dir, 'obs'));
  for (const name of ['obs.html', 'obs.js', 'obs.css']) {
    fs.copyFileSync(path.join(WEB, 'obs', name), path.join(dir, 'obs', name));
  }
  if (REAL_ENGINE) {
    fs.copyFileSync(BUILT_CAT_JS, path.join(dir, 'cat.js'));
    fs.copyFileSync(path.join(WEB, 'cat.css'), path.join(dir, 'cat.css'));
    fs.mkdirSync(path.join(dir, 'fonts'));
    fs.copyFileSync(FONT_FILE, path.join(dir, 'fonts', 'space-grotesk-latin-700.woff2'));
  } else {
    fs.copyFileSync(path.join(REPO, 'tests', 'pages', 'obs-stub-engine.js'), path.join(dir, 'cat.js'));
    fs.writeFileSync(path.join(dir, 'cat.css'), '.wxmr-caps{position:absolute;inset:0}\n');
  }
  return dir;
}

export async function startProbe(webDir) {
  const child = spawn(PROBE, ['--web', webDir], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: child.stdout });
  const waiting = [];
  const backlog = [];
  lines.on('line', (line) => {
    const next = waiting.shift();
    if (next) next(line); else backlog.push(line);
  });
  const nextLine = () => new Promise((resolve) => {
    if (backlog.length) resolve(backlog.shift()); else waiting.push(resolve);
  });
  const first = await nextLine();
  assert.match(first, /^port \d+$/);
  const probe = {
    port: Number(first.split(' ')[1]),
    async send(command) {
      child.stdin.write(command + '\n');
      const answer = await nextLine();
      assert.ok(!answer.startsWith('error'), `${command}: ${answer}`);
      return answer;
    },
    async clients() {
      return Number((await probe.send('clients')).split(' ')[1]);
    },
    async quit() {
      child.stdin.end('quit\n');
      await new Promise((resolve) => child.on('exit', resolve));
    },
  };
  return probe;
}
