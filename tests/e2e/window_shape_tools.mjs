// Helpers for the tests of the cat's window on desktops with and without a compositing manager:
// the root painted a colour, what the window holds against what the screen shows, the web
// process held still, and the cat window found among the program's windows.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { REPO, tempDir, saveArtifact } from './lib.mjs';
import { run, windowGeometry } from './x11_tools.mjs';

const PYTHON = '/usr/bin/python3';
const PIXELS = path.join(REPO, 'tests/e2e/fixtures/window_pixels.py');

export const ROOT = [0x33, 0xaa, 0x77];

// The root in ROOT's colour, as its background and as the wallpaper a compositing manager draws.
export function paintRoot(xenv) {
  const hex = ROOT.map((c) => c.toString(16).padStart(2, '0')).join('');
  const r = spawnSync(PYTHON, [PIXELS, 'root', hex], { env: xenv, encoding: 'utf8', timeout: 15000 });
  if (r.status !== 0) throw new Error(`painting the root failed: ${r.stderr}`);
}

// The cat's window: the program's 396 pixels wide window titled "Zephlin".
export function catWindow(xenv) {
  const ids = (run('xdotool', ['search', '--name', '^Zephlin$'], xenv) ?? '').trim().split('\n').filter(Boolean);
  return ids.map((id) => ({ id, ...windowGeometry(id, xenv) })).find((w) => w.width === 396 && w.viewable) ?? null;
}

// In one moment (the X server grabbed): the window's own pixels `own` (B G R A, as its page drew
// them, alpha premultiplied) and the screen's `shown` over the same rectangle, and whether the
// window has a bounding shape.
export function look(id, xenv) {
  const file = path.join(tempDir(), 'pixels.bin');
  const r = spawnSync(PYTHON, [PIXELS, 'read', id, file], { env: xenv, encoding: 'utf8', timeout: 15000 });
  if (r.status !== 0) return null;
  const [x, y, width, height, shaped] = r.stdout.trim().split(' ').map(Number);
  const data = fs.readFileSync(file);
  const size = width * height * 4;
  return { x, y, width, height, shaped: shaped === 1, own: data.subarray(0, size), shown: data.subarray(size, 2 * size) };
}

// The screen's picture of a look, kept as a PNG artefact; answers its path.
export function saveShown(view, name) {
  const raw = path.join(tempDir(), 'shown.bgra');
  fs.writeFileSync(raw, view.shown);
  const png = run('convert', ['-size', `${view.width}x${view.height}`, '-depth', '8', `bgra:${raw}`, '-alpha', 'off',
                              'PNG24:-'], {}, 'buffer');
  return png ? saveArtifact(name, png) : null;
}

// Checks a look of the screen against the page's true picture `truth` (a look of the same frame
// with the window whole): where the page left a pixel transparent the screen shows the root,
// where it drew an opaque one the screen shows exactly that pixel, and without a compositing
// manager every pixel is one or the other (a cut edge or the drawing, never a black box).
// Answers the counts of faults.
export function faults(view, truth, { composited }) {
  const counts = { transparentCovered: 0, opaqueWrong: 0, neither: 0, drawn: 0 };
  for (let i = 0; i < truth.own.length; i += 4) {
    const alpha = truth.own[i + 3];
    const [b, g, r] = [view.shown[i], view.shown[i + 1], view.shown[i + 2]];
    const isRoot = r === ROOT[0] && g === ROOT[1] && b === ROOT[2];
    const isDrawn = b === truth.own[i] && g === truth.own[i + 1] && r === truth.own[i + 2];
    if (alpha > 0) counts.drawn++;
    if (alpha === 0 && !isRoot) counts.transparentCovered++;
    if (alpha === 255 && !isDrawn) counts.opaqueWrong++;
    if (!composited && !isRoot && !isDrawn) counts.neither++;
  }
  return counts;
}

// The web process of the program started as `pid`: its drawing stops while it is stopped.
export function webProcesses(pid) {
  const found = [];
  const walk = (at) => {
    let children = [];
    try {
      children = fs.readFileSync(`/proc/${at}/task/${at}/children`, 'utf8').trim().split(/\s+/).filter(Boolean);
    } catch { return; }
    for (const child of children) {
      let comm = '';
      try { comm = fs.readFileSync(`/proc/${child}/comm`, 'utf8').trim(); } catch { continue; }
      if (comm.startsWith('WebKitWebProces')) found.push(Number(child));
      walk(child);
    }
  };
  walk(pid);
  return found;
}

// The screen as Xvfb keeps it in memory (`Xvfb -fbdir DIR` writes DIR/Xvfb_screen0, an XWD
// image, and draws into it): read as a file, without an X request that could change what the
// screen shows, so a look catches the frames as they pass. `census()` counts the pixels of the
// screen (less `bottom` rows) that are pure black, and those that are not the root's colour.
export function screenMemory(fbdir, { bottom = 0 } = {}) {
  const fd = fs.openSync(path.join(fbdir, 'Xvfb_screen0'), 'r');
  const head = Buffer.alloc(100);
  fs.readSync(fd, head, 0, 100, 0);
  const field = (i) => head.readUInt32BE(i * 4);  // XWD headers are big-endian
  const [headerSize, width, height, bitsPerPixel, bytesPerLine, colours] =
    [field(0), field(4), field(5), field(11), field(12), field(19)];
  if (bitsPerPixel !== 32) throw new Error(`the screen has ${bitsPerPixel} bits per pixel`);
  const pixels = headerSize + colours * 12;
  const screen = Buffer.alloc(bytesPerLine * height);
  return {
    width, height,
    census() {
      fs.readSync(fd, screen, 0, screen.length, pixels);
      let black = 0, other = 0;
      for (let y = 0; y < height - bottom; y++) {
        const end = y * bytesPerLine + width * 4;
        for (let i = y * bytesPerLine; i < end; i += 4) {
          const [b, g, r] = [screen[i], screen[i + 1], screen[i + 2]];
          if (b === 0 && g === 0 && r === 0) black++;
          if (b !== ROOT[2] || g !== ROOT[1] || r !== ROOT[0]) other++;
        }
      }
      return { black, other };
    },
    // The last look as a PNG artefact; answers its path.
    save(name) {
      const raw = path.join(tempDir(), 'screen.bgra');
      fs.writeFileSync(raw, screen);
      const png = run('convert', ['-size', `${bytesPerLine / 4}x${height}`, '-depth', '8', `bgra:${raw}`, '-alpha', 'off',
                                  'PNG24:-'], {}, 'buffer');
      return png ? saveArtifact(name, png) : null;
    },
    close() { fs.closeSync(fd); },
  };
}
