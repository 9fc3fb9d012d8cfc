// The internal clock driving an installed schedule through the real binary in browser-host mode: the clip at
// frame 50 reaches an independent receiver (the npm `osc` package's decoder on a loopback socket) once,
// within one frame of its due time, with its "clock-cues" report; a seek backwards fires it again.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import dgram from 'node:dgram';
import { mkdtempSync, rmSync } from 'node:fs';
import http from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { performance } from 'node:perf_hooks';

const require = createRequire(import.meta.url);
const osc = require('osc'); // from frontend/node_modules through NODE_PATH

const token = randomBytes(16).toString('hex');
const home = mkdtempSync(path.join(tmpdir(), 'ksrn-cues-clock-'));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const FRAME_MS = 40; // 25 fps

const proc = spawn(process.env.KSRN_BIN, ['--serve', '0'], {
  env: { ...process.env, KSRN_SERVE_TOKEN: token, XDG_DATA_HOME: home, TMPDIR: home, HOME: home },
  stdio: ['ignore', 'pipe', 'inherit'],
});
const port = await new Promise((resolve, reject) => {
  let out = '';
  proc.stdout.on('data', (d) => {
    out += d;
    const m = out.match(/^http:\/\/127\.0\.0\.1:(\d+)\//m);
    if (m) resolve(Number(m[1]));
  });
  proc.on('exit', (code) => reject(new Error(`kestrune ended with ${code} before listening`)));
});

async function invoke(cmd, args = {}) {
  const res = await fetch(`http://127.0.0.1:${port}/__ksrn/invoke/${cmd}`, {
    method: 'POST',
    headers: { 'X-Ksrn-Token': token, 'Content-Type': 'application/json' },
    body: JSON.stringify(args),
  });
  const text = await res.text();
  assert.equal(res.status, 200, `${cmd}: ${text}`);
  return JSON.parse(text);
}

const events = [];
const stream = await new Promise((resolve, reject) => {
  const req = http.get(`http://127.0.0.1:${port}/__ksrn/events?label=main&k=${token}`, (res) => {
    assert.equal(res.statusCode, 200);
    let buf = '';
    res.setEncoding('utf8');
    res.on('data', (chunk) => {
      buf += chunk;
      let cut;
      while ((cut = buf.indexOf('\n\n')) >= 0) {
        const frame = buf.slice(0, cut);
        buf = buf.slice(cut + 2);
        if (!frame.startsWith('data: ')) continue;
        const { event, payload } = JSON.parse(frame.slice(6));
        events.push({ event, payload, at: performance.now() });
      }
    });
    resolve(req);
  });
  req.on('error', reject);
});

// The receiver: every datagram decoded by the osc package, with its arrival instant.
const received = [];
const udp = dgram.createSocket('udp4');
udp.on('message', (buf) => received.push({ msg: osc.readPacket(buf, { metadata: true }), at: performance.now() }));
await new Promise((r) => udp.bind(0, '127.0.0.1', r));
const receiver = udp.address().port;

async function until(what, cond, ms) {
  const end = performance.now() + ms;
  while (!cond()) {
    if (performance.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(5);
  }
}

try {
  const schedule = {
    mode: 'internal',
    internalFolder: 'song',
    folders: [
      {
        id: 'song',
        clips: [
          {
            id: 'c50',
            frame: 50,
            msgs: [{ host: '127.0.0.1', port: receiver, address: '/c50', args: [{ type: 'int', value: 50 }] }],
          },
        ],
      },
    ],
  };
  assert.equal(await invoke('ltc_set_schedule', { schedule }), 1);
  await invoke('tc_set_fps', { fps: 25 });
  await invoke('tc_seek', { frame: 0 });

  const before = performance.now();
  await invoke('tc_start');
  const after = performance.now();
  await until('the clip at frame 50', () => received.length >= 1, 5000);
  const first = received[0];
  assert.deepEqual(first.msg, { address: '/c50', args: [{ type: 'i', value: 50 }] });
  // The clock starts somewhere between sending tc_start and its answer.
  const due = 50 * FRAME_MS;
  assert.ok(first.at - after >= due - FRAME_MS && first.at - before <= due + FRAME_MS,
    `clip arrived ${(first.at - before).toFixed(1)}..${(first.at - after).toFixed(1)} ms after tc_start, due ${due}`);
  await until('its report', () => events.some((e) => e.event === 'clock-cues'), 2000);
  const report = events.find((e) => e.event === 'clock-cues').payload;
  assert.deepEqual(Object.keys(report), ['folder', 'frame', 'ids', 'gap', 'down', 'up', 'held', 'paused', 'resumed']);
  assert.equal(report.folder, 'song');
  assert.equal(report.frame, 50);
  assert.deepEqual(report.ids, ['c50']);

  // Playing on past it: still once.
  await sleep(20 * FRAME_MS);
  assert.equal(received.length, 1, 'the clip fired twice without a seek');

  // A seek back to frame 30 while running: frame 50 comes again 20 frames later.
  const seek = performance.now();
  await invoke('tc_seek', { frame: 30 });
  await until('the clip after the seek', () => received.length >= 2, 5000);
  const again = received[1].at - seek;
  assert.ok(again >= 20 * FRAME_MS - FRAME_MS && again <= 20 * FRAME_MS + 3 * FRAME_MS, `re-fired ${again.toFixed(1)} ms after the seek`);
  await invoke('tc_stop');
  await sleep(200);
  assert.equal(received.length, 2);
  console.log('cues-clock: ok');
} finally {
  stream.destroy();
  udp.close();
  proc.kill('SIGTERM');
  await new Promise((r) => proc.once('exit', r));
  rmSync(home, { recursive: true, force: true });
}
