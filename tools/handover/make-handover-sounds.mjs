#!/usr/bin/env node
// Synthesises the two desk sounds, 16-bit PCM mono WAV at 24 kHz:
//   web/cat-laowu.wav  the handover call, a 1.1 s two-syllable "mrrr-aow": a voiced source
//                      whose pitch rises and falls, shaped by two gliding formants;
//   web/cat-hiss.wav   the hiss, 0.8 s of breath noise through a high band-pass, fast attack.
// Seeded, so every run writes the same bytes.
//
//   node tools/handover/make-handover-sounds.mjs
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const RATE = 24000;

function mulberry32(seed) {
  return () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// A two-pole band-pass whose centre may move from sample to sample.
function bandPass(q) {
  let x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  return (x, freq) => {
    const w = (2 * Math.PI * freq) / RATE;
    const r = Math.exp(-w / (2 * q));
    const y = (1 - r) * (x - x2) + 2 * r * Math.cos(w) * y1 - r * r * y2;
    x2 = x1; x1 = x; y2 = y1; y1 = y;
    return y;
  };
}

const smooth = (t) => { const c = Math.min(1, Math.max(0, t)); return c * c * (3 - 2 * c); };

function normalise(samples, peak) {
  let max = 0;
  for (const s of samples) max = Math.max(max, Math.abs(s));
  return samples.map((s) => (max > 0 ? (s / max) * peak : 0));
}

export function wav(samples) {
  const data = Buffer.alloc(samples.length * 2);
  samples.forEach((s, i) => data.writeInt16LE(Math.max(-32767, Math.min(32767, Math.round(s * 32767))), i * 2));
  const head = Buffer.alloc(44);
  head.write('RIFF', 0);
  head.writeUInt32LE(36 + data.length, 4);
  head.write('WAVE', 8);
  head.write('fmt ', 12);
  head.writeUInt32LE(16, 16);
  head.writeUInt16LE(1, 20);
  head.writeUInt16LE(1, 22);
  head.writeUInt32LE(RATE, 24);
  head.writeUInt32LE(RATE * 2, 28);
  head.writeUInt16LE(2, 32);
  head.writeUInt16LE(16, 34);
  head.write('data', 36);
  head.writeUInt32LE(data.length, 40);
  return Buffer.concat([head, data]);
}

export function call() {
  const seconds = 1.1;
  const n = Math.round(seconds * RATE);
  const random = mulberry32(0x1a0e);
  const f1 = bandPass(6), f2 = bandPass(9), f3 = bandPass(4);
  const out = new Array(n);
  let phase = 0;
  for (let i = 0; i < n; i++) {
    const t = i / n;
    // Pitch: a low "mrr" onset, a rise into the "aow", a falling tail.
    const pitch = 420 + 360 * smooth((t - 0.08) / 0.3) - 300 * smooth((t - 0.55) / 0.45) + 18 * Math.sin(2 * Math.PI * 6 * t);
    phase += pitch / RATE;
    phase -= Math.floor(phase);
    // A bright pulse train (sum of harmonics) plus a little breath.
    let voiced = 0;
    for (let h = 1; h <= 12; h++) voiced += Math.sin(2 * Math.PI * h * phase) / h;
    const breath = (random() * 2 - 1) * 0.25;
    const source = voiced + breath;
    // Formants glide from a closed "m/rr" to an open "a" and round to "ow".
    const open = smooth((t - 0.12) / 0.25) * (1 - 0.6 * smooth((t - 0.6) / 0.3));
    const y = 1.0 * f1(source, 600 + 500 * open) + 0.7 * f2(source, 1400 + 700 * open) + 0.25 * f3(source, 3000);
    const envelope = smooth(t / 0.06) * (1 - smooth((t - 0.82) / 0.18)) * (0.75 + 0.25 * smooth((t - 0.1) / 0.2));
    out[i] = y * envelope;
  }
  return normalise(out, 0.8);
}

export function hiss() {
  const seconds = 0.8;
  const n = Math.round(seconds * RATE);
  const random = mulberry32(0x4155);
  const high = bandPass(1.2), air = bandPass(2.5);
  const out = new Array(n);
  for (let i = 0; i < n; i++) {
    const t = i / n;
    const noise = random() * 2 - 1;
    const y = high(noise, 5200) + 0.6 * air(noise, 3100 + 900 * t);
    const envelope = smooth(t / 0.03) * (1 - smooth((t - 0.55) / 0.45)) * (1 + 0.15 * Math.sin(2 * Math.PI * 9 * t));
    out[i] = y * envelope;
  }
  return normalise(out, 0.7);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  fs.writeFileSync(path.join(REPO, 'web', 'cat-laowu.wav'), wav(call()));
  fs.writeFileSync(path.join(REPO, 'web', 'cat-hiss.wav'), wav(hiss()));
}
