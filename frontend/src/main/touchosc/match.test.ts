import { describe, expect, it } from "vitest";
import { buildMapIndex, devNormName } from "../midimap";
import type { Control, Layout, LayoutMidi } from "./layout";
import { clickValue, controlsForKey, cueSetting, matchLayout, targetsOf, type Target } from "./match";

const BLEND = "/composition/layers/1/video/mixer/blendmode";
const OPACITY = "/composition/layers/1/video/opacity";

const ctl = (id: string, f: Partial<Control> = {}): Control => ({
  id, type: "BUTTON", name: id, x: 0, y: 0, w: 10, h: 10, depth: 1, pg: [], color: "", alpha: 0, textColor: "", text: "", textSize: 0, align: 2, bg: true,
  outline: false, radius: 0, round: false, orient: 0, x0: 0, interactive: true, midi: [], osc: [], ...f,
});
const note = (ch: number, num: number, kind: LayoutMidi["kind"] = "note"): LayoutMidi => ({ kind, ch, num, data2: 127, idx: false, fromGrid: false });
const layoutOf = (nodes: Control[]): Layout => ({ w: 100, h: 100, nodes: [ctl("root", { type: "GROUP", interactive: false }), ...nodes], pagers: [], name: "", lights: 0 });
type E = { device?: string; kind?: string; ch: number; num: number; path?: string; node?: string; option?: number; behaviour?: number };
const mapOf = (entries: E[]) =>
  buildMapIndex({ preset: "Set", app: "Arena", modified: 1, entries: entries.map((e) => ({ device: "TouchOSC Bridge", kind: "note", path: BLEND, node: "ParamChoice", option: -1, behaviour: 0, choices: 3, ...e })) });

describe("matchLayout", () => {
  const pads = layoutOf([0, 1, 2].map((i) => ctl(`p${i}`, { midi: [note(i, 36 + i)] })));
  it.each([
    ["map on channels one higher: the file counts from 0", [1, 2, 3], 0],
    ["map on the stored numbers", [0, 1, 2].map((c) => c || 16), 1],
  ])("%s", (_, chs, base) => {
    const map = mapOf(chs.map((ch, i) => ({ ch: ch === 0 ? 16 : ch, num: 36 + i })));
    const m = matchLayout(pads, map);
    expect(m.base).toBe(base);
    expect(m.device).toBe("TouchOSC Bridge");
  });

  it("prefers a TouchOSC device by half a hit and keeps the first of equal scores", () => {
    const two = layoutOf([ctl("a", { midi: [note(0, 36)] })]);
    const map = mapOf([{ device: "APC40", ch: 1, num: 36 }, { device: "2- TouchOSC Bridge", ch: 1, num: 36 }]);
    expect(devNormName("2- TouchOSC Bridge")).toBe("touchoscbridge");
    expect(matchLayout(two, map)).toEqual({ base: 0, device: "2- TouchOSC Bridge", hits: 1 });
    expect(matchLayout(two, mapOf([{ device: "APC40", ch: 1, num: 36 }, { device: "Launch", ch: 1, num: 36 }])).device).toBe("APC40");
  });

  it.each([
    ["no MIDI", [], null, { base: 0, device: "", hits: 0 }],
    ["no map, a channel 16", [note(16, 1)], null, { base: 1, device: "", hits: 0 }],
    ["no map, channels 0 and 16", [note(0, 1), note(16, 1)], null, { base: 0, device: "", hits: 0 }],
    ["map without a hit", [note(16, 1)], mapOf([{ ch: 3, num: 3 }]), { base: 1, device: "", hits: 0 }],
  ])("without a fit: %s", (_, midi, map, want) => {
    expect(matchLayout(layoutOf([ctl("x", { midi: midi as LayoutMidi[] })]), map)).toEqual(want);
  });
});

describe("targetsOf", () => {
  const map = mapOf([
    { ch: 1, num: 36, option: 0 },
    { ch: 1, num: 37, option: 1 },
    { ch: 1, num: 37, option: 1, path: BLEND.toUpperCase() },
    { ch: 1, num: 40 },
    { ch: 1, num: 41, path: "/composition/layers/2/clips/1/connect", node: "ParamEvent" },
    { kind: "cc", ch: 1, num: 7, path: OPACITY, node: "ParamRange" },
    { device: "APC40", ch: 1, num: 36, path: "/composition/columns/1/connect", node: "ParamEvent" },
  ]);
  const layout = layoutOf([ctl("x", { midi: [note(0, 36)] })]);
  const match = matchLayout(layout, map);

  it("gives the matched device's entries with their parameter labels, each address once", () => {
    expect(targetsOf(ctl("a", { midi: [note(0, 36), note(0, 37)] }), map, match)).toEqual([
      { address: BLEND, kind: "set", value: 0, label: "Layer 1 · Blendmode", via: "midi" },
    ]);
    expect(targetsOf(ctl("b", { midi: [note(0, 41)] }), map, match)).toEqual([{ address: "/composition/layers/2/clips/1/connect", kind: "clip", label: "Layer 2 · Column 1 · Clip 1 · Connect", via: "midi" }]);
    expect(targetsOf(ctl("c", { midi: [note(0, 7, "cc")] }), map, match)[0]).toMatchObject({ kind: "range", address: OPACITY });
    expect(targetsOf(ctl("d", { midi: [note(0, 36)] }), null, match)).toEqual([]);
  });

  it.each([
    ["an exact composition path with a number", [["CONSTANT", "0.5"]], { address: "/composition/master", kind: "set", value: 0.5 }],
    ["an exact composition path without a number", [["VALUE", "x"], ["CONSTANT", "abc"]], { address: "/composition/master", kind: "osc" }],
  ])("reads OSC: %s", (_, args, want) => {
    const c = ctl("o", { osc: [{ path: "/composition/master", exact: true, args: args.map(([type, value]) => ({ type: type!, conv: "", value: value! })) }] });
    expect(targetsOf(c, null, match)).toEqual([{ ...want, label: "Master", via: "osc" }]);
  });

  it("gives nothing for an inexact path or one outside the composition", () => {
    const c = ctl("o", { osc: [{ path: "/composition/layers/1/clips/{x}/connect", exact: false, args: [] }, { path: "/application/ui", exact: true, args: [] }] });
    expect(targetsOf(c, null, match)).toEqual([]);
  });

  it("finds the controls behind a map key under the match's base", () => {
    const l = layoutOf([ctl("a", { midi: [note(0, 36), note(0, 36)] }), ctl("b", { midi: [note(0, 36)] }), ctl("c", { midi: [note(0, 37)] })]);
    expect(controlsForKey(l, map, "note:1:36")).toEqual(["a", "b"]);
    expect(controlsForKey(l, map, "note:0:36")).toEqual([]);
  });
});

describe("what a target gives a cue", () => {
  const t = (f: Partial<Target> & Pick<Target, "kind">) => ({ address: OPACITY, label: "", via: "midi", ...f }) as Target;
  it.each([
    ["set", t({ kind: "set", value: 2.4 }), undefined, { mode: "trigger", args: [{ type: "int", value: 2 }] }],
    ["hold", t({ kind: "hold", down: 0, up: 1 }), undefined, { mode: "hold", args: [{ type: "int", value: 0 }], upArgs: [{ type: "int", value: 1 }] }],
    ["cycle", t({ kind: "cycle" }), undefined, null],
    ["range at a quarter", t({ kind: "range" }), 0.25, { mode: "float", args: [{ type: "float", value: 0.25 }] }],
    ["range without a click", t({ kind: "range" }), undefined, { mode: "float", args: [{ type: "float", value: 1 }] }],
    ["range in display units", t({ kind: "range", address: "/composition/tempocontroller/tempo" }), 0.25, { mode: "float", args: [{ type: "float", value: 140 }] }],
    ["range past the end", t({ kind: "range" }), 3, { mode: "float", args: [{ type: "float", value: 1 }] }],
    ["osc with a click", t({ kind: "osc", via: "osc" }), 0.12345, { mode: "float", args: [{ type: "float", value: 0.1235 }] }],
    ["osc without a click", t({ kind: "osc", via: "osc" }), undefined, { mode: "trigger", args: [{ type: "int", value: 1 }] }],
    ["clip", t({ kind: "clip" }), undefined, { mode: "trigger", args: [{ type: "int", value: 1 }] }],
    ["toggle", t({ kind: "toggle" }), undefined, { mode: "trigger", args: [{ type: "int", value: 1 }] }],
  ])("%s", (_, target, clicked, want) => {
    expect(cueSetting(target, clicked)).toEqual(want);
  });

  it.each([
    ["horizontal fader uses the width", "FADER", 200, 30, 0.25, 0.9, 0.25],
    ["vertical fader counts from the bottom", "FADER", 30, 200, 0.9, 0.25, 0.75],
    ["radial counts from the bottom", "RADIAL", 50, 50, 0.1, 1.2, 0],
    ["button gives none", "BUTTON", 50, 50, 0.5, 0.5, undefined],
  ])("click value: %s", (_, type, w, h, rx, ry, want) => {
    expect(clickValue({ type, w, h }, rx, ry)).toBe(want);
  });
});
