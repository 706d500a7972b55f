// The speech bubble against the window at its base size: short and very long raid reports,
// with and without the gift badge up. The bubble (with its tail) stays inside the window and
// above the cat's eyes, a report that does not fit ends in an ellipsis, and the badge never
// sits on the text. Screenshots of each case are kept as artifacts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { saveArtifact } from './lib/harness.mjs';
import { useMainPages, whenReady, emit, pauseClock, REAL_ENGINE, BASE_WINDOW } from './fixtures/main-setup.mjs';

const main = useMainPages();

const TAIL = 6;  // the bubble's pointer below its box, in CSS px
const MYSTERY = {
  unlocked: [], equipped: {}, pendingBoxes: 1, boxesEarned: 1, boxesOpened: 0, nextMilestone: 300,
  totalKeys: 12, totalItems: 35, stardust: 0, lang: 'en',
};

// A text of exactly `bytes` UTF-8 bytes made of `unit` repeated (cut on a whole unit, then padded with spaces).
function sized(unit, bytes) {
  let text = unit.repeat(Math.ceil(bytes / Buffer.byteLength(unit)));
  while (Buffer.byteLength(text) > bytes) text = text.slice(0, -unit.length);
  return text + ' '.repeat(bytes - Buffer.byteLength(text));
}

const REPORT_200 = sized('Back from the reef with three shrimp and a shiny pebble. ', 200);
const REPORT_64K = sized('The raid went well: three shrimp, a pebble and a coin. ', 64 * 1024);
const CASES = [
  { name: 'a one-line report', text: 'Back with a pebble.', badge: false, clamped: false },
  { name: 'a 200-byte report', text: REPORT_200, badge: false, clamped: false },
  { name: 'a 200-byte report beside the badge', text: REPORT_200, badge: true },
  { name: 'a 64 KiB report', text: REPORT_64K, badge: false, clamped: true },
  { name: 'a 64 KiB report beside the badge', text: REPORT_64K, badge: true, clamped: true },
  { name: 'a 64 KiB report without a space', text: 'x'.repeat(64 * 1024), badge: false, clamped: true },
  { name: 'a long report of wide characters and emoji', text: sized('小鱼干🐟和一颗亮晶晶的石子。', 8192), badge: true, clamped: true },
  { name: 'a long report with line breaks', text: 'shrimp\n'.repeat(400), badge: false, clamped: true },
];

const overlap = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

test('the bubble stays in the window, above the eyes and clear of the badge', { skip: !REAL_ENGINE && 'the drawing engine is not built' },
  async (t) => {
    // One page for all cases: each report replaces the one before, and the badge comes and goes.
    // The clock stands still, so the cat keeps its resting pose.
    const page = await main.open({ engine: 'real', catalogue: true, clock: true, shell: { onReady: [['preset', 4]] } });
    try {
      await whenReady(page);
      await page.waitForSelector('#host .eye-socket .iris');
      await pauseClock(page);
      for (const c of CASES) {
        await t.test(c.name, async () => {
          await emit(page, 'mystery-box-updated', { ...MYSTERY, pendingBoxes: c.badge ? 1 : 0 });
          assert.equal(await page.locator('#mystery-badge').isVisible(), c.badge);
          await emit(page, 'raid-report', c.text);
          const bubble = await page.locator('#break-bubble').boundingBox();
          const shape = await page.evaluate(() => {
            const text = document.querySelector('#break-bubble .bb-text');
            const eyes = [...document.querySelectorAll('#host .eye-socket .iris')].map((e) => e.getBoundingClientRect());
            return {
              clamped: text.scrollHeight > text.clientHeight + 1,
              whole: text.textContent,
              eyesTop: Math.min(...eyes.map((r) => r.top)),
              eyesBottom: Math.max(...eyes.map((r) => r.bottom)),
            };
          });
          saveArtifact(`main-bubble-${c.name.replace(/[^a-z0-9]+/gi, '-')}.png`, await page.screenshot({ type: 'png' }));

          assert.equal(shape.whole, c.text, 'the whole report is in the bubble as text');
          assert.ok(bubble.x >= 0 && bubble.x + bubble.width <= BASE_WINDOW.width, `inside the window across (${JSON.stringify(bubble)})`);
          assert.ok(bubble.y >= 0, `inside the window at the top (${bubble.y})`);
          assert.ok(shape.eyesBottom > shape.eyesTop && shape.eyesBottom < BASE_WINDOW.height, 'the eyes are drawn in the window');
          assert.ok(bubble.y + bubble.height + TAIL <= shape.eyesTop,
            `bubble and tail end (${bubble.y + bubble.height + TAIL}) above the eyes (${shape.eyesTop})`);
          if (c.clamped !== undefined) assert.equal(shape.clamped, c.clamped, 'shortened with an ellipsis only when it does not fit');
          if (c.badge) {
            const badge = await page.locator('#mystery-badge').boundingBox();
            assert.ok(!overlap(bubble, badge), `the badge ${JSON.stringify(badge)} is clear of the bubble ${JSON.stringify(bubble)}`);
          }
        });
      }
      assert.deepEqual(page.errors, []);
    } finally {
      await page.dispose();
    }
  });
