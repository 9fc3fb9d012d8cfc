import { describe, expect, it } from "vitest";
import { buildMapIndex, devMatch, devNormName, mapKeyOf, mapSpec, mapTargets, paramLabel, subKey, type MapEntry } from "./index";

const entry = (f: Partial<MapEntry>): MapEntry => ({
  device: "Launch", kind: "note", ch: 1, num: 40, path: "/composition/layers/1/clips/2/connect", node: "ParamEvent", behaviour: 0, option: -1, choices: 0, ...f,
});

describe("mapSpec", () => {
  const A = "/composition/layers/1/video/mixer/blendmode";
  it.each([
    ["not a composition path", { path: "/application/ui/preview" }, null],
    ["event on a cc without 0x400 or 0x4", { kind: "cc", path: "/composition/tempocontroller/tempotap" }, null],
    ["event on a pitch bend without bits", { kind: "pb", path: "/composition/tempocontroller/tempotap" }, null],
    ["event on a cc with 0x400", { kind: "cc", behaviour: 0x400, path: "/composition/tempocontroller/tempotap" }, { address: "/composition/tempocontroller/tempotap", kind: "event" }],
    ["event on a cc with 0x4", { kind: "cc", behaviour: 0x4, path: "/composition/tempocontroller/tempotap" }, { address: "/composition/tempocontroller/tempotap", kind: "event" }],
    ["clip trigger", {}, { address: "/composition/layers/1/clips/2/connect", kind: "clip" }],
    ["clip trigger in upper case", { path: "/composition/layers/1/Clips/2/Connect" }, { address: "/composition/layers/1/Clips/2/Connect", kind: "clip" }],
    ["column trigger is an event", { path: "/composition/columns/3/connect" }, { address: "/composition/columns/3/connect", kind: "event" }],
    ["bool following the key", { node: "ParamBool [bool]", behaviour: 0x400, path: "/composition/layers/1/bypassed" }, { address: "/composition/layers/1/bypassed", kind: "hold", down: 1, up: 0 }],
    ["bool following the key, inverted", { node: "Param[Bool]", behaviour: 0xc00, path: "/composition/layers/1/bypassed" }, { address: "/composition/layers/1/bypassed", kind: "hold", down: 0, up: 1 }],
    ["bool toggled", { node: "ParamBool [bool]", behaviour: 0x800, path: "/composition/layers/1/bypassed" }, { address: "/composition/layers/1/bypassed", kind: "toggle" }],
    ["choice with an option", { node: "ParamChoice<int>", option: 2, path: A }, { address: A, kind: "set", value: 2 }],
    ["choice with option 0", { node: "paramchoice", option: 0, path: A }, { address: A, kind: "set", value: 0 }],
    ["choice without option", { node: "ParamChoice", option: -1, path: A }, { address: A, kind: "cycle" }],
    ["range on a cc", { kind: "cc", node: "ParamRange<float>", path: "/composition/layers/1/video/opacity" }, { address: "/composition/layers/1/video/opacity", kind: "range" }],
    ["ranged param on a pitch bend", { kind: "pb", node: "RangedParam", path: "/composition/master" }, { address: "/composition/master", kind: "range" }],
    ["range on a note", { node: "ParamRange", path: "/composition/layers/1/video/opacity" }, null],
    ["unknown node", { node: "ParamText", path: "/composition/name" }, null],
    ["empty node", { node: "" }, null],
  ] as const)("%s", (_name, f, want) => {
    expect(mapSpec(entry(f as Partial<MapEntry>))).toEqual(want);
  });
});

describe("device names", () => {
  it.each([
    ["2- APC40 mkII", "apc40mkii"],
    ["  12 -  Launchpad X ", "launchpadx"],
    ["2- TouchOSC Bridge", "touchoscbridge"],
    ["X-Touch Mini", "xtouchmini"],
    ["", ""],
  ])("%s normalises to %s", (name, want) => expect(devNormName(name)).toBe(want));

  it.each([
    ["2- APC40 mkII", "APC40 mkII", true],
    ["APC40 mkII", "APC40 mkII 1", true],
    ["Launch", "Launchpad Pro", true],
    ["Launch", "Pads", false],
    ["", "", false],
    ["--", "APC", false],
  ])("%s against %s", (a, b, want) => expect(devMatch(a, b)).toBe(want));
});

describe("paramLabel", () => {
  it.each([
    ["/composition/master", "Master"],
    ["/Composition/Master", "Master"],
    ["/composition/layers/1/video/opacity", "Layer 1 · Opacity"],
    ["/composition/layers/2/video/effects/blur/effect/blurAmount", "Layer 2 · Blur Amount"],
    ["/composition/tempocontroller/tempo", "tempocontroller · tempo"],
  ])("%s reads %s", (a, want) => expect(paramLabel(a)).toBe(want));
});

describe("the map index", () => {
  const answer = (entries: unknown[], more: Record<string, unknown> = {}) => ({ app: "", preset: "Show", file: "f", modified: 12, entries, error: null, inputs: ["Launch", 5], ...more });

  it("groups entries by key and skips what it cannot read", () => {
    const idx = buildMapIndex(answer([
      entry({}), entry({ path: "/composition/layers/1/clips/3/connect" }), entry({ kind: "pb", num: 77 }), entry({ kind: "cc", num: 7 }),
      entry({ ch: 0 }), entry({ num: 200 }), { ...entry({}), kind: "sysex" }, null, "x", { ...entry({}), ch: 1.5 },
    ]))!;
    expect([...idx.byKey.keys()]).toEqual(["note:1:40", "pb:1:0", "cc:1:7"]);
    expect(idx.byKey.get("note:1:40")!.length).toBe(2);
    expect([idx.app, idx.preset, idx.n, idx.modified, idx.inputs]).toEqual(["Resolume", "Show", 4, 12, ["Launch"]]);
  });

  it.each([
    ["no answer", null],
    ["an error", answer([entry({})], { error: "no Resolume folder" })],
    ["no preset", answer([entry({})], { preset: "" })],
    ["no entries", answer([])],
    ["entries not a list", answer([], { entries: { a: 1 } })],
  ])("is null for %s", (_n, a) => expect(buildMapIndex(a)).toBeNull());

  it.each([
    ["on", 1, 60, "note:1:60"],
    ["off", 2, 60, "note:2:60"],
    ["cc", 1, 7, "cc:1:7"],
    ["pb", 3, 99, "pb:3:0"],
  ])("event %s ch%i num %i looks up %s", (kind, ch, num, want) => expect(mapKeyOf(kind, ch, num)).toBe(want));
});

describe("mapTargets", () => {
  const idx = buildMapIndex({
    preset: "Show",
    entries: [
      entry({ num: 50, path: "/composition/layers/3/clips/5/connect" }),
      entry({ num: 50, path: "/composition/layers/3/clips/6/connect" }),
      entry({ num: 50, path: "/composition/layers/3/Clips/6/connect" }),
      entry({ num: 51, device: "2- APC40 mkII", path: "/composition/columns/1/connect" }),
      entry({ num: 51, device: "Launch.A@1", path: "/composition/columns/2/connect" }),
      entry({ kind: "cc", num: 9, node: "ParamEvent", path: "/composition/tempocontroller/tempotap" }),
    ],
  });

  it("keeps one target per address for the matching device", () => {
    const r = mapTargets(idx, "note:1:50", "Launch");
    expect(r.ignore).toBe(false);
    expect(r.targets.map((t) => [t.address, t.kind, t.dev])).toEqual([
      ["/composition/layers/3/clips/5/connect", "clip", ""],
      ["/composition/layers/3/clips/6/connect", "clip", ""],
    ]);
    expect(r.targets.map((t, i) => subKey("n:1:50", t, i, r.targets.length))).toEqual(["n:1:50@0", "n:1:50@1"]);
  });

  it("names the devices when a key is mapped in several", () => {
    const apc = mapTargets(idx, "note:1:51", "APC40 mkII");
    expect(apc.targets.map((t) => t.dev)).toEqual(["2- APC40 mkII"]);
    const both = mapTargets(idx, "note:1:51", "Launch A 1 APC40 mkII");
    expect(both.targets.map((t) => t.dev)).toEqual(["2- APC40 mkII", "Launch A 1"]);
    expect(subKey("n:1:51", both.targets[1]!, 1, 2)).toBe("n:1:51@Launch A 1.1");
  });

  it.each([
    ["an unmapped key", "note:1:99", "Launch", false],
    ["another device", "note:1:50", "Pads", false],
    ["a key with nothing recordable", "cc:1:9", "Launch", true],
  ])("gives no target for %s", (_n, key, dev, ignore) => {
    expect(mapTargets(idx, key, dev)).toEqual({ targets: [], ignore });
  });

  it("gives nothing without a map", () => expect(mapTargets(null, "note:1:50", "Launch")).toEqual({ targets: [], ignore: false }));
});
