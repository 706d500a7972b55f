// The tray icon under a real X server and session bus, with a small StatusNotifier watcher
// standing in for the panel: the item's tooltip, its menu (hide, show, quit), the menu popped
// up over the cat in two languages, and the name window of a first start.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { start, startX, runEnv, tempDir, waitFor, saveArtifact, has, spawnOwned, DATA_FOLDER_NAME } from './lib.mjs';
import { capture, countPixels, frameOf, run, windowGeometry, visibleWindow, visibleWindows } from './x11_tools.mjs';
import { WATCHER, startWatcher, itemProperty, menuItems, clickMenu } from './tray_tools.mjs';

function profile(settings) {
  const appdata = tempDir();
  if (settings) {
    fs.mkdirSync(path.join(appdata, DATA_FOLDER_NAME), { recursive: true });
    fs.writeFileSync(path.join(appdata, DATA_FOLDER_NAME, 'settings.json'), JSON.stringify(settings));
  }
  return appdata;
}

function storedSettings(appdata) {
  try { return JSON.parse(fs.readFileSync(path.join(appdata, DATA_FOLDER_NAME, 'settings.json'), 'utf8')); } catch { return {}; }
}

// The program's windows titled "Zephlin" with their geometry.
function windows(env) {
  const ids = (run('xdotool', ['search', '--name', '^Zephlin$'], env) ?? '').trim().split('\n').filter(Boolean);
  return ids.map((id) => ({ id, ...windowGeometry(id, env) }));
}

const tools = ['xdotool', 'xwininfo', 'import', 'gdbus'];

async function withProgram(t, settings, body) {
  for (const tool of tools) if (!has(tool)) return t.skip(`${tool} missing`);
  if (!fs.existsSync(WATCHER)) return t.skip('sni_watcher not built');
  const x = await startX();
  if (!x) return t.skip('no Xvfb or openbox');
  const appdata = profile(settings);
  const env = runEnv({ appdata, display: x.display, extra: { NO_AT_BRIDGE: '1' } });
  if (!env.DBUS_SESSION_BUS_ADDRESS) { await x.stop(); return t.skip('no session bus'); }
  const xenv = { ...process.env, DISPLAY: x.display, DBUS_SESSION_BUS_ADDRESS: env.DBUS_SESSION_BUS_ADDRESS };
  const watcher = startWatcher(env);
  const child = start([], env);
  const state = { ended: false };
  try {
    await waitFor(() => watcher.ready(), { timeout: 60000 });
    await body({ child, watcher, env, xenv, appdata, state });
  } finally {
    if (!state.ended) { child.kill('SIGKILL'); await child.exited; }
    watcher.kill();
    await x.stop();
  }
}

test('the tray item shows the name, and its menu hides, shows and quits the cat', { timeout: 300000 }, async (t) => {
  await withProgram(t, { catName: 'Mochi', language: 'en' }, async ({ child, watcher, xenv, state }) => {
    const item = await waitFor(() => watcher.item(), { timeout: 60000 });
    assert.equal(itemProperty(item, 'Title', xenv), 'Zephlin · Mochi');
    assert.equal(itemProperty(item, 'Id', xenv), 'main-tray');
    const main = await waitFor(() => windows(xenv).find((w) => w.viewable && w.width === 396), { timeout: 60000 });
    const labels = menuItems(item, xenv).items.map((i) => i.label);
    saveArtifact('tray-menu-en.json', JSON.stringify(menuItems(item, xenv).items, null, 2));
    assert.ok(labels.includes('Hide cat') && labels.includes('Quit Zephlin') && labels.includes('Blue'), labels.join('|'));

    clickMenu(item, xenv, 'Hide cat');
    await waitFor(() => !windowGeometry(main.id, xenv).viewable, { timeout: 30000 });
    // The rebuilt menu offers the way back.
    await waitFor(() => menuItems(item, xenv).items.some((i) => i.label === 'Resume monitoring and show cat'), { timeout: 30000 });
    clickMenu(item, xenv, 'Resume monitoring and show cat');
    await waitFor(() => windowGeometry(main.id, xenv).viewable, { timeout: 30000 });

    const asked = Date.now();
    clickMenu(item, xenv, 'Quit Zephlin');
    // The farewell plays first: the cat is still on screen a moment later.
    await new Promise((r) => setTimeout(r, 1000));
    assert.ok(windowGeometry(main.id, xenv).viewable, 'the cat says goodbye before the end');
    const end = await child.exited;
    state.ended = true;
    assert.equal(end.code, 0, end.stderr);
    assert.ok(Date.now() - asked >= 1000);
  });
});

for (const [lang, expected] of [['en', 'Quit Zephlin'], ['ja', null]]) {
  test(`the menu over the cat reads in ${lang}`, { timeout: 240000 }, async (t) => {
    await withProgram(t, { catName: 'Mochi', language: lang }, async ({ watcher, xenv }) => {
      const item = await waitFor(() => watcher.item(), { timeout: 60000 });
      const items = menuItems(item, xenv).items;
      saveArtifact(`tray-menu-${lang}.json`, JSON.stringify(items, null, 2));
      if (expected) assert.ok(items.some((i) => i.label === expected));
      else assert.ok(!items.some((i) => i.label === 'Quit Zephlin') && items.length >= 10, JSON.stringify(items));
      const main = await waitFor(() => windows(xenv).find((w) => w.viewable && w.width === 396), { timeout: 60000 });
      // Let the page load, then right-click the cat: the page asks for the menu.
      await new Promise((r) => setTimeout(r, 4000));
      run('xdotool', ['mousemove', String(main.x + 198), String(main.y + 200), 'click', '3'], xenv);
      await new Promise((r) => setTimeout(r, 1500));
      const png = run('import', ['-window', 'root', 'PNG24:-'], xenv, 'buffer');
      assert.ok(png && png.length > 0);
      saveArtifact(`tray-menu-popup-${lang}.png`, png);
      run('xdotool', ['key', 'Escape'], xenv);
    });
  });
}

test('a first start opens the name window, and the typed name reaches the cat', { timeout: 300000 }, async (t) => {
  await withProgram(t, null, async ({ watcher, xenv, appdata }) => {
    const name = await waitFor(() => windows(xenv).find((w) => w.viewable && w.width === 400 && w.height === 340),
                               { timeout: 60000 });
    const item = await waitFor(() => watcher.item(), { timeout: 60000 });
    assert.equal(itemProperty(item, 'Title', xenv), 'Zephlin (right-click for menu)');
    // The field and its button stay disabled until the page has its view (late on a busy machine),
    // and a key typed then is lost: wait for the button's full colour before typing.
    await waitFor(() => {
      const shot = capture(name.id, xenv, 'name-window-x11-drawing.png');
      return shot && countPixels(shot, (r, g, b) => Math.abs(r - 0x86) + Math.abs(g - 0x43) + Math.abs(b - 0x09) < 12) > 1500;
    }, { timeout: 60000, interval: 200 });
    saveArtifact('name-window-x11.png', run('import', ['-window', 'root', 'PNG24:-'], xenv, 'buffer'));

    run('xdotool', ['windowactivate', '--sync', name.id], xenv);
    // A person types a moment after the click: a letter typed at once may reach the page before
    // the window has the keyboard focus on a busy machine (the first letter was lost twice).
    run('xdotool', ['mousemove', String(name.x + 200), String(name.y + 150), 'click', '1', 'sleep', '0.25'], xenv);
    run('xdotool', ['type', '--delay', '60', 'Mochi'], xenv);
    run('xdotool', ['key', 'Return'], xenv);

    await waitFor(() => storedSettings(appdata).catName === 'Mochi', { timeout: 30000 });
    await waitFor(() => !windows(xenv).some((w) => w.viewable && w.width === 400 && w.height === 340), { timeout: 30000 });
    assert.equal(itemProperty(item, 'Title', xenv), 'Zephlin · Mochi');
    await new Promise((r) => setTimeout(r, 800));
    saveArtifact('name-bubble-x11.png', run('import', ['-window', 'root', 'PNG24:-'], xenv, 'buffer'));
  });
});

// ---- clicks on the icon ----

const SETTINGS_TITLE = '^Zephlin · Settings$';

// The program's popup menus on screen: its mapped override-redirect windows.
function menuWindows(xenv) {
  const ids = (run('xdotool', ['search', '--onlyvisible', '--classname', 'zephlin'], xenv) ?? '').trim().split('\n');
  return ids.filter((id) => id && /Override Redirect State: yes/.test(run('xwininfo', ['-id', id], xenv) ?? ''));
}

// The status icon's window inside the panel (ours, by the icon's name as its class), in root coordinates.
function statusIconRect(panel, xenv) {
  const tree = run('xwininfo', ['-id', panel, '-tree'], xenv) ?? '';
  const m = tree.match(/^\s+0x[0-9a-f]+ .*\("main-tray" "main-tray"\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)/m);
  return m && { width: Number(m[1]), height: Number(m[2]), x: Number(m[3]), y: Number(m[4]) };
}

// The work area of the first desktop, from _NET_WORKAREA.
function workArea(xenv) {
  const [x, y, width, height] = ((run('xprop', ['-root', '_NET_WORKAREA'], xenv) ?? '').split('=')[1] ?? '')
    .split(',').map(Number);
  return { x, y, right: x + width, bottom: y + height };
}

// Waits for the settings window to be mapped; its geometry and how long it took.
async function settingsWindowAfter(xenv, asked) {
  const id = await waitFor(() => visibleWindow(xenv, SETTINGS_TITLE), { timeout: 30000, interval: 20 });
  const took = Date.now() - asked;
  return { id, took, ...windowGeometry(id, xenv) };
}

// The right click's menu: a popup over the screen that Escape closes again.
async function expectMenuPopup(xenv, name) {
  await waitFor(() => menuWindows(xenv).length > 0, { timeout: 30000, interval: 100 });
  saveArtifact(name, run('import', ['-window', 'root', 'PNG24:-'], xenv, 'buffer'));
  run('xdotool', ['key', 'Escape'], xenv);
  await waitFor(() => menuWindows(xenv).length === 0, { timeout: 30000, interval: 100 });
}

test('the StatusNotifier item: Activate opens the settings window at the click, ContextMenu shows the menu',
     { timeout: 300000 }, async (t) => {
  await withProgram(t, { catName: 'Mochi', language: 'en' }, async ({ watcher, xenv }) => {
    const item = await waitFor(() => watcher.item(), { timeout: 60000 });
    await waitFor(() => windows(xenv).find((w) => w.viewable && w.width === 396), { timeout: 60000 });
    await new Promise((r) => setTimeout(r, 3000));  // the cat's page settles
    assert.equal(visibleWindow(xenv, SETTINGS_TITLE), null);

    assert.notEqual(run('gdbus', ['call', '--session', '--dest', item.bus, '--object-path', item.path, '--method',
                                  'org.kde.StatusNotifierItem.ContextMenu', '1500', '1000'], xenv), null);
    await expectMenuPopup(xenv, 'sni-context-menu.png');
    assert.equal(visibleWindow(xenv, SETTINGS_TITLE), null, 'the context menu opens no window');

    const asked = Date.now();
    assert.notEqual(run('gdbus', ['call', '--session', '--dest', item.bus, '--object-path', item.path, '--method',
                                  'org.kde.StatusNotifierItem.Activate', '1500', '1000'], xenv), null);
    const settings = await settingsWindowAfter(xenv, asked);
    t.diagnostic(`Activate to a mapped settings window: ${settings.took} ms`);
    saveArtifact('sni-activate-ms.txt', `${settings.took}\n`);
    // Next to the click point: across it horizontally, and ending just above it.
    assert.ok(settings.x <= 1500 && settings.x + settings.width >= 1500, JSON.stringify(settings));
    assert.ok(Math.abs(settings.y + settings.height - 1000) <= 40, JSON.stringify(settings));

    // The window manager is asked for no minimize and no maximize, and for its dark variant.
    const props = run('xprop', ['-id', settings.id, '_GTK_THEME_VARIANT', '_MOTIF_WM_HINTS'], xenv) ?? '';
    assert.match(props, /_GTK_THEME_VARIANT\(UTF8_STRING\) = "dark"/);
    const [flags, functions] = (props.match(/_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = (.*)/)?.[1] ?? '').split(',').map(Number);
    assert.equal(flags & 1, 1, props);
    assert.equal(functions & (1 | 8 | 16), 0, `neither all, minimize nor maximize: ${props}`);
    assert.equal(functions & 2, 2, 'the user may still resize it');
    // A second Activate brings the same window forward; there is never a second one.
    run('gdbus', ['call', '--session', '--dest', item.bus, '--object-path', item.path, '--method',
                  'org.kde.StatusNotifierItem.Activate', '400', '900'], xenv);
    await waitFor(() => windowGeometry(settings.id, xenv).x < 400, { timeout: 30000 });
    assert.equal(visibleWindows(xenv, SETTINGS_TITLE).length, 1);
  });
});

test('an XEmbed tray: a left click on the icon opens the settings window next to it, a right click shows the menu',
     { timeout: 300000 }, async (t) => {
  for (const tool of [...tools, 'trayer']) if (!has(tool)) return t.skip(`${tool} missing`);
  const x = await startX();
  if (!x) return t.skip('no Xvfb or openbox');
  const env = runEnv({ appdata: profile({ catName: 'Mochi', language: 'en' }), display: x.display,
                       extra: { NO_AT_BRIDGE: '1' } });
  const xenv = { ...process.env, DISPLAY: x.display };
  // A panel along the bottom edge whose width follows its icons; no StatusNotifier watcher. It
  // reserves no strut, so the work area reaches the screen's bottom and only the program keeps
  // the settings window's frame off the icon; on the left, away from the cat.
  const trayer = spawnOwned('trayer', ['--edge', 'bottom', '--align', 'left', '--widthtype', 'request', '--height', '32',
                                  '--SetDockType', 'true', '--SetPartialStrut', 'false', '--transparent', 'false'],
                       { env: xenv, stdio: 'ignore' });
  const child = start([], env);
  try {
    const panel = await waitFor(() => {
      const id = (run('xdotool', ['search', '--onlyvisible', '--class', 'trayer'], xenv) ?? '').trim().split('\n')[0];
      const g = id && windowGeometry(id, xenv);
      return g && g.width >= 16 ? { id, ...g } : null;  // the icon is embedded
    }, { timeout: 60000, interval: 200 });
    await waitFor(() => windows(xenv).find((w) => w.viewable && w.width === 396), { timeout: 60000 });
    await new Promise((r) => setTimeout(r, 3000));
    const icon = { x: panel.x + Math.floor(panel.width / 2), y: panel.y + Math.floor(panel.height / 2) };

    const asked = Date.now();
    run('xdotool', ['mousemove', '--sync', String(icon.x), String(icon.y), 'click', '1'], xenv);
    const settings = await settingsWindowAfter(xenv, asked);
    t.diagnostic(`left click to a mapped settings window: ${settings.took} ms`);
    saveArtifact('xembed-click-ms.txt', `${settings.took}\n`);
    saveArtifact('xembed-settings.png', run('import', ['-window', 'root', 'PNG24:-'], xenv, 'buffer'));
    // Above the panel, over the icon: the whole window with the frame the window manager put
    // around it ends 8 px above the icon's top (or the work area's bottom, whichever is higher).
    const shown = statusIconRect(panel.id, xenv);
    assert.ok(shown, 'the icon is embedded in the panel');
    const frame = windowGeometry(String(frameOf(settings.id, xenv)), xenv);
    const workBottom = workArea(xenv).bottom;
    saveArtifact('xembed-settings-place.json', JSON.stringify({ icon: shown, frame, client: settings, workBottom }, null, 2));
    assert.ok(frame.height > settings.height, `the window manager framed it: ${JSON.stringify({ frame, settings })}`);
    assert.equal(frame.y + frame.height, Math.min(shown.y, workBottom) - 8, JSON.stringify({ frame, shown, workBottom }));
    assert.ok(frame.x <= icon.x && frame.x + frame.width >= icon.x, JSON.stringify({ frame, shown }));

    // A right click anywhere on the icon, its top row too, reaches it and shows our menu.
    const last = { x: shown.x + shown.width - 1, y: shown.y + shown.height - 1 };
    for (const [x, y] of [[shown.x, shown.y], [last.x, shown.y], [icon.x, icon.y], [shown.x, last.y], [last.x, last.y]]) {
      run('xdotool', ['mousemove', '--sync', String(x), String(y), 'click', '3'], xenv);
      await expectMenuPopup(xenv, `xembed-context-menu-${x === icon.x ? 'centre' : 'edge'}.png`);
    }
  } finally {
    child.kill('SIGKILL');
    await child.exited;
    trayer.kill();
    await x.stop();
  }
});
