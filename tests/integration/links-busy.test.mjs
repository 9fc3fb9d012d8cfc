// Busy sibling ports: one line on standard error each, and the rest of the program keeps working.
import assert from "node:assert/strict";
import dgram from "node:dgram";
import net from "node:net";
import { test } from "node:test";

import { freePort, startHost, until } from "./host.mjs";
import { udpPeer } from "./links-host.mjs";

// Eleven consecutive TCP ports held by this test, and one UDP port.
async function holdPorts() {
  for (let attempt = 0; attempt < 20; attempt++) {
    const first = 20000 + Math.floor(Math.random() * 40000);
    const servers = [];
    try {
      for (let i = 0; i <= 10; i++) {
        const s = net.createServer();
        await new Promise((resolve, reject) => {
          s.once("error", reject);
          s.listen(first + i, "127.0.0.1", resolve);
        });
        servers.push(s);
      }
      return { first, close: () => servers.forEach((s) => s.close()) };
    } catch {
      servers.forEach((s) => s.close());
    }
  }
  throw new Error("no run of 11 free ports");
}

test("busy UDP port and no free HTTP port", async () => {
  const held = await holdPorts();
  const udp = dgram.createSocket("udp4");
  await new Promise((r) => udp.bind(0, "127.0.0.1", r));
  const udpPort = udp.address().port;
  const pad = await udpPeer();
  const host = await startHost({
    KSRN_BPM_PORT: `+${udpPort}`,
    KSRN_BPM_HTTP: String(held.first),
    KSRN_LANTERNIX_PORT: String(pad.port),
  });
  try {
    const lines = await until(() => (host.stderr().split("\n").filter((l) => l.startsWith("[bpm-link]")).length >= 2
      ? host.stderr().split("\n").filter((l) => l.startsWith("[bpm-link]")) : null), 5000, "two [bpm-link] lines");
    assert.deepEqual(lines.sort(), [
      `[bpm-link] UDP ${udpPort} busy (Address already in use (os error 98)) \u2014 Pulsdrift link off in this instance`,
      `[bpm-link] no free HTTP port ${held.first}..${held.first + 10}`,
    ].sort());
    assert.deepEqual(await host.invoke("bpm_link_linked"), { connected: false, app: "", ver: "", presses: 0 });
    assert.equal(await host.invoke("bpm_link_state", { json: "{}" }), null);
    await until(() => pad.got.find((d) => d.json?.t === "hello"), 3000, "the pad link's hello");
  } finally {
    host.kill();
    held.close();
    udp.close();
    pad.close();
  }
});

test("a first HTTP port too high for the range tries none", async () => {
  const host = await startHost({ KSRN_BPM_PORT: String(await freePort("udp")), KSRN_BPM_HTTP: "65530" });
  try {
    await until(() => host.stderr().includes("[bpm-link] no free HTTP port 65530..65540\n"), 5000, "the line");
  } finally {
    host.kill();
  }
});
