// Shared by the node integration tests: the real binary in browser-host mode with its event stream, and small
// loopback helpers. Not a test itself (no .test.mjs ending).
import { spawn } from "node:child_process";
import dgram from "node:dgram";
import { randomBytes } from "node:crypto";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import http from "node:http";
import net from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Wall-clock milliseconds with sub-millisecond resolution: comparable with Date.now() and precise enough to
// time frames.
export const now = () => performance.timeOrigin + performance.now();

export const tempDir = (prefix) => mkdtempSync(join(tmpdir(), prefix));

// A port that was free a moment ago (TCP or UDP).
export async function freePort(kind = "tcp") {
  if (kind === "udp") {
    const s = dgram.createSocket("udp4");
    await new Promise((r) => s.bind(0, "127.0.0.1", r));
    const { port } = s.address();
    await new Promise((r) => s.close(r));
    return port;
  }
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.once("error", reject);
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

// The host's event stream read as a window of the program reads it: every event as { event, payload, at } (`at`
// when this process received it), in order, into `events`; `arrived` is called after each one.
export async function openEventStream(base, token, arrived = () => {}) {
  const events = [];
  const stream = await new Promise((resolve, reject) => {
    const req = http.get(`${base}/__ksrn/events?label=main&k=${token}`, (res) => {
      if (res.statusCode !== 200) return reject(new Error(`event stream: ${res.statusCode}`));
      let buf = "";
      res.setEncoding("utf8");
      res.on("data", (chunk) => {
        buf += chunk;
        let cut;
        while ((cut = buf.indexOf("\n\n")) >= 0) {
          const frame = buf.slice(0, cut);
          buf = buf.slice(cut + 2);
          if (frame.startsWith("data: ")) {
            events.push({ ...JSON.parse(frame.slice(6)), at: now() });
            arrived();
          }
        }
      });
      res.on("error", () => {});
      resolve(req);
    });
    req.on("error", reject);
  });
  return { events, stream };
}

// Waits until `pred` holds (checked every 10 ms) or fails after `ms`.
export async function until(pred, ms, what) {
  const end = Date.now() + ms;
  for (;;) {
    const v = pred();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(10);
  }
}

// Every request goes on a connection of its own: a pooled keep-alive connection can be closed by the server
// just as the client reuses it (more likely while building a large body blocks the client), which fails the
// request with "fetch failed" for reasons that have nothing to do with the host.
export function request(base, path, { method = "GET", headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const data = body === undefined ? undefined : Buffer.from(body);
    const req = http.request(new URL(path, base), {
      method, agent: false, headers: data ? { ...headers, "Content-Length": data.length } : headers,
    }, (res) => {
      const chunks = [];
      res.on("data", (d) => chunks.push(d));
      res.on("end", () => {
        const body = Buffer.concat(chunks);
        resolve({ status: res.statusCode, headers: res.headers, text: body.toString("utf8"), body });
      });
    });
    req.on("error", reject);
    req.end(data);
  });
}

// Starts `kestrune --serve 0` with the environment given (in a fresh data and temporary folder); resolves once
// its main event stream is open. Every event is kept as { event, payload, at } with `at` from now().
export async function startHost(env = {}) {
  const token = randomBytes(16).toString("hex");
  const home = tempDir("ksrn-host-");
  const proc = spawn(process.env.KSRN_BIN, ["--serve", "0"], {
    env: { ...process.env, KSRN_SERVE_TOKEN: token, XDG_DATA_HOME: home, TMPDIR: home, HOME: home, ...env },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stderr = "";
  proc.stderr.on("data", (d) => {
    stderr += d;
    process.stderr.write(d);
  });
  const exited = new Promise((resolve) => proc.on("exit", (code, signal) => resolve({ code, signal })));
  const port = await new Promise((resolve, reject) => {
    let out = "";
    proc.stdout.on("data", (d) => {
      out += d;
      const m = out.match(/^http:\/\/127\.0\.0\.1:(\d+)\//m);
      if (m) resolve(Number(m[1]));
    });
    proc.on("exit", (code) => reject(new Error(`kestrune ended with ${code} before listening: ${stderr}`)));
  });
  const base = `http://127.0.0.1:${port}`;

  const { events, stream } = await openEventStream(base, token);
  const taken = new Set(); // indexes handed out by next()

  // A command's answer as { value } or { error (the system's text), status }; never throws on a refusal.
  async function call(cmd, args = {}, { raw, headers = {} } = {}) {
    const { status, text } = await request(base, `/__ksrn/invoke/${cmd}`, {
      method: "POST",
      headers: { "X-Ksrn-Token": token, "Content-Type": raw ? "application/octet-stream" : "application/json", ...headers },
      body: raw ?? JSON.stringify(args),
    });
    return status === 200 ? { value: JSON.parse(text) } : { error: text, status };
  }
  // A command's value; a refusal fails the test.
  async function invoke(cmd, args = {}, opts = {}) {
    const r = await call(cmd, args, opts);
    if ("error" in r) throw new Error(`${cmd}: ${r.error}`);
    return r.value;
  }
  // `from` is a position in the whole event list (events.length when marked).
  const named = (name, from = 0) => events.filter((e, i) => i >= from && e.event === name);
  // The payload of the oldest event of this name (and matching `pred`) that next() has not handed out yet.
  async function next(name, timeoutMs = 10000, pred = () => true) {
    const e = await until(() => events.find((x, i) => x.event === name && !taken.has(i) && pred(x.payload)), timeoutMs,
      `a "${name}" event`);
    taken.add(events.indexOf(e));
    return e.payload;
  }
  const pending = (name) => events.filter((e, i) => e.event === name && !taken.has(i)).map((e) => e.payload);
  async function stop() {
    stream.destroy();
    proc.kill("SIGKILL");
    await exited;
    rmSync(home, { recursive: true, force: true });
  }
  return { proc, port, base, token, exited, stderr: () => stderr, call, invoke, events, named, next, pending, stop,
    kill: () => proc.kill("SIGKILL") };
}

// One HTTP/1.1 request written by hand (node's clients will not send some of these heads), answered as
// { status, headers (lower-case names), body (Buffer) }.
export function rawRequest(port, head, body = "") {
  return new Promise((resolve, reject) => {
    const s = net.connect(port, "127.0.0.1", () => s.write(head + body));
    const chunks = [];
    s.on("data", (d) => chunks.push(d));
    s.on("error", reject);
    s.on("end", () => {
      const all = Buffer.concat(chunks);
      const cut = all.indexOf("\r\n\r\n");
      const lines = all.subarray(0, cut).toString("latin1").split("\r\n");
      const headers = {};
      for (const l of lines.slice(1)) {
        const i = l.indexOf(":");
        headers[l.slice(0, i).trim().toLowerCase()] = l.slice(i + 1).trim();
      }
      resolve({ status: Number(lines[0].split(" ")[1]), headers, body: all.subarray(cut + 4) });
    });
  });
}

// tests/fixtures/udp_recorder.py on a free loopback port it picks itself, writing to `file`; resolves with its
// port once it is bound. It ends with this process.
export async function startUdpRecorder(file) {
  const recorder = spawn("python3", [join(process.env.KSRN_SOURCE_DIR, "tests/fixtures/udp_recorder.py"), "0", file, "127.0.0.1"],
    { stdio: ["ignore", "pipe", "inherit"] });
  process.on("exit", () => recorder.kill());
  return new Promise((resolve, reject) => {
    let out = "";
    recorder.stdout.on("data", (d) => {
      out += d;
      if (!out.includes("\n")) return;
      // Nothing more to read: the recorder must not keep a test that ends by itself from ending.
      recorder.stdout.destroy();
      recorder.unref();
      resolve(Number(out.trim()));
    });
    recorder.once("exit", (code) => reject(new Error(`the UDP recorder ended with ${code}`)));
  });
}

// tests/fixtures/stall_probe.py writing to `file`; it ends with this process. Resolves once it writes, with a
// function answering the stalls it recorded so far as { from, to } (wall time, ms), and whether it could run at
// its real-time priority (without it, a gap it records may be its own).
export async function startStallProbe(file) {
  // A group of its own (one process per processor), ended as a whole.
  const probe = spawn("python3", [join(process.env.KSRN_SOURCE_DIR, "tests/fixtures/stall_probe.py"), file], { stdio: "ignore", detached: true });
  process.on("exit", () => {
    try {
      process.kill(-probe.pid);
    } catch {
      // already gone (it ends with this process's end anyway): nothing to end
    }
  });
  probe.unref();
  await until(() => existsSync(file), 10_000, "the stall probe");
  return () => {
    const lines = readFileSync(file, "utf8").split("\n").filter(Boolean);
    const stalls = lines.filter((l) => !l.startsWith("#")).map((l) => l.split(" ")).map(([from, to]) => ({ from: Number(from) * 1000, to: Number(to) * 1000 }));
    return { stalls, realtime: !lines.some((l) => l.startsWith("# not real-time")) };
  };
}

// The datagrams a UDP recorder wrote to `file` from character `from` on, as { address, int (the argument when
// it is one int, else null), at (arrival, ms) }, and `end`, where the next read starts.
export function readRecorded(file, from = 0) {
  const text = readFileSync(file, "utf8");
  const end = text.lastIndexOf("\n") + 1;
  const datagrams = [];
  for (const line of text.slice(from, end).split("\n").filter(Boolean)) {
    const [time, hex] = line.split(" ");
    const msg = Buffer.from(hex, "hex");
    const nul = msg.indexOf(0);
    const tags = msg.subarray((nul + 4) & ~3).toString().split("\0")[0];
    const argsAt = (((nul + 4) & ~3) + tags.length + 4) & ~3;
    datagrams.push({ address: msg.subarray(0, nul).toString(), int: tags === ",i" ? msg.readInt32BE(argsAt) : null, at: Number(time) * 1000 });
  }
  return { datagrams, end };
}

// Keeps `list` filled with the datagrams the recorder writes to `file` (as readRecorded gives them), read every
// 5 ms; answers the function that stops it.
export function followRecorded(file, list) {
  let taken = 0;
  const timer = setInterval(() => {
    const { datagrams, end } = readRecorded(file, taken);
    list.push(...datagrams);
    taken = end;
  }, 5);
  return () => clearInterval(timer);
}
