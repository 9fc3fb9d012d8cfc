import { beforeEach, describe, expect, it, vi } from "vitest";
import { setDeps } from "./deps";
import { useStore } from "./store";
import { curveAt, singlePasteT, trackNameFor } from "./editing";
import { newTrack } from "./records";

const bridge = {
  tcSetFps: vi.fn(async () => undefined),
  tcSetOffset: vi.fn(async () => undefined),
  tcStop: vi.fn(async () => undefined),
  tcSeek: vi.fn(async () => undefined),
  miniToggle: vi.fn(async () => false),
  isDesktop: false,
};
setDeps({ bridge });
const S = () => useStore.getState();
const video = () => S().folders.find((f) => f.id === S().activeFolderId)!.tracks.find((t) => t.kind === "video")!.id;

beforeEach(() => {
  S().newProject();
  vi.clearAllMocks();
});

describe("folders", () => {
  it("does not delete the only folder", () => {
    S().deleteFolder(S().folders[0]!.id);
    expect(S().folders).toHaveLength(1);
  });

  it("deleting a folder moves a cue that still has a clip elsewhere", () => {
    const a = S().folders[0]!.id;
    const cue = S().addCue({ presetId: "clips" });
    S().placeClip(cue, video(), 0);
    const b = S().addFolder("B");
    S().setActiveFolder(b);
    S().placeClip(cue, video(), 5);
    S().deleteFolder(a);
    expect(S().folders.map((f) => [f.name, f.children])).toEqual([["B", [cue]]]);
    expect(S().cues[cue]).toBeDefined();
    expect(S().activeFolderId).toBe(b);
  });

  it("switching while stopped seats offset, stops and seeks; while running leaves the clock alone", () => {
    const b = S().addFolder("B");
    S().setFolderOffset(b, 250);
    S().setActiveFolder(S().folders[0]!.id);
    vi.clearAllMocks();
    S().setActiveFolder(b);
    expect(S().offsetFrames).toBe(250);
    expect(bridge.tcSetOffset).toHaveBeenCalledWith(250);
    expect(bridge.tcSeek).toHaveBeenCalledWith(0, { scrub: false });
    vi.clearAllMocks();
    useStore.setState({ running: true, currentFrame: 77 });
    S().setActiveFolder(S().folders[0]!.id);
    expect([bridge.tcSetOffset.mock.calls.length, bridge.tcStop.mock.calls.length, S().currentFrame, S().offsetFrames]).toEqual([0, 0, 77, 250]);
  });

  it("duplicates a folder with copied cues, tracks and clips", () => {
    const cue = S().addCue({ presetId: "clips", name: "Hit" });
    S().placeClip(cue, video(), 3);
    const src = S().folders[0]!;
    S().duplicateFolder(src.id);
    const copy = S().folders[1]!;
    expect(copy.name).toBe(`${src.name} copy`);
    expect(copy.children).toHaveLength(1);
    expect(copy.children[0]).not.toBe(cue);
    expect(S().cues[copy.children[0]!]!.name).toBe("Hit");
    const copied = Object.values(S().clips).find((c) => c.folderId === copy.id)!;
    expect(copy.tracks.map((t) => t.id)).toContain(copied.track);
    expect(S().activeFolderId).toBe(src.id);
  });
});

describe("cues and clips", () => {
  it("pasting a clip reuses a cue of the target folder by address", () => {
    const cue = S().addCue({ oscAddress: "/composition/layers/2/clips/3/connect" });
    const clip = S().placeClip(cue, video(), 10)!;
    S().setSelectedClipIds([clip]);
    S().copySelectedClips();
    useStore.setState({ currentFrame: 40 });
    S().pasteClipsToActiveFolder();
    expect(Object.keys(S().cues)).toEqual([cue]);
    const starts = Object.values(S().clips).map((c) => [c.cueId, c.startFrame]);
    expect(starts).toEqual([[cue, 10], [cue, 40]]);
  });

  it("a cut of clips pastes once", () => {
    const cue = S().addCue({ presetId: "clips" });
    const clip = S().placeClip(cue, video(), 10)!;
    S().setSelectedClipIds([clip]);
    S().copySelectedClips(true);
    S().pasteClipsToActiveFolder();
    expect(Object.keys(S().clips)).toHaveLength(1);
    expect(S().clips[clip]).toBeUndefined();
    S().pasteClipsToActiveFolder();
    expect(Object.keys(S().clips)).toHaveLength(1);
  });

  it("copying clips after cutting cues cancels the cue cut", () => {
    const cue = S().addCue({ presetId: "clips" });
    const clip = S().placeClip(cue, video(), 0)!;
    S().setSelectedCueIds([cue]);
    S().copySelectedCues(true);
    S().setSelectedClipIds([clip]);
    S().copySelectedClips();
    S().pasteCuesToActiveFolder();
    expect(Object.keys(S().cues)).toHaveLength(2);
    expect(S().cues[cue]).toBeDefined();
  });

  it("deleting the last clip deletes the cue; removing its track does not", () => {
    const cue = S().addCue({ presetId: "clips" });
    const clip = S().placeClip(cue, video(), 0)!;
    S().setSelectedClipIds([clip]);
    S().deleteSelectedClips();
    expect(S().cues[cue]).toBeUndefined();
    const cue2 = S().addCue({ presetId: "clips" });
    S().placeClip(cue2, video(), 0);
    S().removeTrack(video());
    expect(S().cues[cue2]).toBeDefined();
    expect(Object.keys(S().clips)).toHaveLength(0);
  });

  it("refuses to place on locked or audio tracks and caps the first length at 3 s", () => {
    const cue = S().addCue({ presetId: "clips", durationFrames: 500 });
    const tracks = S().folders[0]!.tracks;
    expect(S().placeClip(cue, tracks.find((t) => t.kind === "audio")!.id, 0)).toBeUndefined();
    const id = S().placeClip(cue, video(), 4.6)!;
    expect([S().clips[id]!.startFrame, S().clips[id]!.durationFrames]).toEqual([5, 90]);
    S().toggleTrackLock(video());
    expect(S().placeClip(cue, video(), 0)).toBeUndefined();
  });

  it.each([
    [100, null],
    [200, null],
    [101, 1],
    [150, 50],
  ])("scissors at %i give length %s", (frame, len) => {
    const cue = S().addCue({ presetId: "clips" });
    const id = S().placeClip(cue, video(), 100)!;
    S().updateClip(id, { durationFrames: 100 });
    S().cutClipAt(id, frame);
    expect(S().clips[id]!.durationFrames).toBe(len ?? 100);
  });

  it("scissors keep the curve of the first part", () => {
    const cue = S().addCue({ presetId: "layer_opacity" });
    const id = S().placeClip(cue, video(), 0)!;
    S().updateClip(id, { durationFrames: 100, keyframes: [{ t: 0, v: 0 }, { t: 1, v: 1 }] });
    S().cutClipAt(id, 50);
    expect(S().clips[id]!.keyframes).toEqual([{ t: 0, v: 0 }, { t: 1, v: 0.5 }]);
  });

  it("updateCue to a float address gives flat keyframes to float clips", () => {
    const cue = S().addCue({ presetId: "clips" });
    const id = S().placeClip(cue, video(), 0)!;
    useStore.setState({ cues: { ...S().cues, [cue]: { ...S().cues[cue]!, mode: "float" } } });
    S().updateCue(cue, { oscAddress: "/composition/layers/1/audio/pan", durationFrames: "x" });
    expect(S().clips[id]!.keyframes).toEqual([{ t: 0, v: 0.5 }, { t: 1, v: 0.5 }]);
    expect(S().cues[cue]!.durationFrames).toBe(90);
  });
});

describe("clip frame bounds", () => {
  const MAX = Number.MAX_SAFE_INTEGER;
  it.each([
    ["updateClip start 1e20", (id: string) => S().updateClip(id, { startFrame: 1e20 }), { startFrame: MAX, durationFrames: 30 }],
    ["updateClip length 1e300", (id: string) => S().updateClip(id, { durationFrames: 1e300 }), { startFrame: 10, durationFrames: MAX }],
    ["updateClip negative start, zero length", (id: string) => S().updateClip(id, { startFrame: -4, durationFrames: 0 }), { startFrame: 0, durationFrames: 1 }],
    ["updateClips start 1e300", (id: string) => S().updateClips({ [id]: { startFrame: 1e300 } }), { startFrame: MAX, durationFrames: 30 }],
    ["moveSelectedClipsBy 1e300", (id: string) => (S().setSelectedClipIds([id]), S().moveSelectedClipsBy(1e300)), { startFrame: MAX, durationFrames: 30 }],
  ])("%s stays a whole frame the engine can read", (_, act, want) => {
    const cue = S().addCue({ presetId: "clips" });
    const id = S().placeClip(cue, video(), 10)!;
    S().updateClip(id, { durationFrames: 30 });
    act(id);
    expect(S().clips[id]).toMatchObject(want);
    expect(JSON.stringify(S().clips[id]!.startFrame)).toMatch(/^\d+$/);
  });
});

describe("keyframes", () => {
  it.each([
    [0.5, 0.51],
    [0.99, 0.985],
    [0, 0.015],
  ])("a point pasted at %f lands at %f", (at0, landed) => {
    expect(singlePasteT([{ t: 0, v: 0 }, { t: 0.5, v: 1 }, { t: 1, v: 0 }], at0)).toBeCloseTo(landed, 10);
  });

  it("keeps first and last keyframes and pastes groups apart", () => {
    const cue = S().addCue({ presetId: "layer_opacity" });
    const id = S().placeClip(cue, video(), 0)!;
    S().updateClip(id, { keyframes: [{ t: 0, v: 0 }, { t: 1, v: 1 }] });
    S().deleteKeyframe(id, 0);
    S().deleteKeyframe(id, 1);
    expect(S().clips[id]!.keyframes).toHaveLength(2);
    useStore.setState({ keyframeClipboard: { multi: true, pts: [{ t: 0.2, v: 0.3 }, { t: 0.3, v: 0.4 }], span: 0.1 } });
    S().pasteKeyframe(id, 0.5);
    expect(S().clips[id]!.keyframes!.map((k) => k.t)).toEqual([0, 0.5, expect.closeTo(0.6, 10), 1]);
    expect(curveAt([{ t: 0, v: 0 }, { t: 0, v: 4 }], 0.5)).toBe(4);
  });
});

describe("tracks and selection", () => {
  it("names new tracks", () => {
    const tracks = [newTrack("V3"), newTrack("V2"), newTrack("V1"), newTrack("A1", "audio")];
    expect(trackNameFor(tracks, "video")).toBe("V4");
    expect(trackNameFor(tracks, "rec")).toBe("R1");
    expect(trackNameFor([newTrack("V2")], "video")).toBe("V3");
    S().addTrack("video");
    S().addTrack("rec");
    expect(S().tracks.map((t) => t.name)).toEqual(["V4", "V3", "V2", "V1", "A1", "R1"]);
    expect(S().folders[0]!.tracks).toBe(S().tracks);
  });

  it("selection rules", () => {
    const cue = S().addCue({ presetId: "clips" });
    const a = S().placeClip(cue, video(), 0)!;
    const b = S().placeClip(cue, video(), 50)!;
    S().setSelectedClipIds([a, "nope"]);
    expect([S().selectedClipIds, S().selectedClipId, S().selectedCueId]).toEqual([[a], a, cue]);
    S().toggleClipSelected(b);
    expect([S().selectedClipIds, S().selectedClipId]).toEqual([[a, b], null]);
    S().setSelectedCueIds([]);
    expect(S().selectedCueId).toBeNull();
  });

  it("renaming a track makes the project unsaved", () => {
    S().markSaved();
    S().renameTrack(video(), "Lead");
    expect(S().dirty).toBe(true);
  });
});
