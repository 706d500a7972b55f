// Shared page-test harness: a tiny static server over the repository and a headless
// Debian chromium driven through playwright-core (no browser download).
import http from 'node:http';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
// playwright-core's own PNG codec (pngjs): screenshots are decoded without another package.
import utilsBundle from 'playwright-core/lib/utilsBundle';

const { PNG } = utilsBundle;

export const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const WEB = path.join(REPO, 'web');
export { ARTIFACTS, saveArtifact } from '../../lib/artifacts.mjs';
// The drawing engine is joined by the build (`make build`), not kept in web/: the
// server answers /web/cat.js with the build's copy, the one the program embeds.
export const BUILT_CAT_JS = path.join(REPO, 'build', 'web', 'cat.js');
// The key caps' face is installed from npm into tools/fonts and embedded by the build.
export const FONT_FILE = path.join(REPO, 'tools/fonts/node_modules/@fontsource/space-grotesk/files/space-grotesk-latin-700-normal.woff2');
const BUILT = new Map([['/web/cat.js', BUILT_CAT_JS], ['/web/fonts/space-grotesk-latin-700.woff2', FONT_FILE]]);

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8',
  '.json': 'application/json', '.png': 'image/png', '.svg': 'image/svg+xml',
  '.wav': 'audio/wav', '.woff2': 'font/woff2', '.mp3': 'audio/mpeg', '.ico': 'image/x-icon', '.txt': 'text/plain; charset=utf-8',
};

// Serves the repository read-only: /web/... are the product's pages (and /web/cat.js the
// build's engine), /tests/pages/... the harness pages that stay outside web/.
export async function startStaticServer(root = REPO) {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const file = path.normalize(path.join(root, decodeURIComponent(url.pathname)));
    if (!file.startsWith(root + path.sep)) { res.writeHead(403).end(); return; }
    const built = root === REPO ? BUILT.get('/' + path.relative(root, file)) : undefined;
    fs.readFile(built ?? file, (err, body) => {
      if (err && built) {
        const why = `${path.relative(REPO, built)} is missing: run make build`;
        console.error(why);
        res.writeHead(404).end(why);
        return;
      }
      if (err) { res.writeHead(404).end('not found'); return; }
      res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] ?? 'application/octet-stream',
                           'Cache-Control': 'no-store' });
      res.end(body);
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return { url: (p) => `http://127.0.0.1:${port}${p.startsWith('/') ? p : '/' + p}`,
           close: () => new Promise((resolve) => server.close(resolve)) };
}

// One process for the whole browser: a page of its own process costs about twice the CPU to
// open and close (a renderer is forked and set up for every page), and a launch a third more;
// the pages draw with the same code either way.
export const CHROMIUM_ARGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--autoplay-policy=no-user-gesture-required', '--single-process',
];

// How long a page action (a screenshot, a wait for a condition) may take: a full-page
// screenshot of many drawn cats takes over half a minute when four browsers share two cores.
const ACTION_TIMEOUT_MS = 120000;

// The benchmarks time the pages as a browser of many processes runs them: `singleProcess: false`.
export async function launchBrowser({ singleProcess = true } = {}) {
  const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'zephlin-chromium-'));
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: '/usr/bin/chromium', headless: true,
    args: singleProcess ? CHROMIUM_ARGS : CHROMIUM_ARGS.filter((arg) => arg !== '--single-process'),
    viewport: { width: 800, height: 600 },
  });
  context.setDefaultTimeout(ACTION_TIMEOUT_MS);
  return {
    context,
    async close() {
      await context.close();
      fs.rmSync(userDataDir, { recursive: true, force: true });
    },
  };
}

// Opens a fresh page; `init` scripts (fake timers, stub shells) run before the page's own.
export async function openPage(browser, url, { init = [], viewport } = {}) {
  const page = await browser.context.newPage();
  if (viewport) await page.setViewportSize(viewport);
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  for (const script of init) await page.addInitScript(script);
  await page.goto(url);
  page.errors = errors;
  return page;
}

// Init-script text: each cat the engine published as window.Wexmoor mounts reaches the page
// as what `wrapCat` (page-side source text, "(cat) => ...") makes of it. The engine freezes
// what it publishes, so the page gets a copy of the engine with a wrapping mount().
export function wrapMountedCats(wrapCat) {
  return `(() => {
    const wrapCat = ${wrapCat};
    let engine;
    Object.defineProperty(window, 'Wexmoor', {
      configurable: true,
      get() { return engine; },
      set(value) {
        engine = Object.assign({}, value, { mount: (...args) => wrapCat(value.mount(...args)) });
      },
    });
  })();
`;
}

// Decodes a PNG screenshot here, in node: { width, height, at(x, y) -> [r, g, b, a] }. Decoding
// it in the page would ship every byte of the picture back as a JSON array, seconds per
// screenshot on a small machine. `page` stays in the signature for the callers' sake.
export async function pixelsOf(page, png) {
  const { width, height, data } = PNG.sync.read(png);
  return { width, height, at: (x, y) => Array.from(data.subarray((y * width + x) * 4, (y * width + x) * 4 + 4)) };
}

// The colours [r, g, b, a] of a PNG screenshot at a few page points.
export async function pixelsAt(page, png, points) {
  const image = await pixelsOf(page, png);
  return points.map(([x, y]) => image.at(Math.round(x), Math.round(y)));
}

// The room a text field gives its value: its inner width and the value's width in the field's
// own font, and whether the value runs past the field.
export function fieldRoom(page, selector) {
  return page.$eval(selector, (field) => {
    const style = getComputedStyle(field);
    const ctx = document.createElement('canvas').getContext('2d');
    ctx.font = style.font;
    const inner = field.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    return { text: ctx.measureText(field.value).width, inner, overflows: field.scrollWidth > field.clientWidth };
  });
}
