// The tray item as a panel sees it, for the X11 end-to-end tests: a small StatusNotifier
// watcher (tests/e2e/sni_watcher) and the item's properties and exported menu over the session bus.
import assert from 'node:assert/strict';
import path from 'node:path';
import { REPO, spawnOwned } from './lib.mjs';
import { run } from './x11_tools.mjs';

export const WATCHER = path.join(path.dirname(process.env.ZEPHLIN_BIN ?? path.join(REPO, 'build', 'zephlin')), 'sni_watcher');

// The watcher prints "ITEM <bus> <path>" for each registered item.
export function startWatcher(env) {
  const child = spawnOwned(WATCHER, [], { env, stdio: ['ignore', 'pipe', 'ignore'] });
  let out = '';
  child.stdout.on('data', (d) => { out += d; });
  child.item = () => {
    const m = out.match(/^ITEM (\S+) (\S+)$/m);
    return m && { bus: m[1], path: m[2] };
  };
  child.ready = () => out.includes('READY');
  return child;
}

export function itemProperty(item, name, env) {
  const out = run('gdbus', ['call', '--session', '--dest', item.bus, '--object-path', item.path, '--method',
                            'org.freedesktop.DBus.Properties.Get', 'org.kde.StatusNotifierItem', name], env);
  const m = out && out.match(/^\(<(?:objectpath )?'(.*)'>,\)\s*$/s);
  return m ? m[1] : null;
}

// The exported menu as [{id, label, enabled, toggle}] in order (submenus flattened).
export function menuItems(item, env) {
  const menu = itemProperty(item, 'Menu', env);
  if (!menu) return [];
  const layout = run('gdbus', ['call', '--session', '--dest', item.bus, '--object-path', menu, '--method',
                               'com.canonical.dbusmenu.GetLayout', '--', '0', '-1', '[]'], env) ?? '';
  const items = [];
  for (const m of layout.matchAll(/\((\d+), \{([^{}]*)\}/g)) {
    const label = (m[2].match(/'label': <'((?:[^'\\]|\\.)*)'>/) ?? [])[1];
    if (label === undefined) continue;
    items.push({ id: Number(m[1]), label, enabled: !/'enabled': <false>/.test(m[2]),
                 toggle: (m[2].match(/'toggle-state': <(\d)>/) ?? [])[1] });
  }
  return { path: menu, items };
}

export function clickMenu(item, env, label) {
  const { path: menu, items } = menuItems(item, env);
  const entry = items.find((i) => i.label === label);
  assert.ok(entry, `menu item ${label} in ${JSON.stringify(items.map((i) => i.label))}`);
  const ok = run('gdbus', ['call', '--session', '--dest', item.bus, '--object-path', menu, '--method',
                           'com.canonical.dbusmenu.Event', String(entry.id), 'clicked', '<0>', '0'], env);
  assert.notEqual(ok, null, 'the click reached the menu');
}
