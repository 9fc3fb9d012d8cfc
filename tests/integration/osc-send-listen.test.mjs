// The real binary in browser-host mode, driven over its loopback bridge, against the npm `osc` package:
// osc_send reaches an independent receiver with exactly its arguments, and a listener with forwarding on
// turns a datagram the test sends into the exact "osc-in" event.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { createRequire } from "node:module";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import net from "node:net";
import dgram from "node:dgram";
import { randomBytes } from "node:crypto";

const require = createRequire(import.meta.url);
const osc = require("osc"); // from frontend/node_modules through NODE_PATH

const token = randomBytes(16).toString("hex");
const home = mkdtempSync(join(tmpdir(), "ksrn-osc-it-"));
let app;
let base;

function freeTcpPort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.once("error", reject);
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

function freeUdpPort() {
  return new Promise((resolve) => {
    const s = dgram.createSocket("udp4");
    s.bind(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

async function invoke(cmd, args = {}) {
  const res = await fetch(`${base}/__ksrn/invoke/${cmd}`, {
    method: "POST",
    headers: { "X-Ksrn-Token": token, "Content-Type": "application/json" },
    body: JSON.stringify(args),
  });
  const text = await res.text();
  if (res.status !== 200) return { error: text, status: res.status };
  return { value: JSON.parse(text) };
}

// The main window's event stream; `next(name, pred)` resolves with the first matching payload.
function openEvents() {
  const controller = new AbortController();
  const seen = [];
  const waiters = [];
  const deliver = (e) => {
    seen.push(e);
    for (const w of [...waiters]) {
      if (w.name === e.event && w.pred(e.payload)) {
        waiters.splice(waiters.indexOf(w), 1);
        w.resolve(e.payload);
      }
    }
  };
  const ready = fetch(`${base}/__ksrn/events?label=main&k=${token}`, { signal: controller.signal }).then(async (res) => {
    assert.equal(res.status, 200);
    (async () => {
      const decoder = new TextDecoder();
      let buf = "";
      try {
        for await (const chunk of res.body) {
          buf += decoder.decode(chunk, { stream: true });
          let end;
          while ((end = buf.indexOf("\n\n")) >= 0) {
            const frame = buf.slice(0, end);
            buf = buf.slice(end + 2);
            for (const line of frame.split("\n")) if (line.startsWith("data: ")) deliver(JSON.parse(line.slice(6)));
          }
        }
      } catch {
        // aborted at the end of the test
      }
    })();
  });
  return {
    ready,
    next(name, pred = () => true, timeoutMs = 5000) {
      const early = seen.find((e) => e.event === name && pred(e.payload));
      if (early) return Promise.resolve(early.payload);
      return new Promise((resolve, reject) => {
        const w = { name, pred, resolve };
        waiters.push(w);
        setTimeout(() => {
          if (waiters.includes(w)) {
            waiters.splice(waiters.indexOf(w), 1);
            reject(new Error(`no "${name}" event within ${timeoutMs} ms; saw ${JSON.stringify(seen)}`));
          }
        }, timeoutMs);
      });
    },
    close: () => controller.abort(),
  };
}

function oscPort(localPort) {
  return new Promise((resolve, reject) => {
    const udp = new osc.UDPPort({ localAddress: "127.0.0.1", localPort, metadata: true });
    udp.once("ready", () => resolve(udp));
    udp.once("error", reject);
    udp.open();
  });
}

function nextMessage(udp, timeoutMs = 3000) {
  return new Promise((resolve, reject) => {
    const t = setTimeout(() => reject(new Error("no OSC message arrived")), timeoutMs);
    udp.once("message", (msg, _timeTag, info) => {
      clearTimeout(t);
      resolve({ msg, info });
    });
  });
}

before(async () => {
  const port = await freeTcpPort();
  base = `http://127.0.0.1:${port}`;
  app = spawn(process.env.KSRN_BIN, ["--serve", String(port)], {
    env: { ...process.env, KSRN_SERVE_TOKEN: token, HOME: home, XDG_DATA_HOME: join(home, "data"), TMPDIR: home },
    stdio: ["ignore", "inherit", "inherit"],
  });
  const deadline = Date.now() + 15000;
  for (;;) {
    try {
      const r = await invoke("osc_status");
      if (r.value !== undefined) break;
    } catch {
      // not listening yet
    }
    if (Date.now() > deadline) throw new Error("the browser host did not answer within 15 s");
    await new Promise((r) => setTimeout(r, 100));
  }
});

after(() => {
  app?.kill("SIGKILL");
  rmSync(home, { recursive: true, force: true });
});

test("osc_send reaches the npm osc package with exactly its arguments", async () => {
  const receiver = await oscPort(0);
  const port = receiver.socket.address().port;
  try {
    const arrived = nextMessage(receiver);
    const args = [
      { type: "int", value: 1 },
      { type: "float", value: 0.5 },
      { type: "string", value: "x" },
      { type: "bool", value: true },
    ];
    assert.deepEqual(await invoke("osc_send", { host: " 127.0.0.1 ", port, address: "/a", args }), { value: 24 });
    const { msg } = await arrived;
    assert.deepEqual(msg, {
      address: "/a",
      args: [
        { type: "i", value: 1 },
        { type: "f", value: 0.5 },
        { type: "s", value: "x" },
        { type: "T", value: true },
      ],
    });

    // Beyond the 32-bit range the float is infinite once read, and goes out as 0.0.
    const second = nextMessage(receiver);
    const big = await invoke("osc_send", { host: "127.0.0.1", port, address: "/b", args: [{ type: "float", value: 1e39 }] });
    assert.deepEqual(big, { value: 12 });
    assert.deepEqual((await second).msg, { address: "/b", args: [{ type: "f", value: 0 }] });

    const refused = [
      [{ host: "  ", port: 0, address: "/a", args: [] }, "empty OSC host"],
      [{ host: "127.0.0.1", port: 0, address: "/a", args: [] }, "OSC port 0 is not valid"],
      [{ host: "127.0.0.1", port, address: "composition/x", args: [] }, "OSC address must start with '/': composition/x"],
    ];
    for (const [args, text] of refused) assert.equal((await invoke("osc_send", args)).error, text);

    const targets = (await invoke("osc_targets_status")).value;
    const mine = targets.find((t) => t.target === `127.0.0.1:${port}`);
    assert.equal(mine.sent, 2);
    assert.equal(mine.errors, 0);
  } finally {
    receiver.close();
  }
});

test("a listener with forwarding on gives the exact osc-in event", async () => {
  const listenPort = await freeUdpPort();
  const events = openEvents();
  await events.ready;
  const sender = await oscPort(0);
  const from = `127.0.0.1:${sender.socket.address().port}`;
  try {
    assert.deepEqual(await invoke("osc_start_listener", { port: listenPort }), { value: null });
    assert.deepEqual(await invoke("osc_set_forward", { on: true }), { value: null });
    assert.deepEqual((await invoke("osc_status")).value, [listenPort, null, 0]);

    const event = events.next("osc-in", (p) => p.address === "/a");
    sender.send(
      {
        address: "/a",
        args: [
          { type: "i", value: 3 },
          { type: "f", value: 0.5 },
          { type: "T", value: true },
          { type: "s", value: "x" },
        ],
      },
      "127.0.0.1",
      listenPort,
    );
    assert.equal(JSON.stringify(await event), JSON.stringify({ address: "/a", args: ["3", "0.5", "1", "x"], from }));

    // A bundle holding a message and a bundle holding a message: both, in order.
    const inner = events.next("osc-in", (p) => p.address === "/inner");
    const outer = events.next("osc-in", (p) => p.address === "/outer");
    sender.send(
      {
        timeTag: osc.timeTag(0),
        packets: [
          { address: "/outer", args: [{ type: "s", value: "o" }] },
          { timeTag: osc.timeTag(0), packets: [{ address: "/inner", args: [{ type: "i", value: -7 }] }] },
        ],
      },
      "127.0.0.1",
      listenPort,
    );
    assert.deepEqual(await outer, { address: "/outer", args: ["o"], from });
    assert.deepEqual(await inner, { address: "/inner", args: ["-7"], from });

    const sources = (await invoke("osc_sources")).value;
    assert.ok(sources.some((s) => s.ip === "127.0.0.1" && s.count >= 2 && s.resolume === false), JSON.stringify(sources));
  } finally {
    sender.close();
    events.close();
  }
});
