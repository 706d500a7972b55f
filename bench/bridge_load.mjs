#!/usr/bin/env node
// Load on the workshop bridge of a running program (started here, headless, with a private
// APPDATA): 8 clients send requests back to back for 10 s while one client keeps a head
// half-sent (it reconnects whenever the bridge drops it); then 10,000 connections arrive in
// bursts of 1,000 that send nothing. Prints requests served, latencies, refusals, and the
// program's peak thread count and resident memory.
// Usage: node bench/bridge_load.mjs [seconds]   (ZEPHLIN_BIN: the binary, default build/zephlin)
import net from 'node:net';
import fs from 'node:fs';
import { start, runEnv, tempDir, waitFor } from '../tests/e2e/lib.mjs';

const SECONDS = Number(process.argv[2] ?? 10);
const CLIENTS = 8;
const HOST = 'Host: 127.0.0.1:27421\r\n';
const REQUESTS = [
  `GET /health HTTP/1.1\r\n${HOST}\r\n`,
  `GET /api/wallet HTTP/1.1\r\n${HOST}Origin: http://localhost:4175\r\n\r\n`,
  (() => { const b = '{"jsonrpc":"2.0","id":1,"method":"tools/list"}';
           return `POST /mcp HTTP/1.1\r\n${HOST}Content-Length: ${b.length}\r\n\r\n${b}`; })(),
  `OPTIONS /api/apply-skin HTTP/1.1\r\n${HOST}Origin: http://127.0.0.1:4175\r\n\r\n`,
];

// One connection: sends `bytes`, resolves what came back before the close.
function exchange(bytes, { timeout = 15000 } = {}) {
  return new Promise((resolve) => {
    const socket = net.connect(27421, '127.0.0.1');
    let out = '';
    const timer = setTimeout(() => { socket.destroy(); resolve({ out, timedOut: true }); }, timeout);
    socket.on('data', (d) => { out += d; });
    socket.on('close', () => { clearTimeout(timer); resolve({ out }); });
    socket.on('error', () => {});
    if (bytes) socket.write(bytes);
  });
}

function percentile(sorted, p) {
  return sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))] : NaN;
}

function sample(pid, peak) {
  try {
    const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
    const threads = Number(/^Threads:\s+(\d+)/m.exec(status)[1]);
    const rss = Number(/^VmRSS:\s+(\d+)/m.exec(status)[1]);
    peak.threads = Math.max(peak.threads, threads);
    peak.rssKb = Math.max(peak.rssKb, rss);
    return { threads, rss };
  } catch { return null; }
}

const child = start(['--headless'], runEnv({ appdata: tempDir() }));
try {
  await waitFor(async () => (await exchange(REQUESTS[0], { timeout: 500 })).out.startsWith('HTTP/1.1 200'),
                { timeout: 20000, interval: 100 });
  await new Promise((r) => setTimeout(r, 2000));  // setup's own threads have started
  const idle = sample(child.pid, { threads: 0, rssKb: 0 });
  const peak = { threads: 0, rssKb: 0 };
  const sampler = setInterval(() => sample(child.pid, peak), 50);

  // Phase 1: eight clients and one stalled client.
  const until = Date.now() + SECONDS * 1000;
  const latencies = [];
  const statuses = {};
  let unanswered = 0;
  const stalled = { drops: 0, answered: 0 };
  const stall = (async () => {
    while (Date.now() < until) {
      const r = await exchange('GET /health HTTP/1.1\r\nHo', { timeout: Math.max(100, until - Date.now()) });
      if (r.timedOut) break;
      stalled.drops++;
      if (r.out.startsWith('HTTP/1.1 200')) stalled.answered++;
    }
  })();
  const workers = Array.from({ length: CLIENTS }, async (_, w) => {
    for (let i = w; Date.now() < until; i++) {
      const t0 = process.hrtime.bigint();
      const { out } = await exchange(REQUESTS[i % REQUESTS.length]);
      const ms = Number(process.hrtime.bigint() - t0) / 1e6;
      const code = out.slice(9, 12) || 'none';
      statuses[code] = (statuses[code] ?? 0) + 1;
      if (code === 'none') unanswered++; else latencies.push(ms);
    }
  });
  await Promise.all([...workers, stall]);
  latencies.sort((a, b) => a - b);
  const served = latencies.length;

  // Phase 2: 10,000 silent connections in bursts of 1,000 (each held until the bridge closes
  // it) while one well-behaved client asks every 50 ms.
  let closedUnanswered = 0, answeredSilent = 0;
  const good = { asked: 0, answered: 0 };
  let flooding = true;
  const goodClient = (async () => {
    while (flooding) {
      good.asked++;
      if ((await exchange(REQUESTS[0], { timeout: 5000 })).out.startsWith('HTTP/1.1 200')) good.answered++;
      await new Promise((r) => setTimeout(r, 50));
    }
  })();
  const burstStart = Date.now();
  const held = [];
  for (let b = 0; b < 10; b++) {
    held.push(...Array.from({ length: 1000 }, () => exchange('', { timeout: 10000 })));
    await new Promise((r) => setTimeout(r, 100));
  }
  for (const r of await Promise.all(held)) (r.out ? answeredSilent++ : closedUnanswered++);
  const burstMs = Date.now() - burstStart;
  flooding = false;
  await goodClient;
  const after = await exchange(REQUESTS[0]);
  clearInterval(sampler);
  const settled = await waitFor(() => {
    const s = sample(child.pid, { threads: 0, rssKb: 0 });
    return s && s.threads <= idle.threads ? s : null;
  }, { timeout: 10000 }).catch(() => sample(child.pid, { threads: 0, rssKb: 0 }));

  console.log(`phase 1: ${CLIENTS} clients + 1 stalled, ${SECONDS} s`);
  console.log(`  answered ${served} (${(served / SECONDS).toFixed(0)}/s), unanswered ${unanswered}, statuses ${JSON.stringify(statuses)}`);
  console.log(`  latency ms: p50 ${percentile(latencies, 0.5).toFixed(2)}, p99 ${percentile(latencies, 0.99).toFixed(2)}, max ${latencies.at(-1)?.toFixed(2)}`);
  console.log(`  stalled client: dropped ${stalled.drops} times, never served (${stalled.answered} answers)`);
  console.log(`phase 2: 10000 silent connections in ${burstMs} ms: ${closedUnanswered} closed unanswered, ${answeredSilent} answered`);
  console.log(`  a well-behaved client meanwhile: ${good.answered} of ${good.asked} requests answered`);
  console.log(`  then a well-behaved request: ${after.out.slice(0, 15)}`);
  console.log(`program: threads idle ${idle.threads}, peak ${peak.threads}, after ${settled?.threads}; RSS MB idle ${(idle.rss / 1024).toFixed(1)}, peak ${(peak.rssKb / 1024).toFixed(1)}, after ${(settled?.rss / 1024).toFixed(1)}`);
} finally {
  child.kill('SIGTERM');
  await child.exited;
}
