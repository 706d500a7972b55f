// Raid reports in the real window at the four cat sizes, under a compositing manager so that
// the window is seen as the user sees it: after a raid with a short and with a 64 KiB report
// the cat comes back with the report in its bubble, and the bubble leaves the cat's eyes in
// sight. The window's pictures are kept as artifacts (raid-report-x11-<size>-*.png) to look
// at: the long report's text ends in an ellipsis.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { spawn } from 'node:child_process';
import { start, startX, runEnv, tempDir, waitFor, has, saveArtifact, DATA_FOLDER_NAME } from './lib.mjs';
import { run, capture, visibleWindow, windowGeometry } from './x11_tools.mjs';

// The bubble's cream fill, exactly as the page paints it.
const isBubble = (r, g, b) => r === 0xff && g === 0xf7 && b === 0xe8;
// The default coat's amber irises (keys of the keyboard are orange too, but far below the face).
const isIris = (r, g, b) => r > 200 && g > 120 && g < 200 && b < 110 && r - b > 120;

function shape({ rgb, width, height }, scale) {
  let bubble = 0, bubbleBottom = -1, bubbleLeft = width, bubbleRight = -1, iris = 0, irisTop = height;
  for (let y = 0; y < Math.min(height, 260 * scale); y++) {
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 3;
      const [r, g, b] = [rgb[i], rgb[i + 1], rgb[i + 2]];
      if (isBubble(r, g, b)) {
        bubble++;
        bubbleBottom = y;
        bubbleLeft = Math.min(bubbleLeft, x);
        bubbleRight = Math.max(bubbleRight, x);
      } else if (isIris(r, g, b)) {
        iris++;
        irisTop = Math.min(irisTop, y);
      }
    }
  }
  return { bubble, bubbleBottom, bubbleLeft, bubbleRight, iris, irisTop };
}

function writeShared(file, text) {
  const temp = `${file}.${process.pid}.tmp`;
  fs.writeFileSync(temp, text);
  fs.renameSync(temp, file);
}

const SIZES = [['large', 1], ['medium', 0.8], ['small', 0.6], ['xs', 0.45]];

test('after a raid the report bubble, short or 64 KiB long, stays in the window above the eyes', { timeout: 900000 }, async (t) => {
  for (const tool of ['xdotool', 'xwininfo', 'import', 'convert']) {
    if (!has(tool)) return t.skip(`${tool} missing`);
  }
  for (const [size, scale] of SIZES) {
    await t.test(size, (st) => raidAtSize(st, size, scale));
  }
});

async function raidAtSize(t, size, scale) {
  const x = await startX();
  if (!x) return t.skip('no Xvfb or openbox');
  const appdata = tempDir();
  fs.mkdirSync(path.join(appdata, DATA_FOLDER_NAME), { recursive: true });
  // A named cat (no name window) whose first coat plays no handover scene (no wider window).
  fs.writeFileSync(path.join(appdata, DATA_FOLDER_NAME, 'settings.json'),
                   JSON.stringify({ catName: 'Mochi', shiftHandoverEnabled: false, size }));
  const sync = path.join(appdata, 'Zephlin', 'sync');
  fs.mkdirSync(sync, { recursive: true });
  const xenv = { ...process.env, DISPLAY: x.display };
  run('xsetroot', ['-solid', '#33aa77'], xenv);
  const compositor = has('xcompmgr') ? spawn('xcompmgr', [], { env: xenv, stdio: 'ignore' }) : null;
  const child = start([], runEnv({ appdata, display: x.display, extra: { NO_AT_BRIDGE: '1' } }));
  const area = scale * scale;
  try {
    const id = await waitFor(() => visibleWindow(xenv), { timeout: 60000 });
    const drawn = await waitFor(() => {
      const shot = capture(id, xenv, `raid-report-x11-${size}-before.png`);
      return shot && shape(shot, scale).iris > 200 * area && shape(shot, scale).bubble === 0 ? shot : null;
    }, { timeout: 30000, interval: 500 });
    const eyes = shape(drawn, scale);

    const REPORTS = [
      ['200-bytes', 'Back from the reef with three shrimp and a shiny pebble. '.repeat(4).slice(0, 200)],
      ['64-KiB', 'The raid went well: three shrimp, a pebble and a coin. '.repeat(1200).slice(0, 64 * 1024)],
    ];
    for (const [name, report] of REPORTS) {
      // A raid of three seconds whose report the cat shows once it is back.
      const now = Date.now();
      writeShared(path.join(sync, 'cat-away.json'), JSON.stringify({ v: 1, active: true, raidId: `r-${name}`,
        targetName: 'the reef', startedAt: now, endsAt: now + 3000, lastReport: report }));
      await waitFor(() => !windowGeometry(id, xenv).viewable, { timeout: 30000, interval: 100 });
      await waitFor(() => windowGeometry(id, xenv).viewable, { timeout: 30000, interval: 100 });
      // The bubble is shown for 7.5 s from when the page draws it, which on busy cores may be a
      // while after the window shows: first the bubble, then a picture with it in full and the
      // eyes open (the cat blinks now and then). Covered eyes are never seen, and the wait fails.
      let last = null;
      await waitFor(() => {
        const s = capture(id, xenv, `raid-report-x11-${size}-${name}.png`);
        last = s && shape(s, scale);
        return last && last.bubble > 3000 * area;
      }, { timeout: 30000, interval: 250 }).catch(() => null);
      const shot = await waitFor(() => {
        const s = capture(id, xenv, `raid-report-x11-${size}-${name}.png`);
        last = s && shape(s, scale);
        return last && last.bubble > 3000 * area && last.iris > 0.8 * eyes.iris ? s : null;
      }, { timeout: 7000, interval: 250 }).catch(() => null);
      assert.ok(shot, `${size}, ${name}: no picture with the bubble up and the eyes in sight (${eyes.iris} iris px before; last seen ${JSON.stringify(last)})`);
      saveArtifact(`raid-report-x11-${size}-${name}-screen.png`, run('import', ['-window', 'root', 'PNG24:-'], xenv, 'buffer'));
      const seen = shape(shot, scale);
      t.diagnostic(`${size}, ${name}: ${JSON.stringify(seen)} (eyes before: top ${eyes.irisTop}, ${eyes.iris} px)`);
      assert.ok(seen.bubbleLeft > 0 && seen.bubbleRight < shot.width - 1, 'the bubble is inside the window across');
      assert.ok(Math.abs((seen.bubbleLeft + seen.bubbleRight) / 2 - shot.width / 2) <= 2,
        `the bubble is centred (${seen.bubbleLeft}..${seen.bubbleRight} in ${shot.width})`);
      assert.ok(seen.bubbleBottom < seen.irisTop, `the bubble ends (y ${seen.bubbleBottom}) above the eyes (y ${seen.irisTop})`);
      // The next raid's report gets a bubble of its own.
      await waitFor(() => shape(capture(id, xenv, `raid-report-x11-${size}-after.png`) ?? drawn, scale).bubble === 0,
        { timeout: 15000, interval: 500 });
    }
  } finally {
    child.kill('SIGTERM');
    const end = await child.exited;
    if (compositor) {
      const ended = compositor.exitCode === null ? new Promise((r) => compositor.once('exit', r)) : null;
      compositor.kill();
      await ended;
    }
    await x.stop();
    saveArtifact(`raid-report-x11-${size}-zephlin.log`, end.stderr);
    assert.equal(end.code, 0, end.stderr);
  }
}
