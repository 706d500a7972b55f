// The real program under a real X server: the cat page is drawn in the window "main", the page's
// handshake brings the stored coat back from the native side, a click on the nose makes the cat
// sneeze and a click beside it does not, and SIGTERM plays the farewell before the program ends.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { REPO, start, startX, runEnv, tempDir, waitFor, has, saveArtifact, DATA_FOLDER_NAME } from './lib.mjs';
import { run, capture, visibleWindow, windowGeometry } from './x11_tools.mjs';

// Debian's python, which has GTK's bindings (a python of the user's own may not).
const PYTHON = '/usr/bin/python3';
const CLICK_AND_WATCH = path.join(REPO, 'tests/e2e/fixtures/click_and_watch.py');
const pause = (ms) => new Promise((r) => setTimeout(r, ms));

// The window's pixels as raw RGB, through ImageMagick; also kept as a PNG artefact.
// Orange fur: the marmalade coat's body, never the default blue-grey coat.
function orangePixels({ rgb }) {
  let n = 0;
  for (let i = 0; i + 2 < rgb.length; i += 3) {
    const [r, g, b] = [rgb[i], rgb[i + 1], rgb[i + 2]];
    if (r > 190 && g > 100 && g < 190 && b < 110 && r - b > 110) n++;
  }
  return n;
}

// The pink nose's middle, searched around where it sits in the large window.
function noseAt({ rgb, width }) {
  let n = 0, sx = 0, sy = 0;
  for (let y = 110; y < 190; y++) {
    for (let x = 158; x < 238; x++) {
      const i = (y * width + x) * 3;
      const [r, g, b] = [rgb[i], rgb[i + 1], rgb[i + 2]];
      if (r > 170 && g > 100 && g < 170 && b > 110 && b < 190 && r - g > 40) { n++; sx += x; sy += y; }
    }
  }
  return n > 20 ? { x: Math.round(sx / n), y: Math.round(sy / n) } : null;
}

// Clicks where the pointer rests and films the window for 2.5 s: a sneeze lasts 0.9 s, and a busy
// machine may start it late. Answers the frames after the
// click, each with how much of the sneeze's puff it shows: the puff is a white disc of 7 px or
// more in radius rising up and to the right of the nose, so the points there whose 5 x 5
// neighbourhood is all pure white are counted (eye glints and whiskers are smaller or thinner;
// the marmalade coat has no white there).
function clickAndWatch(g, nose, xenv) {
  const file = path.join(tempDir(), 'frames.rgb');
  const r = spawnSync(PYTHON, [CLICK_AND_WATCH, String(g.x), String(g.y), String(g.width), String(g.height), '2500', file],
                      { env: xenv, encoding: 'utf8', timeout: 60000 });
  assert.equal(r.status, 0, r.stderr);
  const times = r.stdout.trim().split('\n').map(Number);
  const data = fs.readFileSync(file);
  const size = g.width * g.height * 3;
  const frames = times.map((at, k) => ({ at, rgb: data.subarray(k * size, (k + 1) * size) }));
  const white = (rgb, x, y) => {
    const i = (y * g.width + x) * 3;
    return rgb[i] >= 240 && rgb[i + 1] >= 240 && rgb[i + 2] >= 240;
  };
  const solid = (rgb, x, y) => {
    for (let dy = -2; dy <= 2; dy++) for (let dx = -2; dx <= 2; dx++) if (!white(rgb, x + dx, y + dy)) return false;
    return true;
  };
  const after = frames.slice(1);
  for (const frame of after) {
    frame.puff = 0;
    for (let y = nose.y - 45; y <= nose.y + 5; y++) {
      for (let x = nose.x + 4; x <= nose.x + 95; x++) if (solid(frame.rgb, x, y)) frame.puff++;
    }
  }
  return after;
}

function savePng(frame, g, name) {
  const raw = path.join(tempDir(), 'frame.rgb');
  fs.writeFileSync(raw, frame.rgb);
  const png = run('convert', ['-size', `${g.width}x${g.height}`, '-depth', '8', `rgb:${raw}`, 'PNG24:-'], {}, 'buffer');
  if (png) saveArtifact(name, png);
}

function differingPixels(a, b) {
  let n = 0;
  for (let i = 0; i < Math.min(a.rgb.length, b.rgb.length); i += 3) {
    if (Math.abs(a.rgb[i] - b.rgb[i]) + Math.abs(a.rgb[i + 1] - b.rgb[i + 1]) + Math.abs(a.rgb[i + 2] - b.rgb[i + 2]) > 30) n++;
  }
  return n;
}

test('the cat page is drawn with the stored coat, and the farewell plays before the end', { timeout: 240000 }, async (t) => {
  for (const tool of ['xdotool', 'xwininfo', 'import', 'convert', 'identify']) {
    if (!has(tool)) return t.skip(`${tool} missing`);
  }
  const x = await startX();
  if (!x) return t.skip('no Xvfb or openbox');
  const appdata = tempDir();
  fs.mkdirSync(path.join(appdata, DATA_FOLDER_NAME), { recursive: true });
  // Preset 1 is the marmalade coat; the page only shows it once its handshake got "preset" back.
  // A named cat: a first start would also open the name window, another window titled "Zephlin".
  // Without a stored coat the page's first coat change would play the shift handover (which
  // widens the window); this test is about the restored coat, so the scene is off.
  fs.writeFileSync(path.join(appdata, DATA_FOLDER_NAME, 'settings.json'),
                   '{"preset":1,"catName":"Mochi","shiftHandoverEnabled":false}');
  const env = runEnv({ appdata, display: x.display, extra: { NO_AT_BRIDGE: '1' } });
  const xenv = { ...process.env, DISPLAY: x.display };
  const child = start([], env);
  let ended = false;
  try {
    const id = await waitFor(() => visibleWindow(xenv), { timeout: 60000 });

    // The web process starts, the page mounts the engine and asks for its state.
    const before = await waitFor(() => {
      const shot = capture(id, xenv, 'main-page-x11.png');
      return shot && orangePixels(shot) > 5000 ? shot : null;
    }, { timeout: 30000, interval: 500 });
    assert.equal(before.width, 396);
    assert.equal(before.height, 402);

    // A poke on the nose: the pointer rests on it, as a user's would before the click, and the
    // sneeze's puff rises from it. A click just beside the nose is no poke.
    const g = windowGeometry(id, xenv);
    run('xdotool', ['mousemove', '--sync', String(g.x + 198), String(g.y + 150)], xenv);
    await pause(1200);
    const nose = noseAt(capture(id, xenv, 'main-page-x11-nose.png'));
    assert.ok(nose, 'the nose is drawn');
    for (const [what, dx, dy, sneezes] of [['nose', 0, 0, true], ['beside', -30, 8, false]]) {
      run('xdotool', ['mousemove', '--sync', String(g.x + nose.x + dx), String(g.y + nose.y + dy)], xenv);
      await pause(1200);  // the head turns to the pointer and settles
      const frames = clickAndWatch(g, nose, xenv);
      const most = frames.reduce((a, b) => (b.puff > a.puff ? b : a));
      savePng(most, g, `main-page-x11-poke-${what}.png`);
      const seen = frames.map((f) => `${Math.round(f.at)} ms: ${f.puff}`).join(', ');
      t.diagnostic(`${what}: ${seen}`);
      // The full puff shows only in the sneeze's last tenth of a second, which a busy machine may
      // not draw: its first wisps (a few points) tell of the sneeze as well.
      if (sneezes) assert.ok(most.puff >= 3, `a click on the nose sneezes (${seen})`);
      else assert.equal(most.puff, 0, `a click beside the nose does not (${seen})`);
    }

    const signalledAt = Date.now();
    child.kill('SIGTERM');
    // Mid-farewell the window is still there and the drawing has changed.
    await new Promise((r) => setTimeout(r, 1800));
    const during = capture(id, xenv, 'main-page-x11-farewell.png');
    assert.ok(during, 'the window is still shown during the farewell');
    assert.ok(differingPixels(before, during) > 2000, 'the farewell changes the drawing');

    const end = await child.exited;
    ended = true;
    const elapsed = Date.now() - signalledAt;
    assert.equal(end.code, 0, end.stderr);
    assert.ok(elapsed < 5450 + 1500, `ended ${elapsed} ms after SIGTERM`);
  } finally {
    if (!ended) { child.kill('SIGKILL'); await child.exited; }
    await x.stop();
  }
});
