// Does the main page keep anything per key? Types 3,000 keys into the main page with the real
// engine in headless Chromium and prints the page's element count, JS heap and running
// animations every 500 keys. Run: node --test bench/page-soak.mjs (after `make build`).
import { test } from 'node:test';
import { useMainPages, whenReady, emit } from '../tests/pages/fixtures/main-setup.mjs';

const main = useMainPages();

test('the main page over 3,000 keys', { timeout: 300000 }, async () => {
  const page = await main.open({ engine: 'real' });
  await whenReady(page);
  const measure = () => page.evaluate(() => ({
    elements: document.getElementsByTagName('*').length,
    heapMB: Math.round(performance.memory.usedJSHeapSize / 1e6),
    animations: document.getAnimations().length,
  }));
  console.log('start', await measure());
  const keys = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ';
  for (let round = 1; round <= 6; round++) {
    for (let i = 0; i < 500; i++) await emit(page, 'key', keys[i % keys.length]);
    await new Promise((resolve) => setTimeout(resolve, 2500));
    console.log('after', round * 500, await measure());
  }
  await page.dispose();
});
