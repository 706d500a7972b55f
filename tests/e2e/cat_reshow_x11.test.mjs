// A cat hidden and shown again from the tray stands exactly where it stood, under window managers
// that place a window they map again each their own way; and under i3, which publishes no work
// area (its bar keeps its place with a strut), the cat starts whole on screen, standing on the bar.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { start, startX, runEnv, tempDir, waitFor, has, saveArtifact, DATA_FOLDER_NAME } from './lib.mjs';
import { run, windowGeometry } from './x11_tools.mjs';
import { WATCHER, startWatcher, menuItems, clickMenu } from './tray_tools.mjs';
import { paintRoot, catWindow } from './window_shape_tools.mjs';

const pause = (ms) => new Promise((r) => setTimeout(r, ms));

// i3 with its bar along the bottom and its defaults otherwise (title bars and borders on).
function i3Config() {
  const file = path.join(tempDir(), 'i3.conf');
  fs.writeFileSync(file, '# i3 config file (v4)\nfont pango:monospace 8\nbar {\n  status_command i3status\n  position bottom\n}\n');
  return ['-c', file];
}

const CASES = [
  { manager: 'i3', args: i3Config, rounds: 10, bar: true, tools: ['i3bar', 'i3status'] },
  { manager: 'openbox', rounds: 5 },
  { manager: 'fluxbox', rounds: 5 },
  { manager: 'icewm', rounds: 5 },
];

function screenshot(xenv, name) {
  const png = run('import', ['-window', 'root', 'PNG24:-'], xenv, 'buffer');
  if (png) saveArtifact(name, png);
}

for (const { manager, args, rounds, bar, tools = [] } of CASES) {
  test(`${manager}: the cat comes back exactly where it was after ${rounds} hides and shows`, { timeout: 300000 }, async (t) => {
    for (const tool of ['xdotool', 'xwininfo', 'import', 'gdbus', manager, ...tools]) if (!has(tool)) return t.skip(`${tool} missing`);
    if (!fs.existsSync(WATCHER)) return t.skip('sni_watcher not built');
    const x = await startX({ manager, managerArgs: args ? args() : [] });
    if (!x) return t.skip(`no Xvfb or ${manager}`);
    const appdata = tempDir();
    fs.mkdirSync(path.join(appdata, DATA_FOLDER_NAME), { recursive: true });
    fs.writeFileSync(path.join(appdata, DATA_FOLDER_NAME, 'settings.json'),
                     JSON.stringify({ catName: 'Mochi', language: 'en', shiftHandoverEnabled: false }));
    const env = runEnv({ appdata, display: x.display, extra: { NO_AT_BRIDGE: '1' } });
    const xenv = { ...process.env, DISPLAY: x.display, DBUS_SESSION_BUS_ADDRESS: env.DBUS_SESSION_BUS_ADDRESS };
    let watcher = null, child = null;
    try {
      if (!env.DBUS_SESSION_BUS_ADDRESS) return t.skip('no session bus');
      paintRoot(xenv);
      let barRect = null;
      if (bar) {
        const id = await waitFor(() => (run('xdotool', ['search', '--onlyvisible', '--class', '^i3bar$'], xenv) ?? '')
          .trim().split('\n')[0] || null, { timeout: 30000 });
        barRect = await waitFor(() => { const g = windowGeometry(id, xenv); return g.height > 0 ? g : null; });
      }
      watcher = startWatcher(env);
      child = start([], env);
      const item = await waitFor(() => watcher.item(), { timeout: 60000 });
      const cat = await waitFor(() => catWindow(xenv), { timeout: 60000, interval: 200 });
      // A manager's late placement shows within 1.5 s; on busy cores the window maps well before
      // the cat is drawn and put in its place, so its place must also have held that long (and,
      // under i3, be on the bar) before it is taken as the start.
      let held = '', since = 0;
      await waitFor(() => {
        const g = windowGeometry(cat.id, xenv);
        const place = `${g.x},${g.y} ${g.width}x${g.height}`;
        if (place !== held) [held, since] = [place, Date.now()];
        return Date.now() - since >= 1500 && (!barRect || g.y + g.height === barRect.y);
      }, { timeout: 30000, interval: 250 }).catch(() => {});
      const first = windowGeometry(cat.id, xenv);
      screenshot(xenv, `reshow-${manager}-start.png`);
      const placeOf = (g) => `${g.x},${g.y} ${g.width}x${g.height}`;
      assert.ok(first.x >= 0 && first.y >= 0 && first.x + first.width <= 1920 && first.y + first.height <= 1080,
                `the cat is whole on screen at the start (${placeOf(first)})`);
      if (barRect) {
        assert.equal(first.y + first.height, barRect.y,
                     `the cat stands on the bar at the start (cat ${placeOf(first)}, bar ${placeOf(barRect)})`);
      }
      const seen = [];
      for (let round = 1; round <= rounds; round++) {
        await waitFor(() => menuItems(item, xenv).items.some((i) => i.label === 'Hide cat'), { timeout: 30000 });
        clickMenu(item, xenv, 'Hide cat');
        await waitFor(() => !windowGeometry(cat.id, xenv).viewable, { timeout: 30000 });
        await waitFor(() => menuItems(item, xenv).items.some((i) => i.label === 'Resume monitoring and show cat'),
                      { timeout: 30000 });
        clickMenu(item, xenv, 'Resume monitoring and show cat');
        await waitFor(() => windowGeometry(cat.id, xenv).viewable, { timeout: 30000 });
        // The manager places the window it maps, and the window moves on to its place.
        await waitFor(() => { const g = windowGeometry(cat.id, xenv); return g.x === first.x && g.y === first.y; },
                      { timeout: 10000 }).catch(() => null);
        await pause(500);  // late configure events would arrive now
        const g = windowGeometry(cat.id, xenv);
        seen.push(`${g.x},${g.y}`);
        assert.deepEqual([g.x, g.y], [first.x, first.y],
                         `round ${round}: the cat is back where it was (places after each show: ${seen.join(' ')})`);
      }
      t.diagnostic(`${manager}: first at ${placeOf(first)}${barRect ? `, bar at ${placeOf(barRect)}` : ''}; ` +
                   `after each show: ${seen.join(' ')}`);
      screenshot(xenv, `reshow-${manager}-end.png`);
    } finally {
      if (child) { child.kill('SIGKILL'); await child.exited; }
      if (watcher) watcher.kill();
      await x.stop();
    }
  });
}
