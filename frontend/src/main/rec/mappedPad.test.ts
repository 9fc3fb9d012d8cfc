import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useStore } from "../store/store";
import { noHooks } from "./context";
import { plPadOf } from "./padsLight";
import { testRecorder } from "./testRecorder";

const S = () => useStore.getState();
const entry = (clip: number) => ({ device: "Pads", kind: "note", ch: 1, num: 40, path: `/composition/layers/1/clips/${clip}/connect`, node: "ParamEvent", behaviour: 0, option: -1, choices: 0 });
const press = { kind: "on", ch: 1, num: 40, val: 100, port: "Pads", frame: 100, pos: 100, t_ms: Date.now(), running: true };

beforeEach(() => {
  vi.useFakeTimers();
  S().newProject();
  useStore.setState({ fps: 25, running: true, playingFolderId: S().activeFolderId, currentFrame: 100 });
});
afterEach(() => vi.useRealTimers());

describe("a pad recorded through Resolume's MIDI map", () => {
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

// Resolume stops a Piano clip itself when the key is let go, and its report may reach this page before the release,
// with it, or after it. The verdict compares the back end's stamps of the two, whatever order the page handles them in.
describe("Resolume's stop at the release of a mapped clip pad", () => {
  const state = (value: number, t_ms: number) => ({ address: "/composition/layers/1/clips/2/connected", kind: "state", value, t_ms, from: "127.0.0.1:7000" });
  // stop: [stamp relative to the release's, page time of handling relative to the release's handling] or null
  it.each([
    ["stamped 20 ms before the release and handled before it", [-20, -15], "piano"],
    ["stamped 30 ms before the release and handled before it", [-30, -25], "piano"],
    ["stamped with the release and handled before it", [0, 0], "piano"],
    ["stamped with the release and handled after it", [0, 5], "piano"],
    ["stamped 40 ms after the release and handled 200 ms after it", [40, 200], "piano"],
    ["stamped 31 ms before the release", [-31, -25], "trigger"],
    ["never sent: the clip plays on", null, "trigger"],
  ] as const)("a stop %s", async (_n, stop, verdict) => {
    const rec = testRecorder();
    rec._setResolumeMap({ preset: "Set", entries: [entry(2)], inputs: [] });
    rec.setRecArmed(true);
    const t0 = Date.now();
    rec.recMidi({ ...press, t_ms: t0 });
    await vi.advanceTimersByTimeAsync(100);
    rec.recOsc(state(3, Date.now()));
    await vi.advanceTimersByTimeAsync(900);
    // The release is stamped R and handled at R + 50 ms.
    const R = Date.now();
    await vi.advanceTimersByTimeAsync(50);
    const release = () => rec.recMidi({ ...press, kind: "off", val: 0, frame: 125, pos: 125, t_ms: R });
    if (stop && stop[1] <= 0) {
      rec.recOsc(state(1, R + stop[0]));
      release();
    } else {
      release();
      if (stop) {
        await vi.advanceTimersByTimeAsync(stop[1]);
        rec.recOsc(state(1, R + stop[0]));
      }
    }
    await vi.advanceTimersByTimeAsync(3500);
    const cue = Object.values(S().cues).find((c) => c.recMade)!;
    const got = Object.values(S().clips).find((c) => c.cueId === cue.id)!.rec as { by?: string; rule?: string } | undefined;
    expect([got?.by, got?.rule, cue.mode]).toEqual([verdict, "state", verdict === "piano" ? "hold" : "trigger"]);
    rec.setRecArmed(false);
  });
});
