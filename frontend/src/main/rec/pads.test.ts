import { describe, expect, it, vi } from "vitest";
import { siblingArgs } from "./args";
import type { RecCtx, RecEvent } from "./context";
import { createPads, outputFor } from "./pads";
import { DEFAULT_SYNC, MAX_BPM_PADS, readBpmPads } from "./padsBpm";
import { MAX_LANTERNIX_PADS, lampOf, plPadOf, readLanternixPads } from "./padsLight";

const int0 = [{ type: "int", value: 0 }];

describe("tempo pad table", () => {
  it.each([
    ["a bare list uses the default sync addresses", [{ key: "n:1:40" }], DEFAULT_SYNC],
    ["an empty sync list uses none", { pads: [{ key: "n:1:40" }], sync: [] }, []],
    ["sync addresses are lower case, the first 8 starting with /", { pads: [], sync: ["/A/B", "x", 3, ...Array(9).fill("/c")] }, ["/a/b", ...Array(7).fill("/c")]],
    ["no pads, no sync: none", { pads: [] }, []],
  ])("%s", (_, payload, sync) => expect(readBpmPads(payload).sync).toEqual(sync));

  it.each([
    ["not an object or list", "pads"],
    ["null", null],
    ["pads not a list", { pads: { key: "n:1:1" } }],
  ])("a payload that is %s empties the table", (_, payload) => {
    const t = readBpmPads(payload);
    expect([t.pads.size, t.sync, t.midiPort]).toEqual([0, [], ""]);
  });

  it("skips invalid pads one by one, keeps the first of a key and reads at most 512", () => {
    const list = [{ key: "n:1:1" }, { key: "x:1:1" }, { key: "n:123:1" }, { key: "n:1:1000" }, 7, { key: "cc:16:127", name: "b" }, { key: "n:1:1", name: "again" }];
    const t = readBpmPads(list);
    expect([...t.pads.keys()]).toEqual(["n:1:1", "cc:16:127"]);
    expect(t.pads.get("n:1:1")!.name).toBe("");
    const many = readBpmPads(Array.from({ length: 600 }, (_, i) => ({ key: `n:${(i % 16) + 1}:${i}` })));
    expect(many.pads.size).toBe(MAX_BPM_PADS);
  });

  it("cuts texts, reads ports and hosts, and clamps and sorts keyframes", () => {
    const pad = readBpmPads({
      pads: [{ key: "n:1:1", name: "N".repeat(100), color: "C".repeat(40), mode: "float", address: "/a", host: "  studio  ", port: "9000.4", kf: [{ t: 2, v: -1 }, { t: 0.5, v: 0.5 }, { t: "x", v: Infinity }] }],
      midiPort: "P".repeat(130),
    });
    const p = pad.pads.get("n:1:1")!;
    expect([p.name.length, p.color!.length, p.host, p.port, p.kf]).toEqual([80, 32, "studio", 9000, [{ t: 0, v: 0 }, { t: 0.5, v: 0.5 }, { t: 1, v: 0 }]]);
    expect(pad.midiPort.length).toBe(120);
    const noPort = readBpmPads([{ key: "n:1:1", host: "studio", port: 70000, kf: [{ t: 0, v: 1 }, { t: 1, v: 0 }] }]).pads.get("n:1:1")!;
    expect([noPort.host, noPort.port, noPort.kf]).toEqual([null, null, null]);
  });

  it.each([
    ["a clip trigger becomes a hold with [int 0]", { address: "/composition/layers/3/clips/2/connect", mode: "trigger" }, "hold", int0],
    ["up arguments make a hold with them", { address: "/composition/tempocontroller/tempotap", upArgs: [{ type: "int", value: 5 }] }, "hold", [{ type: "int", value: 5 }]],
    ["a column trigger stays a trigger", { address: "/composition/columns/2/connect" }, "trigger", null],
    ["a trigger naming a show cue is not promoted", { address: "/composition/layers/1/clips/1/connect", cueId: "c1" }, "trigger", null],
    ["one message gives its address and is promoted", { msgs: [{ address: "/composition/layers/1/clips/9/connect" }] }, "hold", int0],
    ["one message's own mode decides", { mode: "hold", msgs: [{ address: "/composition/layers/1/clips/9/connect", mode: "trigger", upArgs: [1] }] }, "trigger", null],
  ])("%s", (_, fields, mode, upArgs) => {
    const p = readBpmPads([{ key: "n:1:40", ...fields }]).pads.get("n:1:40")!;
    expect([p.mode, p.upArgs]).toEqual([mode, upArgs]);
  });

  it("three messages give sub-keys @0, @1, @2 named with slot labels; the pad keeps no command", () => {
    const t = readBpmPads([{
      key: "n:1:40", name: "Drop", address: "/ignored", cueId: "c1",
      msgs: [
        { address: "/composition/layers/1/clips/2/connect" },
        { address: "/composition/columns/4/connect", upArgs: [{ type: "int", value: 2 }] },
        { address: "/composition/layers/2/video/opacity", args: [0.5] },
      ],
    }]);
    const pad = t.pads.get("n:1:40")!;
    expect([pad.subs, pad.address, pad.cueId]).toEqual([["n:1:40@0", "n:1:40@1", "n:1:40@2"], null, null]);
    const subs = pad.subs!.map((k) => t.pads.get(k)!);
    expect(subs.map((s) => [s.name, s.mode, s.upArgs])).toEqual([
      ["Drop · Layer 1 · Column 2 · Clip 2", "hold", int0],
      ["Drop · Column 4", "hold", [{ type: "int", value: 2 }]],
      ["Drop · Layer 2", "trigger", null],
    ]);
    expect(t.pads.size).toBe(4);
  });

  it("a float pad uses only its range messages unless a message names a mode", () => {
    const msgs = [{ address: "/a/x", kind: "range" }, { address: "/a/y", kind: "tap" }, { address: "/a/z" }];
    const kf = [{ t: 0, v: 0 }, { t: 1, v: 1 }];
    const plain = readBpmPads([{ key: "n:1:1", mode: "float", kf, msgs }]);
    expect(plain.pads.get("n:1:1")!.subs).toEqual(["n:1:1@0", "n:1:1@1"]);
    expect(plain.pads.get("n:1:1@1")!.address).toBe("/a/z");
    expect(plain.pads.get("n:1:1@0")!.kf).toEqual(kf);
    const moded = readBpmPads([{ key: "n:1:1", mode: "float", kf, msgs: [...msgs, { address: "/a/w", mode: "hold" }] }]);
    expect(moded.pads.get("n:1:1")!.subs!.length).toBe(4);
    expect([moded.pads.get("n:1:1@3")!.mode, moded.pads.get("n:1:1@3")!.kf]).toEqual(["hold", null]);
  });
});

describe("pad-light pad table", () => {
  it.each([
    ["a pb key is continuous", { key: "pb:3:0" }, { cont: true, mode: "trigger" }],
    ["a continuous pad is never a hold", { key: "cc:1:7", cont: true, mode: "hold" }, { cont: true, mode: "trigger" }],
    ["a note pad may hold", { key: "n:1:36", mode: "hold" }, { cont: false, mode: "hold" }],
    ["a tab and a newline in a name become blanks", { key: "n:1:36", name: " Big\tStrobe\nnow\u0007 " }, { name: "Big Strobe now" }],
    ["a colour \"red\" is dropped", { key: "n:1:36", color: "red" }, { color: null }],
    ["a hex colour is kept", { key: "n:1:36", color: "#FF0000" }, { color: "#FF0000" }],
    ["an address with a blank is dropped", { key: "n:1:36", address: "/a b" }, { address: null }],
    ["an address of 300 characters is dropped", { key: "n:1:36", address: "/" + "a".repeat(300) }, { address: null }],
    ["an address of 299 after the slash is kept", { key: "n:1:36", address: "/" + "a".repeat(299) }, { address: "/" + "a".repeat(299) }],
    ["args keep finite ints and floats, ints rounded, 8 at most", { key: "n:1:36", args: [{ type: "int", value: 1.6 }, { type: "float", value: NaN }, { type: "string", value: "x" }, ...Array(9).fill({ type: "float", value: 0.5 })] }, { args: [{ type: "int", value: 2 }, ...Array(7).fill({ type: "float", value: 0.5 })] }],
    ["empty up arguments are none", { key: "n:1:36", upArgs: [] }, { upArgs: null }],
    ["rel marks an endless knob", { key: "cc:1:9", rel: true }, { rel: true }],
  ])("%s", (_, raw, fields) => expect(plPadOf(raw)).toMatchObject(fields));

  it.each([["x:1:1"], ["n:0:1"], ["n:17:1"], ["n:1:128"], ["pc:1:1"], [5]])("key %s is refused", (key) => expect(plPadOf({ key })).toBeNull());

  it("keeps the first pad of a key, reads at most 600 and empties on a payload without a list", () => {
    const t = readLanternixPads({ pads: [{ key: "n:1:36", name: "A" }, { key: "n:1:36", name: "B" }, { key: "bad" }] });
    expect([...t.values()].map((p) => p.name)).toEqual(["A"]);
    const big = readLanternixPads({ pads: Array.from({ length: 700 }, (_, i) => ({ key: `n:${(i % 16) + 1}:${i % 128}` })) });
    expect(big.size).toBeLessThanOrEqual(MAX_LANTERNIX_PADS);
    expect(readLanternixPads([{ key: "n:1:1" }]).size).toBe(0);
    expect(lampOf(t, "n:1:36@2")).toBe(true);
    expect(lampOf(readLanternixPads({ pads: [{ key: "pb:1:0" }] }), "pb:1:0")).toBe(false);
  });
});

describe("sibling arguments and outputs", () => {
  it.each([
    ["normalised floats become the address's value", "/composition/tempocontroller/tempo", [0.5, { type: "float", value: 2 }], [{ type: "float", value: 260 }, { type: "float", value: 500 }]],
    ["ints and texts pass; non-finite numbers are dropped", "/composition/columns/1/connect", [{ type: "int", value: 1.4 }, "go", { type: "float", value: Infinity }], [{ type: "int", value: 1 }, { type: "string", value: "go" }]],
    ["at most 8", "/x", Array(10).fill(1), Array(8).fill({ type: "float", value: 1 })],
  ])("%s", (_, address, list, out) => expect(siblingArgs(address, list)).toEqual(out));

  it("loopback names count as one host", () => {
    const outs = [{ id: "o1", name: "A", host: "localhost", port: 7000, connected: true }, { id: "o2", name: "B", host: "10.0.0.2", port: 7000, connected: true }];
    expect(outputFor(outs, "::1", 7000)?.id).toBe("o1");
    expect(outputFor(outs, "127.0.0.1", 7001)).toBeNull();
    expect(outputFor(outs, "10.0.0.2", 7000)?.id).toBe("o2");
  });
});

describe("owned addresses", () => {
  const ev = (over: Partial<RecEvent>): RecEvent => ({ kind: "on", ch: 1, num: 36, val: 100, fine: null, port: "Vantorel MIDI Pad", frame: 0, pos: null, t_ms: null, folder: null, running: true, src: "", link: "lanternix", ...over });

  function setup() {
    let now = 0;
    const cues = { c1: { id: "c1", oscAddress: "/Composition/Layers/5/Clips/1/Connect" } };
    const ctx = {
      S: () => ({ cues, clips: {} }),
      now: () => now,
      log: vi.fn(),
      hooks: { knobRuns: () => false, knobSample: vi.fn() },
      mapped: { targets: () => ({ ignore: false, targets: [] }) },
      takes: { pressKey: vi.fn(), releaseKey: vi.fn(), eventFolder: () => null, startTake: vi.fn() },
    } as unknown as RecCtx;
    return { pads: createPads(ctx), ctx, at: (ms: number) => (now = ms) };
  }

  it("lists sync addresses, tempo pads' own and named cues' addresses, and pad-light presses for 3 s", () => {
    const { pads, at } = setup();
    pads.setBpmPads({ pads: [{ key: "n:1:1", address: "/Composition/Columns/2/Connect" }, { key: "n:1:2", cueId: "c1" }] });
    pads.hooks.padPress(ev({ pad: { key: "n:1:36", address: "/composition/layers/1/clips/4/connect" } }), "n:1:36");
    const owned = ["/composition/columns/2/connect", "/composition/layers/5/clips/1/connect", "/composition/layers/1/clips/4/connect", ...DEFAULT_SYNC];
    expect([...pads.hooks.ownedAddresses()].sort()).toEqual(owned.sort());
    expect(pads.hooks.padCues()).toEqual(["c1"]);
    expect([pads.hooks.padSync("/Composition/TempoController/Resync"), pads.hooks.padSync("/composition/columns/2/connect")]).toEqual([true, false]);
    at(3001);
    expect(pads.hooks.ownedAddresses().has("/composition/layers/1/clips/4/connect")).toBe(false);
  });

  it("a knob take is kept off an address another pad-light key just sent, not off its own pad's", () => {
    const { pads } = setup();
    pads.hooks.padPress(ev({ pad: { key: "n:1:36", address: "/composition/layers/1/video/opacity" } }), "n:1:36");
    pads.setLanternixPads({ pads: [{ key: "n:1:36", address: "/composition/layers/1/video/opacity" }, { key: "cc:1:7", address: "/composition/layers/2/video/opacity", cont: true }] });
    expect(pads.hooks.padOwned("cc:1:7", "/composition/layers/1/video/opacity")).toBe(true);
    expect(pads.hooks.padOwned("n:1:36", "/Composition/Layers/1/Video/Opacity")).toBe(false);
    expect(pads.hooks.padOwned("cc:1:7", "/composition/layers/9/video/opacity")).toBe(false);
  });

  it("an endless knob is not recorded and is reported once per key", () => {
    const { pads, ctx } = setup();
    const knob = ev({ kind: "cc", num: 9, pad: { key: "cc:1:9", name: "Spin", rel: true } });
    expect(pads.hooks.padPress(knob, "cc:1:9")).toBe(true);
    expect(pads.hooks.padPress({ ...knob }, "cc:1:9")).toBe(true);
    expect(ctx.log).toHaveBeenCalledTimes(1);
    expect(ctx.takes.pressKey).not.toHaveBeenCalled();
  });

  it("a press's pad object replaces that key's pad; a pad for another key is not taken", () => {
    const { pads } = setup();
    pads.setLanternixPads({ pads: [{ key: "n:1:36", name: "Old" }] });
    pads.hooks.padPress(ev({ pad: { key: "n:1:36", name: "New" } }), "n:1:36");
    pads.hooks.padPress(ev({ num: 37, pad: { key: "n:1:99", name: "Other" } }), "n:1:37");
    expect([pads.lanternixPad("n:1:36")?.name, pads.lanternixPad("n:1:99"), pads.lanternixCount()]).toEqual(["New", null, 1]);
  });

  it("a sibling press at a frame its key has a clip is dropped; recording over it with Replace, only this pass's clip counts", () => {
    const cases: { replace: boolean; passOpen: boolean; inPass: boolean; stopped: boolean; dropped: boolean }[] = [
      { replace: false, passOpen: true, inPass: false, stopped: false, dropped: true },  // the old clip: the same press
      { replace: true, passOpen: true, inPass: false, stopped: false, dropped: false }, // the old clip is being replaced
      { replace: true, passOpen: true, inPass: true, stopped: false, dropped: true },   // this pass recorded it already
      { replace: true, passOpen: false, inPass: false, stopped: false, dropped: true },
      { replace: true, passOpen: true, inPass: false, stopped: true, dropped: true },   // stopped presses keep the plain rule
    ];
    for (const c of cases) {
      const state = {
        cues: { k: { id: "k", midiKey: "n:1:40" } },
        clips: { old: { id: "old", folderId: "F", startFrame: 100, cueId: "k" } },
        midiRec: { replace: c.replace },
      };
      const ctx = {
        S: () => state,
        now: () => 0,
        log: vi.fn(),
        hooks: { passOpen: () => c.passOpen, inPass: () => c.inPass, silenced: () => false },
        takes: { eventFolder: () => "F" },
      } as unknown as RecCtx;
      const spec = createPads(ctx).hooks.padSpec(ev({ num: 40, frame: 100, link: "bpm", stopped: c.stopped }), "n:1:40", true);
      expect(spec === null, JSON.stringify(c)).toBe(c.dropped);
    }
  });
});
