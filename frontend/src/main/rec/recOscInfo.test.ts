import { describe, expect, it } from "vitest";
import type { Clip, Cue } from "../store/records";
import { recOscInfo } from "./recOscInfo";

const L = "/composition/layers/2/clips/1/connect";
const OP = "/composition/layers/1/video/opacity";
const cue = (f: Partial<Cue>): Cue => ({ id: "c", name: "c", oscAddress: L, mode: "trigger", args: [], ...f }) as unknown as Cue;
const clip = (f: Partial<Clip> = {}): Clip => ({ id: "k", cueId: "c", startFrame: 0, durationFrames: 30, ...f }) as Clip;
const int = (value: number) => ({ type: "int" as const, value });

describe("recOscInfo", () => {
  it.each([
    ["a hold cue sends int 1 at the start and int 0 at the end by default", cue({ mode: "hold" }), clip(), [{ at: "start", address: L, args: [int(1)] }, { at: "end", address: L, args: [int(0)] }]],
    ["a hold clip's own args and up args come first", cue({ mode: "hold", args: [int(5)], upArgs: [int(6)] }), clip({ args: [int(7)], upArgs: [int(8)] }), [{ at: "start", address: L, args: [int(7)] }, { at: "end", address: L, args: [int(8)] }]],
    ["a hold cue's own args without clip args", cue({ mode: "hold", args: [int(5)], upArgs: [int(6)] }), clip(), [{ at: "start", address: L, args: [int(5)] }, { at: "end", address: L, args: [int(6)] }]],
    ["a trigger cue sends its message (trigger default int 1)", cue({}), clip(), [{ at: "start", address: L, args: [int(1)] }]],
    ["a trigger clip's args replace the cue's", cue({ args: [int(3)] }), clip({ args: [int(4)] }), [{ at: "start", address: L, args: [int(4)] }]],
    [
      "a float cue sends its curve from the first to the last keyframe",
      cue({ mode: "float", oscAddress: OP, args: [{ type: "float" as const, value: 0.5 }] }),
      clip({ keyframes: [{ t: 0, v: 0 }, { t: 0.5, v: 0.4 }, { t: 1, v: 1 }] }),
      [{ at: "curve", address: OP, args: [{ type: "float", value: 0 }], to: [{ type: "float", value: 1 }], n: 3 }],
    ],
    ["a float cue without keyframes sends its args", cue({ mode: "float", oscAddress: OP, args: [{ type: "float" as const, value: 0.5 }] }), clip(), [{ at: "curve", address: OP, args: [{ type: "float", value: 0.5 }], to: [{ type: "float", value: 0.5 }], n: 0 }]],
    ["a cue without address sends nothing", cue({ oscAddress: "  " }), clip(), []],
  ])("%s", (_n, c, k, send) => expect(recOscInfo(c, k)?.send).toEqual(send));

  it("reports the recorder's record of the clip and the cue's learning", () => {
    const rec = { rule: "state", by: "piano", press: { address: L, value: 1, seen: true }, release: { address: L, value: 0 }, held: 12 };
    expect(recOscInfo(cue({ midiLearn: { kind: "event" } }), clip({ rec }))).toMatchObject({ ...rec, float: null, learn: { kind: "event" }, missing: false });
    expect(recOscInfo(cue({}), clip())).toMatchObject({ rule: null, by: null, press: null, release: null, held: null, learn: null, missing: false });
    expect(recOscInfo(cue({}), clip({ rec: { missing: true } }))?.missing).toBe(true);
    expect(recOscInfo(cue({ oscAddress: "" }), clip())?.missing).toBe(true);
    expect(recOscInfo(null, clip())).toBeNull();
  });

  it.each([
    ["a float take from Resolume", { float: { fromResolume: true } }, "float"],
    ["a float take of a knob", { float: { fromResolume: false } }, "floatKnob"],
    ["no float record", {}, "floatKnob"],
    ["a rule of its own", { rule: "pad" }, "pad"],
  ])("rule of %s: %s", (_n, rec, rule) => expect(recOscInfo(cue({ mode: "float", oscAddress: OP }), clip({ rec }))?.rule).toBe(rule));
});
