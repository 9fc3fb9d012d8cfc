import { describe, expect, it } from "vitest";
import { denormalise, inferValueType, normalise, normToSpeed, speedToNorm, type ValueSpec } from "./valueTypes";
import { ADDRESS_PRESETS, presetById } from "./presets";
import { addressLabel } from "./addressLabel";

const shape = (v: ValueSpec | null) =>
  v === null ? "none" : v.kind === "string" ? "text" : `${v.kind} ${v.min}..${v.max} def ${v.def}${v.unit ?? ""}${v.norm ? " norm" : ""}${v.curve ? " " + v.curve : ""}`;

describe("value-type inference", () => {
  const cases: [string, string | null, string | null, string][] = [
    ["/Composition/Layers/1/Clips/2/Connect", "/composition/selectedclip/connect", "Int 0 or 1", "int 0..1 def 1"],
    ["/composition/layers/2/connectspecificclip", "/composition/selectedlayer/connectspecificclip", "Int (clip index)", "int 0..512 def 0"],
    ["/composition/groups/1/columns/3/connect", "/composition/selectedcolumn/connect", "Int 0 or 1", "int 0..1 def 1"],
    ["/composition/tempocontroller/pause", null, "Int 0 or 1", "int 0..1 def 1"],
    ["/composition/tempocontroller/metronome", null, "Int 0 or 1 (toggle)", "int 0..1 def 0"],
    ["/composition/layers/1/clips/1/transport/controls/pause", "/composition/selectedclip/transport/controls/pause", "Int 0 or 1", "int 0..1 def 1"],
    ["/composition/layers/3/clips/1/video/effects/transform/positionx", "/composition/selectedclip/video/effects/transform/positionx", "Float 0.0 - 1.0 (range -16384.0 - 16384.0)", "float -16384..16384 def 0 px norm"],
    ["/composition/crossfader/transform/scale", null, "Float 0.0 - 1.0 (range 0.0 - 1000.0)", "float 0..1000 def 100 % norm"],
    ["/composition/layers/1/clips/1/video/effects/blur/amount", null, "Float 0.0 - 1.0", "float 0..1 def 0.5 norm"],
    ["/composition/layers/1/clips/1/video/effects/blur/opacity", null, "Float 0.0 - 1.0", "float 0..1 def 1 norm"],
    ["/composition/layers/1/clips/1/video/effects/blur/bypassed", null, "Int 0 or 1 (toggle)", "int 0..1 def 0"],
    ["/composition/effects/hue/effect/huerotate", null, "Float 0.0 - 1.0 (range -180.0 - 180.0)", "float -180..180 def 0° norm"],
    ["/composition/layers/2/audio/pan", "/composition/selectedlayer/audio/pan", "Float 0.0 - 1.0 (center 0.5)", "float 0..1 def 0.5 norm"],
    ["/composition/selectedclip/audio/volume", null, "Float 0.0 - 1.0 (range -192.0 - 0.0)", "float -192..0 def 0 dB norm"],
    ["/composition/layers/1/clips/1/transport/position/behaviour/speed", "/composition/selectedclip/transport/controls/speed", "Float 0.0 - 1.0 (range 0.0 - 10.0)", "float 0..10 def 1× norm speed"],
    ["/composition/layers/1/clips/1/xtransport/position", "/composition/selectedclip/transport/position", "Float 0.0 - 1.0", "float 0..1 def 0 norm"],
    ["/composition/layers/1/video/mixer/blendmode/extra", null, "Int (blend mode index)", "int 0..40 def 0"],
    ["/composition/layers/1/name", null, "String", "text"],
    ["/composition/tempocontroller/tempo", null, "Float (BPM — sent as 0–1 of 20–500)", "float 20..500 def 120 bpm norm"],
    ["/composition/layers/2/clips/4/video/resize/height", "/composition/selectedclip/video/height", "Float 0.0 - 1.0 (range 0.0 - 16384.0)", "float 0..16384 def 1080 px norm"],
    ["/composition/layers/1/transition/duration", "/composition/selectedlayer/transition/duration", "Float 0.0 - 1.0 (range 0.0 - 10.0)", "float 0..10 def 1 s norm"],
    ["/foo/bar", null, null, "none"],
  ];
  it.each(cases)("%s", (address, selected, tag, value) => {
    const r = inferValueType(address);
    expect(r.selected).toBe(selected);
    expect(r.tag).toBe(tag);
    expect(shape(r.value)).toBe(value);
  });
});

describe("normalise and denormalise", () => {
  const spec = (a: string) => inferValueType(a).value;
  const bpm = spec("/composition/tempocontroller/tempo");
  const vol = spec("/composition/audio/volume");
  const spd = spec("/composition/speed");
  it.each([
    [bpm, 120, 0.208333],
    [bpm, 20, 0],
    [bpm, 500, 1],
    [bpm, 620, 1],
    [vol, -6, 0.96875],
    [spd, 2, 0.379471],
    [spd, 1, 0.25],
    [spd, -3, 0],
    [null, 42, 42],
  ])("normalise %#", (s, v, n) => expect(normalise(s, v)).toBe(n));

  it("maps back", () => {
    expect(denormalise(bpm, 0.5)).toBe(260);
    expect(normToSpeed(0.25)).toBe(1);
    expect(normToSpeed(0.5)).toBeCloseTo(3.1623, 4);
    expect(speedToNorm(10)).toBeCloseTo(1, 12);
    expect(denormalise(null, "x")).toBe("x");
  });
});

describe("presets and labels", () => {
  it("has 60 presets and answers the first for unknown ids", () => {
    expect(ADDRESS_PRESETS).toHaveLength(60);
    expect(presetById("nope").id).toBe("columns");
    expect(presetById(undefined).id).toBe("columns");
    expect(presetById("tempo").template).toBe("/composition/tempocontroller/tempo");
  });
  it.each([
    ["/composition/layers/2/clips/3/connect", false, "Layer 2 · Column 3 · Clip 3"],
    ["/composition/layers/2/clips/3/connect", true, "L2 Col3 C3"],
    ["/composition/groups/2/columns/4/connect", false, "Group 2 · Column 4"],
    ["/composition/layergroups/5/layers/1/select", true, "G5 L1"],
    ["/composition/master", false, ""],
  ])("label %s short=%s", (a, short, label) => expect(addressLabel(a, short)).toBe(label));
});
