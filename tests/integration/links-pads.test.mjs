// The pad-light sibling, played by this test over loopback against the real binary: hellos, the link kept up
// by welcomes, the pad layout fetch over HTTP in each framing (and cut short, stalled, oversized), presses
// as MIDI input, feedback lights, and the bye at quit.
import assert from "node:assert/strict";
import net from "node:net";
import { test } from "node:test";

import { freePort, sleep, startHost, until } from "./host.mjs";
import { udpPeer } from "./links-host.mjs";

const sibling = await udpPeer();
const host = await startHost({
  KSRN_LANTERNIX_PORT: String(sibling.port),
  KSRN_BPM_PORT: String(await freePort("udp")),
  KSRN_BPM_HTTP: String(await freePort("tcp")),
});

// The sibling's HTTP service: answers GET /pads the way `answer` says.
const fetches = [];
let answer = () => {};
const service = net.createServer((s) => {
  let head = "";
  const rec = { head: "", at: 0, closedAt: 0 };
  s.on("data", (d) => {
    head += d;
    if (!rec.at && head.includes("\r\n\r\n")) {
      rec.head = head;
      rec.at = Date.now();
      fetches.push(rec);
      answer(s);
    }
  });
  s.on("close", () => (rec.closedAt = Date.now()));
  s.on("error", () => {});
});
await new Promise((r) => service.listen(0, "127.0.0.1", r));
const httpPort = service.address().port;

const ok = "HTTP/1.1 200 OK\r\n";
const withLength = (body) => (s) => s.end(`${ok}Content-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`);
const chunked = (body) => (s) => {
  const half = Math.floor(body.length / 2);
  const chunk = (t) => `${Buffer.byteLength(t).toString(16)};x=1\r\n${t}\r\n`;
  s.write(`${ok}Transfer-Encoding: chunked\r\n\r\n${chunk(body.slice(0, half))}`);
  setTimeout(() => s.end(`${chunk(body.slice(half))}0\r\n\r\n`), 50);
};
const closeDelimited = (body) => (s) => {
  s.write(`${ok}Content-Type: application/json\r\n\r\n${body.slice(0, 5)}`);
  setTimeout(() => s.end(body.slice(5)), 50);
};
const cutShort = (s) => s.end(`${ok}Content-Length: 100\r\n\r\n{"pads":[`);
const stall = () => {};

const doc = (sv, pads, extra = {}) => JSON.stringify({ sv, pads, ...extra });
const pads = (n) => Array.from({ length: n }, (_, i) => ({ key: `n:${(i % 16) + 1}:${i % 128}`, i }));

// The program's address, learned from its first hello.
let kestrune = 0;
let welcomeTimer = null;
let lastWelcome = 0;
const welcome = (extra = {}) => {
  lastWelcome = Date.now();
  return sibling.send({ t: "welcome", http: httpPort, app: "Lanternix", ver: "2.1", ...extra }, kestrune);
};
const hellos = () => sibling.got.filter((d) => d.json?.t === "hello");
const fb = (from) => sibling.got.slice(from).filter((d) => d.json?.t === "fb" || d.json?.t === "bye").map((d) => d.text);
// `from` is a position in the whole event list (host.events.length when marked).
const padsEvents = (from = 0) => host.named("lanternix-pads", from);

test.after(() => {
  clearInterval(welcomeTimer);
  sibling.close();
  service.close();
  host.kill();
});

test("hello every second, and at once when the MIDI switch changes", async () => {
  await until(() => hellos().length >= 4, 6000, "four hellos");
  const h = hellos().slice(0, 4);
  assert.equal(h[0].text, '{"app":"Kestrune","rec":false,"run":false,"t":"hello","ver":"3.1.1"}');
  kestrune = h[0].from.port;
  // Judged over three gaps: a hello this busy test runner reads late shortens the next gap by as much.
  const gap = (h[3].at - h[0].at) / 3;
  assert.ok(gap >= 800 && gap <= 1400, `hellos ${Math.round(gap)} ms apart`);
  const mark = hellos().length;
  const asked = Date.now();
  await host.invoke("midi_set_enabled", { on: true });
  const rec = await until(() => hellos().slice(mark).find((d) => d.json.rec), 2000, "hello with rec");
  assert.ok(rec.at - asked < 500, `hello after ${rec.at - asked} ms`);
});

test("a welcome links up and fetches the layout (Content-Length)", async () => {
  answer = withLength(doc(1, [{ key: "n:1:60", c: 3 }, { key: "x:1:1" }, 5], {
    layout: { name: "Desk", controller: "APC", id: "d1" }, midiPort: "Pad",
  }));
  await welcome({ sv: 1 });
  // Later welcomes name no version: only announcements start fetches from here on.
  welcomeTimer = setInterval(() => welcome(), 1000);
  const up = await until(() => host.named("lanternix-link").find((e) => e.payload.connected), 3000, "link up");
  assert.deepEqual(Object.keys(up.payload), ["connected", "app", "ver", "layout", "controller", "pads", "presses"]);
  const got = await until(() => padsEvents()[0], 3000, "lanternix-pads");
  assert.deepEqual(got.payload, {
    layout: { controller: "APC", id: "d1", name: "Desk" }, midiPort: "Pad", pads: [{ key: "n:1:60", c: 3 }], sv: 1,
  });
  assert.equal(
    fetches[0].head,
    `GET /pads HTTP/1.1\r\nHost: 127.0.0.1:${httpPort}\r\nX-Vantorel-Link: 1\r\nAccept: */*\r\nUser-Agent: Kestrune/3.1.1\r\nConnection: close\r\n\r\n`,
  );
  const status = await host.invoke("pad_link_status");
  assert.deepEqual(status, { connected: true, app: "Lanternix", ver: "2.1", layout: "Desk", controller: "APC", pads: 1, presses: 0 });
  await sleep(1500);
  assert.equal(fetches.length, 1, "welcomes with the fetched version fetch nothing more");
});

test("chunked and close-delimited answers; cut short keeps the previous pads", async () => {
  let mark = host.events.length;
  answer = chunked(doc(2, [{ key: "cc:16:7" }]));
  await sibling.send({ t: "pads", sv: 2 }, kestrune);
  assert.deepEqual((await until(() => padsEvents(mark)[0], 3000, "chunked pads")).payload.pads, [{ key: "cc:16:7" }]);

  mark = host.events.length;
  answer = closeDelimited(doc(3, [{ key: "pb:2:0" }]));
  await sibling.send({ t: "pads", sv: 3 }, kestrune);
  assert.deepEqual((await until(() => padsEvents(mark)[0], 3000, "close-delimited pads")).payload.pads, [{ key: "pb:2:0" }]);

  mark = host.events.length;
  const before = fetches.length;
  answer = cutShort;
  await sibling.send({ t: "pads", sv: 4 }, kestrune);
  await until(() => fetches.length > before, 3000, "the cut-short fetch");
  await sleep(500);
  assert.equal(padsEvents(mark).length, 0);
  assert.equal((await host.invoke("pad_link_pads")).sv, 3);

  answer = withLength(doc(5, [...pads(700), { key: "n:1:200" }]));
  await sibling.send({ t: "pads", sv: 5 }, kestrune); // lifts the pause after the failure at once
  const big = await until(() => padsEvents(mark)[0], 3000, "600 pads");
  assert.equal(big.payload.pads.length, 600);
  assert.equal(big.payload.pads[599].i, 599);
});

test("a stalled answer is abandoned after 1.5 s", async () => {
  const mark = host.events.length;
  const before = fetches.length;
  answer = stall;
  await sibling.send({ t: "pads", sv: 6 }, kestrune);
  const rec = await until(() => fetches[before], 3000, "the stalled fetch");
  await until(() => rec.closedAt, 4000, "the program to give up");
  const held = rec.closedAt - rec.at;
  assert.ok(held >= 1200 && held <= 2500, `connection held ${held} ms`);
  assert.equal(padsEvents(mark).length, 0);
});

test("a layout nested 100,000 levels deep is refused; the program keeps its pads and runs on", async () => {
  const mark = host.events.length;
  const before = fetches.length;
  answer = withLength(`{"sv":7,"pads":[{"key":"n:1:1","x":${"[".repeat(100_000)}${"]".repeat(100_000)}}]}`);
  await sibling.send({ t: "pads", sv: 7 }, kestrune);
  await until(() => fetches[before]?.closedAt, 3000, "the deep fetch");
  await sleep(300);
  assert.equal(padsEvents(mark).length, 0);
  assert.equal((await host.invoke("pad_link_pads")).sv, 5);
  assert.equal(host.proc.exitCode, null);
});

test("presses arrive as MIDI input with their pad description once", async () => {
  const mark = host.events.length;
  const press = { t: "press", k: "on", ch: 1, n: 60, v: 100, pad: { key: "n:1:60", name: "Kick" } };
  await sibling.send(press, kestrune);
  await sibling.send(press, kestrune);
  await sibling.send({ t: "press", k: "pb", ch: 2, v: 8192 }, kestrune);
  const midi = await until(() => (host.named("midi-in", mark).length >= 3 ? host.named("midi-in", mark) : null), 3000, "midi-in");
  assert.deepEqual(
    midi.map(({ payload: p }) => [p.kind, p.ch, p.num, p.val, p.fine, p.port, p.link, p.pad ?? null]),
    [
      ["on", 1, 60, 100, null, "Vantorel MIDI Pad", "lanternix", { key: "n:1:60", name: "Kick" }],
      ["on", 1, 60, 100, null, "Vantorel MIDI Pad", "lanternix", null],
      ["pb", 2, 0, 64, 8192, "Vantorel MIDI Pad", "lanternix", null],
    ],
  );
  assert.equal((await host.invoke("pad_link_status")).presses, 3);
});

test("lights while up; down 3 s after the last welcome forgets them", async () => {
  let mark = sibling.got.length;
  await host.invoke("pad_link_light", { key: "n:1:60", on: true });
  await host.invoke("pad_link_light", { key: "pb:1:0", on: true });
  await host.invoke("pad_link_light", { key: "n:1:60", on: false });
  await host.invoke("pad_link_light", { key: "n:1:60", on: false });
  await until(() => fb(mark).length >= 2, 2000, "feedback");
  await sleep(200);
  assert.deepEqual(fb(mark), ['{"ch":1,"k":"on","n":60,"t":"fb","v":127}', '{"ch":1,"k":"off","n":60,"t":"fb"}']);

  await host.invoke("pad_link_light", { key: "cc:16:7", on: true });
  clearInterval(welcomeTimer);
  const last = lastWelcome;
  const evMark = host.events.length;
  const down = await until(() => host.named("lanternix-link", evMark).find((e) => !e.payload.connected), 5000, "link down");
  const after = down.at - last;
  assert.ok(after >= 2900 && after <= 4200, `down after ${after} ms`);
  assert.deepEqual([down.payload.app, down.payload.pads], ["Lanternix", 600], "the status keeps what it knew");
  mark = sibling.got.length;
  await host.invoke("pad_link_dark");
  await host.invoke("pad_link_light", { key: "n:1:1", on: true });
  await sleep(200);
  assert.deepEqual(fb(mark), [], "nothing is sent while the link is down");
});

test("quitting darkens the lit pads, then says bye", async () => {
  const evMark = host.events.length;
  const fbMark = sibling.got.length;
  await welcome();
  welcomeTimer = setInterval(() => welcome(), 1000);
  await until(() => host.named("lanternix-link", evMark).find((e) => e.payload.connected), 3000, "link up again");
  await host.invoke("pad_link_light", { key: "n:2:3", on: true });
  await host.invoke("pad_link_light", { key: "cc:16:7", on: true });
  // The lights' own feedback may still be on its way when the calls answer.
  await until(() => fb(fbMark).includes('{"ch":16,"k":"cc","n":7,"t":"fb","v":127}'), 2000, "the last light");
  const mark = sibling.got.length;
  host.invoke("confirm_quit").catch(() => {});
  assert.deepEqual(await host.exited, { code: 0, signal: null });
  await sleep(100);
  assert.deepEqual(fb(mark), [
    '{"ch":2,"k":"off","n":3,"t":"fb"}',
    '{"ch":16,"k":"cc","n":7,"t":"fb","v":0}',
    '{"t":"bye"}',
  ]);
});
