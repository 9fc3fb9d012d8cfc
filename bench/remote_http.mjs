// Load on the web remote: 50 keep-alive clients on /clock and /state for a few seconds; prints requests
// per second and latency percentiles, and how far the running clock strayed from wall time meanwhile.
// Usage: node remote_http.mjs <harness binary>
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import http from 'node:http';
import { createServer } from 'node:net';

const CLIENTS = 50, SECONDS = 5, FPS = 25;
const work = mkdtempSync(join(tmpdir(), 'ksrn-bench-remote-'));
const host = spawn(process.argv[2], [], { env: { ...process.env, XDG_DATA_HOME: join(work, 'data') }, stdio: ['pipe', 'pipe', 'inherit'] });
const waiting = [];
createInterface({ input: host.stdout }).on('line', (line) => {
  const m = /^(ANSWER|ERROR) (\S+) (.*)$/.exec(line);
  if (!m) return;
  const i = waiting.findIndex((w) => w.name === m[2]);
  if (i >= 0) waiting.splice(i, 1)[0].resolve(m[1] === 'ANSWER' ? JSON.parse(m[3]) : null);
});
const call = (name, args = {}) => new Promise((resolve) => { waiting.push({ name, resolve }); host.stdin.write(`${name} ${JSON.stringify(args)}\n`); });
const port = await new Promise((r) => { const s = createServer().listen(0, '127.0.0.1', () => { const p = s.address().port; s.close(() => r(p)); }); });

await call('web_start', { port });
const { key } = await call('web_diag');
await call('tc_set_fps', { fps: FPS });
await call('tc_start');
const agent = new http.Agent({ keepAlive: true, maxSockets: CLIENTS });
const get = (path) => new Promise((resolve, reject) => {
  http.get({ host: '127.0.0.1', port, path, agent }, (res) => { let b = ''; res.on('data', (d) => { b += d; }); res.on('end', () => resolve(b)); }).on('error', reject);
});

const lat = [];
let stop = false;
const end = Date.now() + SECONDS * 1000;
async function client(i) {
  const path = i % 2 ? '/clock' : `/state?k=${key}`;
  while (Date.now() < end) {
    const t0 = process.hrtime.bigint();
    await get(path);
    lat.push(Number(process.hrtime.bigint() - t0) / 1e6);
  }
}
// The clock's own timing: its frame against wall time, sampled on a separate connection.
const drift = [];
const clockAgent = new http.Agent({ keepAlive: true, maxSockets: 1 });
async function watchClock() {
  const first = await new Promise((r) => http.get({ host: '127.0.0.1', port, path: '/clock', agent: clockAgent }, (res) => { let b = ''; res.on('data', (d) => { b += d; }); res.on('end', () => r([Date.now(), JSON.parse(b).frame])); }));
  while (!stop) {
    await new Promise((r) => setTimeout(r, 100));
    const [t, f] = await new Promise((r) => http.get({ host: '127.0.0.1', port, path: '/clock', agent: clockAgent }, (res) => { let b = ''; res.on('data', (d) => { b += d; }); res.on('end', () => r([Date.now(), JSON.parse(b).frame])); }));
    drift.push(Math.abs((f - first[1]) - (t - first[0]) / 1000 * FPS));
  }
}
const t0 = Date.now();
const watcher = watchClock();
await Promise.all(Array.from({ length: CLIENTS }, (_, i) => client(i)));
stop = true;
await watcher;
const secs = (Date.now() - t0) / 1000;
lat.sort((a, b) => a - b);
const pct = (p) => lat[Math.min(lat.length - 1, Math.floor(lat.length * p))].toFixed(2);
console.log(`web remote /clock + /state, ${CLIENTS} clients: ${(lat.length / secs).toFixed(0)} requests/s (goal 5000), ` +
  `p50 ${pct(0.5)} ms, p99 ${pct(0.99)} ms (goal < 20 ms)`);
console.log(`clock during the load: largest distance from wall time ${Math.max(0, ...drift).toFixed(2)} frames at ${FPS} fps ` +
  `(includes the sampling request's own latency)`);
agent.destroy();
clockAgent.destroy();
host.stdin.end();
await new Promise((r) => host.on('exit', r));
rmSync(work, { recursive: true, force: true });
