// The speech bubble against the window at the four cat sizes: short and very long raid reports,
// with and without the gift badge up. The bubble sits 6 px from the top, centred, at most 85%
// wide; with its tail it ends above the cat's eyes, holding as many lines as fit there, and a
// report that does not fit ends in an ellipsis. Screenshots of each case are kept as artifacts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { saveArtifact } from './lib/harness.mjs';
import { useMainPages, whenReady, emit, pauseClock, REAL_ENGINE } from './fixtures/main-setup.mjs';

const main = useMainPages();

const TAIL = 6;  // the bubble's pointer below its box, in CSS px
const MYSTERY = {
  unlocked: [], equipped: {}, pendingBoxes: 1, boxesEarned: 1, boxesOpened: 0, nextMilestone: 300,
  totalKeys: 12, totalItems: 35, stardust: 0, lang: 'en',
};

// The window at each size and its page zoom. The real window zooms the page out; its web
// engine then keeps text at 9 device px or more, so at the small sizes the bubble's 13 px text
// is drawn larger against the cat. Chromium has no such floor: the page gets the text size the
// real window draws, in a viewport of the window's size in page pixels.
const SIZES = [
  { name: 'large', width: 396, height: 402, zoom: 1 },
  { name: 'medium', width: 317, height: 322, zoom: 0.8 },
  { name: 'small', width: 238, height: 241, zoom: 0.6 },
  { name: 'xs', width: 178, height: 181, zoom: 0.45 },
];
const MIN_TEXT_DEVICE_PX = 9;

// A text of exactly `bytes` UTF-8 bytes made of `unit` repeated (cut on a whole unit, then padded with spaces).
function sized(unit, bytes) {
  let text = unit.repeat(Math.ceil(bytes / Buffer.byteLength(unit)));
  while (Buffer.byteLength(text) > bytes) text = text.slice(0, -unit.length);
  return text + ' '.repeat(bytes - Buffer.byteLength(text));
}

const REPORT_200 = sized('Back from the reef with three shrimp and a shiny pebble. ', 200);
const REPORT_64K = sized('The raid went well: three shrimp, a pebble and a coin. ', 64 * 1024);
// `clamped`: whether the text must end in an ellipsis at every size (undefined: depends on the size).
const TEXTS = [
  { name: 'one line', text: 'Back with a pebble.', clamped: false },
  { name: '200 bytes', text: REPORT_200 },
  { name: '64 KiB', text: REPORT_64K, clamped: true },
  { name: '64 KiB without a space', text: 'x'.repeat(64 * 1024), clamped: true },
  { name: 'wide characters and emoji', text: sized('小鱼干🐟和一颗亮晶晶的石子。', 8192), clamped: true },
  { name: 'line breaks', text: 'shrimp\n'.repeat(400), clamped: true },
];

function measure(page) {
  return page.evaluate(() => {
    const bubble = document.querySelector('#break-bubble');
    const text = bubble.querySelector('.bb-text');
    const box = bubble.getBoundingClientRect();
    // The sockets, not the irises: an iris moves inside its socket as the cat looks around.
    const eyes = [...document.querySelectorAll('#host .eye-socket')].map((e) => e.getBoundingClientRect())
      .filter((r) => r.height > 0);
    const lineHeight = parseFloat(getComputedStyle(text).lineHeight);
    return {
      top: box.top, bottom: box.bottom, left: box.left, right: box.right, width: box.width,
      lines: Math.round(text.clientHeight / lineHeight), lineHeight,
      clamped: text.scrollHeight > text.clientHeight + 1,
      whole: text.textContent,
      eyesTop: Math.min(...eyes.map((r) => r.top)),
      eyesBottom: Math.max(...eyes.map((r) => r.bottom)),
      viewport: { width: innerWidth, height: innerHeight },
    };
  });
}

test('the bubble keeps its place and ends above the eyes at every size', { skip: !REAL_ENGINE && 'the drawing engine is not built' },
  async (t) => {
    const longLines = {};
    for (const size of SIZES) {
      const viewport = { width: Math.round(size.width / size.zoom), height: Math.round(size.height / size.zoom) };
      // The clock stands still, so the cat keeps its resting pose.
      const page = await main.open({ engine: 'real', catalogue: true, clock: true, viewport, shell: { onReady: [['preset', 4]] } });
      try {
        const fontPx = Math.max(13, MIN_TEXT_DEVICE_PX / size.zoom);
        await page.addStyleTag({ content: `#break-bubble { font-size: ${fontPx}px; }` });
        await whenReady(page);
        await page.waitForSelector('#host .eye-socket .iris');
        await pauseClock(page);
        for (const c of TEXTS) {
          const seen = {};
          for (const badge of [false, true]) {
            await t.test(`${size.name}: ${c.name}${badge ? ' beside the badge' : ''}`, async () => {
              await emit(page, 'mystery-box-updated', { ...MYSTERY, pendingBoxes: badge ? 1 : 0 });
              assert.equal(await page.locator('#mystery-badge').isVisible(), badge);
              await emit(page, 'raid-report', c.text);
              const m = await measure(page);
              seen[badge] = m;
              if (!c.name.includes('without') && !c.name.includes('breaks')) {
                saveArtifact(`main-bubble-${size.name}-${c.name.replace(/[^a-z0-9]+/gi, '-')}${badge ? '-badge' : ''}.png`,
                  await page.screenshot({ type: 'png' }));
              }
              const W = m.viewport.width;
              assert.equal(m.whole, c.text, 'the whole report is in the bubble as text');
              assert.ok(Math.abs(m.top - 6) < 0.5, `6 px from the top (${m.top})`);
              assert.ok(Math.abs((m.left + m.right) / 2 - W / 2) < 1, `centred (${m.left}..${m.right} in ${W})`);
              assert.ok(m.width <= 0.85 * W + 0.5, `at most 85% wide (${m.width} of ${W})`);
              assert.ok(m.eyesBottom > m.eyesTop && m.eyesBottom < m.viewport.height, 'the eyes are drawn in the window');
              assert.ok(m.bottom + TAIL <= m.eyesTop, `bubble and tail end (${m.bottom + TAIL}) above the eyes (${m.eyesTop})`);
              if (c.clamped !== undefined) assert.equal(m.clamped, c.clamped, 'shortened with an ellipsis only when it does not fit');
              // A cut text uses the room there is: one line more would reach the eyes.
              if (m.clamped) {
                assert.ok(m.bottom + 2 * m.lineHeight + TAIL > m.eyesTop,
                  `${m.lines} lines leave room for another (bottom ${m.bottom}, eyes ${m.eyesTop})`);
              }
            });
          }
          // The badge stands over the bubble's corner; the bubble does not move for it.
          assert.deepEqual([seen.true.left, seen.true.top, seen.true.width, seen.true.bottom],
            [seen.false.left, seen.false.top, seen.false.width, seen.false.bottom], `${size.name}: ${c.name}: same place beside the badge`);
          if (c.text === REPORT_64K) longLines[size.name] = seen.false.lines;
        }
        assert.deepEqual(page.errors, []);
      } finally {
        await page.dispose();
      }
    }
    t.diagnostic(`lines of a long report: ${JSON.stringify(longLines)}`);
    // The smaller the window, the larger its text against the cat: never more lines.
    const counts = SIZES.map((s) => longLines[s.name]);
    for (let i = 1; i < counts.length; i++) assert.ok(counts[i] <= counts[i - 1], `fewer lines as the cat gets smaller: ${counts}`);
    assert.ok(counts.at(-1) < counts[0], `fewer lines at the smallest size than at the largest: ${counts}`);
  });
