// `make run` is what a new user types: it must build and start the optimised program in its own
// folder, never the sanitizer build that the tests use.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { REPO } from './lib.mjs';

// The shared libraries a binary loads, by name.
function linkedLibraries(binary) {
  const r = spawnSync('ldd', [binary], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return r.stdout.split('\n').map((l) => l.trim().split(' ')[0]).filter(Boolean);
}
const sanitizerRuntime = (libs) => libs.filter((l) => /^lib(asan|ubsan|tsan|lsan)\.so/.test(l));

test('make run builds the Release preset in build-release and starts that binary', () => {
  const r = spawnSync('make', ['-n', 'run'], { cwd: REPO, encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  const lines = r.stdout.split('\n');
  assert.ok(lines.some((l) => /cmake --preset release\b/.test(l)), r.stdout);
  assert.ok(lines.some((l) => /cmake --build build-release\b/.test(l)), r.stdout);
  const started = lines.filter((l) => /zephlin\s*$/.test(l.trim()) && !l.includes('cmake'));
  assert.deepEqual(started.map((l) => l.trim()), ['build-release/zephlin']);

  const presets = JSON.parse(fs.readFileSync(path.join(REPO, 'CMakePresets.json'), 'utf8'));
  const release = presets.configurePresets.find((p) => p.name === 'release');
  assert.equal(release.binaryDir, '${sourceDir}/build-release');
  assert.equal(release.cacheVariables.CMAKE_BUILD_TYPE, 'Release');
  assert.notEqual(release.cacheVariables.ZEPHLIN_SANITIZE, 'ON');
});

test('the binary make run starts carries no sanitizer runtime; the test build does', (t) => {
  const testBuild = path.join(REPO, 'build', 'zephlin');
  if (fs.existsSync(testBuild)) assert.ok(sanitizerRuntime(linkedLibraries(testBuild)).length > 0);
  const runBuild = path.join(REPO, 'build-release', 'zephlin');
  if (!fs.existsSync(runBuild)) {
    t.skip('build-release/zephlin is not built here (make run builds it)');
    return;
  }
  assert.deepEqual(sanitizerRuntime(linkedLibraries(runBuild)), []);
});
