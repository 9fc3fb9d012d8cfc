import { describe, expect, it } from "vitest";
import { create } from "zustand";
import { buildMapIndex } from "../midimap";
import type { Cue } from "../store/records";
import { cueLightMessages } from "./cueLights";
import { createFeedback } from "./feedback";
import { buildLightTable } from "./lights";
import { startLights } from "./toscFeedback";

const BLEND = "/composition/layers/1/video/mixer/blendmode";
const FX = "/composition/layers/1/video/effects/1/bypassed";
type E = { device?: string; kind?: string; ch?: number; num: number; path?: string; node?: string; option?: number };
const mapOf = (entries: E[]) =>
  buildMapIndex({ preset: "Set", modified: 1, entries: entries.map((e) => ({ device: "TouchOSC Bridge", kind: "note", ch: 1, path: BLEND, node: "ParamChoice", option: -1, behaviour: 0, ...e })) });
const threePads = [{ num: 36, option: 0 }, { num: 37, option: 1 }, { num: 38, option: 2 }];

function rig(entries: E[], { device = "TouchOSC Bridge", stored = null as string | null } = {}) {
  const map = mapOf(entries);
  const sent: [string, number[][]][] = [];
  let fb: { fbOn: Record<string, true>; fbEnabled: boolean } = { fbOn: {}, fbEnabled: true };
  let store = stored;
  const f = createFeedback({
    map: () => map,
    device: () => device,
    controlsForMapKey: (key) => [`ctl:${key}`],
    fbOn: () => fb.fbOn,
    setFb: (p) => (fb = { ...fb, ...p }),
    sendLights: (d, msgs) => sent.push([d, msgs]),
    load: () => store,
    save: (t) => (store = t),
  });
  return { f, sent, fb: () => fb, store: () => store };
}

describe("pad lights", () => {
  it("sends the other options off before the chosen one on, and only that one off when lights go off", () => {
    const { f, sent, fb, store } = rig(threePads);
    f.onSent([{ address: BLEND, args: [{ type: "int", value: 1 }] }]);
    expect(sent).toEqual([["TouchOSC Bridge", [[0x88, 36, 0], [0x88, 38, 0], [0x98, 37, 127]]]]);
    expect(fb().fbOn).toEqual({ "ctl:note:1:37": true });
    sent.length = 0;
    f.setLightsOn(false);
    expect(sent).toEqual([["TouchOSC Bridge", [[0x88, 37, 0]]]]);
    expect(fb()).toEqual({ fbOn: {}, fbEnabled: false });
    expect(JSON.parse(store()!)).toEqual({ on: false });
    sent.length = 0;
    f.onSent([{ address: BLEND.toUpperCase(), args: [2] }]);
    expect(sent).toEqual([]);
    f.setLightsOn(true);
    expect(sent).toEqual([["TouchOSC Bridge", [[0x88, 36, 0], [0x88, 37, 0], [0x98, 38, 127]]]]);
  });

  it.each([
    ["cc pad on channel 8 lights on channel 16", { kind: "cc", ch: 8, num: 20, option: 0 }, [0xbf, 20, 127]],
    ["pad on channel 9 has no light", { ch: 9, num: 20, option: 0 }, null],
    ["pad on another device", { device: "APC40", num: 20, option: 0 }, null],
    ["pad of the matched device", { device: "Pads", num: 20, option: 0 }, [0x98, 20, 127]],
    ["cycling pad", { num: 20 }, null],
    ["program change", { kind: "pc", num: 20, option: 0 }, null],
  ] as [string, E, number[] | null][])("%s", (_, entry, msg) => {
    const { f, sent } = rig([entry], { device: "Pads" });
    f.onSent([{ address: BLEND, args: [0] }]);
    expect(sent).toEqual(msg ? [[entry.device ?? "TouchOSC Bridge", [msg]]] : []);
  });

  it("lights a key of two addresses only when both are at its options", () => {
    const { f, sent } = rig([{ num: 40, option: 1 }, { num: 40, path: FX, option: 0 }]);
    expect(buildLightTable(mapOf([{ num: 40, option: 1 }, { num: 40, path: FX, option: 0 }]), "").keys.size).toBe(1);
    f.onSent([{ address: BLEND, args: [1] }]);
    f.onSent([{ address: FX, args: [0] }]);
    f.onSent([{ address: FX, args: [1] }]);
    expect(sent.map(([, m]) => m[0])).toEqual([[0x88, 40, 0], [0x98, 40, 127], [0x88, 40, 0]]);
  });

  it("marks iPad presses without sending, takes panel picks, and resends what it knows", () => {
    const { f, sent, fb } = rig(threePads);
    f.onIpadPress({ kind: "note", ch: 1, num: 38 });
    expect(sent).toEqual([]);
    expect(fb().fbOn).toEqual({ "ctl:note:1:38": true });
    f.onPanelPick([{ address: BLEND, kind: "set", value: 0, label: "", via: "midi" }, { address: FX, kind: "cycle", label: "", via: "midi" }]);
    expect(sent).toEqual([["TouchOSC Bridge", [[0x88, 37, 0], [0x88, 38, 0], [0x98, 36, 127]]]]);
    sent.length = 0;
    f.resendAll();
    expect(sent).toEqual([["TouchOSC Bridge", [[0x88, 37, 0], [0x88, 38, 0], [0x98, 36, 127]]]]);
    f._reset();
    sent.length = 0;
    f.resendAll();
    expect(sent).toEqual([]);
    expect(fb().fbOn).toEqual({});
  });

  it("reads stored lights as on unless stored off", () => {
    expect(rig([], { stored: '{"on":false}' }).f.lightsOn()).toBe(false);
    expect(rig([], { stored: "{bad" }).f.lightsOn()).toBe(true);
  });
});

describe("messages of a cue for lights", () => {
  const cue = (f: Partial<Cue>) => ({ id: "c1", name: "Go", protocol: "OSC", oscAddress: BLEND, mode: "trigger", args: [{ type: "int", value: 1 }], oscOutId: "all", ...f }) as Cue;
  const outs = [{ id: "o", name: "R", host: "127.0.0.1", port: 7000, connected: true }];
  it.each([
    ["trigger cue with its extras", cue({ more: [{ address: FX, args: [] }] }), undefined, [{ address: BLEND, args: [{ type: "int", value: 1 }] }, { address: FX, args: [{ type: "int", value: 1 }] }]],
    ["clip arguments replace the cue's", cue({}), [{ type: "int", value: 2 }], [{ address: BLEND, args: [{ type: "int", value: 2 }] }]],
    ["float cue", cue({ mode: "float", args: [{ type: "float", value: 1 }] }), undefined, []],
    ["hold cue", cue({ mode: "hold" }), undefined, []],
    ["MIDI cue", cue({ protocol: "MIDI" }), undefined, []],
  ])("%s", (_, c, clipArgs, want) => {
    expect(cueLightMessages(c, outs as never, clipArgs)).toEqual(want);
  });
  it("gives nothing without an output switched on", () => {
    expect(cueLightMessages(cue({}), [{ ...outs[0]!, connected: false }] as never)).toEqual([]);
  });
});

describe("what tells the lights", () => {
  const trigger = { id: "t1", name: "Set 1", protocol: "OSC", oscAddress: BLEND, mode: "trigger", args: [{ type: "int", value: 1 }], oscOutId: "all" } as unknown as Cue;
  const float = { ...trigger, id: "f1", mode: "float", args: [{ type: "float", value: 2 }] } as unknown as Cue;
  const outs = [{ id: "o", name: "R", host: "127.0.0.1", port: 7000, connected: true }];

  function wired() {
    const { f, sent } = rig(threePads);
    let hook: ((msgs: { address: string; args: unknown[] }[], cue: Cue) => void) | null = null;
    let report: ((r: { ids?: string[] }, s: never) => void) | null = null;
    const state = { selectedCueId: null as string | null, selectedClipId: null as string | null, cues: { t1: trigger, f1: float }, clips: { k1: { cueId: "t1", args: [{ type: "int", value: 2 }] } }, resolumeInstances: outs };
    const listeners: ((s: typeof state, p: typeof state) => void)[] = [];
    const store = { getState: () => state, subscribe: (fn: (s: typeof state, p: typeof state) => void) => (listeners.push(fn), () => {}) };
    const select = (cue: string, clip: string | null = null) => {
      const prev = { ...state };
      Object.assign(state, { selectedCueId: cue, selectedClipId: clip });
      listeners.forEach((l) => l(state, prev));
    };
    const tosc = { useTouchOsc: create<{ fbEnabled: boolean; present: boolean; map: unknown; layout: unknown }>()(() => ({ fbEnabled: true, present: false, map: null, layout: null })), setLightHooks: () => {} };
    startLights(f, tosc as never, store as never, { onReport: (_k: string, fn?: never) => (report = fn ?? null), setFireHook: (fn: never) => (hook = fn) }, true);
    return { sent, fire: (cue: Cue) => hook!([{ address: cue.oscAddress, args: cue.args }], cue), report: (ids: string[]) => report!({ ids }, state as never), select };
  }

  it("lights nothing for a float cue, fired or selected, and follows trigger cues, reports with clip arguments and selections", () => {
    const w = wired();
    w.fire(float);
    w.select("f1");
    expect(w.sent).toEqual([]);
    w.fire(trigger);
    expect(w.sent.at(-1)![1].at(-1)).toEqual([0x98, 37, 127]);
    w.report(["k1", "gone"]);
    expect(w.sent.at(-1)![1].at(-1)).toEqual([0x98, 38, 127]);
    w.select("t1");
    expect(w.sent.at(-1)![1].at(-1)).toEqual([0x98, 37, 127]);
    w.select("t1", "k1");
    expect(w.sent.at(-1)![1].at(-1)).toEqual([0x98, 38, 127]);
    expect(w.sent.length).toBe(4);
  });
});
