// Starts the real binary in browser-host mode for the MIDI integration tests and talks to it: invoke,
// the event stream (Server-Sent Events), and loopback UDP ports.
import { spawn } from 'node:child_process';
import dgram from 'node:dgram';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

export function tempDir(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// A UDP port that was free a moment ago (bound and released by the test).
export async function freeUdpPort() {
  const s = dgram.createSocket('udp4');
  await new Promise((r) => s.bind(0, '127.0.0.1', r));
  const { port } = s.address();
  await new Promise((r) => s.close(r));
  return port;
}

// A loopback UDP receiver that collects datagrams.
export async function udpReceiver() {
  const s = dgram.createSocket('udp4');
  const got = [];
  const waiters = [];
  s.on('message', (m) => {
    got.push(m);
    while (waiters.length) waiters.shift()();
  });
  await new Promise((r) => s.bind(0, '127.0.0.1', r));
  return {
    port: s.address().port,
    async next(timeoutMs = 10000) {
      const deadline = Date.now() + timeoutMs;
      while (!got.length) {
        if (Date.now() > deadline) throw new Error('no datagram arrived');
        await new Promise((r) => { waiters.push(r); setTimeout(r, 100); });
      }
      return got.shift();
    },
    close: () => s.close(),
  };
}

export async function sendUdp(port, bytes) {
  const s = dgram.createSocket('udp4');
  await new Promise((r, j) => s.send(Buffer.from(bytes), port, '127.0.0.1', (e) => (e ? j(e) : r())));
  s.close();
}

export async function startHost(env) {
  const token = 'midi-test-token-0123456789abcdef';
  const child = spawn(process.env.KSRN_BIN, ['--serve', '0'], {
    env: { ...process.env, KSRN_SERVE_TOKEN: token, XDG_DATA_HOME: tempDir('ksrn-midi-data-'), ...env },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const base = await new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/http:\/\/127\.0\.0\.1:(\d+)\//);
      if (m) resolve(`http://127.0.0.1:${m[1]}`);
    });
    child.on('exit', (code) => reject(new Error(`host exited with ${code}`)));
  });

  const events = [];
  const waiters = [];
  const controller = new AbortController();
  const stream = await fetch(`${base}/__ksrn/events?label=main&k=${token}`, { signal: controller.signal });
  if (!stream.ok) throw new Error(`event stream: ${stream.status}`);
  (async () => {
    const decoder = new TextDecoder();
    let buf = '';
    try {
      for await (const chunk of stream.body) {
        buf += decoder.decode(chunk, { stream: true });
        let cut;
        while ((cut = buf.indexOf('\n\n')) >= 0) {
          const frame = buf.slice(0, cut);
          buf = buf.slice(cut + 2);
          for (const line of frame.split('\n'))
            if (line.startsWith('data: ')) events.push(JSON.parse(line.slice(6)));
          while (waiters.length) waiters.shift()();
        }
      }
    } catch {
      // aborted at the end of the test
    }
  })();

  return {
    async invoke(name, args = {}) {
      const res = await fetch(`${base}/__ksrn/invoke/${name}`, {
        method: 'POST',
        headers: { 'content-type': 'application/json', 'X-Ksrn-Token': token },
        body: JSON.stringify(args),
      });
      const text = await res.text();
      if (!res.ok) return { error: text };
      return { value: JSON.parse(text) };
    },
    // The next event of this name (events of other names are kept for their own waits).
    async next(name, timeoutMs = 10000) {
      const deadline = Date.now() + timeoutMs;
      for (;;) {
        const i = events.findIndex((e) => e.event === name);
        if (i >= 0) return events.splice(i, 1)[0].payload;
        if (Date.now() > deadline) throw new Error(`no "${name}" event arrived`);
        await new Promise((r) => { waiters.push(r); setTimeout(r, 100); });
      }
    },
    pending: (name) => events.filter((e) => e.event === name).map((e) => e.payload),
    async stop() {
      controller.abort();
      child.kill('SIGKILL');
      await new Promise((r) => child.once('exit', r));
    },
  };
}
