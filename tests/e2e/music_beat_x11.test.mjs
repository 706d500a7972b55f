// The cat bobs to what the computer plays: with a private PulseAudio (a null sink) and the
// real program under Xvfb, a generated beat played with paplay turns "music-beat" on after
// about two seconds of sound and off about three seconds after it ends. The overlay stream
// carries the same values as the main page, so /obs/events is where the test listens.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { start, startX, runEnv, tempDir, waitFor, has, spawnOwned, DATA_FOLDER_NAME } from './lib.mjs';
import { startPulse } from './pulse.mjs';

// Reads the overlay's event stream; each block with the time it arrived.
function listen(port) {
  const curl = spawnOwned('curl', ['-sN', `http://127.0.0.1:${port}/obs/events`]);
  const blocks = [];
  let pending = '';
  curl.stdout.on('data', (d) => {
    pending += d;
    let end;
    while ((end = pending.indexOf('\n\n')) >= 0) {
      blocks.push({ at: Date.now(), text: pending.slice(0, end) });
      pending = pending.slice(end + 2);
    }
  });
  return { blocks, stop: () => curl.kill() };
}

const beats = (blocks) => blocks.filter((b) => b.text.startsWith('event: music-beat'))
  .map((b) => ({ at: b.at, ...JSON.parse(b.text.split('\ndata: ')[1]) }));

test('a beat played on the output turns the music reaction on, and silence turns it off',
     { timeout: 240000 }, async (t) => {
  for (const tool of ['pulseaudio', 'paplay', 'pactl', 'sox', 'curl']) if (!has(tool)) return t.skip(`${tool} missing`);
  const x = await startX();
  if (!x) return t.skip('Xvfb or openbox missing');
  const pulse = await startPulse();
  t.after(async () => { pulse.stop(); await x.stop(); });

  const work = tempDir();
  const wav = path.join(work, 'beat.wav');
  // Eight seconds of music: a soft 220 Hz tone throughout, with an 80 Hz thump of 120 ms
  // twice a second on top.
  const kick = path.join(work, 'kick.wav');
  const kicks = path.join(work, 'kicks.wav');
  const bed = path.join(work, 'bed.wav');
  const sox = (...args) => assert.equal(spawnSync('sox', args).status, 0, `sox ${args.join(' ')}`);
  sox('-n', '-r', '44100', '-c', '1', kick, 'synth', '0.12', 'sine', '80', 'vol', '0.6',
      'fade', '0', '0.12', '0.08', 'pad', '0', '0.38');
  sox(kick, kicks, 'repeat', '15');
  sox('-n', '-r', '44100', '-c', '1', bed, 'synth', '8', 'sine', '220', 'vol', '0.05');
  sox('-m', kicks, bed, wav);

  const appdata = tempDir();
  fs.mkdirSync(path.join(appdata, DATA_FOLDER_NAME), { recursive: true });
  fs.writeFileSync(path.join(appdata, DATA_FOLDER_NAME, 'settings.json'),
                   '{"obs_enabled":true,"musicHeadphones":true,"preset":3}');
  const child = start([], runEnv({ appdata, display: x.display, extra: { PULSE_SERVER: pulse.server } }));
  t.after(async () => { child.kill('SIGTERM'); await child.exited; });

  const port = await waitFor(() => {
    for (let p = 27422; p <= 27430; p++) {
      const r = spawnSync('curl', ['-s', '--max-time', '1', `http://127.0.0.1:${p}/obs/events`]);
      if (String(r.stdout).includes('"preset":3')) return p;
    }
    return null;
  }, { timeout: 30000, interval: 300 });
  const stream = listen(port);
  t.after(() => stream.stop());
  await new Promise((r) => setTimeout(r, 1500));  // the meter is running and has seen quiet

  const played = Date.now();
  // Played without blocking: the stream's blocks are timed as they arrive.
  const player = spawnOwned('paplay', [wav], { env: { ...process.env, PULSE_SERVER: pulse.server }, stdio: 'ignore' });
  const status = await new Promise((resolve) => player.on('exit', resolve));
  const ended = Date.now();
  assert.equal(status, 0, 'paplay played the beat');
  // Off about three seconds after the end. On a starved machine a sampling gap of more than
  // 240 ms restarts the detector, which may then go off before the end: the last word counts.
  const off = await waitFor(() => {
    const last = beats(stream.blocks).at(-1);
    return last && !last.active && (last.at > ended || Date.now() > ended + 4000) ? last : null;
  }, { timeout: 30000, interval: 100 }).catch(() => null);
  const log = fs.readFileSync(path.join(appdata, DATA_FOLDER_NAME, 'update.log'), 'utf8');
  assert.ok(off, `the reaction ended after the beat: ${JSON.stringify(stream.blocks)} ${log}`);
  const on = beats(stream.blocks).find((b) => b.active);
  assert.ok(on, `the beat turned the reaction on: ${JSON.stringify(beats(stream.blocks))}`);
  assert.ok(on.at > played && on.at < ended, `on while the beat plays: ${on.at - played} ms after start, play took ${ended - played} ms`);
  assert.ok(beats(stream.blocks).some((b) => b.active && b.strength > 0), 'the pulse follows the thumps');
  t.diagnostic(`on ${(on.at - played) / 1000} s after the beat started, off ${(off.at - ended) / 1000} s after it ended`);
});
