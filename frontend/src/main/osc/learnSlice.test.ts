import { beforeEach, describe, expect, it, vi } from "vitest";
import { setDeps } from "../store/deps";
import { defaultOutputs, newClip, newCue } from "../store/records";
import { useStore } from "../store/store";

const S = () => useStore.getState();
setDeps({ now: () => Date.now() });

function show(mode: "trigger" | "float") {
  S().newProject();
  const cue = { ...newCue({ presetId: "clips" }), mode, oscAddress: "" };
  const folder = S().folders[0]!;
  const clip = { ...newClip(cue.id, folder.tracks[0]!.id, 0, 30, cue.color, cue.name), folderId: folder.id, keyframes: [{ t: 0, v: 0.2 }, { t: 1, v: 0.8 }] };
  useStore.setState({
    cues: { [cue.id]: cue }, clips: { [clip.id]: clip }, folders: [{ ...folder, children: [cue.id] }],
    resolumeInstances: defaultOutputs().map((o) => ({ ...o, connected: true })), autoTrigger: true, running: false,
    selectedCueId: cue.id, showOscMonitor: true, oscLog: [], _lastLearnAt: 0, _noCueNudgeAt: 0, oscLearnArmed: false, oscPickerOpen: false,
  });
  return { cue: () => S().cues[cue.id]!, clip: () => S().clips[clip.id]! };
}
const lines = () => {
  vi.advanceTimersByTime(400);
  return S().oscLog.map((l) => `${l.dir} ${l.msg}`);
};

describe("learning addresses from Resolume", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });

  it("auto-assigns a pressed trigger, ignores its release, guards 250 ms, and never while playing", () => {
    const r = show("trigger");
    S().recordIncomingOsc("/composition/layers/2/clips/5/connect", ["1"]);
    S().recordIncomingOsc("/composition/layers/2/clips/5/connect", ["0"]);
    expect(r.cue()).toMatchObject({ oscAddress: "/composition/layers/2/clips/5/connect", args: [{ type: "int", value: 1 }] });
    vi.advanceTimersByTime(200);
    S().recordIncomingOsc("/composition/layers/2/clips/6/connect", ["1"]);
    expect(r.cue().oscAddress).toBe("/composition/layers/2/clips/5/connect");
    vi.advanceTimersByTime(100);
    S().recordIncomingOsc("/composition/layers/2/clips/6/connect", ["1"]);
    expect(r.cue().oscAddress).toBe("/composition/layers/2/clips/6/connect");
    // The second press replaced an address: the line names both, and stays in the log with the monitor hidden.
    expect(lines().filter((l) => /^[⊕!]/.test(l))).toEqual([
      `! /composition/layers/2/clips/5/connect → /composition/layers/2/clips/6/connect on "${r.cue().name}" (the address before was replaced; Undo brings it back)`,
      `⊕ /composition/layers/2/clips/5/connect → "${r.cue().name}"`,
    ]);
    useStore.setState({ showOscMonitor: false, oscLog: [] });
    S().updateCue(r.cue().id, { oscAddress: "/typed/by/hand" });
    vi.advanceTimersByTime(300);
    S().recordIncomingOsc("/composition/columns/2/connect", ["1"]);
    expect(r.cue().oscAddress).toBe("/composition/columns/2/connect");
    expect(lines()).toEqual([`! /typed/by/hand → /composition/columns/2/connect on "${r.cue().name}" (the address before was replaced; Undo brings it back)`]);
    useStore.setState({ running: true });
    vi.advanceTimersByTime(1000);
    S().recordIncomingOsc("/composition/columns/4/connect", ["1"]);
    expect(r.cue().oscAddress).toBe("/composition/columns/2/connect");
  });

  it("nothing is learned without auto-trigger or with every output off", () => {
    for (const patch of [{ autoTrigger: false }, { resolumeInstances: defaultOutputs() }]) {
      const r = show("trigger");
      useStore.setState(patch);
      S().recordIncomingOsc("/composition/layers/2/clips/5/connect", ["1"]);
      S().armOscLearn();
      S().recordIncomingOsc("/composition/columns/1/connect", ["1"]);
      vi.advanceTimersByTime(61_000);
      expect(r.cue().oscAddress ?? "").toBe("");
    }
  });

  it("the picker skips its first second and assigns a picked float with its unit value", () => {
    const r = show("float");
    S().openOscPicker();
    for (let i = 0; i < 10; i++) {
      S().recordIncomingOsc("/composition/layers/1/video/opacity", [String(i / 10)]);
      vi.advanceTimersByTime(90);
    }
    vi.advanceTimersByTime(200);
    S().recordIncomingOsc("/composition/layers/1/video/opacity", ["0.9"]);
    S().recordIncomingOsc("/composition/layers/1/clips/3/audio/volume", ["0.96875"]);
    expect(Object.keys(S().oscSeen)).toEqual(["/composition/layers/1/clips/3/audio/volume"]);
    S().pickOscAddress("/composition/layers/1/clips/3/audio/volume");
    expect(r.cue().args).toEqual([{ type: "float", value: -6 }]);
    expect(r.clip().keyframes!.map((k) => k.v)).toEqual([-6, -6]);
    expect(S().oscPickerOpen).toBe(false);
  });

  it("armed learn commits a press 120 ms after it and logs the learned value", () => {
    const r = show("trigger");
    S().armOscLearn();
    S().recordIncomingOsc("/composition/layers/1/video/opacity", ["0.4"]);
    vi.advanceTimersByTime(700);
    S().recordIncomingOsc("/composition/columns/4/connect", ["1"]);
    vi.advanceTimersByTime(119);
    expect(r.cue().oscAddress ?? "").toBe("");
    vi.advanceTimersByTime(1);
    expect(r.cue()).toMatchObject({ oscAddress: "/composition/columns/4/connect", args: [{ type: "int", value: 1 }] });
    expect(S().oscLearnArmed).toBe(false);
    expect(lines()[0]).toMatch(/^⊕ Learned \/composition\/columns\/4\/connect/);
  });
});
