// The workshop bridge of the running program (headless): a JSON-RPC client speaks MCP to
// "/mcp", a free starter pack is applied over HTTP, and raw requests with a foreign Host or
// Origin are refused.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { start, runEnv, tempDir, waitFor } from './lib.mjs';
import { skinPack, BRIDGE } from './fixtures/workshop_pack.mjs';

// A minimal JSON-RPC 2.0 client over HTTP POST.
function rpcClient() {
  let next = 1;
  return async (method, params) => {
    const id = next++;
    const response = await fetch(`${BRIDGE}/mcp`, {
      method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ jsonrpc: '2.0', id, method, ...(params === undefined ? {} : { params }) }),
    });
    assert.equal(response.status, 200);
    const reply = await response.json();
    assert.equal(reply.jsonrpc, '2.0');
    assert.equal(reply.id, id);
    if (reply.error) throw Object.assign(new Error(reply.error.message), { code: reply.error.code });
    return reply.result;
  };
}

// The exact bytes of one raw request; resolves everything the bridge sent before closing.
function raw(bytes) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(27421, '127.0.0.1');
    let out = '';
    socket.on('data', (d) => { out += d; });
    socket.on('end', () => resolve(out));
    socket.on('error', reject);
    socket.write(bytes);
  });
}

test('MCP tools, a free pack and refused strangers on the running bridge', { timeout: 180000 }, async () => {
  const child = start(['--headless'], runEnv({ appdata: tempDir() }));
  try {
    const health = await waitFor(async () => {
      try { return await (await fetch(`${BRIDGE}/health`)).json(); } catch { return null; }
    }, { timeout: 60000, interval: 100 });
    assert.deepEqual(health, { app: 'Zephlin', mcp: '/mcp', ok: true, version: '0.1.26' });

    const rpc = rpcClient();
    const init = await rpc('initialize', { protocolVersion: '2024-11-05', capabilities: {}, clientInfo: { name: 'e2e' } });
    assert.equal(init.protocolVersion, '2024-11-05');
    assert.deepEqual(init.serverInfo, { name: 'zephlin-desktop', version: '0.1.26' });
    assert.deepEqual(await rpc('notifications/initialized'), {});
    const { tools } = await rpc('tools/list');
    assert.deepEqual(tools.map((t) => t.name), ['get_cat_schema', 'get_current_skin', 'apply_cat_skin', 'apply_keyboard_theme']);

    const schema = await rpc('tools/call', { name: 'get_cat_schema', arguments: {} });
    assert.equal(schema.isError, undefined);
    assert.equal(JSON.parse(schema.content[0].text).format, 'zephlin-workshop-v1');
    const current = async () => JSON.parse((await rpc('tools/call', { name: 'get_current_skin' })).content[0].text);
    assert.equal((await current()).skin, null);
    for (const name of ['apply_cat_skin', 'apply_keyboard_theme']) {
      const refused = await rpc('tools/call', { name, arguments: { skin: JSON.parse(skinPack('x', '#123456')) } });
      assert.deepEqual(refused, { content: [{ type: 'text', text: 'disabled: skins are unlocked via the in-app Mystery Box' }], isError: true });
    }
    await assert.rejects(rpc('resources/list'), { code: -32601, message: 'Method not found: resources/list' });

    // The free starter pack is applied, and the MCP tool sees it.
    const applied = await fetch(`${BRIDGE}/api/apply-skin`, { method: 'POST', body: skinPack('skin_calico', '#20c040') });
    const answer = await applied.json();
    assert.equal(applied.status, 200, JSON.stringify(answer));
    assert.equal(answer.costCopper, 0);
    assert.equal(answer.item.id, 'skin_calico');
    assert.equal((await current()).skin.colors.fur, '#20c040');

    // A page of another name (DNS rebinding) and a foreign page are refused before anything is read.
    const rebinding = await raw('GET /api/wallet HTTP/1.1\r\nHost: attacker.example:27421\r\n\r\n');
    assert.match(rebinding, /^HTTP\/1\.1 403 Forbidden\r\n/);
    assert.doesNotMatch(rebinding, /Access-Control-Allow-Origin/);
    const foreign = await raw(`POST /api/apply-skin HTTP/1.1\r\nHost: 127.0.0.1:27421\r\nOrigin: https://attacker.example\r\nContent-Length: 2\r\n\r\n{}`);
    assert.match(foreign, /^HTTP\/1\.1 403 Forbidden\r\n[^]*\{"error":"Origin not allowed","ok":false\}$/);
    assert.equal((await current()).skin.id, 'skin_calico');
  } finally {
    child.kill('SIGTERM');
    const end = await child.exited;
    assert.equal(end.code, 0, end.stderr);
  }
  // The exit sequence closed the listener.
  await assert.rejects(fetch(`${BRIDGE}/health`));
});
