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

const CLIENTS = 50, SECONDS = 5, FPS = 25, GOAL_RATE = 5000;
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
// The load comes from wrk (its own threads, C timing), so the figures are the server's, not a JavaScript client's.
function load(delayMs) {
  return new Promise((resolve, reject) => {
    const wrk = spawn('wrk', ['-t2', `-c${CLIENTS}`, `-d${SECONDS}s`, '-s', new URL('remote_http.lua', import.meta.url).pathname,
      `http://127.0.0.1:${port}`], { env: { ...process.env, KSRN_REMOTE_KEY: key, KSRN_REMOTE_DELAY_MS: String(delayMs) }, stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    wrk.stdout.on('data', (d) => { out += d; });
    wrk.on('error', reject);
    wrk.on('exit', () => {
      const m = /^WRK (\d+) (\d+) (\S+) (\S+) (\d+)$/m.exec(out);
      m ? resolve({ requests: +m[1], secs: +m[2] / 1e6, p50: m[3], p99: m[4], errors: +m[5] }) : reject(new Error('wrk said: ' + out));
    });
  });
}

let stop = false;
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
const watcher = watchClock();
// Flat out: the most the server answers. At the goal's rate (each client pausing between requests so that
// all together offer 5,000 a second): the latency a phone sees when the server is busy but not saturated.
const flat = await load(0);
const paced = await load(CLIENTS * 1000 / GOAL_RATE);
stop = true;
await watcher;
const line = (what, r) => console.log(`web remote /clock + /state, ${CLIENTS} clients, ${what}: ` +
  `${(r.requests / r.secs).toFixed(0)} requests/s, p50 ${r.p50} ms, p99 ${r.p99} ms, ${r.errors} errors`);
line('flat out', flat);
line(`offered ${GOAL_RATE}/s`, paced);
console.log('goal: at least 5000 requests/s with p99 under 20 ms');
console.log(`clock during the load: largest distance from wall time ${Math.max(0, ...drift).toFixed(2)} frames at ${FPS} fps ` +
  `(includes the sampling request's own latency)`);
clockAgent.destroy();
host.stdin.end();
await new Promise((r) => host.on('exit', r));
rmSync(work, { recursive: true, force: true });
