import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useStore } from "../store/store";
import { noHooks } from "./context";
import { plPadOf } from "./padsLight";
import { testRecorder } from "./testRecorder";

const S = () => useStore.getState();
const entry = (clip: number) => ({ device: "Pads", kind: "note", ch: 1, num: 40, path: `/composition/layers/1/clips/${clip}/connect`, node: "ParamEvent", behaviour: 0, option: -1, choices: 0 });
const press = { kind: "on", ch: 1, num: 40, val: 100, port: "Pads", frame: 100, pos: 100, t_ms: Date.now(), running: true };

describe("a pad recorded through Resolume's MIDI map", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    S().newProject();
    useStore.setState({ fps: 25, running: true, playingFolderId: S().activeFolderId, currentFrame: 100 });
  });
  afterEach(() => vi.useRealTimers());

  it.each([
    ["one target takes the pad's name and colour", { name: "Drop", color: "#12ab34" }, [1], [["Drop", "#12ab34"]]],
    ["sub-keys add the slot label", { name: "Drop", color: "#12ab34" }, [1, 2], [["Drop · Layer 1 · Column 1 · Clip 1", "#12ab34"], ["Drop · Layer 1 · Column 2 · Clip 2", "#12ab34"]]],
    ["a long name is cut to 80", { name: "N".repeat(78), color: null }, [1, 2], [[`${"N".repeat(78)} ·`, "rec"], [`${"N".repeat(78)} ·`, "rec"]]],
    ["a pad without a name is named by the slot", { name: "", color: "#12ab34" }, [1], [["Layer 1 · Column 1 · Clip 1", "#12ab34"]]],
    ["no pad: the slot label and a REC colour", null, [1], [["Layer 1 · Column 1 · Clip 1", "rec"]]],
  ])("%s", (_n, pad, clipsOf, want) => {
    const rec = testRecorder({ hooks: { ...noHooks(), lightPad: () => (pad ? plPadOf({ key: "n:1:40", ...pad }) : null) } });
    rec._setResolumeMap({ preset: "Set", entries: clipsOf.map(entry), inputs: [] });
    rec.setRecArmed(true);
    rec.recMidi(press);
    const made = Object.values(S().cues).filter((c) => c.recMade);
    // Any colour but the pad's is a REC colour here.
    expect(made.map((c) => [c.name, c.color === "#12ab34" ? c.color : "rec"])).toEqual(want);
    rec.setRecArmed(false);
  });
});
