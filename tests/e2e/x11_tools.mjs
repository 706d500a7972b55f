// Small helpers for the X11 end-to-end tests: running the X tools and reading a window's pixels.
import { spawnSync } from 'node:child_process';
import net from 'node:net';
import { saveArtifact } from './lib.mjs';

// A tool's standard output, or null when it failed or took longer than 15 s.
export function run(command, args, env, encoding = 'utf8') {
  const r = spawnSync(command, args, { env, encoding, maxBuffer: 64 << 20, timeout: 15000 });
  return r.status === 0 ? r.stdout : null;
}

// The window's picture, saved as an artifact, with its raw RGB bytes.
export function capture(id, env, name) {
  const png = run('import', ['-window', id, 'PNG24:-'], env, 'buffer');
  if (!png || png.length === 0) return null;
  const file = saveArtifact(name, png);
  // The size from the PNG's header chunk, which always comes first.
  const [width, height] = png.length >= 24 ? [png.readUInt32BE(16), png.readUInt32BE(20)] : [0, 0];
  const rgb = run('convert', [file, 'rgb:-'], env, 'buffer');
  return rgb && { width, height, rgb };
}

export function countPixels({ rgb }, match) {
  let n = 0;
  for (let i = 0; i + 2 < rgb.length; i += 3) if (match(rgb[i], rgb[i + 1], rgb[i + 2])) n++;
  return n;
}

// The mapped windows whose title matches `name` (a regular expression), and the first of them.
export function visibleWindows(env, name = '^Zephlin$') {
  return (run('xdotool', ['search', '--onlyvisible', '--name', name], env) ?? '').trim().split('\n').filter(Boolean);
}
export const visibleWindow = (env, name) => visibleWindows(env, name)[0] ?? null;

// A window's absolute position and size and whether it is mapped, from xwininfo (zeros when gone).
export function windowGeometry(id, env) {
  const info = run('xwininfo', ['-id', id], env) ?? '';
  const field = (name) => Number((info.match(new RegExp(`${name}:\\s+(-?\\d+)`)) || [])[1] ?? 0);
  return { x: field('Absolute upper-left X'), y: field('Absolute upper-left Y'), width: field('Width'),
           height: field('Height'), viewable: /Map State: IsViewable/.test(info) };
}

// The root window's children bottom to top, as XQueryTree stacks them (xwininfo lists the top first).
export function rootStack(env) {
  const out = run('xwininfo', ['-root', '-children'], env) ?? '';
  return [...out.matchAll(/^\s+(0x[0-9a-f]+)\s/gm)].map((m) => Number(m[1])).reverse();
}

// The root's child that holds the window: the frame a window manager put around it, or the
// window itself. Null when it is gone.
export function frameOf(id, env) {
  let at = Number(id);
  for (let depth = 0; depth < 8; depth++) {
    const info = run('xwininfo', ['-id', String(at), '-children'], env) ?? '';
    const parent = info.match(/Parent window id: (0x[0-9a-f]+)( \(the root window\))?/);
    if (!parent) return null;
    if (parent[2]) return at;
    at = Number(parent[1]);
  }
  return null;
}

// The socket file and lock file of display `:n` (as "`:n`" or n).
export function displayFiles(display) {
  const n = String(display).replace(/^:/, '');
  return { socket: `/tmp/.X11-unix/X${n}`, lock: `/tmp/.X${n}-lock` };
}

// Whether the X server behind the socket file `socket` accepts a connection made through that
// file. X clients try the server's abstract socket first, so they cannot tell whether the file
// still leads to it; this sends the connection setup (no authorisation) and reads the answer.
export function reachableByPath(socket) {
  return new Promise((resolve) => {
    const connection = net.createConnection(socket);
    const done = (reached) => { connection.destroy(); resolve(reached); };
    connection.setTimeout(15000, () => done(false));
    connection.on('error', () => done(false));
    // Little-endian, protocol 11.0, no authorisation name or data.
    connection.on('connect', () => connection.write(Buffer.from([0x6c, 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0])));
    connection.once('data', (answer) => done(answer[0] === 1));
  });
}
