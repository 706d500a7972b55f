#!/usr/bin/env node
// Synthesises the looped purr, web/cat-purr-real.wav: 16-bit PCM, mono, 24 kHz,
// 320,679 frames. A purr is a train of short laryngeal bursts at about 25 per
// second, louder on the out-breath; each burst excites two low resonances plus a
// little breath noise. The loop boundary is crossfaded so the file repeats without
// a click. Seeded, so every run writes the same bytes.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const RATE = 24000;
export const FRAMES = 320679;
const FADE = 9600; // 0.4 s crossfade across the loop boundary

function mulberry32(seed) {
  return () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// A two-pole resonator (band-pass) as a closure over its state.
function resonator(freq, q) {
  const w = (2 * Math.PI * freq) / RATE;
  const r = Math.exp(-w / (2 * q));
  const a1 = 2 * r * Math.cos(w), a2 = -r * r, gain = 1 - r;
  let x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  return (x) => {
    const y = gain * (x - x2) + a1 * y1 + a2 * y2;
    x2 = x1; x1 = x;
    y2 = y1; y1 = y;
    return y;
  };
}

export function synthesisePurr() {
  const total = FRAMES + FADE;
  const random = mulberry32(0x7075727);
  const raw = new Float64Array(total);
  const breath = FRAMES / 8; // eight breaths per loop
  const low = resonator(95, 2.2), mid = resonator(260, 3.5), high = resonator(720, 4);
  let nextPulse = 0, pulseAmp = 0, pulseAge = 1e9, noiseLp = 0;
  for (let i = 0; i < total; i++) {
    const phase = (i % breath) / breath;
    const exhale = phase >= 0.42;
    const local = exhale ? (phase - 0.42) / 0.58 : phase / 0.42;
    // Each half-breath swells and fades; a short quiet turn-around between them.
    const env = Math.pow(Math.sin(Math.PI * Math.min(1, Math.max(0, (local - 0.04) / 0.92))), 0.7);
    const level = (exhale ? 1 : 0.62) * env;
    if (i >= nextPulse) {
      const rate = exhale ? 23.5 : 26.5;
      nextPulse = i + Math.round((RATE / rate) * (0.93 + 0.14 * random()));
      pulseAmp = level * (0.8 + 0.4 * random());
      pulseAge = 0;
    }
    // The burst: a fast attack and an exponential decay over a few milliseconds.
    const t = pulseAge / RATE;
    const burst = pulseAmp * (t < 0.0025 ? t / 0.0025 : Math.exp(-(t - 0.0025) / 0.011));
    pulseAge++;
    const noise = random() * 2 - 1;
    noiseLp += 0.08 * (noise - noiseLp);
    const excitation = burst * (0.55 * noise + 0.45) + 0.05 * level * noiseLp;
    raw[i] = 3.2 * low(excitation) + 1.6 * mid(excitation) + 0.35 * high(excitation);
  }
  // Remove any DC offset, then fold the tail over the start.
  const meanValue = raw.reduce((s, v) => s + v, 0) / total;
  for (let i = 0; i < total; i++) raw[i] -= meanValue;
  const out = new Float64Array(FRAMES);
  for (let i = 0; i < FRAMES; i++) out[i] = raw[i];
  for (let i = 0; i < FADE; i++) {
    const x = i / FADE;
    const fadeIn = Math.sin((Math.PI / 2) * x), fadeOut = Math.cos((Math.PI / 2) * x);
    out[i] = raw[i] * fadeIn + raw[FRAMES + i] * fadeOut;
  }
  const peak = out.reduce((m, v) => Math.max(m, Math.abs(v)), 0) || 1;
  const samples = new Int16Array(FRAMES);
  for (let i = 0; i < FRAMES; i++) samples[i] = Math.round((out[i] / peak) * 0.62 * 32767);
  return samples;
}

export function wavBytes(samples) {
  const data = Buffer.from(samples.buffer, samples.byteOffset, samples.byteLength);
  const head = Buffer.alloc(44);
  head.write('RIFF', 0, 'ascii');
  head.writeUInt32LE(36 + data.length, 4);
  head.write('WAVE', 8, 'ascii');
  head.write('fmt ', 12, 'ascii');
  head.writeUInt32LE(16, 16);
  head.writeUInt16LE(1, 20); // PCM
  head.writeUInt16LE(1, 22); // mono
  head.writeUInt32LE(RATE, 24);
  head.writeUInt32LE(RATE * 2, 28);
  head.writeUInt16LE(2, 32);
  head.writeUInt16LE(16, 34);
  head.write('data', 36, 'ascii');
  head.writeUInt32LE(data.length, 40);
  return Buffer.concat([head, data]);
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  fs.writeFileSync(path.join(REPO, 'web', 'cat-purr-real.wav'), wavBytes(synthesisePurr()));
}
