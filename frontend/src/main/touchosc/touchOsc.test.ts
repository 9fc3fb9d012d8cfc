// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { create } from "zustand";
import type { Cue } from "../store/records";
import { layoutXml, type XmlNodeSpec } from "./layoutXml";
import { createTouchOsc, type TouchOscStore } from "./touchOsc";

const BLEND = "/composition/layers/1/video/mixer/blendmode";
const OPACITY = "/composition/layers/1/video/opacity";
const entry = (f: Record<string, unknown>) => ({ device: "TouchOSC Bridge", kind: "note", ch: 1, node: "ParamChoice", option: -1, behaviour: 0, choices: 3, path: BLEND, ...f });
const MAP = {
  preset: "Set", modified: 5, app: "Arena",
  entries: [entry({ num: 36, option: 0 }), entry({ num: 37, option: 1 }), entry({ num: 38 }), entry({ num: 39, node: "ParamEvent", path: "/composition/layers/2/clips/1/connect" }), entry({ kind: "cc", num: 7, node: "ParamRange", path: OPACITY })],
};
const LAYOUT: XmlNodeSpec = {
  type: "GROUP", frame: [0, 0, 400, 300],
  children: [
    { type: "BUTTON", id: "b36", name: "Normal", midi: [{ ch: 0, d1: 36 }] },
    { type: "BUTTON", id: "cyc", midi: [{ ch: 0, d1: 38 }] },
    { type: "BUTTON", id: "two", name: "Two", midi: [{ ch: 0, d1: 37 }, { ch: 0, d1: 39 }] },
    { type: "FADER", id: "fad", name: "Opacity", frame: [0, 0, 200, 30], midi: [{ type: "CONTROL_CHANGE", ch: 0, d1: 7 }] },
    { type: "BUTTON", id: "none", midi: [{ ch: 0, d1: 60 }] },
    { type: "LABEL", id: "lab", name: "Title" },
  ],
};

function rig({ files = { "/show.tosc": layoutXml(LAYOUT) } as Record<string, string>, saved = null as string | null, ports = [] as string[] } = {}) {
  let clock = 1000;
  const cue = { id: "cue1", name: "Intro", oscAddress: "", mode: "trigger", args: [] } as unknown as Cue;
  const store = create<ReturnType<TouchOscStore["getState"]> & Record<string, unknown>>()((set, get) => ({
    panels: {}, autoTrigger: true, selectedCueId: "cue1", cues: { cue1: cue },
    setPanel: (name: string, on: boolean) => set({ panels: { ...get().panels, [name]: on } }),
    updateCue: (id: string, patch: Record<string, unknown>) => set({ cues: { ...get().cues, [id]: { ...get().cues[id]!, ...patch } as Cue } }),
  }));
  const calls: [string, unknown][] = [];
  const saves = new Map<string, string>(saved ? [["ksrn.touchosc", saved]] : []);
  const logs: string[] = [];
  let tick = () => {};
  const tosc = createTouchOsc({
    bridge: {
      touchoscRead: async (path) => {
        if (!(path in files)) throw new Error("not a TouchOSC layout (.tosc)");
        return { name: "show", modified: 7, xml: files[path] };
      },
      touchoscModified: async () => 7,
      touchoscPick: async () => "",
      touchoscListen: async (on) => calls.push(["listen", on]),
      resolumeMidiMap: async () => MAP,
      midiList: async () => ({ ports }),
      onTouchOscMidi: async () => () => {},
    },
    store: store as unknown as TouchOscStore,
    log: (mark, msg) => logs.push(`${mark} ${msg}`),
    now: () => clock,
    wallNow: () => 99,
    load: (k) => saves.get(k) ?? null,
    save: (k, v) => saves.set(k, v),
    every: (fn) => ((tick = fn), () => {}),
  });
  const ctl = (id: string) => tosc.useTouchOsc.getState().layout!.nodes.find((c) => c.id === id)!;
  return { tosc, store, calls, saves, logs, ctl, ports, advance: (ms: number) => (clock += ms), tick: () => tick(), cue: () => store.getState().cues.cue1! };
}

describe("TouchOSC module", () => {
  it("assigns a control's targets to the selected cue, or says why not", async () => {
    const r = rig();
    await r.tosc.loadLayout("/show.tosc");
    r.tosc._setMap(MAP);
    expect(r.tosc.clickAt(r.ctl("fad"), 0.25, 0.5)).toEqual({ ok: true, address: OPACITY, more: [] });
    expect(r.cue()).toMatchObject({ oscAddress: OPACITY, protocol: "OSC", mode: "float", args: [{ type: "float", value: 0.25 }] });
    expect(r.store.getState()).toMatchObject({ _learnedFor: "cue1", _learnedAddr: OPACITY, _lastLearnAt: 99 });

    expect(r.tosc.clickControl(r.ctl("two"))).toMatchObject({ ok: true, address: BLEND, more: [{ address: "/composition/layers/2/clips/1/connect", args: [{ type: "int", value: 1 }] }] });
    expect(r.cue()).toMatchObject({ mode: "trigger", args: [{ type: "int", value: 1 }] });
    expect(r.logs.at(-1)).toBe(`⊕ TouchOSC Two → ${BLEND} (+1) → cue "Intro"`);
    expect(r.tosc.useTouchOsc.getState().hint).toMatchObject({ text: 'Assigned to "Intro" (2 address(es))', ok: true });

    const before = r.cue();
    expect(r.tosc.clickControl(r.ctl("cyc"))).toMatchObject({ ok: false, text: "This control only cycles values — nothing to assign" });
    expect(r.tosc.clickControl(r.ctl("none")).ok).toBe(false);
    expect(r.tosc.useTouchOsc.getState().hint?.text).toBe("This control sends nothing Kestrune knows");
    expect(r.tosc.clickControl(r.ctl("lab"))).toEqual({ ok: false });
    r.store.setState({ selectedCueId: null });
    expect(r.tosc.clickControl(r.ctl("b36")).text).toBe("Select a cue, then click a control to assign it");
    r.store.setState({ autoTrigger: false });
    expect(r.tosc.clickControl(r.ctl("b36")).text).toBe("Turn AUTO TRIGGER on to assign controls");
    expect(r.cue()).toBe(before);
  });

  it("flashes the pressed controls at most every 150 ms, opens itself until closed by hand, and hands presses to the lights", async () => {
    const r = rig();
    const presses: unknown[] = [];
    r.tosc.setLightHooks(() => {}, (p) => presses.push(p));
    await r.tosc.loadLayout("/show.tosc");
    r.tosc.startTouchOsc();
    await r.tosc.refreshMap();
    r.tosc._midi({ kind: "on", ch: 1, num: 36, val: 127, port: "TouchOSC Bridge" });
    expect(r.tosc.useTouchOsc.getState()).toMatchObject({ lit: { b36: 1000 }, present: true, port: "TouchOSC Bridge", lastMsgAt: 1000 });
    expect(r.store.getState().panels.touchosc).toBe(true);
    expect(JSON.parse(r.saves.get("ksrn.touchosc")!)).toEqual({ path: "/show.tosc", open: true });
    r.advance(100);
    r.tosc._midi({ kind: "off", ch: 1, num: 36, val: 0 });
    r.tosc._midi({ kind: "cc", ch: 1, num: 7, val: 0 });
    expect(r.tosc.useTouchOsc.getState().lit).toEqual({ b36: 1000, fad: 1100 });
    r.advance(60);
    r.tosc._midi({ kind: "on", ch: 1, num: 36, val: 127 });
    expect(r.tosc.useTouchOsc.getState().lit.b36).toBe(1160);
    expect(presses).toEqual([{ kind: "note", ch: 1, num: 36 }, { kind: "note", ch: 1, num: 36 }]);
    r.tosc.setPanel(false);
    r.tosc._midi({ kind: "on", ch: 1, num: 37, val: 127 });
    expect(r.store.getState().panels.touchosc).toBe(false);
    expect(JSON.parse(r.saves.get("ksrn.touchosc")!).open).toBe(false);
  });

  it("keeps a shown layout when a later load fails, and says why when none is shown", async () => {
    const r = rig({ files: { "/show.tosc": layoutXml(LAYOUT), "/bad.tosc": "<lexml><node>" } });
    expect(await r.tosc.loadLayout("/missing.tosc")).toBe(false);
    expect(r.tosc.useTouchOsc.getState()).toMatchObject({ layout: null, path: "/missing.tosc", error: "not a TouchOSC layout (.tosc)" });
    expect(r.calls).toEqual([]);
    expect(await r.tosc.loadLayout("/show.tosc")).toBe(true);
    expect(r.tosc.useTouchOsc.getState()).toMatchObject({ error: "", name: "show", modified: 7 });
    expect(r.calls).toEqual([["listen", true]]);
    const shown = r.tosc.useTouchOsc.getState().layout;
    expect(await r.tosc.loadLayout("/bad.tosc")).toBe(false);
    expect(r.tosc.useTouchOsc.getState()).toMatchObject({ layout: shown, error: "xml", path: "/bad.tosc" });
  });

  it("restores the stored layout and open panel at start", async () => {
    const r = rig({ saved: JSON.stringify({ path: "/show.tosc", open: true }) });
    r.tosc.startTouchOsc();
    await new Promise((res) => setTimeout(res, 0));
    expect(r.tosc.useTouchOsc.getState().layout?.nodes.length).toBe(7);
    expect(r.store.getState().panels.touchosc).toBe(true);
    expect(r.tosc.layoutDevice()).toBe("TouchOSC Bridge");
    expect(r.tosc.controlsForMapKey("note:1:37")).toEqual(["two"]);
  });

  it("opens when TouchOSC's port shows up, not for a port that was there from the start", async () => {
    const settle = () => new Promise((res) => setTimeout(res, 0));
    const r = rig({ ports: ["2- TouchOSC Bridge"] });
    r.tosc.startTouchOsc();
    await settle();
    expect(r.tosc.useTouchOsc.getState()).toMatchObject({ present: true, port: "2- TouchOSC Bridge" });
    expect(r.store.getState().panels.touchosc).toBeFalsy();
    r.ports.length = 0;
    await r.tosc._tick();
    expect(r.tosc.useTouchOsc.getState().present).toBe(false);
    r.ports.push("TouchOSC Bridge");
    await r.tosc._tick();
    expect(r.store.getState().panels.touchosc).toBe(true);
  });
});
