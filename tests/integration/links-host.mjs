// Shared by the sibling-link tests: the real binary in browser-host mode with its event stream, plus small
// loopback helpers for playing the two siblings. Not a test itself (no .test.mjs ending).
import { spawn } from "node:child_process";
import dgram from "node:dgram";
import { randomBytes } from "node:crypto";
import { mkdtempSync } from "node:fs";
import http from "node:http";
import net from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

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

// Starts `kestrune --serve 0` with the environment given; resolves once its event stream is open.
export async function startHost(env = {}) {
  const token = randomBytes(16).toString("hex");
  const home = mkdtempSync(join(tmpdir(), "ksrn-links-"));
  const proc = spawn(process.env.KSRN_BIN, ["--serve", "0"], {
    env: { ...process.env, KSRN_SERVE_TOKEN: token, XDG_DATA_HOME: home, TMPDIR: home, ...env },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stderr = "";
  proc.stderr.on("data", (d) => (stderr += d));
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
  const events = [];
  await new Promise((resolve, reject) => {
    const req = http.get(`http://127.0.0.1:${port}/__ksrn/events?label=main&k=${token}`, (res) => {
      let buf = "";
      res.setEncoding("utf8");
      res.on("data", (chunk) => {
        buf += chunk;
        let cut;
        while ((cut = buf.indexOf("\n\n")) >= 0) {
          const frame = buf.slice(0, cut);
          buf = buf.slice(cut + 2);
          if (frame.startsWith("data: ")) events.push({ ...JSON.parse(frame.slice(6)), at: Date.now() });
        }
      });
      res.on("error", () => {});
      resolve();
    });
    req.on("error", reject);
  });

  async function invoke(cmd, args = {}, { raw, headers = {} } = {}) {
    const res = await fetch(`http://127.0.0.1:${port}/__ksrn/invoke/${cmd}`, {
      method: "POST",
      headers: { "X-Ksrn-Token": token, "Content-Type": raw ? "application/octet-stream" : "application/json", ...headers },
      body: raw ?? JSON.stringify(args),
    });
    const text = await res.text();
    if (res.status !== 200) throw new Error(`${cmd}: ${res.status} ${text}`);
    return JSON.parse(text);
  }
  const named = (name, from = 0) => events.slice(from).filter((e) => e.event === name);
  return { proc, exited, stderr: () => stderr, invoke, events, named, kill: () => proc.kill("SIGKILL") };
}

// A UDP socket on 127.0.0.1 that keeps every datagram it receives as parsed JSON (text kept too).
export async function udpPeer(port = 0) {
  const sock = dgram.createSocket("udp4");
  const got = [];
  sock.on("message", (msg, rinfo) => {
    let json = null;
    try {
      json = JSON.parse(msg.toString("utf8"));
    } catch {}
    got.push({ text: msg.toString("utf8"), json, from: rinfo, at: Date.now() });
  });
  await new Promise((r) => sock.bind(port, "127.0.0.1", r));
  const send = (obj, toPort) =>
    new Promise((r) => sock.send(typeof obj === "string" ? obj : JSON.stringify(obj), toPort, "127.0.0.1", () => r()));
  return { sock, got, port: sock.address().port, send, close: () => sock.close() };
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
