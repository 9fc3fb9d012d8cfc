// The real binary in browser-host mode, driven over its loopback bridge, against the npm `osc` package:
// osc_send reaches an independent receiver with exactly its arguments, and a listener with forwarding on
// turns a datagram the test sends into the exact "osc-in" event; a flood from thousands of addresses keeps
// the list of sources bounded.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import dgram from "node:dgram";
import { createRequire } from "node:module";
import { freePort, sleep, startHost } from "./host.mjs";

const require = createRequire(import.meta.url);
const osc = require("osc"); // from frontend/node_modules through NODE_PATH

let host;
const invoke = (cmd, args) => host.call(cmd, args);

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
  host = await startHost();
});

after(() => host?.stop());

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
  const listenPort = await freePort("udp");
  const sender = await oscPort(0);
  const from = `127.0.0.1:${sender.socket.address().port}`;
  try {
    assert.deepEqual(await invoke("osc_start_listener", { port: listenPort }), { value: null });
    assert.deepEqual(await invoke("osc_set_forward", { on: true }), { value: null });
    assert.deepEqual((await invoke("osc_status")).value, [listenPort, null, 0]);

    const event = host.next("osc-in", 5000, (p) => p.address === "/a");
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
    const inner = host.next("osc-in", 5000, (p) => p.address === "/inner");
    const outer = host.next("osc-in", 5000, (p) => p.address === "/outer");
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
  }
});

// One datagram from each of many loopback addresses, as a sender forging its source address on the show's
// network sends them: the table of sources keeps a bounded number, the latest sender among them, however
// many addresses were heard within the time it remembers them for.
test("a flood from thousands of addresses keeps the source list bounded", async () => {
  const listenPort = await freePort("udp");
  assert.deepEqual(await invoke("osc_start_listener", { port: listenPort }), { value: null });
  assert.deepEqual(await invoke("osc_set_forward", { on: true }), { value: null });
  const message = Buffer.from("/flood\0\0,\0\0\0", "latin1");
  const addresses = 3000;
  for (let i = 0; i < addresses; i++) {
    const from = `127.77.${Math.floor(i / 250)}.${(i % 250) + 1}`;
    const s = dgram.createSocket("udp4");
    await new Promise((r) => s.bind(0, from, r));
    await new Promise((r) => s.send(message, listenPort, "127.0.0.1", r));
    await new Promise((r) => s.close(r));
    // Paced so that the listener's socket buffer never overflows: every datagram is heard.
    if (i % 100 === 99) await sleep(20);
  }
  const sender = await oscPort(0);
  try {
    const last = host.next("osc-in", 10000, (p) => p.address === "/last");
    sender.send({ address: "/last", args: [] }, "127.0.0.1", listenPort);
    await last;
  } finally {
    sender.close();
  }
  const sources = (await invoke("osc_sources")).value;
  assert.ok(sources.length <= 256, `${sources.length} sources kept`);
  assert.equal(sources[0].ip, "127.0.0.1");
});
