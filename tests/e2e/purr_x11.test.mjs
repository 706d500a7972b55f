// The purr is heard: with a private PulseAudio and the real program under Xvfb, a cursor resting
// on the cat's forehead pets it, and the purr's stream reaches the sound server.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { start, startX, runEnv, tempDir, waitFor, has, DATA_FOLDER_NAME } from './lib.mjs';
import { startPulse, sinkInputs } from './pulse.mjs';
import { run, windowGeometry } from './x11_tools.mjs';

test('petting the cat plays the purr into PulseAudio', { timeout: 300000 }, async (t) => {
  for (const tool of ['pulseaudio', 'pactl', 'xdotool', 'xwininfo']) if (!has(tool)) return t.skip(`${tool} missing`);
  const x = await startX();
  if (!x) return t.skip('Xvfb or openbox missing');
  const pulse = await startPulse();
  t.after(async () => { pulse.stop(); await x.stop(); });
  const appdata = tempDir();
  fs.mkdirSync(path.join(appdata, DATA_FOLDER_NAME), { recursive: true });
  fs.writeFileSync(path.join(appdata, DATA_FOLDER_NAME, 'settings.json'), '{"catName":"Mochi","language":"en"}');
  const child = start([], runEnv({ appdata, display: x.display, extra: { PULSE_SERVER: pulse.server, NO_AT_BRIDGE: '1' } }));
  t.after(async () => { child.kill('SIGTERM'); await child.exited; });
  const xenv = { ...process.env, DISPLAY: x.display };

  const cat = await waitFor(() => {
    const ids = (run('xdotool', ['search', '--onlyvisible', '--name', '^Zephlin$'], xenv) ?? '').trim().split('\n');
    return ids.map((id) => id && windowGeometry(id, xenv)).find((g) => g && g.width === 396) ?? null;
  }, { timeout: 30000 });
  await new Promise((r) => setTimeout(r, 8000));  // the page loads and the cat settles
  assert.deepEqual(sinkInputs(pulse.server), [], 'silent before petting');

  // The forehead lies about a quarter down the window, in its middle: rest on a few points there.
  // The purr file: 16-bit mono at 24 kHz. On busy cores the server once listed a stream of 2
  // channels at 44.1 kHz first: the look goes on until the purr's own is there.
  const purr = (line) => /s16le 1ch 24000Hz/.test(line);
  let seen = [];
  const playing = await waitFor(async () => {
    for (const [dx, dy] of [[0, 0], [-8, -6], [8, 6], [0, 12]]) {
      const px = cat.x + 194 + dx, py = cat.y + 96 + dy;
      run('xdotool', ['mousemove', '--sync', String(px), String(py)], xenv);
      await new Promise((r) => setTimeout(r, 300));
      run('xdotool', ['mousemove', '--sync', String(px + 1), String(py)], xenv);
      await new Promise((r) => setTimeout(r, 700));
      const streams = sinkInputs(pulse.server);
      seen = seen.concat(streams);
      if (streams.some(purr)) return streams;
    }
    return null;
  }, { timeout: 40000, interval: 100 }).catch(() => seen);
  assert.ok(playing.some(purr), `the purr plays; streams seen: ${playing.join('\n')}`);
});
