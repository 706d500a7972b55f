// The fish-tank link end to end: the real program under Xvfb with openbox, and fish-tank-sim
// playing the fish tank in the same temporary sync folder.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { BIN, start, startX, runEnv, tempDir, waitFor, saveArtifact, has, DATA_FOLDER_NAME } from './lib.mjs';
import { visibleWindow, windowGeometry } from './x11_tools.mjs';

const SIM = path.join(path.dirname(BIN), 'fish-tank-sim');

function readJson(file) {
  try { return JSON.parse(fs.readFileSync(file, 'utf8')); } catch { return null; }
}

function startSim(args, env) {
  const child = spawn(SIM, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  child.log = '';
  child.stdout.on('data', (d) => { child.log += d; });
  child.exited = new Promise((resolve) => child.on('exit', resolve));
  return child;
}

// The program under a fresh X server with an empty sync folder; null without Xvfb or openbox.
async function startCat() {
  const x = await startX();
  if (!x) return null;
  const appdata = tempDir();
  // A named cat: a first start would also open the name window, titled "Zephlin" too.
  fs.mkdirSync(path.join(appdata, DATA_FOLDER_NAME), { recursive: true });
  fs.writeFileSync(path.join(appdata, DATA_FOLDER_NAME, 'settings.json'), '{"catName":"Mochi"}');
  const env = runEnv({ appdata, display: x.display, extra: { NO_AT_BRIDGE: '1' } });
  return { x, sync: path.join(appdata, 'Zephlin', 'sync'), xenv: { ...process.env, DISPLAY: x.display }, child: start([], env) };
}

test('the cat swats at the simulated fish and goes away on a raid for its span only', { timeout: 300000 }, async (t) => {
  if (!has('xwininfo') || !has('xdotool') || !has('import')) return t.skip('X11 tools missing');
  if (!fs.existsSync(SIM)) return t.skip('fish-tank-sim not built');
  const run = await startCat();
  if (!run) return t.skip('no Xvfb or openbox');
  const { x, sync, xenv, child } = run;
  const sims = [];
  const mapped = (id) => windowGeometry(id, xenv).viewable;
  try {
    const id = await waitFor(() => visibleWindow(xenv), { timeout: 30000 });
    // The loop tells the fish tank where the cat is, and who it is.
    const shown = await waitFor(() => {
      const w = readJson(path.join(sync, 'cat-window.json'));
      return w && w.visible === true ? w : null;
    }, { timeout: 60000 });
    assert.equal(shown.v, 1);
    assert.deepEqual(Object.keys(shown), ['v', 'ts', 'pid', 'rect', 'dpi', 'visible']);
    const profile = await waitFor(() => readJson(path.join(sync, 'cat-profile.json')));
    assert.deepEqual(profile, { v: 1, ts: profile.ts, pid: profile.pid, name: 'Mochi', skinId: 'preset_4', accessories: [] });

    // A fish swims up beside the cat and pecks; the feed reaches the page, whose cat strikes
    // the glass and records the contact through cat_fish_contact.
    const fish = startSim(['--sync', sync], xenv);
    sims.push(fish);
    const swat = await waitFor(() => {
      const e = readJson(path.join(sync, 'cat-event.json'));
      return e && e.event === 'swat' ? e : null;
    }, { timeout: 60000, interval: 100 });
    assert.equal(swat.contactAt, swat.ts);
    assert.ok(swat.seq >= swat.ts);
    saveArtifact('fish-link-swat.png', spawnSync('import', ['-window', 'root', 'PNG24:-'], { env: xenv }).stdout);
    // The fish tank reads the cat's answer on a turn of its own, later on busy cores.
    await waitFor(() => /^cat swat at /m.test(fish.log), { timeout: 30000, interval: 100 }).catch(() => null);
    fish.kill();
    await fish.exited;
    saveArtifact('fish-link-sim.log', fish.log);
    assert.match(fish.log, /cat swat at/);
    assert.doesNotMatch(fish.log, /not on the fish's glass point/);

    // A raid of four seconds: the window goes away, then comes back.
    const raid = startSim(['--sync', sync, '--raid-after', '0', '--raid-for', '4', '--report', 'Back with a pebble.'], xenv);
    sims.push(raid);
    await waitFor(() => !mapped(id), { timeout: 30000, interval: 100 });
    const away = readJson(path.join(sync, 'cat-away.json'));
    assert.equal(away.active, true);
    await waitFor(() => readJson(path.join(sync, 'cat-window.json'))?.visible === false, { timeout: 30000 });
    await waitFor(() => mapped(id), { timeout: 30000, interval: 100 });
    // The cat comes home at the raid's end on its own; the tank may write its end a moment later.
    const ended = readJson(path.join(sync, 'cat-away.json')).active === false || Date.now() >= away.endsAt;
    assert.ok(ended, 'shown again only after the raid');
    await new Promise((r) => setTimeout(r, 1500));
    saveArtifact('fish-link-after-raid.png', spawnSync('import', ['-window', 'root', 'PNG24:-'], { env: xenv }).stdout);
    assert.ok(mapped(id), 'stays shown');
  } finally {
    for (const sim of sims) sim.kill();
    child.kill('SIGTERM');
    const end = await child.exited;
    await x.stop();
    saveArtifact('fish-link-zephlin.log', end.stderr);
    assert.equal(end.code, 0, end.stderr);
  }
});

// The fish tank's files written here by hand, field by field, as the fish-tank program would.
function writeShared(file, text) {
  const temp = `${file}.${process.pid}.tmp`;
  fs.writeFileSync(temp, text);
  fs.renameSync(temp, file);
}

test('a hand-written fish file: the contact carries the fish\'s glass point in screen pixels, and a raid that starts later still hides the cat',
  { timeout: 240000 }, async (t) => {
    if (!has('xwininfo') || !has('xdotool')) return t.skip('X11 tools missing');
    const run = await startCat();
    if (!run) return t.skip('no Xvfb or openbox');
    const { x, sync, xenv, child } = run;
    let writer = null;
    try {
      const id = await waitFor(() => visibleWindow(xenv), { timeout: 90000 });
      const cat = await waitFor(() => {
        const w = readJson(path.join(sync, 'cat-window.json'));
        return w && w.visible === true ? w.rect : null;
      }, { timeout: 60000 });
      // The tank stands left of the cat, bottoms level ("catSide": "right"); the fish pecks
      // at a point on its glass 70 px left of the cat window, far from the page's origin.
      const tank = { x: cat.x - 420, y: cat.y + cat.h - 300, w: 420, h: 300 };
      const glass = { x: cat.x - 70, y: cat.y + cat.h - 100 };
      const started = Date.now();
      const fishFile = path.join(sync, 'fish-glass.json');
      const publish = () => {
        const elapsed = Date.now() - started;
        const pecks = elapsed < 1000 ? 0 : Math.min(14, Math.floor((elapsed - 1000) / 700) + 1);
        writeShared(fishFile, JSON.stringify({
          v: 1, ts: Date.now(), pid: 4242, attached: true, tank, catSide: 'right', glassRect: null,
          state: pecks ? 'pecking' : 'approach', peckCount: pecks, peckSeq: pecks, glass, glance: null, nearestB: 0.5,
        }));
      };
      publish();
      writer = setInterval(publish, 200);
      const event = await waitFor(() => readJson(path.join(sync, 'cat-event.json')), { timeout: 60000, interval: 100 });
      assert.ok(['tap', 'swat'].includes(event.event), JSON.stringify(event));
      assert.deepEqual(event.at, glass, 'the fish\'s own glass point, in screen pixels');
      clearInterval(writer);
      writer = null;

      // A raid whose start lies a minute ahead is already in effect.
      const now = Date.now();
      const awayFile = path.join(sync, 'cat-away.json');
      writeShared(awayFile, JSON.stringify({ v: 1, active: true, raidId: 'r-later', targetName: 'the reef',
        startedAt: now + 60000, endsAt: now + 120000, lastReport: null }));
      await waitFor(() => !windowGeometry(id, xenv).viewable, { timeout: 30000, interval: 100 });
      fs.rmSync(awayFile);
      await waitFor(() => windowGeometry(id, xenv).viewable, { timeout: 30000, interval: 100 });
    } finally {
      if (writer) clearInterval(writer);
      child.kill('SIGTERM');
      const end = await child.exited;
      await x.stop();
      saveArtifact('fish-hand-zephlin.log', end.stderr);
      assert.equal(end.code, 0, end.stderr);
    }
  });
