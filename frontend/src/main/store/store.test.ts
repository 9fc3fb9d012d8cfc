import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setDeps } from "./deps";
import { edits } from "./editSeq";
import { useStore } from "./store";
import { newClip, newCue, type Clip } from "./records";
import { ID_ALPHABET, newId } from "./ids";
import { folderPlayhead, followClipList, startTolerance } from "./helpers";
import { applyRemoteCommand } from "../remote/commands";
import { windowTitle } from "../frame/title";

const bridge = {
  tcSetFps: vi.fn(async () => undefined),
  tcSetOffset: vi.fn(async () => undefined),
  tcStop: vi.fn(async () => undefined),
  tcSeek: vi.fn(async () => undefined),
  miniToggle: vi.fn(async () => true),
  isDesktop: false,
};
setDeps({ bridge, now: () => Date.UTC(2025, 0, 2, 3, 4, 5, 6) });

const S = () => useStore.getState();

// A project with one cue and one clip in the active folder.
function seed(): { clip: Clip } {
  S().newProject();
  const cue = newCue({ presetId: "clips" });
  const folder = S().folders[0]!;
  const clip = { ...newClip(cue.id, folder.tracks[0]!.id, 10, 25, cue.color, cue.name), folderId: folder.id };
  useStore.setState({
    cues: { [cue.id]: cue },
    clips: { [clip.id]: clip },
    folders: [{ ...folder, children: [cue.id] }],
  });
  S().markSaved();
  useStore.setState({ _history: [], _future: [] });
  return { clip };
}

// A coalesced clip edit as the editing operations make it.
function moveClip(id: string, startFrame: number) {
  S()._beginEdit();
  const c = S().clips[id]!;
  useStore.setState({ clips: { ...S().clips, [id]: { ...c, startFrame } } });
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.clearAllMocks();
});
afterEach(() => vi.useRealTimers());

describe("records and helpers", () => {
  it("draws ids from the 64-character alphabet", () => {
    expect(newId(8, () => new Uint8Array([0, 63, 64, 127, 255, 26, 52, 62]))).toBe("A-A--a0_");
    expect(ID_ALPHABET).toHaveLength(64);
    expect(newId(6)).toMatch(/^[A-Za-z0-9_-]{6}$/);
  });

  it.each([
    [{ presetId: "clips" }, "/composition/layers/1/clips/1/connect", [{ type: "int", value: 1 }], "trigger"],
    [{}, "", [{ type: "int", value: 1 }], "trigger"],
    [{ presetId: "custom" }, "/composition/layers/1/clips/1/connect", [{ type: "int", value: 1 }], "trigger"],
    [{ presetId: "clip_volume" }, "/composition/layers/1/clips/1/audio/volume", [{ type: "float", value: 0 }], "float"],
    [{ presetId: "tempo" }, "/composition/tempocontroller/tempo", [{ type: "float", value: 120 }], "float"],
    [{ oscAddress: "/foo/bar" }, "/foo/bar", [{ type: "float", value: 1 }], "trigger"],
    [{ oscAddress: "/foo/play" }, "/foo/play", [{ type: "int", value: 1 }], "trigger"],
  ])("new cue from %j", (fields, address, args, mode) => {
    const c = newCue(fields);
    expect([c.oscAddress, c.args, c.mode, c.presetId]).toEqual([address, args, mode, (fields as { presetId?: string }).presetId ?? "clips"]);
  });

  it("keeps port 0 and defaults a null port", () => {
    expect(newCue({ port: 0 }).port).toBe(0);
    expect(newCue({ port: null }).port).toBe(7000);
  });

  it("start tolerance, follow lists and folder playheads", () => {
    expect([startTolerance(25), startTolerance(5), startTolerance(30), startTolerance(undefined)]).toEqual([5, 2, 6, 6]);
    expect(followClipList([{ layer: 0, secs: 2 }, { layer: 2, secs: 0 }])).toBeUndefined();
    expect(followClipList([{ layer: "3", secs: 1.23456, rel: 1, mode: "bogus" }])).toEqual([{ layer: 3, secs: 1.235, rel: true }]);
    const s = { currentFrame: 40, playingFolderId: "a", folderPlayheads: { b: 7 } };
    expect([folderPlayhead(s, "a"), folderPlayhead(s, "b"), folderPlayhead(s, "c")]).toEqual([40, 7, 0]);
    expect(folderPlayhead({ ...s, playingFolderId: null }, "c")).toBe(40);
  });
});

describe("store setters", () => {
  it("keeps the web remote port on a bad port and clamps view sizes", () => {
    S().setWebRemoteRunning(true, 8080);
    S().setWebRemoteRunning(false, 0);
    expect([S().webRemoteRunning, S().webRemotePort]).toEqual([false, 8080]);
    S().setZoom(1000);
    S().setTrackHeight(1);
    expect([S().zoom, S().trackHeight]).toEqual([80, 36]);
  });

  it("toggleMini keeps the stored state when the back end fails", async () => {
    await expect(S().toggleMini()).resolves.toBe(true);
    bridge.miniToggle.mockRejectedValueOnce(new Error("x"));
    await expect(S().toggleMini(false)).resolves.toBe(true);
  });
});

describe("undo history", () => {
  it("folds edits 300 ms apart into one step; a fourth after 1 s makes a second", () => {
    const { clip } = seed();
    for (const f of [11, 12, 13]) {
      moveClip(clip.id, f);
      vi.advanceTimersByTime(300);
    }
    vi.advanceTimersByTime(1000);
    moveClip(clip.id, 14);
    vi.advanceTimersByTime(1000);
    expect(S()._history.map((h) => h.clips[clip.id]!.startFrame)).toEqual([10, 13]);
    S().undo();
    S().undo();
    expect(S().clips[clip.id]!.startFrame).toBe(10);
    S().redo();
    expect(S().clips[clip.id]!.startFrame).toBe(13);
  });

  it("holds a drag's edits in one step however long the pointer rests, until the drag ends", () => {
    const { clip } = seed();
    S()._holdEdit();
    for (const f of [11, 12, 13]) {
      moveClip(clip.id, f);
      vi.advanceTimersByTime(2000);
    }
    expect(S()._history).toHaveLength(0);
    S().commitClip();
    moveClip(clip.id, 14);
    vi.advanceTimersByTime(1000);
    expect(S()._history.map((h) => h.clips[clip.id]!.startFrame)).toEqual([10, 13]);
  });

  it("records nothing when no record was replaced or only the active folder changed", () => {
    seed();
    S()._beginEdit();
    useStore.setState({ activeFolderId: "elsewhere" });
    vi.advanceTimersByTime(1000);
    expect(S()._history).toHaveLength(0);
  });

  it("keeps 60 of 61 steps and a new step empties redo", () => {
    const { clip } = seed();
    for (let i = 1; i <= 61; i++) {
      S().pushHistory();
      useStore.setState({ clips: { ...S().clips, [clip.id]: { ...S().clips[clip.id]!, startFrame: i } } });
    }
    expect(S()._history).toHaveLength(60);
    for (let i = 0; i < 70; i++) S().undo();
    expect(S().clips[clip.id]!.startFrame).toBe(1);
    expect(S()._future).toHaveLength(60);
    S().pushHistory();
    expect(S()._future).toHaveLength(0);
  });

  it("pushHistory during a coalesced edit records two steps", () => {
    const { clip } = seed();
    moveClip(clip.id, 50);
    S().pushHistory();
    expect(S()._history).toHaveLength(2);
  });

  it("undo of a frame-rate change restores frames and fps, sends tc_set_fps and repairs selection", () => {
    const { clip } = seed();
    S().pushHistory();
    useStore.setState({ fps: 25, clips: { ...S().clips, [clip.id]: { ...S().clips[clip.id]!, startFrame: 8 } }, selectedClipIds: [clip.id, "gone"], selectedClipId: "gone", selectedKeyframeIdx: { clipId: clip.id, idx: [2] } });
    S().undo();
    expect([S().fps, S().clips[clip.id]!.startFrame, S().ltc.frames]).toEqual([30, 10, 30]);
    expect(bridge.tcSetFps).toHaveBeenCalledWith(30);
    expect([S().selectedClipIds, S().selectedClipId, S().selectedKeyframeIdx]).toEqual([[clip.id], clip.id, null]);
  });

  it("undo seats the active folder's offset again and tells the clock", () => {
    seed();
    S().pushHistory();
    const f = S().folders[0]!;
    useStore.setState({ folders: [{ ...f, offsetFrames: 500 }], offsetFrames: 500 });
    S().undo();
    expect(S().offsetFrames).toBe(0);
    expect(bridge.tcSetOffset).toHaveBeenCalledWith(0);
  });
});

describe("dirty tracking", () => {
  it.each([
    ["switching an output on", (s: ReturnType<typeof S>) => ({ resolumeInstances: s.resolumeInstances.map((o) => ({ ...o, connected: true })) }), false],
    ["renaming an output", (s: ReturnType<typeof S>) => ({ resolumeInstances: s.resolumeInstances.map((o) => ({ ...o, name: "X" })) }), true],
    ["folding a folder", (s: ReturnType<typeof S>) => ({ folders: s.folders.map((f) => ({ ...f, collapsed: true })) }), false],
    ["changing a folder offset", (s: ReturnType<typeof S>) => ({ folders: s.folders.map((f) => ({ ...f, offsetFrames: 9 })) }), true],
    ["renaming a track", (s: ReturnType<typeof S>) => ({ folders: s.folders.map((f) => ({ ...f, tracks: f.tracks.map((t, i) => (i ? t : { ...t, name: "Lead" })) })) }), true],
    ["the LTC reading flag", (s: ReturnType<typeof S>) => ({ ltc: { ...s.ltc, reading: true, multitrackEnable: false } }), false],
    ["the active folder", () => ({ activeFolderId: "other" }), false],
  ])("%s", (_n, change, dirty) => {
    seed();
    const seq = edits.seq;
    useStore.setState(change(S()));
    expect(S().dirty).toBe(dirty);
    expect(edits.seq - seq).toBe(dirty ? 1 : 0);
  });

  it("markSaved with a stale sequence leaves the project unsaved", () => {
    seed();
    useStore.setState({ projectName: "A" });
    const seq = edits.seq;
    useStore.setState({ projectName: "B" });
    expect(S().markSaved({ seq })).toBe(false);
    expect(S().dirty).toBe(true);
    expect(S().markSaved({ seq: edits.seq, projectName: "Show" })).toBe(true);
    expect([S().dirty, S().projectName]).toEqual([false, "Show"]);
  });
});

// A folder switch while stopped is navigation, not an edit: wherever it comes from, a saved project stays saved.
describe("folder switch while stopped", () => {
  const transport = { playSmart: vi.fn(), pause: vi.fn(), stop: vi.fn(), seek: vi.fn(), nudge: vi.fn(), playFolder: vi.fn(), resume: vi.fn() };
  const target = { getState: S, setState: (p: object) => useStore.setState(p), subscribe: (l: never) => useStore.subscribe(l), setActiveFolder: (id: string) => S().setActiveFolder(id), setFolderPlayhead: vi.fn(), setLtcActive: vi.fn() };
  it.each([
    ["a click in the cue list", (id: string) => S().setActiveFolder(id)],
    ["a folder tile of the mini window", (id: string) => applyRemoteCommand(`sel:${id}`, target)],
    ["a folder on the web remote", (id: string) => applyRemoteCommand(`sel:${id}`, target)],
  ])("%s keeps the project clean", async (_n, select) => {
    seed();
    const first = S().activeFolderId;
    const second = S().addFolder("B");
    useStore.setState({ folders: S().folders.map((f) => (f.id === second ? { ...f, tracks: [{ ...f.tracks[0]!, id: "own123" }] } : f)) });
    S().setActiveFolder(first);
    S().markSaved();
    S().registerTransport(transport);
    const seq = edits.seq;
    await select(second);
    expect(S().activeFolderId).toBe(second);
    await select(first);
    expect(S().activeFolderId).toBe(first);
    expect([S().dirty, edits.seq - seq, windowTitle("Show", S().dirty)]).toEqual([false, 0, "Show — Kestrune"]);
    S().registerTransport(null);
  });
});

describe("project document", () => {
  it("opens a bare document as an untitled project with defaults", () => {
    seed();
    useStore.setState({ running: true, transportMode: "playing" });
    S().importProject({ __format: "kestrune-project" });
    const s = S();
    expect([s.projectName, s.fps, s.folders.map((f) => f.name), s.tracks.map((t) => t.name), s.running, s.dirty]).toEqual([
      "Untitled", 30, ["Main"], ["V3", "V2", "V1", "A1"], false, false,
    ]);
    expect(bridge.tcStop).toHaveBeenCalled();
    expect(bridge.tcSeek).toHaveBeenCalledWith(0, { scrub: true });
    expect(bridge.tcSetFps).toHaveBeenCalledWith(30);
  });

  it.each([
    [null, "The file is empty or not JSON."],
    [{ __format: "x" }, "Not a Kestrune project file (.ksrn)."],
    [{ __format: "kestrune-project", folders: {} }, "The folder data is damaged."],
    [{ __format: "kestrune-project", cues: [] }, "The cue data is damaged."],
    [{ __format: "kestrune-project", clips: 3 }, "The clip data is damaged."],
    [{ __format: "kestrune-project", musicLibrary: {} }, "The music data is damaged."],
  ])("refuses %j", (doc, message) => {
    seed();
    const before = S().folders;
    expect(() => S().importProject(doc)).toThrow(message);
    expect(S().folders).toBe(before);
  });

  it("accepts null cues and repairs damaged parts", () => {
    seed();
    S().importProject({
      __format: "kestrune-project",
      fps: 25,
      cues: null,
      folders: [
        { id: "f1", name: "A", offsetFrames: -5, children: ["c1", "c2"], tracks: [{ id: "t1", name: "V1", kind: "video" }, { id: "t2", name: "A1", kind: "audio" }] },
        { id: "f2", name: "B", children: ["c1"] },
      ],
      resolumeInstances: [{ id: "o1", name: "R", host: "h", port: 70000, connecting: true, extra: 5 }],
      oscInputs: [{ id: "i1", port: 0 }],
    });
    expect(S().folders[0]!.offsetFrames).toBe(0);
    expect(S().resolumeInstances[0]).toEqual({ id: "o1", name: "R", host: "h", port: 7001, connected: false, extra: 5 });
    expect(S().oscInputs[0]!.port).toBe(7000);
  });

  it("places cues once, moves clips to known tracks and drops clips of missing cues", () => {
    seed();
    S().importProject({
      __format: "kestrune-project",
      folders: [
        { id: "f1", children: ["c1"], tracks: [{ id: "t1", kind: "audio" }, { id: "t2", kind: "video" }] },
        { id: "f2", children: ["c1"] },
      ],
      cues: { c1: { name: "one", durationFrames: "abc" }, c2: { name: "two", oscAddress: "/composition/master" }, c3: { name: "three" } },
      clips: {
        k1: { cueId: "c2", folderId: "f2", track: "nope", startFrame: 4.6 },
        k2: { cueId: "zz", folderId: "f1" },
        k3: { cueId: "c1", folderId: "f1", track: "t9", durationFrames: 10, fired: true, note: " hi\r\nthere \u0001" },
      },
    });
    const s = S();
    expect(s.folders.map((f) => f.children)).toEqual([["c1", "c3"], ["c2"]]);
    expect(s.cues.c1!.durationFrames).toBe(90);
    expect(s.cues.c2!.mode).toBe("float");
    expect(s.cues.c3!.mode).toBe("trigger");
    expect(Object.keys(s.clips).sort()).toEqual(["k1", "k3"]);
    expect(s.clips.k1).toMatchObject({ track: s.folders[1]!.tracks[0]!.id, startFrame: 5, durationFrames: 30 });
    expect(s.clips.k3).toMatchObject({ track: "t2", note: "hi\nthere" });
    expect("fired" in s.clips.k3!).toBe(false);
  });

  it("reads clip frames beyond what the engine accepts as the largest whole frame", () => {
    S().importProject({
      __format: "kestrune-project",
      folders: [{ id: "f1", children: ["c1"], tracks: [{ id: "t1", kind: "video" }] }],
      cues: { c1: { name: "one" } },
      clips: { k1: { cueId: "c1", folderId: "f1", track: "t1", startFrame: 1e300, durationFrames: 1e20 } },
    });
    expect(S().clips.k1).toMatchObject({ startFrame: Number.MAX_SAFE_INTEGER, durationFrames: Number.MAX_SAFE_INTEGER });
  });

  it("export then import gives the same document except savedAt", () => {
    seed();
    useStore.setState({ projectName: "Tour", fps: 25 });
    const first = S().exportProject();
    expect(Object.keys(first)).toEqual([
      "__format", "version", "savedAt", "projectName", "fps", "offsetFrames", "tracks", "ltc", "panels", "folders", "cues", "clips",
      "musicLibrary", "resolumeInstances", "oscInputs", "oscOutputs", "oscAddresses", "activeFolderId",
    ]);
    expect(first.savedAt).toBe("2025-01-02T03:04:05.006Z");
    S().importProject(JSON.parse(JSON.stringify(first)));
    setDeps({ now: () => 0 });
    const second = S().exportProject();
    setDeps({ now: () => Date.UTC(2025, 0, 2, 3, 4, 5, 6) });
    expect({ ...second, savedAt: "" }).toEqual({ ...JSON.parse(JSON.stringify(first)), savedAt: "" });
  });

  it("collects audio references from state, history and clipboards once each", () => {
    seed();
    useStore.setState({ musicLibrary: [{ id: "m1", name: "s", duration: 1, size: 1, dataUrl: "@@AUDIO:a1@@" }] });
    S().pushHistory();
    useStore.setState({ musicLibrary: [], clipsClipboard: [{ audioData: "@@AUDIO:a2@@" }, { audioData: "@@AUDIO:a@@" }] });
    expect(S().collectAudioRefs().sort()).toEqual(["a1", "a2"]);
  });
});

describe("a leader's show", () => {
  it("keeps the running transport, the active folder and this machine's LTC input", () => {
    seed();
    const active = S().activeFolderId;
    useStore.setState({ running: true, transportMode: "playing", playingFolderId: active, ltc: { ...S().ltc, audioInput: "Mine", channel: "Input channel 3", frames: 30 } });
    const show = S().exportProject({ projectName: "Leader" }) as Record<string, unknown>;
    (show.ltc as Record<string, unknown>).audioInput = "Theirs";
    (show.ltc as Record<string, unknown>).frames = 25;
    show.fps = 25;
    vi.mocked(bridge.tcSetFps).mockClear();
    S().applySyncedShow(JSON.parse(JSON.stringify(show)));
    expect([S().projectName, S().running, S().activeFolderId, S().playingFolderId, S().ltc.audioInput, S().ltc.channel, S().ltc.frames, S().dirty]).toEqual([
      "Leader", true, active, active, "Mine", "Input channel 3", 25, false,
    ]);
    expect(bridge.tcSetFps).not.toHaveBeenCalled();
  });
});
