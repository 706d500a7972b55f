// The settings window as a user sees it in the real web view, in every language: the page's
// frame from the first frame on (never a bare window while the page loads), the page drawn,
// and its lists readable, closed and open.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { start, startX, runEnv, tempDir, waitFor, has, DATA_FOLDER_NAME } from './lib.mjs';
import { run, capture, countPixels, visibleWindow } from './x11_tools.mjs';

const LANGUAGES = ['en', 'zh', 'zh-TW', 'ja', 'ko', 'es'];
const SIDEBAR = [0x28, 0x1e, 0x18];
const BACKGROUND = [0x1f, 0x17, 0x13];
// The current tab: the accent at 14 % over the sidebar.
const CURRENT_TAB = [68, 47, 30];

const near = (pixel, [R, G, B], d = 8) => Math.abs(pixel[0] - R) < d && Math.abs(pixel[1] - G) < d && Math.abs(pixel[2] - B) < d;
const at = (shot, x, y) => { const i = (y * shot.width + x) * 3; return [shot.rgb[i], shot.rgb[i + 1], shot.rgb[i + 2]]; };

// WCAG contrast of two sRGB colours.
function luminance(pixel) {
  const [r, g, b] = pixel.map((v) => { const c = v / 255; return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4; });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}
const contrast = (a, b) => { const [x, y] = [luminance(a), luminance(b)].sort((p, q) => q - p); return (x + 0.05) / (y + 0.05); };

// The centre rows of the current tab's highlight in the sidebar.
function currentTabY(shot) {
  const rows = [];
  for (let y = 0; y < shot.height; y++) if (near(at(shot, 14, y), CURRENT_TAB)) rows.push(y);
  return rows.length ? Math.round((rows[0] + rows[rows.length - 1]) / 2) : null;
}

// Clicks the tab at height y until it is the current one.
function clickTab(settings, xenv, y, name) {
  return waitFor(() => {
    run('xdotool', ['windowactivate', '--sync', settings], xenv);
    run('xdotool', ['mousemove', '--window', settings, '--sync', '80', String(y)], xenv);
    run('xdotool', ['click', '1'], xenv);
    const shot = capture(settings, xenv, name);
    return shot && Math.abs((currentTabY(shot) ?? -100) - y) < 8 ? shot : null;
  }, { timeout: 30000, interval: 700 });
}

// The pixels that differ between two pictures of the same size.
function changed(a, b) {
  const out = [];
  for (let y = 0; y < a.height; y++) {
    for (let x = 0; x < a.width; x++) {
      const p = at(a, x, y), q = at(b, x, y);
      if (Math.abs(p[0] - q[0]) + Math.abs(p[1] - q[1]) + Math.abs(p[2] - q[2]) > 24) out.push(q);
    }
  }
  return out;
}

test('the settings window in every language: its frame at once, the page, and readable lists', { timeout: 600000 }, async (t) => {
  for (const tool of ['xdotool', 'import', 'convert', 'identify']) {
    if (!has(tool)) return t.skip(`${tool} missing`);
  }
  const x = await startX();
  if (!x) return t.skip('no Xvfb or openbox');
  const xenv = { ...process.env, DISPLAY: x.display };
  try {
    for (const lang of LANGUAGES) {
      const appdata = tempDir();
      const data = path.join(appdata, DATA_FOLDER_NAME);
      fs.mkdirSync(data, { recursive: true });
      fs.writeFileSync(path.join(data, 'settings.json'), JSON.stringify({ preset: 1, language: lang, catName: 'Mochi' }));
      const env = runEnv({ appdata, display: x.display, extra: { NO_AT_BRIDGE: '1', ZEPHLIN_SETTINGS_TEST_OPEN: '1' } });
      const child = start([], env);
      try {
        const settings = await waitFor(() => visibleWindow(xenv, '^Zephlin · '), { timeout: 90000, interval: 20 });
        // The first picture the window shows (an X window reads black until it is first drawn):
        // the sidebar and the main area in the page's colours, whether the page is there yet or not.
        const first = await waitFor(() => {
          const shot = capture(settings, xenv, `settings-x11-${lang}-first.png`);
          return shot && shot.width > 100 && at(shot, shot.width - 8, shot.height - 8).some((v) => v > 0) ? shot : null;
        }, { timeout: 90000, interval: 20 });
        assert.ok(near(at(first, 20, first.height - 8), SIDEBAR), `${lang}: sidebar ${at(first, 20, first.height - 8)}`);
        assert.ok(near(at(first, first.width - 8, first.height - 8), BACKGROUND),
          `${lang}: main area ${at(first, first.width - 8, first.height - 8)}`);

        // The page: a first opening shows the release notes, with that tab marked.
        const news = await waitFor(() => {
          const shot = capture(settings, xenv, `settings-x11-${lang}-news.png`);
          return shot && currentTabY(shot) !== null ? shot : null;
        }, { timeout: 60000, interval: 300 });
        const newsY = currentTabY(news);
        const cats = await clickTab(settings, xenv, newsY + 38, `settings-x11-${lang}-cats.png`);
        const pitch = currentTabY(cats) - newsY;
        const general = await clickTab(settings, xenv, newsY + 6 * pitch, `settings-x11-${lang}-general.png`);
        // No light box anywhere: the closed lists are drawn in the page's colours.
        const light = countPixels(general, (r, g, b) => r > 235 && g > 235 && b > 235);
        assert.ok(light < 1500, `${lang}: ${light} near-white pixels on the general tab`);

        // The language list, opened with the mouse (the second row of the first card, at the
        // right): the open list's text stands out from its background.
        const before = capture('root', xenv, `settings-x11-${lang}-root.png`);
        run('xdotool', ['mousemove', '--window', settings, '--sync', String(general.width - 70), '140'], xenv);
        run('xdotool', ['click', '1'], xenv);
        // Looked at until the open list is drawn whole (a busy machine draws it late).
        const look = () => {
          const open = capture('root', xenv, `settings-x11-${lang}-open-list.png`);
          const popup = open ? changed(before, open) : [];
          if (popup.length <= 3000) return { popup, text: 0, background: null };
          const counts = new Map();
          for (const p of popup) counts.set(p.join(), (counts.get(p.join()) ?? 0) + 1);
          const background = [...counts.entries()].sort((a, b) => b[1] - a[1])[0][0].split(',').map(Number);
          return { popup, background, text: popup.filter((p) => contrast(p, background) >= 4.5).length };
        };
        let seen;  // waitFor looks at least once
        await waitFor(() => (seen = look()).text > 150, { timeout: 30000, interval: 300 }).catch(() => {});
        assert.ok(seen.popup.length > 3000, `${lang}: the list opened (${seen.popup.length} pixels changed)`);
        assert.ok(seen.text > 150, `${lang}: ${seen.text} pixels of legible text on ${seen.background}`);
        run('xdotool', ['key', 'Escape'], xenv);
      } finally {
        child.kill('SIGKILL');
        await child.exited;
      }
    }
  } finally {
    await x.stop();
  }
});
