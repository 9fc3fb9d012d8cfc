import { describe, expect, it } from "vitest";
import type { Clip, MusicItem } from "../store/records";
import { byName, songMatches } from "./library";
import { activeBlockKey, noteMarks, notesLaneLayout, snapNoteFrame, songAtFrame } from "./notesLayout";
import { normalizeNotes, noteMssTenth } from "./notesModel";
import { decide, type ElementState, runAfterRestart } from "./syncRules";

describe("library rules", () => {
  it("orders names by number value, case and accents ignored", () => {
    expect(byName([{ name: "track 10" }, { name: "Track 2" }, { name: "b" }, { name: "Ä" }]).map((f) => f.name)).toEqual(["Ä", "b", "Track 2", "track 10"]);
  });
  it.each([
    ["name, any case", "intro", true],
    ["m:ss", "3:05", true],
    ["minutes", " 3 ", true],
    ["seconds", "5", true],
    ["size in MB", "2.5", true],
    ["empty query", "  ", true],
    ["other text", "outro", false],
  ])("search by %s", (_n, q, hit) => {
    expect(songMatches({ name: "Intro Song", duration: 185.7, size: 2_460_000 }, q)).toBe(hit);
  });
});

describe("note normalisation", () => {
  type Pick = (b: ReturnType<typeof normalizeNotes>) => unknown;
  const whole: Pick = (b) => b;
  it.each<[string, unknown, Pick, unknown]>([
    ["not a list", 5, whole, []],
    ["entries that are not objects dropped", [null, 3, "x", { id: "a" }], whole, [{ id: "a", text: "", t: null, children: [] }]],
    ["times: text numbers, rounding, negatives and junk", [{ id: "a", t: "1.23456" }, { id: "b", t: -1 }, { id: "c", t: "" }, { id: "d", t: true }], (b) => b.map((x) => x.t), [1.235, null, null, null]],
    ["a long id is cut to 24", [{ id: "x".repeat(30) }], (b) => b.map((x) => x.id), ["x".repeat(24)]],
  ])("%s", (_n, input, pick, want) => {
    expect(pick(normalizeNotes(input))).toEqual(want);
  });
  it("gives a repeated block or item id a new one within the song, and missing ids one of 6 characters", () => {
    const got = normalizeNotes([{ id: "a", children: [{ id: "a" }, { id: "i" }, { id: "i" }, {}] }, { id: "i" }]);
    const ids = [got[0]!.id, ...got[0]!.children.map((c) => c.id), got[1]!.id];
    expect(new Set(ids).size).toBe(6);
    expect([ids[0], ids[2]]).toEqual(["a", "i"]);
    expect(ids.filter((id) => id !== "a" && id !== "i").every((id) => id.length === 6)).toBe(true);
  });
  it.each([[0, "0:00.0"], [65.44, "1:05.4"], [599.97, "10:00.0"]])("badge time %s -> %s", (t, want) => expect(noteMssTenth(t)).toBe(want));
});

describe("notes lane layout", () => {
  const song = (id: string, notes: unknown[]): MusicItem => ({ id, name: id, duration: 100, size: 0, notes: normalizeNotes(notes) });
  const clip = (id: string, musicId: string, startFrame: number, durationFrames = 3000, audioOffset = 0): Clip =>
    ({ id, folderId: "f", track: "a", cueId: null, name: id, color: "", startFrame, durationFrames, isMusic: true, musicId, audioOffset }) as Clip;
  const items = (n: number) => Array.from({ length: n }, (_, i) => ({ id: `i${i}`, text: "x" }));

  it("packs pinned blocks into rows: 50 px apart takes two rows, 200 px after the first goes back to the first", () => {
    // 30 fps, zoom 1: 50 px = 50 frames = 1.667 s.
    const l = notesLaneLayout([clip("c", "s", 0)], [song("s", [{ id: "a", t: 0 }, { id: "b", t: 50 / 30 }, { id: "c", t: 200 / 30 }])], 30, 1);
    expect(l.blocks.map((b) => [b.block.id, b.row, Math.round(b.left), b.top])).toEqual([["a", 0, 0, 12], ["b", 1, 50, 85], ["c", 0, 200, 12]]);
    expect(l.height).toBe(12 + 2 * (30 + 27 + 16) - 16 + 6);
  });
  it("shows 8 of 11 items with 3 more, and the row is one line deeper", () => {
    const l = notesLaneLayout([clip("c", "s", 0)], [song("s", [{ id: "a", t: 0, children: items(11) }, { id: "b", t: 2, children: items(8) }])], 30, 1);
    expect(l.blocks.map((b) => [b.items.length, b.more, b.row])).toEqual([[8, 3, 0], [8, 0, 1]]);
    expect(l.blocks[1]!.top).toBe(12 + 30 + 10 * 27 + 16);
  });
  it("draws pinned blocks on every clip where their moment falls and unpinned ones on the first clip only", () => {
    const clips = [clip("late", "s", 1000, 300, 10), clip("early", "s", 0, 600)];
    const l = notesLaneLayout(clips, [song("s", [{ id: "p", t: 12 }, { id: "u1" }, { id: "u2" }])], 30, 2);
    expect(l.blocks.map((b) => [b.key, b.x])).toEqual([["early:u1", 6], ["early:u2", 188], ["early:p", 720], ["late:p", 2120]]);
    expect(activeBlockKey(l, 1100)).toBe("late:p");
    expect(activeBlockKey(l, 100)).toBeNull();
  });
  it.each([
    ["no music clip", [], 0, false],
    ["a song without notes", [clip("c", "s", 0)], 44, true],
    ["a clip whose song is gone", [clip("c", "gone", 0)], 0, false],
  ])("%s", (_n, clips, height, hasSong) => {
    const l = notesLaneLayout(clips, [song("s", [])], 30, 1);
    expect([l.height, l.hasSong]).toEqual([height, hasSong]);
  });
});

describe("note marks, the song under a frame, lane snapping", () => {
  it("marks pinned blocks and items inside the clip, ordered, with flags as wide as the room allows", () => {
    const notes = normalizeNotes([
      { id: "b", text: "Drop", t: 12, children: [{ id: "i", text: "kick", t: 11 }, { id: "j", text: "", t: 12.5 }, { id: "k", text: "x", t: null }] },
      { id: "c", text: "", t: 40 },
      { id: "d", text: "Early", t: 1 },
    ]);
    // Offset 10 s, 30 fps, zoom 1: a second is 30 px; the clip is 300 px (10 s) wide.
    const marks = noteMarks(notes, 10, 30, 1, 300);
    expect(marks.map((m) => [m.x, m.kind, m.text, m.width, m.label])).toEqual([
      [30, "item", "Drop › kick", 27, "Drop › kick"],
      [60, "block", "Drop", 12, "•"],
      [75, "item", "Drop", 160, "Drop"],
    ]);
  });
  it("finds the song on the earliest track where clips overlap", () => {
    const a = { id: "a", track: "A2", startFrame: 0, durationFrames: 300, isMusic: true, musicId: "s2", audioOffset: 0 } as Clip;
    const b = { id: "b", track: "A1", startFrame: 100, durationFrames: 300, isMusic: true, musicId: "s1", audioOffset: 2 } as Clip;
    expect(songAtFrame([a, b], ["V1", "A1", "A2"], 30, 160)).toEqual({ musicId: "s1", t: 4 });
    expect(songAtFrame([a, b], ["V1", "A1", "A2"], 30, 50)).toEqual({ musicId: "s2", t: 50 / 30 });
    expect(songAtFrame([a, b], ["V1", "A1", "A2"], 30, 400)).toBeNull();
  });
  it.each([
    ["within 8 px of the playhead", 103, [100, 200], 2, 100],
    ["the nearest of two", 196, [190, 200], 1, 200],
    ["nothing near", 150, [100, 200], 1, 150],
    ["8 px at zoom 4 is 2 frames", 102, [100], 4, 100],
  ])("snapping: %s", (_n, frame, targets, zoom, want) => {
    expect(snapNoteFrame(frame, targets, zoom)).toBe(want);
  });
});

describe("sync decision", () => {
  it.each([
    ["not moved yet", 1000, 5, 1300, 5.005, "waiting"],
    ["not moved for 2 s: no longer waited for, no pause known", 1000, 5, 3000, 5.005, null],
    ["stood still 0.3 s, then ran", 1000, 5, 1400, 5.1, 0.3],
    ["ran at once", 1000, 5, 1400, 5.4, 0],
    ["stood still longer than any lead", 1000, 5, 3000, 5.1, 0.5],
  ] as const)("after a start or move: %s", (_n, at, from, now, position, want) => {
    const run = runAfterRestart(at, from, now, position);
    if (typeof want === "number") expect(run).toBeCloseTo(want, 6);
    else expect(run).toBe(want);
  });

  const el = (over: Partial<ElementState> = {}): ElementState => ({ paused: false, ended: false, currentTime: 10, mode: "locked", checkedAt: 0, lockedAt: 0, waiting: false, lead: 0, corrections: 0, blocked: false, triedAt: 0, ...over });
  const at = (pos: number, inside = true) => ({ pos, inside, duration: 60 });
  it.each([
    ["a paused element starts in place", el({ paused: true, mode: "idle", currentTime: 10.05 }), "play", at(10), false, 1000, { kind: "start", seek: null }],
    ["a paused element far off starts at the clip position", el({ paused: true, mode: "idle" }), "play", at(12), false, 1000, { kind: "start", seek: 12 }],
    ["an element already starting is left", el({ paused: true, mode: "starting" }), "play", at(12), false, 1000, { kind: "none" }],
    ["a blocked element waits 1000 ms between tries", el({ paused: true, mode: "idle", blocked: true, triedAt: 500 }), "play", at(10), false, 1400, { kind: "none" }],
    ["an ended element near the song's end is not restarted", el({ paused: true, ended: true, mode: "idle" }), "play", at(59.6), false, 1000, { kind: "none" }],
    ["after a jump a drift of 0.1 s is corrected", el({ currentTime: 10.1 }), "play", at(10), true, 1000, { kind: "seek", to: 10, resetRate: false }],
    ["after a jump a drift of 0.1 s is corrected, also before the element runs", el({ currentTime: 10.1, waiting: true }), "play", at(10), true, 1000, { kind: "seek", to: 10, resetRate: false }],
    ["just begun to run half a second late: moved to the clip position", el({ currentTime: 9.5, lockedAt: 900, checkedAt: 900 }), "play", at(10), false, 1000, { kind: "correctStart", to: 10 }],
    ["started but not yet running: not judged", el({ currentTime: 9.5, lockedAt: 900, checkedAt: 900, waiting: true }), "play", at(10), false, 1000, { kind: "none" }],
    ["a start correction leads by the pause the previous one took", el({ currentTime: 9.5, lockedAt: 900, checkedAt: 900, lead: 0.3, corrections: 1 }), "play", at(10), false, 1000, { kind: "correctStart", to: 10.3 }],
    ["after three start corrections a drift waits for the steady check", el({ currentTime: 9.5, lockedAt: 900, checkedAt: 900, corrections: 3 }), "play", at(10), false, 1000, { kind: "none" }],
    ["begun to play 0.2 s behind: left alone, a seek would only repeat the start-up", el({ currentTime: 9.8, lockedAt: 900, checkedAt: 900 }), "play", at(10), false, 1000, { kind: "none" }],
    ["playing for over 400 ms, a drift of 0.5 s waits for the check", el({ currentTime: 9.5, lockedAt: 500, checkedAt: 500 }), "play", at(10), false, 950, { kind: "none" }],
    ["a steady drift of 1 s is left alone", el({ currentTime: 11 }), "play", at(10), false, 1000, { kind: "checked" }],
    ["a steady drift of 1.3 s is corrected at the check", el({ currentTime: 11.3 }), "play", at(10), false, 1000, { kind: "seek", to: 10, resetRate: true }],
    ["no check within 500 ms of the last one", el({ currentTime: 11.3, checkedAt: 600 }), "play", at(10), false, 1000, { kind: "none" }],
    ["parked and off: paused and moved", el({ currentTime: 3 }), "park", at(10), false, 1000, { kind: "pause", seek: 10 }],
    ["parked, moved within 120 ms: only paused", el({ currentTime: 3, checkedAt: 950 }), "park", at(10), false, 1000, { kind: "pause", seek: null }],
    ["parked within 0.06 s: nothing", el({ paused: true, currentTime: 10.05 }), "park", at(10), false, 1000, { kind: "none" }],
    ["outside the clip: paused", el(), "play", at(70, false), false, 1000, { kind: "pause", seek: null }],
    ["another folder: paused", el(), "off", at(10), false, 1000, { kind: "pause", seek: null }],
  ] as const)("%s", (_n, state, where, spot, jump, now, want) => {
    expect(decide(state, where, spot, jump, now)).toEqual(want);
  });
});
