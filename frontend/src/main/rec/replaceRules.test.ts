import { describe, expect, it } from "vitest";
import type { Clip, Cue } from "../store/records";
import { parkVictims, slotOf } from "./parkRules";
import { replaceSets } from "./replaceRules";

const clip = (id: string, start: number, f: Partial<Clip> = {}): Clip =>
  ({ id, folderId: "F", track: "t1", cueId: id, name: id, color: "", startFrame: start, durationFrames: 30, isMusic: false, recd: true, ...f }) as Clip;

describe("parking slot of an address", () => {
  it.each([
    ["/composition/layers/2/clips/3/connect", "layer:/2"],
    ["/Composition/Layers/2/Clear", "layer:/2"],
    [" /composition/layers/2/clips/1/connect ", "layer:/2"],
    ["/composition/groups/1/layers/4/clips/1/connect", "layer:1/4"],
    ["/composition/groups/1/layers/4/clear", "layer:1/4"],
    ["/composition/columns/3/connect", "column:"],
    ["/composition/columns/7/connect", "column:"],
    ["/composition/groups/2/columns/1/connect", "column:2"],
    ["/composition/layers/2/video/opacity", "/composition/layers/2/video/opacity"],
    ["/composition/layers/2/clips/3/select", "/composition/layers/2/clips/3/select"],
    ["/Composition/TempoController/Resync", "/composition/tempocontroller/resync"],
  ])("%s → %s", (address, slot) => expect(slotOf(address)).toBe(slot));
});

describe("replace sets", () => {
  // 30 fps: half a second is 15 frames; the new press is at 450 (15 s) with the playhead there.
  const base = { start: 450, playhead: 450, fps: 30 };
  const ids = (l: Clip[]) => l.map((c) => c.id);
  it.each([
    ["a clip of the first pass ahead is silenced", false, [clip("early", 300), clip("ahead", 600)], { R: [], A: ["ahead"], S: [], P: [] }],
    ["a clip just before the press is deleted", false, [clip("near", 440), clip("ahead", 600)], { R: ["near"], A: ["ahead"], S: [], P: [] }],
    ["a clip more than half a second before stays", false, [clip("old", 434)], { R: [], A: [], S: [], P: [] }],
    ["exactly half a second before is replaced", false, [clip("edge", 435)], { R: ["edge"], A: [], S: [], P: [] }],
    ["a sounding hold that began earlier is cut", true, [clip("long", 400, { durationFrames: 100 })], { R: [], A: [], S: ["long"], P: ["long"] }],
    ["a sounding hold within half a second is deleted, not cut", true, [clip("fresh", 440, { durationFrames: 100 })], { R: ["fresh"], A: [], S: ["fresh"], P: [] }],
    ["a hold that ended before the playhead is not sounding", true, [clip("done", 400, { durationFrames: 50 })], { R: [], A: [], S: [], P: [] }],
    ["a trigger cue has no sounding set", false, [clip("long", 400, { durationFrames: 100 })], { R: [], A: [], S: [], P: [] }],
  ])("%s", (_n, hold, old, want) => {
    const s = replaceSets({ ...base, hold, old });
    expect({ R: ids(s.R), A: ids(s.A), S: ids(s.S), P: ids(s.P) }).toEqual(want);
    expect(ids(s.W)).toEqual(ids(old.filter((c) => c.startFrame >= 435)));
  });
});

describe("parking victims", () => {
  const cues: Record<string, Cue> = Object.fromEntries(
    [
      ["c1", "/composition/layers/2/clips/1/connect"],
      ["c2", "/composition/layers/2/clips/2/connect"],
      ["c3", "/composition/layers/2/clips/3/connect"],
      ["l3", "/composition/layers/3/clips/1/connect"],
      ["col", "/composition/columns/4/connect"],
      ["none", ""],
    ].map(([id, oscAddress]) => [id, { id, name: id, oscAddress, mode: "trigger", midiKey: `n:1:${id}` } as unknown as Cue]),
  );
  cues.show = { id: "show", name: "show", oscAddress: "/composition/layers/2/clips/5/connect", mode: "trigger" } as unknown as Cue;
  const at = (id: string, cueId: string, press: number | undefined, f: Partial<Clip> = {}) => clip(id, 100, { cueId, ...(press === undefined ? {} : { recPress: press }), ...f });
  it.each([
    ["three presses on one layer keep the last", [at("a", "c1", 1), at("b", "c2", 2), at("c", "c3", 3)], ["a", "b"]],
    ["one frame apart still counts as one moment", [at("a", "c1", 1), at("b", "c2", 2, { startFrame: 101 })], ["a"]],
    ["two frames apart does not", [at("a", "c1", 1), at("b", "c2", 2, { startFrame: 98 })], []],
    ["different layers are different slots", [at("a", "c1", 1), at("b", "l3", 2)], []],
    ["one press on two targets of one layer keeps both", [at("a", "c1", 4), at("b", "c2", 4)], []],
    ["no press order at all removes nothing", [at("a", "c1", undefined), at("b", "c2", undefined)], []],
    ["a clip without press order loses to a press", [at("a", "c1", undefined), at("b", "c2", 0)], ["a"]],
    ["songs, curves, cues without address and other folders are not weighed", [at("s", "c1", 1, { isMusic: true }), at("k", "c1", 2, { keyframes: [{ t: 0, v: 0 }] }), at("n", "none", 3), at("o", "c2", 4, { folderId: "G" }), at("x", "c3", 0)], []],
    ["a hand-placed clip of a show cue is not a recording", [at("hand", "show", 5, { recd: false }), at("b", "c2", 3)], []],
    ["the open learn group's clip is spared", [at("a", "c1", 1), at("wait", "c2", 2), at("c", "c3", 3)], ["a"]],
  ])("%s", (_n, clips, want) => {
    expect(parkVictims({ clips, cues, folderId: "F", frame: 100, spared: (id) => id === "wait" }).sort()).toEqual(want);
  });
});
