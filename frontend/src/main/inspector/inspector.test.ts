import { describe, expect, it } from "vitest";
import type { Clip, Cue } from "../store/records";
import { addressMark, columnEntryKey, inspectorPanel, layerModeKey, playNowPlan, valueFormat, valueOfInput } from "./rules";

const f = (min: number, max: number, kind: "int" | "float" = "float") => ({ kind, min, max, step: 0.001, def: (min + max) / 2, norm: true });

describe("value field", () => {
  it.each([
    ["0..100", f(0, 100), 2, 0.001],
    ["0..1", f(0, 1), 4, 0.0001],
    ["0..2000", f(0, 2000), 1, 0.1],
    ["0..10", f(0, 10), 3, 0.001],
    ["int", f(0, 5, "int"), 0, 1],
  ])("%s: %i decimals, step %f", (_n, d, decimals, step) => expect(valueFormat(d)).toEqual({ decimals, step }));

  it.each([
    ["abc", 50],
    ["", 50],
    ["150", 100],
    ["-3", 0],
    ["42.5", 42.5],
  ])("input %j becomes %f", (input, want) => expect(valueOfInput(f(0, 100), input)).toBe(want));

  it("ints are rounded", () => expect(valueOfInput(f(0, 5, "int"), "2.6")).toBe(3));
});

const clip = (id: string, cueId: string | null, extra: Partial<Clip> = {}): Clip => ({ id, folderId: "A", track: "t", cueId, name: id, color: "", startFrame: 0, durationFrames: 10, isMusic: false, ...extra });
const cue = (id: string) => ({ id, name: id }) as Cue;

describe("panel choice", () => {
  const clips = { a: clip("a", "q"), b: clip("b", "q"), s: clip("s", null, { isMusic: true }) };
  const cues = { q: cue("q") };
  it.each([
    ["a song clip always shows the song panel", { selectedClipId: "s", selectedClipIds: ["s", "a"], selectedCueId: "q" }, "song"],
    ["two clips of one cue: batch counting one cue", { selectedClipId: null, selectedClipIds: ["a", "b"], selectedCueId: null }, "batch"],
    ["one clip: its cue", { selectedClipId: "a", selectedClipIds: ["a"], selectedCueId: null }, "cue"],
    ["a cue from the list", { selectedClipId: null, selectedClipIds: [], selectedCueId: "q" }, "cue"],
    ["nothing", { selectedClipId: null, selectedClipIds: [], selectedCueId: null }, "empty"],
  ])("%s", (_n, sel, kind) => {
    const p = inspectorPanel({ clips, cues, ...sel });
    expect(p.kind).toBe(kind);
    if (p.kind === "batch") expect([p.clips, p.cues]).toEqual([2, 1]);
  });
});

describe("follow lines", () => {
  it.each([
    [{ layer: 1, secs: 10 }, "random", 250, "follow.colRandom"],
    [{ layer: 1, secs: 10 }, undefined, 250, "follow.colExact"],
    [{ layer: 1, secs: 4 }, undefined, 250, "follow.colLoop"],
    [{ layer: 1, secs: 4 }, "once", 250, "follow.colOnce"],
    [{ layer: 1, secs: 4 }, "hold", 250, "follow.colHold"],
  ])("column entry %j mode %s", (e, mode, frames, key) => expect(columnEntryKey(e, mode, frames, 25)).toBe(key));

  it.each([
    [undefined, undefined, null],
    [20, "once", null],
    [4, "once", "follow.colOnce"],
    [20, "random", "follow.colRandom"],
  ])("layer clip video %s s mode %s", (secs, mode, key) => expect(layerModeKey(secs, mode, 250, 25)).toBe(key));
});

describe("Play Now", () => {
  it.each([
    ["no clip in the active folder: fire", { x: clip("x", "q", { folderId: "B" }) }, { kind: "fire" }],
    ["all hidden: warn", { x: clip("x", "q", { hidden: true }) }, { kind: "hidden" }],
    ["the earliest visible start", { x: clip("x", "q", { startFrame: 50 }), y: clip("y", "q", { startFrame: 20, hidden: true }), z: clip("z", "q", { startFrame: 30 }) }, { kind: "play", folderId: "A", frame: 30 }],
  ])("%s", (_n, clips, want) => expect(playNowPlan({ clips, activeFolderId: "A" }, "q")).toEqual(want));
});

describe("address row mark", () => {
  it.each([
    ["trigger", false, { listening: false, hint: "inspector.modeTriggerHint", howTo: "inspector.triggerHowTo" }],
    ["trigger", true, { listening: false, hint: "inspector.modeTriggerHint", howTo: "inspector.triggerHowTo" }],
    [undefined, false, { listening: false, hint: "inspector.modeTriggerHint", howTo: "inspector.triggerHowTo" }],
    ["hold", false, { listening: false, hint: "inspector.modePianoHint", howTo: "inspector.triggerHowTo" }],
    ["hold", true, { listening: false, hint: "inspector.modePianoHint", howTo: "inspector.triggerHowTo" }],
    ["float", false, { listening: false, hint: "inspector.modeFloatHint", howTo: "inspector.floatHowTo" }],
    ["float", true, { listening: true }],
  ] as const)("a %s cue, pick list open here: %s", (mode, open, mark) => expect(addressMark(mode, open)).toEqual(mark));
});
