// The engine's media files: coat sprites, the looped purr and its credits.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { WEB } from './lib/harness.mjs';

function pngInfo(file) {
  const bytes = fs.readFileSync(file);
  assert.deepEqual([...bytes.subarray(0, 8)], [137, 80, 78, 71, 13, 10, 26, 10], file);
  const chunks = {};
  for (let at = 8; at < bytes.length;) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('ascii', at + 4, at + 8);
    chunks[type] = bytes.subarray(at + 8, at + 8 + length);
    at += 12 + length;
  }
  const ihdr = chunks.IHDR;
  return { width: ihdr.readUInt32BE(0), height: ihdr.readUInt32BE(4), depth: ihdr[8], colourType: ihdr[9],
    palette: chunks.PLTE ? chunks.PLTE.length / 3 : 0, alphas: chunks.tRNS ? [...chunks.tRNS] : [] };
}

test('every coat sprite has its size and is an 8-bit palette PNG with transparency', () => {
  const sizes = { strut: [215, 256], 'sleep-0': [256, 170], 'sleep-1': [256, 202] };
  for (const coat of ['tabby', 'soot', 'orange', 'calico', 'blue']) {
    for (const [pose, size] of Object.entries(sizes)) {
      const name = `${coat}-${pose}.png`;
      const info = pngInfo(path.join(WEB, 'sprites', name));
      const expected = coat === 'calico' && pose === 'sleep-1' ? [256, 201] : size;
      assert.deepEqual([info.width, info.height], expected, name);
      assert.deepEqual([info.depth, info.colourType], [8, 3], name);
      assert.ok(info.palette > 16, name);
      assert.ok(info.alphas.includes(0), `${name} has a transparent palette entry`);
    }
  }
});

test('the purr is a 16-bit mono 24 kHz PCM loop of 320,679 frames without a click at the seam', () => {
  const wav = fs.readFileSync(path.join(WEB, 'cat-purr-real.wav'));
  assert.equal(wav.toString('ascii', 0, 4), 'RIFF');
  assert.equal(wav.readUInt32LE(4), wav.length - 8);
  assert.equal(wav.toString('ascii', 8, 16), 'WAVEfmt ');
  const fmt = { size: wav.readUInt32LE(16), format: wav.readUInt16LE(20), channels: wav.readUInt16LE(22),
    rate: wav.readUInt32LE(24), byteRate: wav.readUInt32LE(28), align: wav.readUInt16LE(32), bits: wav.readUInt16LE(34) };
  assert.deepEqual(fmt, { size: 16, format: 1, channels: 1, rate: 24000, byteRate: 48000, align: 2, bits: 16 });
  assert.equal(wav.toString('ascii', 36, 40), 'data');
  const frames = wav.readUInt32LE(40) / 2;
  assert.equal(frames, 320679);
  assert.equal(wav.length, 44 + frames * 2);

  const s = new Int16Array(wav.buffer.slice(wav.byteOffset + 44, wav.byteOffset + 44 + frames * 2));
  const steps = [];
  for (let i = 1; i < frames; i++) steps.push(Math.abs(s[i] - s[i - 1]));
  steps.sort((a, b) => a - b);
  const typical = steps[Math.floor(steps.length * 0.995)];
  const peak = s.reduce((m, v) => Math.max(m, Math.abs(v)), 0);
  assert.ok(peak > 8000 && peak < 32767, `a clear level without clipping (${peak})`);
  // Playing on from the last frame to the first must look like any other step.
  const seam = Math.abs(s[0] - s[frames - 1]);
  assert.ok(seam <= typical, `seam step ${seam} vs typical ${typical}`);
  // The same must hold for the slope across the seam (no kink).
  const slopeBefore = s[frames - 1] - s[frames - 2], slopeAfter = s[1] - s[0], slopeAcross = s[0] - s[frames - 1];
  assert.ok(Math.abs(slopeAcross - (slopeBefore + slopeAfter) / 2) <= typical, 'the wave runs on smoothly');
});

test('the purr credits say how the purr was made', () => {
  const text = fs.readFileSync(path.join(WEB, 'PURR-CREDITS.txt'), 'utf8');
  assert.match(text, /cat-purr-real\.wav/);
  assert.match(text, /synthesised/);
  assert.match(text, /320,679 frames/);
});
