import { beforeEach, describe, expect, it, vi } from "vitest";
import { setDeps } from "../store/deps";
import { useStore } from "../store/store";
import type { CoreApi } from "../store/types";
import { newClip, newCue, type Clip } from "../store/records";
import { argsOut, cueMessages } from "./messages";
import { itemsFor } from "./scheduleItems";
import { createScheduleBuilder, diffSchedule, rememberInstalled, scheduleConstants, scheduleMeta } from "./schedule";
import { createNativePush } from "./nativePush";
import { createFiring } from "./firing";
import { firing } from "./fired";

setDeps({ bridge: { tcSetFps: async () => undefined, tcSetOffset: async () => undefined, tcStop: async () => undefined, tcSeek: async () => undefined, miniToggle: async () => false, isDesktop: false } });
const S = () => useStore.getState();
const api = useStore as unknown as CoreApi;
const out = (id = "o1", connected = true, port = 7000, host = "127.0.0.1") => ({ id, name: id, host, port, connected });

function setup(fps = 25) {
  S().newProject();
  useStore.setState({ fps, resolumeInstances: [out()] });
  const f = S().folders[0]!;
  return { f, v1: f.tracks.find((t) => t.name === "V1")!.id, v2: f.tracks.find((t) => t.name === "V2")!.id };
}

function addClip(cueFields: Parameters<typeof newCue>[0], track: string, start: number, extra: Partial<Clip> = {}) {
  const cue = { ...newCue(cueFields), enabled: true };
  const f = S().folders.find((x) => x.id === S().activeFolderId)!;
  const clip = { ...newClip(cue.id, track, start, 10, cue.color, cue.name), folderId: f.id, ...extra };
  useStore.setState({
    cues: { ...S().cues, [cue.id]: cue },
    clips: { ...S().clips, [clip.id]: clip },
    folders: S().folders.map((x) => (x.id === f.id ? { ...x, children: [...x.children, cue.id] } : x)),
  });
  return { cue, clip };
}

beforeEach(() => firing.fired.clear());

describe("messages", () => {
  it.each([
    ["/composition/layers/1/clips/1/connect", [], [{ type: "int", value: 1 }]],
    ["/composition/video/opacity", [], []],
    ["/composition/layers/1/audio/volume", [{ type: "float", value: -6 }], [{ type: "float", value: 0.96875 }]],
    ["/composition/layers/1/clips/1/connect", [{ type: "bool", value: "yes" }, { type: "bool", value: "true" }, { type: "bool", value: 1 }], [{ type: "bool", value: false }, { type: "bool", value: true }, { type: "bool", value: true }]],
  ])("%s %j", (address, args, expected) => {
    setup();
    const cue = { ...newCue({ oscAddress: address }), args: args as never };
    const set = cueMessages(cue, [out()]);
    expect(set.skip ? set : set.args).toEqual(expected);
  });

  it("targets: a named switched-off output sends nothing; a deleted one means all; bad ports never", () => {
    const outs = [out("a", false), out("b"), out("c", true, 70000), out("d", true, 7000, " ")];
    expect(cueMessages({ ...newCue({ presetId: "clips" }), oscOutId: "a" }, outs).skip).toBe("noTarget");
    expect((cueMessages({ ...newCue({ presetId: "clips" }), oscOutId: "gone" }, outs) as { targets: unknown[] }).targets).toEqual([{ host: "127.0.0.1", port: 7000 }]);
    expect(argsOut("/foo", [{ type: "float", value: 50 }])).toEqual([{ type: "float", value: 50 }]);
  });
});

describe("schedule", () => {
  it.each([
    [25, 75, 250, 5],
    [30, 90, 300, 6],
    [1, 3, 10, 2],
  ])("constants at %i fps", (fps, catchUp, maxLate, strictTol) => expect(scheduleConstants(fps)).toEqual({ catchUp, maxLate, strictTol }));

  it("sorts by frame, lane, then after, then id; preferred twice when playing the active folder", () => {
    const { f, v1, v2 } = setup();
    const a = addClip({ presetId: "clips" }, v1, 10).clip;
    const b = addClip({ presetId: "clips" }, v2, 10).clip;
    const c = addClip({ presetId: "clips" }, v2, 10, { after: "x" }).clip;
    const d = addClip({ presetId: "clips" }, v1, 5).clip;
    useStore.setState({ playingFolderId: f.id });
    const s = createScheduleBuilder().build(S(), { muted: new Set(), recFollow: false });
    expect(s.folders[0]!.clips.map((x) => x.id)).toEqual([d.id, b.id, a.id, c.id]);
    expect(s.folders[0]!.clips.find((x) => x.id === c.id)!.ord).toBe(100001);
    expect(s.preferred).toEqual([f.id, f.id]);
    expect([s.mode, s.internalFolder, s.catchUp]).toEqual(["internal", f.id, 75]);
  });

  it("item shapes: no target, float ramp, piano defaults", () => {
    const { v1 } = setup();
    useStore.setState({ resolumeInstances: [out("o1", false)] });
    const trig = addClip({ presetId: "clips" }, v1, 0).clip;
    const ramp = addClip({ presetId: "layer_opacity", mode: "float" }, v1, 0, { keyframes: [{ t: 1, v: 0 }, { t: 0, v: 1 }, { t: NaN, v: 2 }] }).clip;
    const flat = addClip({ presetId: "layer_opacity", mode: "float" }, v1, 0).clip;
    const piano = addClip({ presetId: "clips", mode: "hold", args: [] as never }, v1, 0).clip;
    useStore.setState({ resolumeInstances: [out("o1", false), out("o2")] });
    useStore.setState({ cues: { ...S().cues, [trig.cueId!]: { ...S().cues[trig.cueId!]!, oscOutId: "o1" } } });
    const s = createScheduleBuilder().build(S(), { muted: new Set(), recFollow: false });
    const fo = s.folders[0]!;
    expect(fo.clips.find((x) => x.id === trig.id)!.msgs).toEqual([]);
    expect(fo.ramps.find((x) => x.id === ramp.id)!.kf).toEqual([{ t: 0, v: 1 }, { t: 1, v: 0 }]);
    expect(fo.clips.find((x) => x.id === flat.id)!.msgs).toHaveLength(1);
    const hold = fo.holds.find((x) => x.id === piano.id)!;
    expect([hold.down[0]!.args, hold.up[0]!.args]).toEqual([[{ type: "int", value: 1 }], [{ type: "int", value: 0 }]]);
  });

  it("column follows carry group ids and gates", () => {
    setup();
    const cue = { ...newCue({ oscAddress: "/composition/groups/2/columns/4/connect" }), enabled: true };
    const clip = { ...newClip(cue.id, "t", 100, 50, "", ""), folderId: "f", follow: true, followClips: [{ layer: 3, secs: 10, rel: true as const }, { layer: 5, secs: 2 }] };
    const items = itemsFor(clip, cue, { fps: 25, outputs: [out()], recFollow: false, followModes: {} }, 0);
    expect(items.follows.map((x) => [x.id, x.base, x.gate, x.group, x.dur, x.cueDur])).toEqual([
      [`${clip.id}#g3`, "/composition/groups/2/layers/3/clips/4", false, 2, 250, 50],
      [`${clip.id}#5`, "", true, 2, 250, 50],
    ]);
    const plain = { ...newCue({ oscAddress: "/composition/columns/5/connect" }), enabled: true };
    expect(itemsFor({ ...clip, cueId: plain.id }, plain, { fps: 25, outputs: [out()], recFollow: false, followModes: {} }, 0).follows.map((x) => x.id)).toEqual([`${clip.id}#3`, `${clip.id}#5`]);
  });
});

describe("diff and push", () => {
  // A change made after a first build: whether the active folder's part is the very same object afterwards, and
  // so compares as unchanged without a walk over its items.
  it.each([
    ["nothing (a start of play)", true, () => useStore.setState({ running: true, playingFolderId: S().activeFolderId, currentFrame: 40 })],
    ["the folder list replaced, this folder kept", true, () => useStore.setState({ folders: [...S().folders] })],
    ["a clip moved", false, (clip: Clip) => S().updateClip(clip.id, { startFrame: 30 })],
    ["its cue renamed", false, (clip: Clip) => S().updateCue(clip.cueId!, { name: "other" })],
    ["the outputs", false, () => useStore.setState({ resolumeInstances: [out(), out("o2")] })],
    ["the rate", false, () => useStore.setState({ fps: 30 })],
    ["the folder's offset", false, () => useStore.setState({ folders: S().folders.map((f) => ({ ...f, offsetFrames: 5 })) })],
    ["a clip muted in place", false, (clip: Clip, muted: Set<string>) => muted.add(clip.id)],
  ] as const)("a folder's part after %s is reused = %s", (_, reused, change) => {
    const { v1 } = setup();
    const { clip } = addClip({ presetId: "clips" }, v1, 10);
    const muted = new Set<string>();
    const b = createScheduleBuilder();
    const first = b.build(S(), { muted, recFollow: false });
    const held = rememberInstalled(first, scheduleMeta(first), 1);
    change(clip, muted);
    const next = b.build(S(), { muted, recFollow: false });
    expect(next.folders[0] === first.folders[0]).toBe(reused);
    const p = diffSchedule(next, scheduleMeta(next), held)!.folders[0]!;
    const patched = p.clips.length + p.holds.length + p.ramps.length + p.follows.length + p.remove.length + (p.offset !== first.folders[0]!.offset ? 1 : 0);
    expect(patched === 0).toBe(reused);
  });

  it("a changed address patches one item, a deleted clip removes it, a new folder reinstalls", () => {
    const { v1 } = setup();
    const { cue } = addClip({ presetId: "clips" }, v1, 0);
    const other = addClip({ presetId: "clips" }, v1, 20).clip;
    const b = createScheduleBuilder();
    const first = b.build(S(), { muted: new Set(), recFollow: false });
    const held = rememberInstalled(first, scheduleMeta(first), 1);
    expect(diffSchedule(first, scheduleMeta(first), held)!.empty).toBe(true);
    S().updateCue(cue.id, { oscAddress: "/composition/layers/9/clips/9/connect" });
    const second = b.build(S(), { muted: new Set(), recFollow: false });
    const d = diffSchedule(second, scheduleMeta(second), held)!;
    expect(d.folders[0]!.clips.map((x) => x.msgs[0]!.address)).toEqual(["/composition/layers/9/clips/9/connect"]);
    useStore.setState({ clips: Object.fromEntries(Object.entries(S().clips).filter(([id]) => id !== other.id)) });
    const third = b.build(S(), { muted: new Set(), recFollow: false });
    expect(diffSchedule(third, scheduleMeta(third), rememberInstalled(second, scheduleMeta(second), 2))!.folders[0]!.remove).toEqual([`c:${other.id}`]);
    S().addFolder("B");
    const fourth = b.build(S(), { muted: new Set(), recFollow: false });
    expect(diffSchedule(fourth, scheduleMeta(fourth), rememberInstalled(third, scheduleMeta(third), 3))).toBeNull();
  });

  // [installed playing, installed active] -> [playing, active], folders named "A" (the active one) and "B".
  it.each([
    ["starting the active folder", [null, "A"], ["A", "A"], true],
    ["stopping it", ["A", "A"], [null, "A"], true],
    ["starting another folder", [null, "A"], ["B", "A"], false],
    ["the playing and active folders swapped", ["B", "A"], ["A", "B"], false],
    ["another folder made active while stopped", [null, "A"], [null, "B"], false],
  ] as const)("%s: the settings patch is empty = %s", (_, was, is, empty) => {
    setup();
    const ids: Record<string, string> = { A: S().activeFolderId!, B: S().addFolder("B") };
    const b = createScheduleBuilder();
    const at = ([playing, active]: readonly (string | null)[]) => {
      useStore.setState({ playingFolderId: playing && ids[playing]!, activeFolderId: ids[active!]! });
      return b.build(S(), { muted: new Set(), recFollow: false });
    };
    const installed = at(was);
    const next = at(is);
    expect(diffSchedule(next, scheduleMeta(next), rememberInstalled(installed, scheduleMeta(installed), 1))!.empty).toBe(empty);
  });

  it("pushes install, then patch; a refused patch falls back to install; a failed install hands firing back", async () => {
    const { v1 } = setup();
    const { cue } = addClip({ presetId: "clips" }, v1, 0);
    const bridge = {
      isDesktop: true,
      ltcSetSchedule: vi.fn(async () => 1),
      ltcPatchSchedule: vi.fn(async () => 1),
      ltcClearSchedule: vi.fn(async () => undefined),
    };
    const n = createNativePush(api, bridge as never, "genX");
    await n.push();
    expect(bridge.ltcSetSchedule).toHaveBeenCalledTimes(1);
    expect(n.chase.on).toBe(true);
    await n.push();
    expect(bridge.ltcPatchSchedule).not.toHaveBeenCalled();
    S().updateCue(cue.id, { name: "renamed", oscAddress: "/composition/layers/2/clips/2/connect" });
    bridge.ltcPatchSchedule.mockRejectedValueOnce(new Error("base"));
    await n.push();
    expect(bridge.ltcPatchSchedule).toHaveBeenCalledTimes(1);
    const patch = (bridge.ltcPatchSchedule.mock.calls[0] as unknown as [{ base: number; seq: number; folders: { clips: unknown[] }[] }])[0];
    expect([patch.base, patch.seq, patch.folders[0]!.clips.length]).toEqual([1, 2, 1]);
    expect(bridge.ltcSetSchedule).toHaveBeenCalledTimes(2);
    expect((bridge.ltcSetSchedule.mock.calls[1] as unknown as [{ seq: number; gen: string }])[0]).toMatchObject({ seq: 3, gen: "genX" });
    bridge.ltcPatchSchedule.mockRejectedValueOnce(new Error("base"));
    bridge.ltcSetSchedule.mockRejectedValueOnce(new Error("bad"));
    S().updateCue(cue.id, { name: "again" });
    await n.push();
    expect(n.chase.on).toBe(false);
    expect(bridge.ltcClearSchedule).toHaveBeenCalled();
  });
});

// A clip at frames 30..40 of the playing folder, installed; then an edit while the playhead stands at 50: the
// ids the patch marks as played (sent with it as prefire ids).
describe("edits under the running playhead", () => {
  it.each([
    ["a new clip across the playhead", (v1: string) => addClip({ presetId: "clips" }, v1, 45).clip.id, true, "new"],
    ["a new clip ahead of it", (v1: string) => addClip({ presetId: "clips" }, v1, 51).clip.id, true, null],
    ["a new clip ending on it", (v1: string) => addClip({ presetId: "clips" }, v1, 40).clip.id, true, null],
    ["the clip moved across it", (_: string, c: Clip) => S().updateClip(c.id, { startFrame: 48 }), true, "moved"],
    ["the clip stretched over it", (_: string, c: Clip) => S().updateClip(c.id, { durationFrames: 30 }), true, "moved"],
    ["a new clip across it while stopped", (v1: string) => addClip({ presetId: "clips" }, v1, 45).clip.id, false, null],
  ] as const)("%s", async (_, edit, running, marked) => {
    const { f, v1 } = setup();
    const { clip } = addClip({ presetId: "clips" }, v1, 30);
    useStore.setState({ running, playingFolderId: running ? f.id : null, currentFrame: 50 });
    const bridge = { isDesktop: true, ltcSetSchedule: vi.fn(async () => 1), ltcPatchSchedule: vi.fn(async () => 1), ltcClearSchedule: vi.fn(async () => undefined) };
    const n = createNativePush(api, bridge as never, "genX");
    await n.push();
    const added = edit(v1, clip);
    await n.push();
    const patch = (bridge.ltcPatchSchedule.mock.calls[0] as unknown as [{ prefire: string[] }])[0];
    expect(patch.prefire).toEqual(marked === "new" ? [added] : marked === "moved" ? [clip.id] : []);
  });
});

describe("the page's timeline pass", () => {
  function fired(setupClip: (v1: string) => Clip, passes: [number, number, boolean][]) {
    const { v1, f } = setup(25);
    const clip = setupClip(v1);
    useStore.setState({ playingFolderId: f.id, running: true, resolumeInstances: [out()] });
    const sent: string[] = [];
    const n = createNativePush(api, { isDesktop: false } as never);
    const fi = createFiring(api, async (_h, _p, address) => void sent.push(address), n);
    for (const [a, b, land] of passes) fi.fireCrossed(a, b, { land });
    return sent.length && clip ? sent.length : 0;
  }
  it.each([
    ["crossing 99 -> 101", [[99, 101, false]], 1],
    ["landing at 105", [[105, 105, true]], 1],
    ["landing at 110 (its end)", [[110, 110, true]], 0],
    ["once while inside", [[99, 101, false], [101, 103, false]], 1],
  ] as [string, [number, number, boolean][], number][])("%s", (_n, passes, count) => {
    expect(fired((v1) => addClip({ presetId: "clips" }, v1, 100).clip, passes)).toBe(count);
  });
  it.each([
    ["strict landing at 104", [[104, 104, true]], 1],
    ["strict crossing 99 -> 104", [[99, 104, false]], 1],
    ["strict landing at 106", [[106, 106, true]], 0],
  ] as [string, [number, number, boolean][], number][])("%s", (_n, passes, count) => {
    expect(fired((v1) => addClip({ presetId: "clips" }, v1, 100, { startOnly: true }).clip, passes)).toBe(count);
  });

  it("sends per-clip arguments and nothing from a locked lane or a muted clip", () => {
    const { v1, v2, f } = setup(25);
    const a = addClip({ presetId: "clips" }, v1, 0, { args: [{ type: "int", value: 7 }] }).clip;
    const b = addClip({ presetId: "clips" }, v2, 0).clip;
    useStore.setState({ folders: S().folders.map((x) => ({ ...x, tracks: x.tracks.map((t) => (t.id === v2 ? { ...t, locked: true } : t)) })), playingFolderId: f.id, running: true });
    const sent: unknown[] = [];
    const n = createNativePush(api, { isDesktop: false } as never);
    const fi = createFiring(api, async (_h, _p, _a, args) => void sent.push(args), n);
    fi.fireCrossed(0, 0, { land: true });
    expect(sent).toEqual([[{ type: "int", value: 7 }]]);
    fi.fireClip(b.id);
    n.mutedClipIds.add(a.id);
    firing.fired.clear();
    fi.fireClip(a.id);
    expect(sent).toHaveLength(1);
  });

  it("a Piano clip presses with its own arguments on entry and releases on exit", () => {
    const { v1, f } = setup(25);
    addClip({ presetId: "clips", mode: "hold", args: [{ type: "int", value: 3 }] as never }, v1, 10);
    useStore.setState({ playingFolderId: f.id, running: true });
    const sent: unknown[] = [];
    const n = createNativePush(api, { isDesktop: false } as never);
    const fi = createFiring(api, async (_h, _p, _a, args) => void sent.push(args), n);
    fi.fireCrossed(0, 12);
    fi.fireCrossed(12, 25);
    expect(sent).toEqual([[{ type: "int", value: 3 }], [{ type: "int", value: 0 }]]);
  });
});

describe("push triggers", () => {
  // REC armed, the show running at frame 100 (25 fps): a clip edit reaches the engine within the push delay
  // when the clip, before or after the edit, has not ended before the playhead; edits behind wait for the take.
  it.each([
    ["moved from behind to 2 s ahead", { start: 10 }, (id: string) => ({ startFrame: 150, id }), true],
    ["moved from ahead to behind", { start: 200 }, (id: string) => ({ startFrame: 20, id }), true],
    ["lengthened while under the playhead", { start: 95 }, (id: string) => ({ durationFrames: 40, id }), true],
    ["deleted ahead", { start: 130 }, () => null, true],
    ["moved further behind", { start: 10 }, (id: string) => ({ startFrame: 30, id }), false],
    ["deleted behind", { start: 10 }, () => null, false],
    ["written by the recorder itself", { start: 98, prefired: true }, (id: string) => ({ durationFrames: 5, id }), false],
  ])("during a take, a clip %s", async (_n, at, edit, atOnce) => {
    vi.useFakeTimers();
    try {
      const { v1, f } = setup();
      const { clip } = addClip({ presetId: "clips" }, v1, at.start);
      const bridge = { isDesktop: true, ltcSetSchedule: vi.fn(async () => 1), ltcPatchSchedule: vi.fn(async () => 1), ltcClearSchedule: vi.fn(async () => undefined) };
      const n = createNativePush(api, bridge as never);
      if ("prefired" in at) n.addPrefire([clip.id]);
      useStore.setState({ running: true, transportMode: "playing", playingFolderId: f.id, currentFrame: 100, midiRec: { armed: true } } as never);
      const off = n.watch();
      await vi.advanceTimersByTimeAsync(500);
      bridge.ltcSetSchedule.mockClear();
      const next = edit(clip.id);
      const clips = { ...S().clips };
      if (next) clips[clip.id] = { ...clip, ...next };
      else delete clips[clip.id];
      useStore.setState({ clips });
      await vi.advanceTimersByTimeAsync(120);
      expect(bridge.ltcSetSchedule.mock.calls.length).toBe(atOnce ? 1 : 0);
      if (!atOnce) {
        expect(n.state.deferred).toBe(true);
        useStore.setState({ midiRec: { armed: false } } as never); // the take ends: the deferred edit goes out
        await vi.advanceTimersByTimeAsync(0);
        expect(bridge.ltcSetSchedule).toHaveBeenCalledTimes(1);
      }
      off();
    } finally {
      vi.useRealTimers();
    }
  });

  it("an edit starts one push 120 ms later; unrelated changes start none", async () => {
    vi.useFakeTimers();
    try {
      const { v1 } = setup();
      const bridge = { isDesktop: true, ltcSetSchedule: vi.fn(async () => 1), ltcPatchSchedule: vi.fn(async () => 1), ltcClearSchedule: vi.fn(async () => undefined) };
      const n = createNativePush(api, bridge as never);
      const off = n.watch();
      useStore.setState({ zoom: 9, currentFrame: 40 });
      await vi.advanceTimersByTimeAsync(500);
      expect(bridge.ltcSetSchedule).not.toHaveBeenCalled();
      addClip({ presetId: "clips" }, v1, 0);
      addClip({ presetId: "clips" }, v1, 5);
      await vi.advanceTimersByTimeAsync(119);
      expect(bridge.ltcSetSchedule).not.toHaveBeenCalled();
      await vi.advanceTimersByTimeAsync(1);
      expect(bridge.ltcSetSchedule).toHaveBeenCalledTimes(1);
      off();
    } finally {
      vi.useRealTimers();
    }
  });
});
