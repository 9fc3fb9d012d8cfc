import { beforeEach, describe, expect, it, vi } from "vitest";
import { setDeps } from "./deps";
import { useStore } from "./store";

setDeps({
  bridge: { tcSetFps: vi.fn(async () => undefined), tcSetOffset: vi.fn(async () => undefined), tcStop: vi.fn(async () => undefined), tcSeek: vi.fn(async () => undefined), miniToggle: vi.fn(async () => false), isDesktop: false },
});
const S = () => useStore.getState();
const trackOf = (kind: string) => S().folders[0]!.tracks.find((t) => t.kind === kind)!.id;
const names = () => S().musicLibrary.map((m) => m.name);
const addSongs = (...list: string[]) => list.map((name) => S().addMusic({ name, duration: 10, dataUrl: `@@AUDIO:${name}@@`, url: `blob:${name}` }));

vi.useFakeTimers();
beforeEach(() => {
  vi.advanceTimersByTime(1000);
  S().newProject();
  useStore.setState({ fps: 30 });
});

describe("music library", () => {
  it("cut then paste moves the songs to the end; copy then paste appends named copies sharing the audio", () => {
    const [a, b] = addSongs("A", "B", "C");
    S().setSelectedMusicIds([a!, b!]);
    S().copySelectedMusic(true);
    S().pasteMusic();
    expect(names()).toEqual(["C", "A", "B"]);
    expect([S().selectedMusicIds, S().cutMode, S().musicClipboard]).toEqual([[a, b], null, null]);

    S().setSelectedMusicIds([a!]);
    S().copySelectedMusic();
    S().pasteMusic();
    const copy = S().musicLibrary.at(-1)!;
    expect(copy.name).toBe("A copy");
    expect(copy.id).not.toBe(a);
    expect([copy.dataUrl, copy.url]).toEqual(["@@AUDIO:A@@", "blob:A"]);
    expect(S().selectedMusicIds).toEqual([copy.id]);
  });

  it.each([
    ["up with the first song selected", [0, 2, 3], -1, ["S0", "S2", "S3", "S1", "S4"]],
    ["down with the last song selected", [1, 4], 1, ["S0", "S2", "S1", "S3", "S4"]],
    ["a block moves as one", [1, 2], 1, ["S0", "S3", "S1", "S2", "S4"]],
  ])("moving %s", (_n, picked, dir, want) => {
    const ids = addSongs("S0", "S1", "S2", "S3", "S4");
    S().setSelectedMusicIds(picked.map((i) => ids[i]!));
    S().moveSelectedMusic(dir);
    expect(names()).toEqual(want);
  });

  it("sorts numbers by value, case and accents ignored, as one undo step only when the order changes", () => {
    addSongs("track 10", "Track 2", "Écho", "echo 1", "alpha");
    const steps = S()._history.length;
    S().sortMusicLibrary();
    expect(names()).toEqual(["alpha", "Écho", "echo 1", "Track 2", "track 10"]);
    S().sortMusicLibrary();
    expect(S()._history.length).toBe(steps + 1);
  });

  it.each([
    ["a 0 s song gives a one-second clip", "audio", false, 0, 30],
    ["a 2.5 s song", "audio", false, 2.5, 75],
    ["a locked track places nothing", "audio", true, 5, null],
    ["a video track places nothing", "video", false, 5, null],
  ])("placing: %s", (_n, kind, locked, duration, length) => {
    const id = S().addMusic({ name: "Song", duration });
    const track = trackOf(kind);
    if (locked) S().toggleTrackLock(track);
    const clipId = S().placeMusicClip({ musicId: id, color: "" }, track, 12.4);
    if (length === null) return expect(clipId).toBeUndefined();
    const clip = S().clips[clipId!]!;
    expect([clip.durationFrames, clip.startFrame, clip.isMusic, clip.musicId, clip.cueId, clip.name]).toEqual([length, 12, true, id, null, "Song"]);
    expect([S().selectedClipId, S().selectedClipIds]).toEqual([clipId, [clipId]]);
  });

  it("removing a song takes its clips and selection with it; undo brings them back; a rename renames its clips", () => {
    const [a, b] = addSongs("A", "B");
    const c1 = S().placeMusicClip({ musicId: a }, trackOf("audio"), 0)!;
    const c2 = S().placeMusicClip({ musicId: a }, trackOf("audio"), 400)!;
    const c3 = S().placeMusicClip({ musicId: b }, trackOf("audio"), 800)!;
    S().updateMusic(a!, { name: "  Intro  " });
    expect([S().clips[c1]!.name, S().clips[c2]!.name, S().clips[c3]!.name]).toEqual(["Intro", "Intro", "B"]);
    S().updateMusic(a!, { name: "   " });
    expect(names()).toEqual(["Intro", "B"]);
    S().setSelectedMusicIds([a!, b!]);
    S().setSelectedClipIds([c1, c3]);
    S().removeMusic(a!);
    expect(Object.keys(S().clips)).toEqual([c3]);
    expect([S().selectedMusicIds, S().selectedClipIds]).toEqual([[b], [c3]]);
    S().undo();
    expect(Object.keys(S().clips).sort()).toEqual([c1, c2, c3].sort());
  });
});

describe("song notes in the store", () => {
  const block = (over: Record<string, unknown> = {}) => ({ id: "b", text: "x", t: 1, children: [], ...over });

  it("project files pass the notes through the normalisation", () => {
    const doc = S().exportProject();
    const many = (n: number, f: (i: number) => unknown) => Array.from({ length: n }, (_, i) => f(i));
    const notes = [
      block({ id: "dup", text: "y".repeat(700), t: "abc", children: many(250, (i) => ({ id: `i${i}`, text: "n", t: -1 })) }),
      block({ id: "dup", t: "2.34567" }),
      "not a block",
      ...many(70, (i) => block({ id: `k${i}` })),
    ];
    S().importProject({ ...doc, musicLibrary: [{ id: "song", name: "S", notes }] });
    const got = S().musicLibrary[0]!.notes as { id: string; text: string; t: number | null; children: { t: unknown }[] }[];
    expect(got.length).toBe(60);
    expect([got[0]!.text.length, got[0]!.t, got[0]!.children.length, got[0]!.children[0]!.t]).toEqual([600, null, 200, null]);
    expect(got[1]!.t).toBe(2.346);
    expect(got[1]!.id).not.toBe("dup");
    expect(got[1]!.id).toHaveLength(6);
  });

  it("adds pinned blocks in time order and edits them in the lane; a patched time moves the block", () => {
    const id = S().addMusic({ name: "S", duration: 60 });
    const b5 = S().addMusicNoteAt(id, 5.004)!;
    const b1 = S().addMusicNoteAt(id, 1)!;
    expect(S().noteLaneEdit).toEqual({ musicId: id, blockId: b1 });
    const item = S().addMusicNoteItem(id, b5)!;
    expect(S().noteLaneEdit).toEqual({ musicId: id, blockId: b5, itemId: item });
    const blocks = () => S().musicLibrary[0]!.notes as { id: string; t: number | null; children: { id: string; text: string }[] }[];
    expect(blocks().map((b) => [b.id, b.t])).toEqual([[b1, 1], [b5, 5]]);
    S().updateMusicNote(id, b1, null, { t: 9 });
    expect(blocks().map((b) => b.id)).toEqual([b5, b1]);
    S().updateMusicNote(id, b5, item, { text: "kick" });
    expect(blocks()[0]!.children[0]!.text).toBe("kick");
    S().removeMusicNote(id, b5, item);
    expect(blocks()[0]!.children).toEqual([]);
    S().removeMusicNote(id, b5);
    expect(blocks().map((b) => b.id)).toEqual([b1]);
  });

  it("finds the song time under the playhead and seeks to a moment of the song", () => {
    const id = S().addMusic({ name: "S", duration: 20 });
    const a = S().placeMusicClip({ musicId: id }, trackOf("audio"), 300)!;
    S().updateClip(a, { audioOffset: 4 } as never);
    const seek = vi.fn();
    useStore.setState({ currentFrame: 330, _transport: { seek } as never });
    expect(S().songTimeAtPlayhead(id)).toBeCloseTo(5);
    useStore.setState({ currentFrame: 10 });
    expect(S().songTimeAtPlayhead(id)).toBeNull();
    expect([S().seekToSongTime(id, 6), S().seekToSongTime(id, 2)]).toEqual([true, false]);
    expect(seek).toHaveBeenCalledWith(360);
    useStore.setState({ ltc: { ...S().ltc, reading: true } });
    expect(S().seekToSongTime(id, 6)).toBe(false);
  });

  it("a clip note is normalised, one undo step, and an empty note removes the field", () => {
    const cue = S().addCue({ presetId: "clips" });
    const clip = S().placeClip(cue, trackOf("video"), 0)!;
    S().setClipNote(clip, " line\r\nnext\u0007 ");
    expect(S().clips[clip]!.note).toBe("line\nnext");
    const steps = S()._history.length;
    S().setClipNote(clip, "line\nnext");
    expect(S()._history.length).toBe(steps);
    S().setClipNote(clip, "");
    expect("note" in S().clips[clip]!).toBe(false);
  });
});
