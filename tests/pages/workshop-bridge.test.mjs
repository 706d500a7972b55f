// The workshop site's pages in headless Chromium against the running program's bridge: a page
// from a loopback origin on the allow-list passes the preflight and applies a free pack; the same
// page from another origin is blocked by the browser, and the bridge changes nothing for it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startStaticServer, launchBrowser, openPage, saveArtifact } from './lib/harness.mjs';
import { start, runEnv, tempDir, waitFor, BIN } from '../e2e/lib.mjs';
import { skinPack, BRIDGE } from '../e2e/fixtures/workshop_pack.mjs';
import fs from 'node:fs';

test('allowed and foreign loopback origins', { timeout: 60000 }, async (t) => {
  if (!fs.existsSync(BIN)) return t.skip('no program binary: run make build');
  const site = await startStaticServer();
  const allowed = site.url('/tests/pages/fixtures/workshop-site.html');
  const foreign = allowed.replace('http://127.0.0.1:', 'http://localhost:');
  const child = start(['--headless'], runEnv({ appdata: tempDir(), extra: { ZEPHLIN_WORKSHOP_ORIGIN: new URL(allowed).origin } }));
  const browser = await launchBrowser();
  try {
    await waitFor(async () => { try { return (await fetch(`${BRIDGE}/health`)).ok; } catch { return false; } },
                  { timeout: 20000, interval: 100 });
    const current = async () => {
      const r = await fetch(`${BRIDGE}/mcp`, { method: 'POST', body: '{"id":1,"method":"tools/call","params":{"name":"get_current_skin"}}' });
      return JSON.parse((await r.json()).result.content[0].text).skin;
    };

    const good = await openPage(browser, allowed);
    const wallet = await good.evaluate(() => window.WorkshopSite.call('/api/wallet'));
    assert.equal(wallet.status, 200);
    assert.deepEqual(wallet.json.freeStarterOfficialIds, ['skin_calico', 'kb_cream', 'sprout']);
    // A JSON body makes the browser ask first (OPTIONS); the answer lets it through.
    const applied = await good.evaluate((body) => window.WorkshopSite.call('/api/apply-skin', body), skinPack('skin_calico', '#20c040'));
    assert.equal(applied.status, 200, JSON.stringify(applied));
    assert.equal(applied.json.item.id, 'skin_calico');
    saveArtifact('workshop-bridge-allowed.png', await good.screenshot());
    assert.equal((await current()).colors.fur, '#20c040');

    const bad = await openPage(browser, foreign);
    const refusedWallet = await bad.evaluate(() => window.WorkshopSite.call('/api/wallet'));
    assert.ok(refusedWallet.blocked, JSON.stringify(refusedWallet));
    const refusedApply = await bad.evaluate((body) => window.WorkshopSite.call('/api/apply-skin', body), skinPack('sprout', '#c02020'));
    assert.ok(refusedApply.blocked, JSON.stringify(refusedApply));
    saveArtifact('workshop-bridge-foreign.png', await bad.screenshot());
    assert.equal((await current()).colors.fur, '#20c040');
    assert.deepEqual(bad.errors, []);
  } finally {
    await browser.close();
    await site.close();
    child.kill('SIGTERM');
    await child.exited;
  }
});
