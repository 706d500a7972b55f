// Hide-and-seek under Xvfb and openbox: with a desktop window and a folder on a temporary XDG
// desktop, the cat hides there once the user has been away (shortened by the test variable),
// the paw prints appear beside the folder's icon, and a window titled with the folder's name
// finds the cat seated in its corner, stacked right above that window whatever the user raises.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { DATA_FOLDER_NAME, has, runEnv, saveArtifact, start, startX, tempDir, waitFor } from './lib.mjs';
import { frameOf, rootStack, run, visibleWindows, windowGeometry } from './x11_tools.mjs';

// How bright a window's content is, 0 (black: nothing drawn yet without a compositor) to 1.
function brightness(id, env) {
  const png = spawnSync('import', ['-window', id, 'PNG24:-'], { env }).stdout;
  if (!png || !png.length) return 0;
  const r = spawnSync('convert', ['PNG24:-', '-format', '%[fx:mean]', 'info:'], { input: png, encoding: 'utf8' });
  return Number(r.stdout) || 0;
}

// The program's mapped windows, all titled "Zephlin", with their geometry.
function programWindows(env) {
  const ids = visibleWindows(env);
  return ids.map((id) => ({ id, ...windowGeometry(id, env) })).filter((w) => w.viewable && w.width);
}

test('the cat hides in a desktop folder, leaves prints, and the folder\'s window finds it', { timeout: 240000 }, async (t) => {
  for (const tool of ['xdotool', 'xwininfo', 'xprop', 'xmessage', 'import', 'convert']) {
    if (!has(tool)) return t.skip(`${tool} missing`);
  }
  const x = await startX();
  if (!x) return t.skip('no Xvfb or openbox');
  const xenv = { ...process.env, DISPLAY: x.display };
  const children = [];

  // The desktop folder: "Photos" (first by name, top left of the grid), a file, a link out.
  const desk = tempDir('zephlin-desk-');
  fs.mkdirSync(path.join(desk, 'Photos'));
  fs.writeFileSync(path.join(desk, 'notes.txt'), 'x');
  fs.symlinkSync('/etc', path.join(desk, 'Zlink'));
  const config = tempDir('zephlin-config-');
  fs.writeFileSync(path.join(config, 'user-dirs.dirs'), `XDG_DESKTOP_DIR="${desk}"\n`);
  const appdata = tempDir();
  fs.mkdirSync(path.join(appdata, DATA_FOLDER_NAME), { recursive: true });
  fs.writeFileSync(path.join(appdata, DATA_FOLDER_NAME, 'settings.json'),
    '{"catName":"Mochi","shiftHandoverEnabled":false,"catFishEnabled":false}');

  const xmessage = async (name, title, geometryArg) => {
    const child = spawn('xmessage', ['-name', name, '-title', title, '-geometry', geometryArg, title],
      { env: xenv, stdio: 'ignore' });
    children.push(child);
    const id = await waitFor(() => (run('xdotool', ['search', '--classname', `^${name}$`], xenv) ?? '').trim().split('\n')[0]);
    await waitFor(() => (run('xprop', ['-root', '_NET_CLIENT_LIST_STACKING'], xenv) ?? '').includes(`0x${Number(id).toString(16)}`));
    return id;
  };

  let child;
  try {
    await waitFor(() => (run('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], xenv) ?? '').includes('window id'));
    // The desktop: a window of the desktop type, as a file manager's desktop would map.
    const desktopWindow = await xmessage('zephlindesk', 'desktop', '1920x1080+0+0');
    run('xprop', ['-id', desktopWindow, '-f', '_NET_WM_WINDOW_TYPE', '32a', '-set', '_NET_WM_WINDOW_TYPE',
      '_NET_WM_WINDOW_TYPE_DESKTOP'], xenv);
    // Mapped again: the window manager reads the type when it takes a window on, and only then
    // puts it in the desktop layer, under everything.
    run('xdotool', ['windowunmap', '--sync', desktopWindow], xenv);
    run('xdotool', ['windowmap', '--sync', desktopWindow], xenv);

    const env = runEnv({ appdata, display: x.display,
      extra: { NO_AT_BRIDGE: '1', ZEPHLIN_HIDE_TEST_SECONDS: '1', XDG_CONFIG_HOME: config } });
    child = start([], env);
    const main = await waitFor(() => programWindows(xenv).find((w) => w.width === 396), { timeout: 90000 });

    // The user is away: within a few checks the cat is behind "Photos" and the trail shows
    // just right of its icon (the grid's first cell, 8 px in from the top left).
    const prints = await waitFor(() => programWindows(xenv).find((w) => w.width < 100 && w.height < 60),
      { timeout: 30000, interval: 250 });
    // The page draws the paws (without a compositor, on black).
    const shot = await waitFor(() => {
      const png = spawnSync('import', ['-window', 'root', 'PNG24:-'], { env: xenv }).stdout;
      const crop = `${prints.width}x${prints.height}+${prints.x}+${prints.y}`;
      const r = spawnSync('convert', ['PNG24:-', '-crop', crop, '-format', '%[fx:mean]', 'info:'], { input: png, encoding: 'utf8' });
      return Number(r.stdout) > 0.1 ? png : null;
    }, { timeout: 60000, interval: 500 });
    saveArtifact('hide-seek-x11-prints.png', shot);
    assert.ok(prints.x >= 83 && prints.x < 120, `trail left ${prints.x}`);
    assert.ok(prints.y > 8 && prints.y < 108, `trail top ${prints.y}`);
    assert.ok(main.x > 1000, 'the cat window stays docked at the right');
    const log = path.join(appdata, DATA_FOLDER_NAME, 'update.log');
    const logText = fs.existsSync(log) ? fs.readFileSync(log, 'utf8') : '';
    assert.ok(!/hide-test: (desktop shell unavailable|no target)/.test(logText), logText);

    // The folder's window opens under another name, and a window is laid over the left half
    // of the corner where the cat will sit and another over the prints. Renamed, it is the
    // folder's: the cat is seated in its bottom-right corner, under the window already there.
    const folderWindow = await xmessage('zephlinfolder', 'Not yet', '500x360+500+300');
    const view = windowGeometry(folderWindow, xenv);
    const seat = { x: view.x + view.width - 8 - 128, y: view.y + view.height - 8 - 128 };
    const overCat = await xmessage('zephlincovercat', 'Over the cat', `200x220+${seat.x - 136}+${seat.y - 50}`);
    const overPrints = await xmessage('zephlincoverprints', 'Over the prints',
      `240x160+${Math.max(0, prints.x - 40)}+${Math.max(0, prints.y - 40)}`);
    run('xdotool', ['set_window', '--name', 'Photos', folderWindow], xenv);
    const seated = await waitFor(() => programWindows(xenv).find((w) => w.width === 128 && w.height === 128),
      { timeout: 60000, interval: 250 });
    assert.equal(seated.x, seat.x);
    assert.equal(seated.y, seat.y);
    await waitFor(() => brightness(seated.id, xenv) > 0.05, { timeout: 60000, interval: 250 });

    // The stacking order as the X server keeps it: the cat right above the folder window's
    // frame and under every window laid over it; the prints in the layer over the desktop.
    const stackedRightly = async (order, covers, under = []) => {
      let last = '';
      try {
        await waitFor(() => {
          const stack = rootStack(xenv);
          const at = (id) => stack.indexOf(frameOf(id, xenv));
          const cat = at(seated.id);
          last = JSON.stringify({ cat, folder: at(folderWindow), covers: covers.map(at), under: under.map(at),
                                  prints: at(prints.id), desktop: at(desktopWindow), overPrints: at(overPrints) });
          return cat > 0 && cat === at(folderWindow) + 1 && covers.every((id) => at(id) > cat) &&
            under.every((id) => at(id) >= 0 && at(id) < cat) &&
            at(prints.id) > at(desktopWindow) && at(prints.id) < at(overPrints) && at(prints.id) < at(folderWindow);
        }, { timeout: 10000, interval: 100 });
      } catch {
        assert.fail(`${order}: ${last}`);
      }
    };
    const screenshot = (name) => saveArtifact(name, spawnSync('import', ['-window', 'root', 'PNG24:-'], { env: xenv }).stdout);
    // As a click on it would: activated, which every window manager answers with a raise.
    const raise = (id) => run('xdotool', ['windowactivate', '--sync', id], xenv);
    await stackedRightly('seated under a window already there', [overCat]);
    screenshot('hide-seek-x11-seated-under-cover.png');
    // The user raises the folder's window (the cat comes along), then the window over it.
    raise(folderWindow);
    await stackedRightly('the folder window raised', [], [overCat]);
    screenshot('hide-seek-x11-folder-raised.png');
    raise(overCat);
    await stackedRightly('the covering window raised', [overCat]);

    // Carried away from the raised folder window and dropped on the desktop, the cat comes
    // home; left alone it hides again, and sits down under the window raised meanwhile.
    raise(folderWindow);
    await stackedRightly('the folder window raised again', [], [overCat]);
    const grab = { x: seated.x + 64, y: seated.y + 90 };
    run('xdotool', ['mousemove', '--sync', String(grab.x), String(grab.y), 'mousedown', '1'], xenv);
    for (let i = 1; i <= 8; i++) {
      run('xdotool', ['mousemove', '--sync', String(grab.x - 40 * i), String(grab.y + 20 * i)], xenv);
      await new Promise((r) => setTimeout(r, 60));
    }
    // On busy cores the page may take the press in only after those moves: the carry then
    // begins with the next one, as it would under a user's hand that goes on moving.
    let nudge = 0;
    await waitFor(() => {
      const w = windowGeometry(seated.id, xenv);
      if (w.x !== seat.x || w.y !== seat.y) return true;
      nudge = 1 - nudge;
      run('xdotool', ['mousemove', '--sync', String(grab.x - 320 + nudge), String(grab.y + 160)], xenv);
      return false;
    }, { timeout: 10000, interval: 200 }).catch(() => assert.fail('the cat is carried'));
    // Carried, it stays above every window, one raised meanwhile too.
    raise(overCat);
    await waitFor(() => {
      const stack = rootStack(xenv);
      return stack.indexOf(frameOf(seated.id, xenv)) > stack.indexOf(frameOf(overCat, xenv));
    }, { timeout: 10000, interval: 100 }).catch(() => assert.fail(`the carried cat went under a raised window: ${
      JSON.stringify({ cat: windowGeometry(seated.id, xenv), stack: rootStack(xenv), catFrame: frameOf(seated.id, xenv),
                       cover: frameOf(overCat, xenv) })}`));
    run('xdotool', ['mouseup', '1'], xenv);
    await waitFor(() => !windowGeometry(seated.id, xenv).viewable, { timeout: 30000, interval: 100 });
    await waitFor(() => {
      const w = windowGeometry(seated.id, xenv);
      return w.viewable && w.x === seat.x && w.y === seat.y;
    }, { timeout: 60000, interval: 250 });
    await stackedRightly('seated again after a carry', [overCat]);
    await new Promise((r) => setTimeout(r, 1000));
    screenshot('hide-seek-x11-reseated.png');
  } finally {
    if (child) {
      child.kill('SIGKILL');
      await child.exited;
    }
    for (const c of children) c.kill();
    await x.stop();
    fs.rmSync(desk, { recursive: true, force: true });
  }
});
