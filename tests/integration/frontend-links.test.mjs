// The two sibling applications played by this test against the real binary and its main page: the tempo
// sibling (hellos over UDP, its pad table posted over HTTP, presses as datagrams, the show state read back from
// GET /state) and the pad-light sibling (welcomes, its pad table served over HTTP, presses with their pad,
// the pad lights it receives). Every port is this test's own.
import assert from "node:assert/strict";
import { createSocket } from "node:dgram";
import { createRequire } from "node:module";
import net from "node:net";
import { join } from "node:path";
import { freePort, hostOrSkip, launchBrowser, openMainPage, runAndExit, until } from "./frontend-browser.mjs";
import { rawRequest } from "./host.mjs";
import { udpPeer } from "./links-host.mjs";
import { udpReceiver } from "./midi-host.mjs";

const bpmUdp = await freePort("udp");
const bpmHttp = await freePort("tcp");
const lanternix = await udpPeer();
const host = await hostOrSkip({ env: { KSRN_BPM_PORT: String(bpmUdp), KSRN_BPM_HTTP: String(bpmHttp), KSRN_LANTERNIX_PORT: String(lanternix.port) } });
const { browser, close } = await launchBrowser();
const { page, calls, errors, oscInPort } = await openMainPage(browser, host);
const receiver = await udpReceiver();

// Resolume: one OSC trigger to the page's input port.
const osc = createRequire(join(process.env.KSRN_SOURCE_DIR || ".", "frontend/node_modules") + "/")("osc");
const resolume = createSocket("udp4");
await new Promise((r) => resolume.bind(0, "127.0.0.1", r));
const resolumeSays = (address) =>
  new Promise((r) => resolume.send(Buffer.from(osc.writePacket({ address, args: [{ type: "i", value: 1 }] }, { metadata: true })), oscInPort, "127.0.0.1", r));

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const store = (fn, arg) => page.evaluate(fn, arg);
const S = () => store(() => {
  const s = window.__KSRN__.useStore.getState();
  return { cues: s.cues, clips: s.clips, rec: s.midiRec, bpmLink: s.bpmLink, padLink: s.padLink, running: s.running };
});
const cueNamed = async (name) => Object.values((await S()).cues).find((c) => c.name === name);
const clipsOf = async (cueId) => Object.values((await S()).clips).filter((c) => c.cueId === cueId);
const shown = (id) => page.locator(`[data-testid="${id}"]`).isVisible();

// The tempo sibling: a hello every 500 ms keeps it linked; presses go to the same port.
const tempo = await udpPeer();
const hello = () => tempo.send({ t: "hello", app: "Pulsdrift", ver: "1.4" }, bpmUdp);
const helloTimer = setInterval(hello, 500);
const tempoPress = (n, k = "on") => tempo.send({ t: "press", k, ch: 1, n, v: k === "on" ? 100 : 0 }, bpmUdp);
const tempoHttp = (method, target, body = "") =>
  rawRequest(bpmHttp, [`${method} ${target} HTTP/1.1`, `Host: 127.0.0.1:${bpmHttp}`, "X-Pulsdrift: 1", `Content-Length: ${Buffer.byteLength(body)}`, "", ""].join("\r\n"), body);
const tempoState = async () => JSON.parse((await tempoHttp("GET", "/state")).body.toString());

// The pad-light sibling: its HTTP service serves the pad table; a welcome every second to the source port of
// the program's hello keeps the link up.
const strobe = { key: "n:1:36", name: "Strobe", color: "#ff0000", address: "/composition/layers/1/clips/4/connect" };
const held = { key: "n:1:37", name: "Blinder", color: "#00ff00", address: "/composition/layers/1/clips/5/connect", mode: "hold" };
const padService = net.createServer((s) => {
  s.on("error", () => {});
  s.once("data", () => {
    const body = JSON.stringify({ sv: 1, pads: [strobe, held] });
    s.end(`HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`);
  });
});
await new Promise((r) => padService.listen(0, "127.0.0.1", r));
const programHello = await until(() => lanternix.got.find((d) => d.json?.t === "hello"), "the program's hello to the pad-light sibling", 15000);
const welcome = () => lanternix.send({ t: "welcome", http: padService.address().port, app: "Lanternix", ver: "2.1", sv: 1 }, programHello.from.port);
const welcomeTimer = setInterval(welcome, 1000);
const padPress = (pad, k = "on") => lanternix.send({ t: "press", k, ch: 1, n: Number(pad.key.split(":")[2]), v: k === "on" ? 100 : 0, pad }, programHello.from.port);
const lights = (from) => lanternix.got.slice(from).filter((d) => d.json?.t === "fb");

// A new project at 25 fps whose one output is ON (the test's UDP receiver), with the monitor shown.
async function freshShow() {
  await store(async (port) => {
    const k = window.__KSRN__;
    k.midiRec.setRecArmed(false);
    await k.transport.transport.stop();
    k.useStore.getState().newProject();
    k.useStore.setState({ showOscMonitor: true, oscLog: [], resolumeInstances: [{ id: "out1", name: "Rx", host: "127.0.0.1", port, connected: true }] });
    k.transport.setFps(25);
  }, receiver.port);
}
const arm = async () => {
  await store(() => window.__KSRN__.midiRec.setRecArmed(true));
  // The MIDI input is on once the back end answered the switch.
  await until(() => calls.find((c) => c.name === "midi_set_enabled" && c.body?.on === true), "MIDI input on");
  await sleep(300);
};
const play = () => store(() => window.__KSRN__.transport.transport.play());
const stop = () => store(() => window.__KSRN__.transport.transport.stop());

const cases = [
  ["the tempo sibling links, and a pad press records a hold cue named by the pad", async () => {
    await until(async () => (await S()).bpmLink.connected, "the tempo link");
    assert.deepEqual((await S()).bpmLink, { connected: true, app: "Pulsdrift", ver: "1.4", presses: 0 });
    await freshShow();
    assert.equal(await shown("rec-bpm"), true);
    const pads = [{ key: "n:1:40", name: "Drop", address: "/composition/layers/3/clips/2/connect", mode: "trigger" }];
    assert.equal((await tempoHttp("POST", "/pads", JSON.stringify(pads))).status, 200);
    await until(() => store(() => window.__KSRN__.midiRec.bpmPadCount() === 1), "the tempo pads");
    await arm();
    await play();
    await tempoPress(40);
    const cue = await until(() => cueNamed("Drop"), "the cue Drop");
    assert.equal(cue.mode, "hold");
    assert.deepEqual(cue.upArgs, [{ type: "int", value: 0 }]);
    assert.deepEqual(cue.midiLearn, { kind: "bpm", address: "/composition/layers/3/clips/2/connect" });
    assert.equal(cue.oscAddress, "/composition/layers/3/clips/2/connect");
    await sleep(300);
    await tempoPress(40, "off");
    const [clip] = await until(() => clipsOf(cue.id), "the clip of Drop");
    assert.equal(clip.recd, true);
    // Resolume's answer to the sibling's tempo sync is not recorded; another trigger of its own is.
    await resolumeSays("/composition/tempocontroller/resync");
    await resolumeSays("/composition/layers/2/clips/4/connect");
    await until(() => cueNamed("Layer 2 · Column 4 · Clip 4"), "the Resolume take");
    await sleep(500);
    assert.equal(Object.values((await S()).cues).some((c) => /tempocontroller/.test(c.oscAddress)), false);
  }],

  ["the show state read by the tempo sibling lists that cue with its messages, and the recorder armed", async () => {
    const target = [{ host: "127.0.0.1", port: receiver.port }];
    const state = await until(async () => {
      const s = await tempoState();
      return s.cues?.some((c) => c.name === "Drop") && s;
    }, "Drop in the show state");
    assert.equal(state.app, "Kestrune");
    assert.equal(state.fps, 25);
    assert.equal(state.rec.armed, true);
    const drop = state.cues.find((c) => c.name === "Drop");
    assert.equal(drop.midiKey, "n:1:40");
    assert.deepEqual(drop.down, { address: "/composition/layers/3/clips/2/connect", args: [{ type: "int", value: 1 }], targets: target });
    assert.deepEqual(drop.up, { address: "/composition/layers/3/clips/2/connect", args: [{ type: "int", value: 0 }], targets: target });
    // Without an output that is on, nothing would be sent.
    await store(() => {
      const { useStore } = window.__KSRN__;
      useStore.setState({ resolumeInstances: useStore.getState().resolumeInstances.map((o) => ({ ...o, connected: false })) });
    });
    const off = await until(async () => {
      const s = await tempoState();
      const c = s.cues?.find((x) => x.name === "Drop");
      return c && c.down === null && c;
    }, "a state without targets");
    assert.equal(off.up, null);
  }],

  ["a tempo press with the show stopped records nothing", async () => {
    await stop();
    const cue = await cueNamed("Drop");
    const before = (await clipsOf(cue.id)).length;
    await tempoPress(40);
    await tempoPress(40, "off");
    await until(() => store(() => window.__KSRN__.useStore.getState().bpmLink.presses >= 0), "the page");
    await sleep(800);
    assert.equal((await clipsOf(cue.id)).length, before);
    await store(() => window.__KSRN__.midiRec.setRecArmed(false));
  }],

  ["three cue renames within 100 ms give one show-state push, 120 ms after the first", async () => {
    const cue = await cueNamed("Drop");
    // Settled: no push for half a second.
    await until(() => {
      const last = calls.filter((c) => c.name === "bpm_link_state").pop();
      return !last || Date.now() - last.at > 500;
    }, "a quiet link");
    const mark = calls.length;
    // The renames 40 ms apart within one task of the page, so that a busy machine cannot spread them out.
    const first = await store((id) => {
      const { useStore } = window.__KSRN__;
      const rename = (name) => useStore.setState({ cues: { ...useStore.getState().cues, [id]: { ...useStore.getState().cues[id], name } } });
      const wait = (ms) => {
        for (const end = performance.now() + ms; performance.now() < end; );
      };
      const at = Date.now();
      rename("Drop 1");
      wait(40);
      rename("Drop 2");
      wait(40);
      rename("Drop 3");
      return at;
    }, cue.id);
    await sleep(1000);
    const pushes = calls.slice(mark).filter((c) => c.name === "bpm_link_state");
    assert.equal(pushes.length, 1, `${pushes.length} pushes`);
    assert.ok(pushes[0].at - first >= 115, `pushed ${pushes[0].at - first} ms after the first rename`);
    assert.equal(JSON.parse(pushes[0].body.json).cues.find((c) => c.id === cue.id).name, "Drop 3");
  }],

  ["a 2 MB tempo pad table is cut at 512 pads; a body that is no table empties it", async () => {
    const name = "x".repeat(330);
    const pads = Array.from({ length: 4900 }, (_, i) => ({ key: `n:${(Math.floor(i / 128) % 16) + 1}:${i % 128}`, name, address: `/composition/columns/${i}/connect` }));
    const body = JSON.stringify({ pads });
    assert.ok(body.length > 1_900_000 && body.length < 2_000_000, `${body.length} bytes`);
    assert.equal((await tempoHttp("POST", "/pads", body)).status, 200);
    await until(() => store(() => window.__KSRN__.midiRec.bpmPadCount() === 512), "512 tempo pads");
    assert.equal(await store(() => window.__KSRN__.midiRec.ownedAddresses().has("/composition/columns/511/connect")), true);
    assert.equal((await tempoHttp("POST", "/pads", '"no table"')).status, 200);
    await until(() => store(() => window.__KSRN__.midiRec.bpmPadCount() === 0), "an empty tempo table");
  }],

  ["a tempo pad with three messages records three clips per press, one per sub-key, named with slot labels", async () => {
    const msgs = ["/composition/layers/2/clips/1/connect", "/composition/columns/3/connect", "/composition/layers/4/clips/2/connect"].map((address) => ({ address }));
    assert.equal((await tempoHttp("POST", "/pads", JSON.stringify([{ key: "n:1:41", name: "Build", msgs }]))).status, 200);
    await until(() => store(() => window.__KSRN__.midiRec.bpmPadCount() === 1), "the tempo pad");
    await freshShow();
    await arm();
    await play();
    await tempoPress(41);
    await sleep(200);
    await tempoPress(41, "off");
    const names = ["Build · Layer 2 · Column 1 · Clip 1", "Build · Column 3", "Build · Layer 4 · Column 2 · Clip 2"];
    const cues = await until(async () => {
      const all = await Promise.all(names.map(cueNamed));
      return all.every(Boolean) && all;
    }, "the three sub-key cues");
    assert.deepEqual(cues.map((c) => [c.midiKey, c.oscAddress]), msgs.map((m, i) => [`n:1:41@${i}`, m.address]));
    for (const c of cues) assert.equal((await until(() => clipsOf(c.id).then((l) => l.length && l), `the clip of ${c.name}`)).length, 1);
    await store(() => window.__KSRN__.midiRec.setRecArmed(false));
    await stop();
  }],

  ["the pad-light sibling links and a pad press records a cue with the pad's command and colour", async () => {
    await until(async () => (await S()).padLink.connected, "the pad-light link");
    await until(() => store(() => window.__KSRN__.midiRec.lanternixCount() === 2), "the pad-light pads");
    await freshShow();
    assert.equal(await shown("rec-lanternix"), true);
    await arm();
    await play();
    await padPress(strobe);
    await padPress(strobe, "off");
    const cue = await until(() => cueNamed("Strobe"), "the cue Strobe");
    assert.equal(cue.oscAddress, strobe.address);
    assert.equal(cue.color, "#ff0000");
    assert.deepEqual(cue.midiLearn, { kind: "lanternix", address: strobe.address });
    const [clip] = await until(() => clipsOf(cue.id), "the clip of Strobe");
    assert.equal(clip.plKey, "n:1:36");
    // A name from the sibling is shown as text: markup in it stays letters, a tab becomes a blank.
    const flash = { key: "n:1:38", name: '<img src=x onerror="window.__pwned=1">\tFlash', address: "/composition/layers/2/clips/1/connect" };
    await padPress(flash);
    await padPress(flash, "off");
    const named = await until(() => cueNamed('<img src=x onerror="window.__pwned=1"> Flash'), "the cue named by markup");
    assert.equal((await clipsOf(named.id))[0]?.plKey, "n:1:38");
    assert.deepEqual(await store(() => [window.__pwned, document.querySelectorAll('img[src="x"]').length]), [undefined, 0]);
    await padPress(held);
    await sleep(400);
    await padPress(held, "off");
    const hold = await until(() => cueNamed("Blinder"), "the cue Blinder");
    assert.equal(hold.mode, "hold");
    await until(async () => (await clipsOf(hold.id)).length === 1, "the clip of Blinder");
    await store(() => window.__KSRN__.midiRec.setRecArmed(false));
    await stop();
  }],

  ["on playback a 2-frame clip lights its pad for 150 ms", async () => {
    await stop();
    const cue = await cueNamed("Strobe");
    const hold = await cueNamed("Blinder");
    // Strobe at 1 s for 2 frames; the hold clip far later.
    await store(({ id, holdId }) => {
      const { useStore, native } = window.__KSRN__;
      const clips = { ...useStore.getState().clips };
      for (const c of Object.values(clips)) {
        if (c.cueId === id) clips[c.id] = { ...c, startFrame: 25, durationFrames: 2 };
        if (c.cueId === holdId) clips[c.id] = { ...c, startFrame: 250, durationFrames: 100 };
      }
      useStore.setState({ clips });
      return native.push();
    }, { id: cue.id, holdId: hold.id });
    await store(() => window.__KSRN__.transport.transport.seek(0));
    // The page's own instants of its light calls and of their answers: on a loaded machine the browser may hand a
    // request to the network well after the page made it, which would time the browser rather than the page's hold.
    // The back end sends the light before it answers, so the flash counts from the answer: a light answered late
    // still shows for its whole length on the sibling. Here each light is answered 100 ms late, as a busy back end
    // might.
    await store(() => {
      const shell = window.__KSRN_SHELL__;
      const invoke = shell.invoke;
      window.__lightCalls = [];
      shell.invoke = (name, args) => {
        const answer = invoke.call(shell, name, args);
        if (name !== "pad_link_light") return answer;
        const call = { key: args.key, on: args.on, at: performance.now(), answered: null };
        window.__lightCalls.push(call);
        const late = answer.then((v) => new Promise((done) => setTimeout(() => done(v), args.on ? 100 : 0)));
        return late.finally(() => (call.answered = performance.now()));
      };
    });
    const mark = lanternix.got.length;
    const asked = calls.length;
    await play();
    await until(() => lights(mark).find((d) => d.text === '{"ch":1,"k":"on","n":36,"t":"fb","v":127}'), "the pad lit", 15000);
    await until(() => lights(mark).find((d) => d.text === '{"ch":1,"k":"off","n":36,"t":"fb"}'), "the pad dark");
    // The page's calls are seen here a little after their datagrams on a loaded machine.
    const strobeCalls = () => calls.slice(asked).filter((c) => c.name === "pad_link_light" && c.body.key === "n:1:36");
    const light = await until(() => strobeCalls().length >= 2 && strobeCalls(), "both calls of the pad");
    assert.deepEqual(light.map((c) => c.body.on), [true, false]);
    const made = await store(() => window.__lightCalls.filter((c) => c.key === "n:1:36"));
    assert.deepEqual(made.map((c) => c.on), [true, false]);
    const [lit, dark] = made;
    const sent = lights(mark).filter((d) => d.json.n === 36);
    const told = `lit for ${dark.at - lit.at} ms, its light answered after ${lit.answered - lit.at} ms, the sibling's datagrams ${sent.at(-1).at - sent[0].at} ms apart`;
    assert.ok(dark.at - lit.answered >= 145, told);
    // Beyond the hold after the light's answer, only the page's own delay in running its timer.
    assert.ok(dark.at - (lit.answered + 150) < 850, told);
    await stop();
  }],

  ["a hold clip keeps its pad lit until stopping the transport inside it darkens it at once", async () => {
    await stop();
    await store(() => window.__KSRN__.transport.transport.seek(240));
    const mark = lanternix.got.length;
    const darks = calls.filter((c) => c.name === "pad_link_dark").length;
    await play();
    const lit = '{"ch":1,"k":"on","n":37,"t":"fb","v":127}';
    await until(() => lights(mark).find((d) => d.text === lit), "the hold pad lit", 15000);
    await sleep(1000);
    assert.deepEqual(lights(mark).filter((d) => d.json.n === 37).map((d) => d.text), [lit], "still lit inside its clip");
    await stop();
    await until(() => lights(mark).find((d) => d.text === '{"ch":1,"k":"off","n":37,"t":"fb"}'), "the hold pad dark");
    assert.equal(calls.filter((c) => c.name === "pad_link_dark").length, darks + 1);
  }],

  ["no uncaught page errors", async () => {
    assert.deepEqual(errors, []);
  }],
];

await runAndExit(cases, async () => {
  clearInterval(helloTimer);
  clearInterval(welcomeTimer);
  tempo.close();
  resolume.close();
  lanternix.close();
  receiver.close();
  padService.close();
  await close();
  await host.stop();
  host.cleanup();
});
