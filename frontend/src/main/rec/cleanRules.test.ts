import { describe, expect, it } from "vitest";
import type { Clip, Cue } from "../store/records";
import { findDupes, findOrphans, findWrongBpm, keyOnlyCue } from "./cleanRules";
import type { BpmPad } from "./padsBpm";

const COL = "/composition/columns/3/connect";
const cue = (id: string, f: Partial<Cue> = {}): Cue => ({ id, name: id, oscAddress: COL, mode: "trigger", args: [], ...f }) as unknown as Cue;
// A clip as a press writes it (`rec` press record, `recd`), unless the fields say otherwise.
const clip = (id: string, cueId: string, start: number, f: Partial<Clip> = {}): Clip =>
  ({ id, folderId: "F", track: "t1", cueId, name: id, color: "", startFrame: start, durationFrames: 30, isMusic: false, recd: true, rec: { press: { address: COL } }, ...f }) as Clip;

const CUES: Record<string, Cue> = {
  key: cue("key", { midiKey: "n:1:36", recMade: true }),
  key2: cue("key2", { midiKey: "n:1:37", recMade: true, oscAddress: "/composition/layers/2/clips/2/connect" }),
  key3: cue("key3", { midiKey: "n:1:38", recMade: true, oscAddress: "/composition/layers/2/clips/3/connect" }),
  other: cue("other", { midiKey: "n:1:39", recMade: true, oscAddress: "/composition/layers/3/clips/1/connect" }),
  res: cue("res", { recMade: true }),
  show: cue("show"),
  float: cue("float", { mode: "float", midiKey: "cc:1:7", oscAddress: "/composition/layers/1/video/opacity" }),
  bare: cue("bare", { oscAddress: "", midiKey: "n:1:40", recMade: true }),
};
const resolumeTake = { rec: { src: "resolume" } };
const byHand = { recd: undefined, rec: undefined };

describe("findDupes", () => {
  // 30 fps: the answer window is 90 frames; 200 ms are 6 frames.
  it.each([
    ["the same cue twice at one frame: the later one", [clip("a", "key", 100), clip("b", "key", 100)], ["b"]],
    ["the same cue one frame later", [clip("a", "key", 100), clip("b", "key", 101)], ["b"]],
    ["the same cue two frames later (pressed twice) stays", [clip("a", "key", 100), clip("b", "key", 102)], []],
    ["a Resolume take 200 ms after a press clip of the same address", [clip("a", "key", 100), clip("r", "res", 106, resolumeTake)], ["r"]],
    ["of one cue at one frame the press clip stays, listed first or not", [clip("r", "key", 100, { ...resolumeTake, recPress: 2 }), clip("a", "key", 100, { recPress: 1 })], ["r"]],
    ["of one cue at one frame the longer clip stays", [clip("s", "key", 100, { recPress: 2 }), clip("l", "key", 100, { recPress: 1, durationFrames: 60 })], ["s"]],
    // A clip placed by hand from an ordinary show cue is no recording: it stays.
    ["a hand-placed show-cue clip after a press clip stays", [clip("a", "key", 100), clip("h", "show", 106, byHand)], []],
    ["a recording cue's clip without `recd` after a press clip goes", [clip("a", "key", 100), clip("h", "res", 106, byHand)], ["h"]],
    ["a Resolume take after the answer window stays", [clip("a", "key", 100), clip("r", "res", 191, resolumeTake)], []],
    ["a Resolume take before the press stays", [clip("r", "res", 94, resolumeTake), clip("a", "key", 100)], []],
    ["another key's cue on the same address stays", [clip("a", "key", 100), clip("b", "other", 100, { cueId: "other" })], []],
    ["float cues and curves are never duplicates", [clip("f1", "float", 100), clip("f2", "float", 100), clip("k1", "key", 200, { keyframes: [{ t: 0, v: 1 }] }), clip("k2", "key", 200, { keyframes: [{ t: 0, v: 1 }] })], []],
    ["songs and cues without address are never duplicates", [clip("s1", "key", 100, { isMusic: true }), clip("s2", "key", 100, { isMusic: true }), clip("n1", "bare", 100), clip("n2", "bare", 100)], []],
    ["other folders are apart", [clip("a", "key", 100), clip("b", "key", 100, { folderId: "G" })], []],
    ["stacked on one layer: the earlier press goes", [clip("p", "key2", 100, { recPress: 3 }), clip("q", "key3", 101, { recPress: 4 })], ["p"]],
    ["stacked by one press (same press order) stay", [clip("p", "key2", 100, { recPress: 5 }), clip("q", "key3", 100, { recPress: 5 })], []],
    ["without press orders the show's clip order decides", [clip("p", "key2", 100), clip("q", "key3", 100)], ["p"]],
    ["two frames apart on one layer stay", [clip("p", "key2", 100, { recPress: 3 }), clip("q", "key3", 102, { recPress: 4 })], []],
    ["different layers stay", [clip("p", "key2", 100, { recPress: 3 }), clip("o", "other", 100, { recPress: 4 })], []],
  ])("%s", (_n, list, want) => {
    const clips = Object.fromEntries(list.map((c) => [c.id, c]));
    expect(findDupes({ clips, cues: CUES, fps: 30 }).sort()).toEqual(want);
  });
});

describe("findWrongBpm and findOrphans", () => {
  const learned = (key: string, address: string, kind = "event") => cue(`c-${key}`, { midiKey: key, oscAddress: address, midiLearn: { kind } });
  const pad = (f: Partial<BpmPad>) => ({ name: "", color: null, mode: "trigger", cueId: null, address: null, args: null, upArgs: null, kf: null, host: null, port: null, ...f }) as BpmPad;
  const pads: Record<string, BpmPad> = {
    "n:1:40": pad({ key: "n:1:40", name: "Drop" }),
    "n:1:41": pad({ key: "n:1:41", name: "Go", address: "/composition/columns/1/connect" }),
    "n:1:42": pad({ key: "n:1:42", name: "Cue", cueId: "x" }),
    "n:1:43": pad({ key: "n:1:43", name: "Multi", subs: ["n:1:43@0", "n:1:43@1"] }),
  };
  it.each([
    ["a key-only pad's cue that learned a Resolume event", learned("n:1:40", "/composition/tempocontroller/resync"), true],
    ["a key-only pad's cue that learned a parameter", learned("n:1:40", "/composition/layers/7/direction", "param"), true],
    ["a pad with its own address", learned("n:1:41", COL), false],
    ["a pad that names a cue", learned("n:1:42", COL), false],
    ["a pad with several messages", learned("n:1:43", COL), false],
    ["a key without pad", learned("n:1:44", COL), false],
    ["a note on channel 16 on a default sync address, without pad", learned("n:16:5", "/Composition/TempoController/Tempo", "param"), true],
    ["a note on channel 16 on another address", learned("n:16:5", COL), false],
    ["a cue of kind bpm", learned("n:1:40", COL, "bpm"), false],
    ["a key-only pad's cue without address", learned("n:1:40", ""), false],
  ])("%s: %s", (_n, c, wrong) => expect(findWrongBpm({ cues: { [c.id]: c } }, (k) => pads[k] ?? null)).toEqual(wrong ? [c.id] : []));

  it("gives a wrongly learned cue back as the pad's key-only cue", () => {
    const c = { ...learned("n:1:40", "/composition/layers/7/direction", "param"), mode: "float", oscOutId: "o1", upArgs: [{ type: "int", value: 0 }], color: "#ff0000" } as Cue;
    const fixed = keyOnlyCue(c, "Drop", "MIDI E2 (40) · ch1");
    expect(fixed).toMatchObject({ id: c.id, name: "Drop", oscAddress: "", args: [], mode: "trigger", color: "#ff0000", midiKey: "n:1:40", midiLearn: { kind: "bpm", midiOnly: true } });
    expect("oscOutId" in fixed || "upArgs" in fixed).toBe(false);
    expect(keyOnlyCue({ ...c, mode: "hold" }, "", "MIDI E2 (40) · ch1")).toMatchObject({ name: "MIDI E2 (40) · ch1", mode: "hold" });
  });

  it("finds recording cues left without clips, ignoring the given clips and the cues the recorder needs", () => {
    const cues = { a: cue("a", { recMade: true }), b: cue("b", { midiKey: "n:1:1" }), c: cue("c", { midiKey: "n:1:2" }), kept: cue("kept", { recMade: true }), adopted: cue("adopted", { midiKey: "n:1:3", recAdopted: true }), show: cue("show") };
    const clips = { x: clip("x", "b", 10), y: clip("y", "c", 10) };
    expect(findOrphans({ cues, clips, fps: 30 }, [], new Set(["kept"]))).toEqual(["a"]);
    expect(findOrphans({ cues, clips, fps: 30 }, ["y"], new Set())).toEqual(["a", "c", "kept"]);
    // By default the duplicates are ignored: the cue of a Resolume take recorded after a press clip is left without.
    const take = { x: clip("x", "b", 10), r: clip("r", "res", 14, { rec: { src: "resolume" } }) };
    expect(findOrphans({ cues: { ...cues, res: cue("res", { recMade: true }) }, clips: take, fps: 30 })).toEqual(["a", "c", "kept", "res"]);
  });
});
