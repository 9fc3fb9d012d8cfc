import { beforeEach, describe, expect, it, vi } from "vitest";
import { setDeps } from "./deps";
import { useStore } from "./store";

setDeps({
  bridge: { tcSetFps: vi.fn(async () => undefined), tcSetOffset: vi.fn(async () => undefined), tcStop: vi.fn(async () => undefined), tcSeek: vi.fn(async () => undefined), miniToggle: vi.fn(async () => false), isDesktop: false },
});
const S = () => useStore.getState();
const video = () => S().folders[0]!.tracks.find((t) => t.kind === "video")!.id;

function show() {
  const cue = S().addCue({ presetId: "clips" });
  const a = S().placeClip(cue, video(), 0)!;
  const b = S().placeClip(cue, video(), 100)!;
  const song = "song1";
  useStore.setState({ clips: { ...S().clips, [song]: { ...S().clips[a]!, id: song, isMusic: true, cueId: null } }, showOscMonitor: true });
  return { cue, a, b, song };
}

vi.useFakeTimers();
beforeEach(() => {
  vi.advanceTimersByTime(1000);
  S().newProject();
  useStore.setState({ oscLog: [] });
});

describe("clip flags", () => {
  it.each([
    ["start only on", "setClipsStartOnly", "startOnly"],
    ["hidden on", "setClipsHidden", "hidden"],
  ] as const)("%s: one undo step for the clips that change, music clips untouched, removed when off", (_n, action, flag) => {
    const { a, b, song } = show();
    S()[action]([a], true);
    const steps = S()._history.length;
    expect(S()[action]([a, b, song, "nope"], true)).toBe(1);
    expect(S()._history.length).toBe(steps + 1);
    expect([S().clips[a]![flag], S().clips[b]![flag], S().clips[song]![flag]]).toEqual([true, true, undefined]);
    expect(S()[action]([a, b], true)).toBe(0);
    expect(S()._history.length).toBe(steps + 1);
    S()[action](b, false);
    expect(flag in S().clips[b]!).toBe(false);
    S().undo();
    expect(S().clips[b]![flag]).toBe(true);
  });

  it("toggle hides all when any is visible, else shows all; logs the count", () => {
    const { a, b } = show();
    S().setClipsHidden(a, true);
    expect(S().toggleClipsHidden([a, b])).toBe(1);
    expect([S().clips[a]!.hidden, S().clips[b]!.hidden]).toEqual([true, true]);
    expect(S().toggleClipsHidden([a, b])).toBe(2);
    expect([S().clips[a]!.hidden, S().clips[b]!.hidden]).toEqual([undefined, undefined]);
    vi.advanceTimersByTime(400);
    expect(S().oscLog.map((l) => l.msg)).toEqual(["2 clip(s) shown again — they play", "1 clip(s) hidden — their OSC is not sent", "1 clip(s) hidden — their OSC is not sent"]);
  });

  it("the note editor opens only for an existing cue clip", () => {
    const { a, song } = show();
    S().openClipNote(song);
    S().openClipNote("nope");
    expect(S().clipNoteFor).toBe(null);
    S().openClipNote(a);
    expect(S().clipNoteFor).toBe(a);
    S().closeClipNote();
    expect(S().clipNoteFor).toBe(null);
  });
});

describe("selectClip", () => {
  it("selects one clip with its cue and drops a Float learn; null clears; unknown ids are ignored", () => {
    const { cue, a, b } = show();
    S().setSelectedClipIds([a, b]);
    useStore.setState({ _learnedFor: cue, _learnedAddr: "/x", _floatAct: { x: 1 }, _lastFloatLearnAt: 5 });
    S().selectClip(a);
    expect(S()).toMatchObject({ selectedClipId: a, selectedCueId: cue, selectedClipIds: [a], _learnedFor: null, _learnedAddr: null, _floatAct: {}, _lastFloatLearnAt: 0 });
    S().selectClip("nope");
    expect(S().selectedClipId).toBe(a);
    S().selectClip(null);
    expect(S()).toMatchObject({ selectedClipId: null, selectedCueId: null, selectedClipIds: [] });
  });
});
