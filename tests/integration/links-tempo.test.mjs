// The tempo sibling, played by this test over loopback against the real binary: UDP hello, welcome and the
// clock datagrams, presses as MIDI input, the link's events, and the HTTP service with its gate and limit.
import assert from "node:assert/strict";
import { test } from "node:test";

import { freePort, rawRequest, sleep, startHost, until } from "./host.mjs";
import { udpPeer } from "./links-host.mjs";

const udpPort = await freePort("udp");
const httpPort = await freePort("tcp");
const host = await startHost({ KSRN_BPM_PORT: String(udpPort), KSRN_BPM_HTTP: String(httpPort) });
const sibling = await udpPeer();
const helloTimer = setInterval(() => sibling.send({ t: "hello", app: "Pulsdrift", ver: "1.4" }, udpPort), 500);
const request = (target, headers = {}, method = "GET", body = "") =>
  rawRequest(
    httpPort,
    [`${method} ${target} HTTP/1.1`, ...Object.entries(headers).map(([k, v]) => `${k}: ${v}`), `Content-Length: ${Buffer.byteLength(body)}`, "", ""].join("\r\n"),
    body,
  );
const sib = { Host: `127.0.0.1:${httpPort}`, "X-Pulsdrift": "1" };

test.after(() => {
  clearInterval(helloTimer);
  sibling.close();
  host.kill();
});

test("hello is welcomed and links", async () => {
  await sibling.send({ t: "hello", app: "Pulsdrift", ver: "1.4" }, udpPort);
  const welcome = await until(() => sibling.got.find((d) => d.json?.t === "welcome"), 3000, "welcome");
  assert.equal(welcome.text, `{"app":"Kestrune","http":${httpPort},"sv":0,"t":"welcome","ver":"3.1.1"}`);
  const linked = await until(() => host.named("bpm-link")[0], 3000, "bpm-link");
  assert.deepEqual(linked.payload, { connected: true, app: "Pulsdrift", ver: "1.4", presses: 0 });
  assert.deepEqual(await host.invoke("bpm_link_linked"), { app: "Pulsdrift", connected: true, presses: 0, ver: "1.4" });
});

test("clock datagrams: every 100 ms standing, every 10 ms running, seq from 1", async () => {
  const clk = () => sibling.got.filter((d) => d.json?.t === "clk");
  await until(() => clk().length >= 12, 5000, "standing clock datagrams");
  const first = clk()[0];
  assert.equal(first.json.seq, 1);
  assert.match(first.text, /^\{"age":0\.0,"folder":null,"fps":\d+,"frame":\d+,"ms":[0-9.e+]+,"pos":[0-9.e+-]+,"run":false,"seq":1,"src":"clock","sv":0,"t":"clk"\}$/);
  const gaps = (list) => list.slice(1).map((d, i) => d.at - list[i].at).sort((a, b) => a - b);
  const median = (xs) => xs[Math.floor(xs.length / 2)];
  const standing = median(gaps(clk().slice(0, 12)));
  assert.ok(standing >= 70 && standing <= 160, `standing period ${standing} ms`);

  await host.invoke("tc_start");
  await until(() => clk().some((d) => d.json.run === true), 3000, 'a clock datagram with "run": true');
  const from = clk().findIndex((d) => d.json.run === true);
  await until(() => clk().length >= from + 60, 5000, "running clock datagrams");
  const running = median(gaps(clk().slice(from, from + 60)));
  assert.ok(running <= 33, `running period ${running} ms`);
  await host.invoke("tc_stop");
  const seqs = clk().map((d) => d.json.seq);
  assert.deepEqual(seqs, seqs.map((_, i) => i + 1), "seq counts up by one without gaps");
});

test("state push raises sv once per change and names the playing folder", async () => {
  await host.invoke("bpm_link_state", { json: '{"playingFolderId":"f2"}' });
  await host.invoke("bpm_link_state", { json: '{"playingFolderId":"f2"}' });
  const mark = sibling.got.length;
  const clk = await until(() => sibling.got.slice(mark).find((d) => d.json?.t === "clk" && d.json.sv === 1), 3000, "clk with sv 1");
  assert.equal(clk.json.folder, "f2");
  const welcome = await until(() => sibling.got.slice(mark).find((d) => d.json?.t === "welcome"), 3000, "welcome");
  assert.equal(welcome.json.sv, 1);

  const state = await request("/state?x=1", sib);
  assert.equal(state.status, 200);
  assert.equal(state.headers["x-sv"], "1");
  assert.match(state.headers["content-type"], /^application\/json/);
  assert.equal(state.body.toString(), '{"playingFolderId":"f2"}');
});

test("presses become MIDI input from the port Pulsdrift", async () => {
  const mark = host.events.length;
  await sibling.send({ t: "press", k: "on", ch: 1, n: 60, v: 100 }, udpPort);
  await sibling.send({ t: "press", k: "off", ch: 3, n: 60, v: 90 }, udpPort);
  await sibling.send({ t: "press", k: "pb" }, udpPort);
  const stranger = await udpPeer();
  await stranger.send({ t: "press", k: "on", ch: 1, n: 1 }, udpPort);
  stranger.close();
  const midi = await until(() => (host.named("midi-in", mark).length >= 2 ? host.named("midi-in", mark) : null), 3000, "midi-in");
  await sleep(200);
  assert.equal(host.named("midi-in", mark).length, 2, "the pitch bend and the stranger's press are dropped");
  assert.deepEqual(
    midi.map(({ payload: p }) => [p.kind, p.ch, p.num, p.val, p.port]),
    [["on", 1, 60, 100, "Pulsdrift"], ["off", 3, 60, 0, "Pulsdrift"]],
  );
  assert.equal((await host.invoke("bpm_link_linked")).presses, 2);
});

test("HTTP gate: the sibling's header and a local Host", async () => {
  const cases = [
    [{ Host: `localhost:${httpPort}`, "X-Pulsdrift": "anything" }, 200],
    [{ Host: "LOCALHOST", "x-pulsdrift": "1" }, 200],
    [{ Host: `[::1]:${httpPort}`, "X-Pulsdrift": "1" }, 200],
    [{ Host: "[::1]", "X-Pulsdrift": "1" }, 403],
    [{ Host: `192.168.1.20:${httpPort}`, "X-Pulsdrift": "1" }, 403],
    [{ Host: `127.0.0.1:${httpPort}` }, 403],
  ];
  for (const [headers, status] of cases) {
    const res = await request("/pingpong", headers);
    assert.equal(res.status, status, JSON.stringify(headers));
    assert.equal(res.body.toString(), status === 200 ? "Kestrune 3.1.1" : "forbidden");
  }
});

test("HTTP routes: songs, pads, not found", async () => {
  const bytes = Buffer.alloc(300_000, 7);
  const upload = await host.invoke("audio_begin", { mime: "audio/wav", size: bytes.length });
  await host.invoke("audio_chunk", {}, { raw: bytes, headers: { "x-upload": upload } });
  const id = await host.invoke("audio_end", { upload, size: bytes.length });
  for (const target of [`/audio/${id}`, `/audio/${id}?x=2`, `/audio/${id}/extra`]) {
    const song = await request(target, sib);
    assert.equal(song.status, 200, target);
    assert.equal(song.headers["content-type"], "audio/wav");
    assert.ok(song.body.equals(bytes), target);
  }
  assert.deepEqual([(await request("/audio/", sib)).status, (await request("/audio/", sib)).body.toString()], [404, "no such audio"]);

  const mark = host.events.length;
  assert.equal((await request("/pads", sib, "POST", '[{"key":"n:1:60"}]')).body.toString(), "ok");
  const bad = await request("/pads", sib, "POST", "{nope");
  assert.deepEqual([bad.status, bad.body.toString()], [400, "bad json"]);
  const big = await request("/pads", sib, "POST", `"${"x".repeat(2_000_000)}"`);
  assert.deepEqual([big.status, big.body.toString()], [400, "bad json"]);
  const pads = await until(() => host.named("bpm-pads", mark)[0], 3000, "bpm-pads");
  assert.deepEqual(pads.payload, [{ key: "n:1:60" }]);
  assert.equal(host.named("bpm-pads", mark).length, 1);
  const get = await request("/pads", sib);
  assert.deepEqual([get.status, get.body.toString()], [404, "not found"]);
});

test("at most 8 requests in flight; the ninth is busy", async () => {
  const net = await import("node:net");
  // Eight POSTs that announce a body and send only half of it keep their handlers reading.
  const held = await Promise.all(
    Array.from({ length: 8 }, () => new Promise((resolve) => {
      const s = net.connect(httpPort, "127.0.0.1", () => {
        s.write(`POST /pads HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pulsdrift: 1\r\nContent-Length: 5\r\n\r\n[1`);
        resolve(s);
      });
      s.on("error", () => {});
      s.answer = new Promise((r) => { let d = ""; s.on("data", (x) => (d += x)); s.on("close", () => r(d)); });
    })),
  );
  await sleep(300);
  const busy = await request("/ping", sib);
  assert.deepEqual([busy.status, busy.body.toString()], [503, "busy"]);
  held[0].write(",2]");
  assert.match(await held[0].answer, /^HTTP\/1\.1 200 .*ok$/s);
  await sleep(100);
  assert.equal((await request("/ping", sib)).status, 200);
  for (const s of held.slice(1)) s.destroy();
});

test("bpm-link reports the unlink 2.5 s after the last hello", async () => {
  clearInterval(helloTimer);
  await sibling.send({ t: "hello", app: "Pulsdrift", ver: "1.4" }, udpPort);
  const last = Date.now();
  const mark = host.events.length;
  const down = await until(() => host.named("bpm-link", mark)[0], 5000, "unlink");
  assert.equal(down.payload.connected, false);
  const after = down.at - last;
  assert.ok(after >= 2400 && after <= 3500, `unlinked after ${after} ms`);
  assert.equal((await host.invoke("bpm_link_linked")).connected, false);
});
