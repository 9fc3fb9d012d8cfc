// Knob and fader takes against the real binary: "cc" moves through the MIDI test port (KSRN_TEST_MIDI_UDP)
// become float clips whose keyframes follow the move, while a loopback peer playing Resolume (the npm `osc`
// package, sending to the page's OSC input) echoes the parameter the knob drives, so the take learns it.
import assert from "node:assert/strict";
import { createSocket } from "node:dgram";
import { createRequire } from "node:module";
import { join } from "node:path";
import { freePort, hostOrSkip, launchBrowser, openMainPage, requireCommands, runAndExit, until } from "./frontend-browser.mjs";
import { sendUdp } from "./midi-host.mjs";

const source = process.env.KSRN_SOURCE_DIR || ".";
const osc = createRequire(join(source, "frontend/node_modules") + "/")("osc");

const midiPort = await freePort("udp");
const host = await hostOrSkip({ env: { KSRN_TEST_MIDI_UDP: String(midiPort) } });
await requireCommands(host, ["midi_set_enabled", "rec_osc_set"]);
const { browser, close } = await launchBrowser();
const { page, oscInPort: IN, errors } = await openMainPage(browser, host);

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const store = (fn, arg) => page.evaluate(fn, arg);
const S = () => store(() => {
  const s = window.__KSRN__.useStore.getState();
  return { cues: s.cues, clips: s.clips, oscLog: s.oscLog.map((l) => l.msg), rec: s.midiRec };
});
const cc = (num, value) => sendUdp(midiPort, [...Buffer.from("@Knob"), 0, 0xb0, num, value]);

const resolume = createSocket("udp4");
await new Promise((r) => resolume.bind(0, "127.0.0.1", r));
const param = (address, value) => resolume.send(Buffer.from(osc.writePacket({ address, args: [{ type: "f", value }] }, { metadata: true })), IN, "127.0.0.1");

const keyed = async (key) => {
  const s = await S();
  const cues = Object.values(s.cues).filter((c) => c.midiKey === key);
  const ids = new Set(cues.map((c) => c.id));
  return { cues, clips: Object.values(s.clips).filter((c) => ids.has(c.cueId)) };
};
// A key's takes have ended once none runs and its clips carry the summary of the move.
const ended = (key) =>
  until(async () => {
    const { clips } = await keyed(key);
    const live = await store(() => window.__KSRN__.midiRec.sizes().knob.live);
    return live === 0 && clips.length > 0 && clips.every((c) => c.rec?.float);
  }, `the end of the ${key} take`, 15000);

// Resolume's address in the show: an ON output on this computer (its port a socket that only hears), so that
// the recorder takes Resolume's answers from loopback.
const resolumeIn = createSocket("udp4");
await new Promise((r) => resolumeIn.bind(0, "127.0.0.1", r));
await store(async (port) => {
  const k = window.__KSRN__;
  k.useStore.getState().newProject();
  k.useStore.setState({ showOscMonitor: true, oscLog: [], resolumeInstances: [{ id: "res", name: "Arena", host: "127.0.0.1", port, connected: true }] });
  k.transport.setFps(25);
  k.transport.transport.play();
  k.midiRec.setRecArmed(true);
}, resolumeIn.address().port);
await until(async () => (await S()).rec.armed, "armed");
// A move that starts before the show runs is a take of its own (recorded stopped): wait for the clock.
await until(() => store(() => window.__KSRN__.useStore.getState().currentFrame > 5), "the show running");
// The MIDI input is on once the back end answered the switch.
await sleep(300);

const OPACITY = "/composition/layers/1/video/opacity";

const cases = [
  ["a fader moved 0 → 127 over 2 s with Resolume echoing 25 ms later learns the opacity and records its curve", async () => {
    const start = Date.now();
    let last = start;
    let gap = 0;
    for (let v = 0; v <= 127; v++) {
      const due = start + (v * 2000) / 127;
      await sleep(Math.max(0, due - Date.now()));
      await cc(7, v);
      gap = Math.max(gap, Date.now() - last);
      last = Date.now();
      setTimeout(() => param(OPACITY, v / 127), 25);
    }
    await ended("cc:1:7");
    const { cues, clips } = await keyed("cc:1:7");
    assert.equal(cues.length, 1);
    const [cue] = cues;
    assert.deepEqual([cue.name, cue.oscAddress, cue.mode], ["Layer 1 · Opacity", OPACITY, "float"]);
    assert.deepEqual(cue.midiLearn, { kind: "float", address: OPACITY });
    // A machine too loaded to send for half a second ends the take there (the control rested): the move is then
    // two takes, one after the other.
    if (gap < 400) assert.equal(clips.length, 1, `sent with gaps up to ${gap} ms`);
    clips.sort((a, b) => a.startFrame - b.startFrame);
    const kf = clips.flatMap((c) => c.keyframes);
    assert.ok(Math.abs(kf[0].v) <= 0.01 && Math.abs(kf[kf.length - 1].v - 1) <= 0.01, JSON.stringify(kf));
    assert.ok(kf.length < 128, `${kf.length} keyframes`);
    for (const c of clips) {
      assert.ok(c.keyframes.every((k, i) => Number.isFinite(k.t) && Number.isFinite(k.v) && (i === 0 || k.t >= c.keyframes[i - 1].t)));
      assert.deepEqual([c.rec.float.address, c.rec.float.fromResolume], [OPACITY, true]);
    }
    assert.ok((await S()).oscLog.includes(`MIDI REC: MIDI CC7 · ch1 = ${OPACITY} (learned from Resolume)`));
  }],

  ["a cc sending 127 then 126 is a knob take starting at 1 on the press frame, without the press clip", async () => {
    await cc(8, 127);
    const press = await until(async () => (await keyed("cc:1:8")).clips[0], "the press clip");
    await sleep(80);
    await cc(8, 126);
    await ended("cc:1:8");
    const { cues, clips } = await keyed("cc:1:8");
    assert.deepEqual(cues.map((c) => c.mode), ["float"]);
    assert.equal(clips.length, 1);
    assert.notEqual(clips[0].id, press.id);
    // The take starts at the press's fractional position, its clip on that frame rounded down.
    assert.ok(Math.abs(clips[0].startFrame - press.startFrame) <= 1, `${clips[0].startFrame} vs ${press.startFrame}`);
    assert.deepEqual(clips[0].keyframes[0], { t: 0, v: 1 });
    assert.ok(Math.abs(clips[0].keyframes.at(-1).v - 126 / 127) < 0.001);
  }],

  ["a knob resting at 0 touched without moving leaves nothing", async () => {
    const before = Object.keys((await S()).clips).length;
    for (let i = 0; i < 3; i++) {
      await cc(9, 0);
      await sleep(40);
    }
    await until(async () => (await store(() => window.__KSRN__.midiRec.sizes().knob.live)) === 0, "the take's end", 5000);
    const { cues, clips } = await keyed("cc:1:9");
    assert.deepEqual([cues.length, clips.length], [0, 0]);
    assert.equal(Object.keys((await S()).clips).length, before);
    assert.deepEqual(errors, []);
  }],
];

await runAndExit(cases, async () => {
  resolume.close();
  resolumeIn.close();
  await close();
  host.stop();
});
