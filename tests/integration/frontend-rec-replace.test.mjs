// Recording again over a recorded stretch, parking and the clean-up, against the real binary: MIDI presses
// through the test input port (KSRN_TEST_MIDI_UDP), the show's output going to a UDP recorder process (what the
// engine really sends), and Resolume's MIDI map from a fixture folder (KSRN_RESOLUME_DIR) whose three pads play
// clips 1, 2 and 3 of layer 2. Every port is this test's own.
import assert from "node:assert/strict";
import { join } from "node:path";
import { freePort, hostOrSkip, launchBrowser, openMainPage, requireCommands, runAndExit, until } from "./frontend-browser.mjs";
import { followRecorded, startUdpRecorder, tempDir } from "./host.mjs";
import { midiSender } from "./midi-host.mjs";

const source = process.env.KSRN_SOURCE_DIR || ".";
const received = [];
const recorded = join(tempDir("ksrn-rec-replace-"), "received.txt");
const outPort = await startUdpRecorder(recorded);
const stopFollowing = followRecorded(recorded, received);

const midiPort = await freePort("udp");
const host = await hostOrSkip({ env: { KSRN_TEST_MIDI_UDP: String(midiPort), KSRN_RESOLUME_DIR: join(source, "tests/fixtures/midi/resolume-park/Resolume Arena") } });
await requireCommands(host, ["midi_set_enabled", "resolume_midi_map", "sched_forget"]);
const { browser, close } = await launchBrowser();
const { page, calls } = await openMainPage(browser, host);
const errors = [];
page.on("pageerror", (e) => errors.push(e.message));

const midi = midiSender(midiPort);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const store = (fn, arg) => page.evaluate(fn, arg);
const t = (key, params) => store(({ key, params }) => window.__KSRN__.i18n.t(key, params), { key, params });
const S = () => store(() => {
  const s = window.__KSRN__.useStore.getState();
  return { cues: s.cues, clips: s.clips, oscLog: s.oscLog.map((l) => l.msg), rec: s.midiRec, frame: s.currentFrame, history: s._history.length };
});
const clipList = async () => Object.values((await S()).clips).sort((a, b) => a.startFrame - b.startFrame);
const frameAtLeast = (f) => until(async () => (await S()).frame >= f, `the playhead at ${f}`, 30000);
const tap = async (n, port) => {
  await midi.noteOn(n, port);
  await sleep(60);
  await midi.noteOff(n, port);
};

const COLUMN = "/composition/columns/3/connect";
const HOLD = "/composition/layers/2/clips/1/connect";

// A show at 25 fps whose output is the UDP recorder, with cues of keys recorded in an earlier pass:
// [key, address, mode, [[start, length], ...]]. Answers the clip ids in the order given.
async function recordedShow(cues) {
  const ids = await store(({ port, cues }) => {
    const k = window.__KSRN__;
    const { useStore } = k;
    k.midiRec.setRecArmed(false);
    k.transport.transport.stop();
    useStore.getState().newProject();
    useStore.setState({ showOscMonitor: true, oscLog: [], resolumeInstances: [{ id: "out1", name: "Rx", host: "127.0.0.1", port, connected: true }] });
    k.transport.setFps(25);
    const track = useStore.getState().tracks.find((tr) => tr.kind === "video").id;
    const out = [];
    let press = 0;
    for (const [key, address, mode, clips] of cues) {
      const cue = useStore.getState().addCue({ oscAddress: address, mode, name: `Pad ${key}` });
      useStore.getState().updateCue(cue, { midiKey: key, recMade: true });
      for (const [start, len] of clips) {
        const id = useStore.getState().placeClip(cue, track, start);
        const s = useStore.getState();
        useStore.setState({ clips: { ...s.clips, [id]: { ...s.clips[id], durationFrames: len, recd: true, recPress: press++, rec: { press: { address } } } } });
        out.push(id);
      }
    }
    useStore.getState().commitClip();
    return out;
  }, { port: outPort, cues });
  await store(() => window.__KSRN__.native.push());
  return ids;
}

const arm = async () => {
  await page.click('[data-testid="rec-arm"]');
  await until(async () => (await S()).rec.armed, "armed");
  // The MIDI input is on once the back end answered the switch.
  await sleep(300);
};
const disarm = async () => {
  await page.click('[data-testid="rec-arm"]');
  await until(async () => !(await S()).rec.armed, "disarmed");
};
const play = (frame) => store((f) => {
  const k = window.__KSRN__;
  return k.transport.transport.playFrom(k.useStore.getState().activeFolderId, f);
}, frame);
const stop = () => store(() => window.__KSRN__.transport.transport.stop());
const setReplace = async (on) => {
  if ((await S()).rec.replace !== on) await page.click('[data-testid="rec-replace"]');
  await until(async () => (await S()).rec.replace === on, `replace ${on}`);
};
const sent = (address, from) => received.filter((m) => m.address === address && m.at >= from);

// A second pass over a key recorded at 10 s and 20 s: from 14 s, pressed again at 15 s.
async function passAgain(replace) {
  const [, at20] = await recordedShow([["n:1:36", COLUMN, "trigger", [[250, 25], [500, 25]]]]);
  await setReplace(replace);
  await arm();
  const from = Date.now();
  await play(350);
  await frameAtLeast(375);
  await tap(36, "Pads");
  await until(async () => (await clipList()).length === 3, "the new clip");
  return { at20, from };
}

const cases = [
  ["Replace: the 20 s clip is silenced at the press, never sent, and deleted once the playhead passes it", async () => {
    const { at20, from } = await passAgain(true);
    assert.ok((await clipList())[1].startFrame >= 375, "the new clip at the press");
    await frameAtLeast(515);
    await until(async () => !(await S()).clips[at20], "the silenced clip deleted", 5000);
    await sleep(300);
    assert.deepEqual(sent(COLUMN, from), [], "nothing reached the output for the replaced clip (nor the prefired new one)");
    const line = await t("midirec.logReplace", { name: "Pad n:1:36", n: 1 });
    await until(async () => (await S()).oscLog.includes(line), "the replace line");
    await stop();
    await disarm();
  }],

  ["Replace, recording stopped at 18 s: the 20 s clip comes back and fires", async () => {
    const { at20, from } = await passAgain(true);
    // REC goes off at 18 s as an operator's click would, inside the page: from the test, seeing the frame and
    // clicking took up to 2.8 s on a loaded machine, past 20 s, where the clip is rightly gone.
    const offAt = await store(
      (f) =>
        new Promise((resolve) => {
          const { useStore } = window.__KSRN__;
          const off = () => {
            if (useStore.getState().currentFrame < f) return false;
            document.querySelector('[data-testid="rec-arm"]').click();
            resolve(useStore.getState().currentFrame);
            return true;
          };
          if (off()) return;
          const unsubscribe = useStore.subscribe(() => off() && unsubscribe());
        }),
      450,
    );
    assert.ok(offAt < 490, `REC went off at ${offAt}, too near the clip at 500 for the case to mean anything`);
    await until(async () => !(await S()).rec.armed, "disarmed");
    await until(() => sent(COLUMN, from).length > 0, "the 20 s clip sent", 15000);
    assert.ok((await S()).clips[at20], "the clip is kept");
    await stop();
  }],

  ["Overdub keeps both old clips: the 20 s one fires", async () => {
    const { at20, from } = await passAgain(false);
    await until(() => sent(COLUMN, from).length > 0, "the 20 s clip sent", 15000);
    assert.ok((await S()).clips[at20]);
    assert.equal((await clipList()).length, 3);
    await stop();
    await disarm();
    await setReplace(true);
  }],

  ["a sounding hold pressed again is cut at the press and forgotten by the engine: no late up message", async () => {
    const [old] = await recordedShow([["n:1:37", HOLD, "hold", [[250, 250]]]]);
    await setReplace(true);
    await arm();
    const from = Date.now();
    await play(238);
    await until(() => sent(HOLD, from).some((m) => m.int === 1), "the hold's down message", 15000);
    await frameAtLeast(375);
    await tap(37, "Pads");
    const pressedAt = Date.now();
    await until(() => calls.some((c) => c.name === "sched_forget" && c.body?.ids?.includes(old)), "sched_forget naming the sounding clip");
    await until(async () => (await S()).clips[old]?.durationFrames < 250, "the hold cut");
    const cut = (await S()).clips[old];
    const press = (await clipList()).find((c) => c.id !== old);
    assert.equal(cut.startFrame + cut.durationFrames, press.startFrame, "the old hold ends at the new press");
    await frameAtLeast(525);
    await sleep(300);
    // The new press's own release may follow it at once; the old hold's up message (due at 20 s) never comes.
    const late = sent(HOLD, pressedAt + 1500).filter((m) => m.int === 0);
    assert.deepEqual(late, [], "no up message of the cut hold");
    await stop();
    await disarm();
  }],

  ["with the show stopped, three mapped pads of layer 2 at one frame keep only the last press", async () => {
    await recordedShow([]);
    await store(() => window.__KSRN__.transport.seekTo(100));
    await arm();
    await until(async () => (await S()).oscLog.some((l) => l.includes("Park")), "the MIDI map read");
    for (const n of [60, 61, 62]) await tap(n, "Launch");
    const names = ["Layer 2 · Column 1 · Clip 1", "Layer 2 · Column 2 · Clip 2"];
    const lines = await Promise.all(names.map((name) => t("midirec.logParked", { tc: "00:00:04:00", name })));
    await until(async () => {
      const log = (await S()).oscLog;
      return lines.every((l) => log.includes(l));
    }, "two parked lines", 8000);
    // Parking runs again 600 ms and 3750 ms after each press: nothing else goes.
    await sleep(4000);
    const s = await S();
    const left = Object.values(s.clips);
    assert.deepEqual(left.map((c) => s.cues[c.cueId].oscAddress), ["/composition/layers/2/clips/3/connect"]);
    assert.equal(left[0].startFrame, 100);
    assert.deepEqual(s.oscLog.filter((l) => lines.includes(l)).sort(), [...lines].sort());
    await disarm();
  }],

  ["Clean duplicates on a cue recorded twice at one frame asks, removes the later clip, and one Ctrl+Z brings it back", async () => {
    const [first, second] = await recordedShow([["n:1:40", COLUMN, "trigger", [[100, 25], [100, 25]]]]);
    await page.click('[data-testid="rec-clean"]');
    await page.waitForSelector('[data-testid="dialog-ok"]');
    assert.equal(await page.textContent(".app-dialog .quit-head"), await t("midirec.cleanTitle"));
    assert.equal(await page.textContent(".app-dialog .quit-text"), await t("midirec.cleanAsk", { n: 1 }));
    assert.equal(await page.textContent('[data-testid="dialog-ok"]'), await t("midirec.cleanGo", { n: 1 }));
    await page.click('[data-testid="dialog-ok"]');
    await until(async () => Object.keys((await S()).clips).length === 1, "the later clip removed");
    assert.ok((await S()).clips[first] && !(await S()).clips[second]);
    await until(async () => (await S()).oscLog.includes(await t("midirec.cleanDone", { n: 1 })), "the done line");
    await page.click('[data-testid="timeline"]', { position: { x: 5, y: 5 } });
    await page.keyboard.press("Control+z");
    await until(async () => Object.keys((await S()).clips).length === 2, "the clip back");
  }],

  ["Clean duplicates with nothing to clean only informs, without an undo step", async () => {
    await recordedShow([["n:1:40", COLUMN, "trigger", [[100, 25], [200, 25]]]]);
    const before = (await S()).history;
    await page.click('[data-testid="rec-clean"]');
    await page.waitForSelector(".app-dialog");
    assert.equal(await page.textContent(".app-dialog .quit-text"), await t("midirec.cleanNone"));
    assert.equal(await page.locator(".app-dialog [data-testid^='dialog-']").count(), 1);
    await page.click('[data-testid="dialog-ok"]');
    await page.waitForSelector(".app-dialog", { state: "detached" });
    assert.equal((await S()).history, before);
    assert.equal(Object.keys((await S()).clips).length, 2);
  }],

  ["the inspector shows what a recorded hold clip sends, and Unlink drops the cue's key as one undo step", async () => {
    const [id] = await recordedShow([["n:1:41", HOLD, "hold", [[100, 50]]]]);
    await store((id) => window.__KSRN__.useStore.getState().selectClip(id), id);
    await page.waitForSelector('[data-testid="rec-osc-send"] .rec-osc-item');
    const lines = await page.locator('[data-testid="rec-osc-send"] .rec-osc-item').allTextContents();
    assert.deepEqual(lines, [`▼ 00:00:04:00\u00a0${HOLD} 1`, `▲ 00:00:06:00\u00a0${HOLD} 0`]);
    const cueId = (await S()).clips[id].cueId;
    await page.click('[data-testid="insp-midikey"] button');
    await until(async () => (await S()).cues[cueId].midiKey === undefined, "the key unlinked");
    assert.equal((await S()).cues[cueId].oscAddress, HOLD);
    await page.click('[data-testid="timeline"]', { position: { x: 5, y: 5 } });
    await page.keyboard.press("Control+z");
    await until(async () => (await S()).cues[cueId]?.midiKey === "n:1:41", "the key back");
  }],
];

await runAndExit(cases.concat([["no page errors", async () => assert.deepEqual(errors, [])]]), async () => {
  stopFollowing();
  await close();
  await host.stop();
  host.cleanup();
});
