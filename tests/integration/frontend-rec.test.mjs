// Live recording against the real binary: MIDI presses through the test input port (KSRN_TEST_MIDI_UDP) become
// cue clips, Resolume's answers (the npm `osc` package playing Resolume, sending to the page's OSC input) teach
// presses their targets, and Resolume's MIDI map (a fixture folder named by KSRN_RESOLUME_DIR) records mapped
// keys at once. Every port is this test's own.
import assert from "node:assert/strict";
import { createSocket } from "node:dgram";
import { createRequire } from "node:module";
import { join } from "node:path";
import { TOKEN, freePort, hostOrSkip, launchBrowser, openMainPage, requireCommands, runAndExit, until } from "./frontend-browser.mjs";
import { emittedEvents, midiSender, udpReceiver, watchEvents } from "./midi-host.mjs";

const source = process.env.KSRN_SOURCE_DIR || ".";
const require = createRequire(join(source, "frontend/node_modules") + "/");
const osc = require("osc");

const midiPort = await freePort("udp");
const host = await hostOrSkip({ env: { KSRN_TEST_MIDI_UDP: String(midiPort), KSRN_RESOLUME_DIR: join(source, "tests/fixtures/midi/resolume-show/Resolume Arena") } });
await requireCommands(host, ["midi_set_enabled", "rec_osc_set", "resolume_midi_map"]);
const { browser, close } = await launchBrowser();
const { page, oscInPort: IN } = await openMainPage(browser, host);
const receiver = await udpReceiver();
const errors = [];
page.on("pageerror", (e) => errors.push(e.message));
const events = await watchEvents(page);
const sent = await emittedEvents(host.port, TOKEN);

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const store = (fn, arg) => page.evaluate(fn, arg);
const t = (key, params) => store(({ key, params }) => window.__KSRN__.i18n.t(key, params), { key, params });
const S = () => store(() => {
  const s = window.__KSRN__.useStore.getState();
  return { cues: s.cues, clips: s.clips, folders: s.folders, oscLog: s.oscLog, info: s.midiRecInfo, rec: s.midiRec, currentFrame: s.currentFrame, history: s._history.length };
});
const logs = async () => (await S()).oscLog.map((l) => l.msg);

const sender = midiSender(midiPort);
const midi = sender.send;
const noteOn = (n, port = "Launch", ch = 1) => sender.noteOn(n, port, ch);
const noteOff = (n, port = "Launch", ch = 1) => sender.noteOff(n, port, ch);
// Answers how long the key was down for the program: the gap between the back end's stamps of the press and
// the release (a loaded machine wakes the test late, and delivers its datagrams late).
async function hold(n, ms, port) {
  const from = await events.mark();
  await noteOn(n, port);
  await sleep(ms);
  await noteOff(n, port);
  const [on, off] = await events.handed(from, 2);
  return off.t_ms - on.t_ms;
}
// Sends a MIDI message and waits until the back end has sent it on, so that an answer sent next is stamped after it.
async function delivered(send) {
  const from = sent.mark();
  await send();
  return (await sent.emitted(from, 1))[0];
}
// A press answered by Resolume at once, the key let go once the page has the press (a hand holds a pad a moment,
// not the few milliseconds the answer takes).
async function pressAnswered(n, port, ...addresses) {
  const from = await events.mark();
  await delivered(() => noteOn(n, port));
  await (addresses.length === 1 ? answer(addresses[0]) : answers(...addresses));
  await events.handed(from, 1);
  await noteOff(n, port);
}
const sizes = () => store(() => window.__KSRN__.midiRec.sizes());

// Resolume: OSC to the page's input port from a socket of its own.
const resolume = createSocket("udp4");
await new Promise((r) => resolume.bind(0, "127.0.0.1", r));
const typeOf = (v) => (Number.isInteger(v) ? "i" : "f");
const message = (address, value = 1) => ({ address, args: [{ type: typeOf(value), value }] });
const toPage = (packet) => new Promise((r) => resolume.send(Buffer.from(osc.writePacket(packet, { metadata: true })), IN, "127.0.0.1", r));
const answer = (address, value) => toPage(message(address, value));
// Several answers in one bundle, as Resolume sends what one action changed.
const answers = (...addresses) => toPage({ timeTag: osc.timeTag(0), packets: addresses.map((a) => message(a)) });

// Cues and clips of the take, by cue name.
const cueNamed = async (name) => Object.values((await S()).cues).find((c) => c.name === name);
const clipsOf = async (cueId) => Object.values((await S()).clips).filter((c) => c.cueId === cueId);
const untilCue = (name, what = name) => until(() => cueNamed(name), what, 15000);

// Resolume's address in the show: an ON output on this computer (its port a socket that only hears), so that
// the recorder takes Resolume's answers from loopback.
const resolumeIn = createSocket("udp4");
await new Promise((r) => resolumeIn.bind(0, "127.0.0.1", r));

// A fresh project at 25 fps, playing from frame 0, with the monitor shown (so every "●" line is kept).
async function freshShow({ play = true } = {}) {
  await store(async (port) => {
    const k = window.__KSRN__;
    k.midiRec.setRecArmed(false);
    k.useStore.getState().newProject();
    k.useStore.setState({ showOscMonitor: true, oscLog: [], resolumeInstances: [{ id: "res", name: "Arena", host: "127.0.0.1", port, connected: true }] });
    k.transport.setFps(25);
  }, resolumeIn.address().port);
  if (play) await store(() => window.__KSRN__.transport.transport.play());
}
const arm = async () => {
  // Resolume's answers reach the page once the back end answered the switch of its OSC record mode.
  const switched = page.waitForResponse((r) => r.url().endsWith("/__ksrn/invoke/rec_osc_set"), { timeout: 15000 });
  const box = await page.locator('[data-testid="rec-arm"]').boundingBox();
  await page.click('[data-testid="rec-arm"]');
  const armed = until(async () => (await S()).rec.armed, "armed").catch(async (e) => {
    // Where the click went: what is now under the point where the button was, and where the button is now.
    const seen = await page.evaluate((b) => {
      const at = b && document.elementFromPoint(b.x + b.width / 2, b.y + b.height / 2);
      const button = document.querySelector('[data-testid="rec-arm"]');
      const now = button?.getBoundingClientRect();
      return { under: at && `${at.tagName}.${at.className}`, now: now && [now.x, now.y, now.width, now.height].map(Math.round), text: button?.textContent };
    }, box);
    throw new Error(`${e.message}: the button was at ${box && [box.x, box.y, box.width, box.height].map(Math.round)} before the click; ${JSON.stringify(seen)}`);
  });
  await Promise.all([armed, switched]);
};

const cases = [
  // The bar stays at the left of the lanes while the playhead sweeps across them: a press on REC just as the
  // playhead passes under it must arm, not grab the playhead. Nor is the press the timeline's: the clip the
  // operator picked stays picked.
  ["a press on REC with the playhead under it arms REC and keeps the picked clip", async () => {
    await freshShow({ play: false });
    const picked = await store(() => {
      const s = window.__KSRN__.useStore.getState();
      const clip = s.placeClip(s.addCue({ oscAddress: "/picked", mode: "trigger", durationFrames: 25 }), s.tracks.find((tr) => tr.kind === "video").id, 2000);
      s.selectClip(clip);
      return clip;
    });
    const button = page.locator('[data-testid="rec-arm"]');
    await button.scrollIntoViewIfNeeded();
    const b = await button.boundingBox();
    const at = { x: b.x + b.width / 2, y: b.y + b.height / 2 };
    await store((x) => {
      const k = window.__KSRN__;
      const lanes = document.querySelector(".tl-lanes").getBoundingClientRect();
      k.transport.seekTo(Math.round((x - lanes.left) / k.useStore.getState().zoom));
    }, at.x);
    // The playhead is placed on the next animation frame.
    const under = () => store((x) => {
      const p = document.querySelector(".playhead").getBoundingClientRect();
      return p.left <= x && x <= p.right;
    }, at.x);
    await until(under, "the playhead under the button's centre", 5000);
    await page.mouse.click(at.x, at.y);
    await until(async () => (await S()).rec.armed, "armed", 5000);
    assert.equal(await store(() => window.__KSRN__.useStore.getState().selectedClipId), picked);
    await store(() => window.__KSRN__.midiRec.setRecArmed(false));
  }],

  ["REC arms and logs", async () => {
    await freshShow();
    await arm();
    const armed = await t("midirec.logArmed");
    await until(async () => (await logs()).includes(armed), "the armed line");
    assert.equal(await page.textContent('[data-testid="rec-arm"]'), `● REC ${await t("midirec.on")}`);
    assert.equal(await page.textContent('[data-testid="rec-status"]'), await t("midirec.waiting"));
  }],

  ["a note held 600 ms becomes a Piano clip on a new lane R1", async () => {
    const heldMs = await hold(60, 600, "Pads");
    const label = "MIDI C4 (60) · ch1";
    const cue = await untilCue(label);
    await until(async () => (await cueNamed(label)).mode === "hold", "hold mode", 5000);
    const [clip] = await clipsOf(cue.id);
    const s = await S();
    const lane = s.folders[0].tracks.find((tr) => tr.id === clip.track);
    assert.equal(lane.name, "R1");
    assert.equal(lane.kind, "rec");
    assert.ok(Math.abs(clip.durationFrames - Math.round(heldMs / 40)) <= 2, `${clip.durationFrames} frames for ${heldMs} ms`);
  }],

  ["a note held 300 ms is a Trigger cue with a one-second clip", async () => {
    const heldMs = await hold(62, 300, "Pads");
    assert.ok(heldMs < 500, `the back end saw the key down ${heldMs} ms`);
    const cue = await untilCue("MIDI D4 (62) · ch1");
    await until(async () => (await clipsOf(cue.id))[0]?.rec?.rule, "the mode decision", 5000);
    assert.equal((await cueNamed("MIDI D4 (62) · ch1")).mode, "trigger");
    assert.equal((await clipsOf(cue.id))[0].durationFrames, 25);
  }],

  ["a program change records 25 frames and holds no key", async () => {
    await midi("Pads", 0xc0, 5);
    const cue = await untilCue("MIDI PC5 · ch1");
    const [clip] = await clipsOf(cue.id);
    assert.equal(clip.durationFrames, 25);
    assert.equal(await store(() => window.__KSRN__.midiRec.sizes().held), 0);
  }],

  ["disarming reports the take, and one Ctrl+Z removes it", async () => {
    await page.click('[data-testid="rec-arm"]');
    const done = await t("midirec.logDone", { n: 3 });
    await until(async () => (await page.textContent('[data-testid="rec-status"]')) === done, "status after the take");
    assert.equal(await page.getAttribute('[data-testid="rec-status"]', "title"), done, "the whole line, where the bar cuts it");
    assert.equal(Object.keys((await S()).clips).length, 3);
    await page.click('[data-testid="timeline"]', { position: { x: 5, y: 5 } });
    await page.keyboard.press("Control+z");
    await until(async () => Object.keys((await S()).clips).length === 0 && Object.keys((await S()).cues).length === 0, "take undone");
  }],

  ["armed while stopped, a press records at the active folder's playhead", async () => {
    await store(() => {
      const k = window.__KSRN__;
      k.transport.transport.stop();
      k.transport.seekTo(250);
    });
    await arm();
    await hold(65, 100, "Pads");
    const cue = await untilCue("MIDI F4 (65) · ch1");
    assert.equal((await clipsOf(cue.id))[0].startFrame, 250);
    await store(() => window.__KSRN__.midiRec.setRecArmed(false));
  }],

  // The back end stamps each datagram with the kernel's time, i.e. when this process sent it, and a pair sent at
  // once can still leave further apart than the 30 ms duplicate window: on a loaded machine 27-34 ms passed between
  // the two sends (the back end's thread, woken by the first datagram, and the browser share this process's cores).
  // Such a pair is not "at once", so the next note is pressed instead; the take of its own keeps the other cases'
  // counts.
  ["one note from two ports at once is one clip", async () => {
    await freshShow();
    await arm();
    const gaps = [];
    for (const [n, name] of [[64, "E4"], [65, "F4"], [67, "G4"]]) {
      const from = await events.mark();
      await Promise.all([noteOn(n, "A"), noteOn(n, "B")]);
      await Promise.all([noteOff(n, "A"), noteOff(n, "B")]);
      const [a, b] = await events.handed(from, 4);
      gaps.push(Math.abs(b.t_ms - a.t_ms));
      console.log(`# the two presses of note ${n} reached the back end ${gaps.at(-1).toFixed(3)} ms apart`);
      if (gaps.at(-1) >= 30) continue;
      const cue = await cueNamed(`MIDI ${name} (${n}) · ch1`);
      assert.ok(cue, "the press made a cue");
      assert.equal((await clipsOf(cue.id)).length, 1);
      await store(() => window.__KSRN__.midiRec.setRecArmed(false));
      return;
    }
    assert.fail(`no two presses reached the back end within 30 ms of each other: ${gaps.map((g) => g.toFixed(1))} ms apart`);
  }],

  ["a press answered by a column and its clip learns the column", async () => {
    await freshShow();
    await arm();
    await pressAnswered(36, "Pads", "/composition/columns/3/connect", "/composition/layers/1/clips/3/connect");
    const cue = await untilCue("Column 3", "the learned column");
    assert.equal(cue.oscAddress, "/composition/columns/3/connect");
    assert.deepEqual(cue.midiLearn, { kind: "event", address: "/composition/columns/3/connect" });
    const line = "MIDI REC: MIDI C2 (36) · ch1 = /composition/columns/3/connect (learned from Resolume)";
    await until(async () => (await logs()).includes(line), "the learned line");
    // A Resolume take is only ever made from an answer still pending.
    await until(async () => (await sizes()).pending === 0, "no answer pending");
    assert.equal(await cueNamed("Layer 1 · Column 3 · Clip 3"), undefined, "the column's clip is no take of its own");
  }],

  // A chord's presses in one datagram, the higher note first, as a controller sends two pads hit together: the
  // back end stamps them in that order, microseconds apart. Sent 50 ms apart, a loaded machine stamped them more
  // than the chord window apart (two lone presses, rightly).
  ["a chord learns its answers in press order", async () => {
    const from = sent.mark();
    const handed = await events.mark();
    await midi("Pads", 0x90, 38, 100, 0x90, 37, 100);
    await sent.emitted(from, 2);
    await answers("/composition/layers/2/clips/1/connect", "/composition/layers/3/clips/1/connect");
    await events.handed(handed, 2);
    await midi("Pads", 0x80, 38, 0, 0x80, 37, 0);
    const first = await untilCue("Layer 2 · Column 1 · Clip 1");
    const second = await untilCue("Layer 3 · Column 1 · Clip 1");
    assert.equal(first.midiKey, "n:1:38");
    assert.equal(second.midiKey, "n:1:37");
    assert.equal(first.midiLearn.chord, true);
    assert.equal(second.midiLearn.chord, true);
  }],

  ["a chord key pressed again with another chord key's answer swaps their addresses", async () => {
    await until(async () => (await sizes()).held === 0, "the chord let go");
    // The answer is sent once the back end sent the press on: an answer stamped before the press is another's.
    await pressAnswered(37, "Pads", "/composition/layers/2/clips/1/connect");
    const keyed = async (key) => Object.values((await S()).cues).filter((c) => c.midiKey === key);
    await until(async () => (await keyed("n:1:37")).every((c) => c.oscAddress === "/composition/layers/2/clips/1/connect"), "the swap");
    assert.ok((await keyed("n:1:38")).every((c) => c.oscAddress === "/composition/layers/3/clips/1/connect"));
    assert.ok((await keyed("n:1:37")).every((c) => !c.midiLearn.chord));
  }],

  ["a clip started in Resolume alone is recorded 350 ms later", async () => {
    // At least this long after the last press, so that no press can own the answer (a wait of a minimum only
    // grows on a loaded machine).
    await sleep(1000);
    const sent = Date.now();
    await answer("/composition/layers/2/clips/4/connect");
    const cue = await untilCue("Layer 2 · Column 4 · Clip 4");
    assert.ok(Date.now() - sent >= 350);
    const [clip] = await clipsOf(cue.id);
    assert.equal(clip.rec.src, "resolume");
  }],

  ["Resolume's answer to a clip the show fired is not recorded", async () => {
    await store((port) => {
      const k = window.__KSRN__;
      const s = k.useStore.getState();
      k.useStore.setState({ resolumeInstances: [{ id: "rx", name: "Rx", host: "127.0.0.1", port, connected: true }] });
      const track = s.tracks.find((tr) => tr.kind === "video").id;
      const cue = s.addCue({ oscAddress: "/composition/columns/3/connect", name: "Show column" });
      s.placeClip(cue, track, k.useStore.getState().currentFrame + 20);
    }, receiver.port);
    await store(() => window.__KSRN__.native.push());
    for (;;) {
      const m = osc.readPacket(await receiver.next(10000), { metadata: true });
      if (m.address === "/composition/columns/3/connect") break;
    }
    const from = await events.mark();
    await answer("/composition/layers/1/clips/3/connect");
    await events.handed(from, 1, "rec-osc");
    await until(async () => (await sizes()).pending === 0, "no answer pending");
    assert.equal(await cueNamed("Layer 1 · Column 3 · Clip 3"), undefined);
    await store(() => window.__KSRN__.midiRec.setRecArmed(false));
  }],

  ["arming loads Resolume's MIDI map", async () => {
    await freshShow();
    await arm();
    await page.waitForSelector('[data-testid="rec-map"]');
    const info = (await S()).info.map;
    assert.deepEqual(info, { preset: "Show", app: "Resolume Arena", n: 5 });
    assert.equal(await page.getAttribute('[data-testid="rec-map"]', "title"), await t("midirec.mapTip", { app: info.app, preset: "Show", n: 5 }));
  }],

  ["a mapped clip trigger records at once, and Resolume's stop at the release makes it Piano", async () => {
    await noteOn(40);
    const cue = await untilCue("Layer 1 · Column 2 · Clip 2");
    assert.deepEqual([cue.mode, cue.args], ["trigger", [{ type: "int", value: 1 }]]);
    assert.deepEqual([cue.midiLearn.kind, cue.midiLearn.map], ["event", true]);
    await sleep(100);
    await answer("/composition/layers/1/clips/2/connected", 3);
    await sleep(900);
    // Resolume hears the release from the controller itself and stops the clip within milliseconds: the stop
    // follows the note-off at once, not after this test heard the back end pass the note-off on (on a busy
    // machine that round trip outlasted the page's wait for Resolume's answer). The note-off's arrival stamp
    // still comes first.
    await noteOff(40);
    await answer("/composition/layers/1/clips/2/connected", 1);
    await until(async () => (await cueNamed("Layer 1 · Column 2 · Clip 2")).mode === "hold", "Piano", 5000).catch(async (e) => {
      const [clip] = await clipsOf(cue.id);
      throw new Error(`${e.message}: the take's verdict ${JSON.stringify(clip?.rec)}`);
    });
  }],

  ["a bool following the key inverted is a hold cue sending 0 then 1", async () => {
    await hold(41, 200);
    const cue = await untilCue("Layer 1 · Bypassed");
    assert.deepEqual([cue.mode, cue.args, cue.upArgs], ["hold", [{ type: "int", value: 0 }], [{ type: "int", value: 1 }]]);
  }],

  ["a cc mapped to an event without the continuous bits records nothing", async () => {
    const before = Object.keys((await S()).clips).length;
    const from = await events.mark();
    await midi("Launch", 0xb0, 20, 127);
    await midi("Launch", 0xb0, 20, 0);
    await events.handed(from, 2);
    // Time for a take that a wrong path would close later (a knob's).
    await sleep(600);
    assert.equal(Object.keys((await S()).clips).length, before);
  }],

  ["a key mapped to two clips of one layer keeps the one Resolume showed", async () => {
    await delivered(() => noteOn(50));
    await answer("/composition/layers/3/clips/6/connected", 3);
    await noteOff(50);
    const six = await untilCue("Layer 3 · Column 6 · Clip 6");
    const five = await untilCue("Layer 3 · Column 5 · Clip 5");
    await until(async () => (await clipsOf(five.id)).length === 0, "the other clip removed", 5000);
    assert.equal((await clipsOf(six.id)).length, 1);
    const line = await t("midirec.logCompFlash", { key: "MIDI D3 (50) · ch1", slot: "Layer 3 · Column 5 · Clip 5" });
    await until(async () => (await logs()).includes(line), "the flash line");
  }],

  ["with Fire on, a learned key sends its cue and a mapped key leaves it to Resolume", async () => {
    await store((port) => {
      const k = window.__KSRN__;
      k.useStore.setState({ resolumeInstances: [{ id: "rx", name: "Rx", host: "127.0.0.1", port, connected: true }] });
      const s = k.useStore.getState();
      const cue = s.addCue({ oscAddress: "/composition/columns/3/connect", name: "Column 3" });
      s.updateCue(cue, { midiKey: "n:1:36", midiLearn: { kind: "event", address: "/composition/columns/3/connect" } });
    }, receiver.port);
    await page.click('[data-testid="rec-fire"]');
    await until(async () => (await S()).rec.fire, "fire on");
    const heard = [];
    const listen = (async () => {
      for (;;) heard.push(osc.readPacket(await receiver.next(3000), { metadata: true }));
    })().catch(() => undefined);
    await hold(36, 100, "Pads");
    await until(() => heard.find((m) => m.address === "/composition/columns/3/connect"), "the live send");
    const m = heard.find((x) => x.address === "/composition/columns/3/connect");
    assert.deepEqual(m.args, [{ type: "i", value: 1 }]);
    await hold(40, 100);
    await sleep(1000);
    assert.equal(heard.filter((x) => x.address === "/composition/layers/1/clips/2/connect").length, 0);
    await listen;
    await page.click('[data-testid="rec-fire"]');
  }],

  ["PAD cycles Auto, Trigger, Piano; under Piano a short press makes a hold cue", async () => {
    const pad = '[data-testid="rec-pad"]';
    assert.equal(await page.textContent(pad), `PAD: ${await t("midirec.padAuto")}`);
    await page.click(pad);
    assert.equal(await page.textContent(pad), "PAD: Trigger");
    await page.click(pad);
    assert.equal(await page.textContent(pad), "PAD: Piano");
    await hold(70, 60, "Pads");
    const cue = await untilCue("MIDI A#4 (70) · ch1");
    assert.equal(cue.mode, "hold");
    await page.click(pad);
    assert.equal(await page.textContent(pad), `PAD: ${await t("midirec.padAuto")}`);
    await store(() => window.__KSRN__.midiRec.setRecArmed(false));
  }],
];

await runAndExit(cases.concat([["no page errors", async () => assert.deepEqual(errors, [])]]), async () => {
  receiver.close();
  sent.close();
  resolumeIn.close();
  resolume.close();
  await close();
  await host.stop();
  host.cleanup();
});
