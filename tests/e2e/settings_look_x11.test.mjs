// The settings window as a user sees it in the real web view, in every language: the page's
// frame from the first frame on (never a bare window while the page loads), the page drawn,
// every tab label inside its pill, and its lists readable, closed and open.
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

const TABS = ['news', 'cats', 'behavior', 'reminders', 'data', 'invite', 'general'];

// The rows of the current tab's highlight in the sidebar, top to bottom.
function currentTabRows(shot) {
  const rows = [];
  for (let y = 0; y < shot.height; y++) if (near(at(shot, 14, y), CURRENT_TAB)) rows.push(y);
  return rows;
}

// Clicks just below the current tab's highlight until the tab under it is the current one.
function clickNextTab(settings, xenv, shot, name) {
  const below = currentTabRows(shot).at(-1);
  return waitFor(() => {
    run('xdotool', ['windowactivate', '--sync', settings], xenv);
    run('xdotool', ['mousemove', '--window', settings, '--sync', '80', String(below + 12)], xenv);
    run('xdotool', ['click', '1'], xenv);
    const next = capture(settings, xenv, name);
    return next && (currentTabRows(next)[0] ?? -1) > below ? next : null;
  }, { timeout: 30000, interval: 700 });
}

// Clicks the tab whose middle is at height y until it is the current one.
function clickTabAt(settings, xenv, y, name) {
  return waitFor(() => {
    run('xdotool', ['windowactivate', '--sync', settings], xenv);
    run('xdotool', ['mousemove', '--window', settings, '--sync', '80', String(y)], xenv);
    run('xdotool', ['click', '1'], xenv);
    const next = capture(settings, xenv, name);
    return next && Math.abs(middle(currentTabRows(next)) - y) < 8 ? next : null;
  }, { timeout: 30000, interval: 700 });
}

const middle = (rows) => (rows.length ? Math.round((rows[0] + rows[rows.length - 1]) / 2) : -100);

// What of the sidebar is drawn right of the tabs' pills, up to its border: text there is a
// label that ran out of its pill. The pill's right edge is where the current tab's highlight
// ends; its last two columns are looked at too, as a label should stop short of them.
function rightOfPills(shot) {
  let border = 14;
  while (border < shot.width && near(at(shot, border, shot.height - 8), SIDEBAR)) border++;
  let edge = 0;
  for (const y of currentTabRows(shot)) for (let x = 14; x < border; x++) if (near(at(shot, x, y), CURRENT_TAB)) edge = Math.max(edge, x);
  let spilled = 0;
  for (let y = 0; y < shot.height; y++) for (let x = edge - 1; x < border; x++) if (at(shot, x, y)[0] > 110) spilled++;
  return { edge, border, spilled };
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

test('the settings window in every language: its frame at once, the page, labels inside their pills, and readable lists', { timeout: 600000 }, async (t) => {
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

        // The page: a first opening shows the release notes, with that tab marked. Then the
        // tabs down the sidebar: every label, in the current tab's bold face and in the plain
        // one, stays inside the pills. Spanish, whose labels are the longest, has each tab chosen
        // in turn; the other languages the second and the last (the page test chooses every tab
        // in every language).
        let shot = await waitFor(() => {
          const opened = capture(settings, xenv, `settings-x11-${lang}-news.png`);
          return opened && currentTabRows(opened).length > 0 ? opened : null;
        }, { timeout: 60000, interval: 300 });
        const inPills = (tab) => {
          const { edge, border, spilled } = rightOfPills(shot);
          assert.ok(edge > 100 && border > edge, `${lang} ${tab}: pill to ${edge}, border at ${border}`);
          assert.equal(spilled, 0, `${lang} ${tab}: text right of the pills (columns ${edge - 1}–${border - 1})`);
        };
        inPills(TABS[0]);
        if (lang === 'es') {
          for (const tab of TABS.slice(1)) {
            shot = await clickNextTab(settings, xenv, shot, `settings-x11-${lang}-${tab}.png`);
            inPills(tab);
          }
        } else {
          const newsY = middle(currentTabRows(shot));
          shot = await clickNextTab(settings, xenv, shot, `settings-x11-${lang}-${TABS[1]}.png`);
          inPills(TABS[1]);
          const pitch = middle(currentTabRows(shot)) - newsY;
          shot = await clickTabAt(settings, xenv, newsY + (TABS.length - 1) * pitch, `settings-x11-${lang}-${TABS.at(-1)}.png`);
          inPills(TABS.at(-1));
        }
        const general = shot;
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
