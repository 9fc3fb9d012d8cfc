import { describe, expect, it } from "vitest";
import type { Clip, MusicItem } from "../store/records";
import { applyPointer, canvasPressMode, elementPressMode, restorePlaces, scissorFrame, type ClipDragRecord, type DragEnv, type LaneRef } from "./clipDrag";
import type { ValueRange } from "./curve";
import { addPointAt, dragPointBy, pointerV } from "./keyframePointer";
import { bandBetween, clipsInBand, isBandDrag } from "./marquee";
import { dragSnapFrames, snapFrame, snapThreshold } from "./snap";

const clip = (id: string, startFrame: number, durationFrames: number, extra: Partial<Clip> = {}): Clip => ({
  id, folderId: "f", track: "v1", cueId: null, name: id, color: "", startFrame, durationFrames, isMusic: false, ...extra,
});
const lanes: LaneRef[] = [
  { id: "v1", kind: "video", locked: false },
  { id: "a1", kind: "audio", locked: false },
  { id: "v2", kind: "video", locked: false },
  { id: "v3", kind: "video", locked: true },
  { id: "a2", kind: "audio", locked: false },
];
const env = (extra: Partial<DragEnv> = {}): DragEnv => ({ zoom: 4, fps: 25, playhead: 10_000, lanes, laneUnder: "v1", ...extra });
const rec = (extra: Partial<ClipDragRecord> = {}): ClipDragRecord => ({
  id: "c", mode: "move", startX: 0, origStart: 100, origDur: 50, origTrack: "v1", origOffset: 0, isMusic: false, inGroup: false, groupStarts: null, edges: [], ...extra,
});
const one = (r: ClipDragRecord, x: number, e: DragEnv = env()) => applyPointer(r, x, e)[0]!;

describe("snapping", () => {
  it.each([
    [4, 2],
    [16, 1],
    [0.5, 16],
  ])("threshold at zoom %s is %s frames", (zoom, frames) => expect(snapThreshold(zoom)).toBe(frames));

  it.each([
    ["nearest candidate within reach", 101.2, 500, [99, 102], 4, 102],
    ["the playhead is a candidate too", 101.2, 100, [], 4, 100],
    ["out of reach: rounded", 101.4, 500, [104], 4, 101],
    ["equal distance: the later one", 100, 99, [101], 4, 101],
    ["zoom 16 reaches one frame only", 100, 500, [101.5], 16, 100],
  ])("%s", (_, f, playhead, candidates, zoom, want) => expect(snapFrame(f, playhead, candidates, zoom)).toBe(want));

  it("collects other clips' edges and the note frames of songs inside their clips, not for music drags", () => {
    const song = { id: "s", name: "s", duration: 60, size: 0, notes: [{ t: 3, children: [{ t: 4 }, { t: null }] }, { t: 100 }, "junk"] } as MusicItem;
    const music = clip("m", 200, 250, { isMusic: true, musicId: "s", audioOffset: 1 });
    const dragged = clip("d", 0, 10);
    const others = [dragged, clip("o", 40, 20), music];
    // Note at 3 s with 1 s of offset: 200 + 2 × 25 = 250; the child at 4 s: 275; 100 s lies past the clip's end.
    expect(dragSnapFrames(dragged, others, [song], 25)).toEqual([40, 60, 200, 450, 250, 275]);
    expect(dragSnapFrames({ ...dragged, isMusic: true }, others, [song], 25)).toEqual([40, 60, 200, 450]);
    expect(dragSnapFrames(dragged, others, [], 25)).toEqual([40, 60, 200, 450]);
  });
});

describe("moving clips", () => {
  it.each([
    // 100 px right at zoom 4: 25 frames, no edges near.
    ["plain move", rec({ edges: [500] }), 100, 125],
    // The end (150 + 5 = 155) lies within 2 frames of 157: the end lands there and the start follows.
    ["end snaps, start follows", rec({ edges: [157] }), 20, 107],
    // The start reaches 104 on its own: it wins over the end's 157.
    ["start snap wins", rec({ edges: [104, 157] }), 20, 104],
    ["never below 0", rec(), -1000, 0],
  ])("%s", (_, r, x, start) => expect(one(r, x).startFrame).toBe(start));

  // Less than a frame of travel at zoom 4 (under 2 px): the start, the end and the playhead all lie within reach
  // of a snap frame, and none of them pulls the clip.
  it.each([
    ["move", 0],
    ["move", 1.9],
    ["resize-l", 0],
    ["resize-r", -1],
  ] as const)("a %s by %s px leaves the clip where it was", (mode, x) => {
    const place = one(rec({ mode, edges: [98, 152] }), x, env({ playhead: 101 }));
    expect([place.startFrame, place.durationFrames]).toEqual([100, 50]);
  });

  it("changes lane within its class only and never onto a locked lane", () => {
    expect(one(rec(), 0, env({ laneUnder: "v2" })).track).toBe("v2");
    expect(one(rec(), 0, env({ laneUnder: "a1" })).track).toBe("v1");
    expect(one(rec(), 0, env({ laneUnder: "v3" })).track).toBe("v1");
    expect(one(rec({ isMusic: true, origTrack: "a1" }), 0, env({ laneUnder: "a2" })).track).toBe("a2");
  });

  const group = (extra: Partial<ClipDragRecord> = {}) =>
    rec({
      inGroup: true,
      groupStarts: [
        { id: "c", start: 100, dur: 50, track: "v1", isMusic: false, off: 0 },
        { id: "g", start: 30, dur: 10, track: "v2", isMusic: false, off: 0 },
        { id: "m", start: 60, dur: 40, track: "a1", isMusic: true, off: 0 },
      ],
      ...extra,
    });

  it("moves a group without snapping and stops it at 0 keeping its spacing", () => {
    const right = applyPointer(group({ edges: [126] }), 101, env());
    expect(right.map((p) => p.startFrame)).toEqual([125, 55, 85]);
    const left = applyPointer(group(), -4000, env());
    expect(left.map((p) => p.startFrame)).toEqual([70, 0, 30]);
  });

  it("shifts a group's lanes within each class, limited by the clip nearest the end of its list", () => {
    // Pointer over v2: one cue lane down. "g" is already on the last unlocked... v3 exists but is locked: it stays.
    const down = applyPointer(group(), 0, env({ laneUnder: "v2" }));
    expect(down.map((p) => p.track)).toEqual(["v2", "v2", "a2"]);
    // Pointer over the audio lane: another class, no lane shift.
    expect(applyPointer(group(), 0, env({ laneUnder: "a2" })).map((p) => p.track)).toEqual(["v1", "v2", "a1"]);
  });

  it("restores every clip of the drag, offsets of music clips included", () => {
    expect(restorePlaces(group({ groupStarts: [{ id: "m", start: 60, dur: 40, track: "a1", isMusic: true, off: 1.5 }] }))).toEqual([
      { id: "m", startFrame: 60, durationFrames: 40, track: "a1", audioOffset: 1.5 },
    ]);
    expect(restorePlaces(rec())).toEqual([{ id: "c", startFrame: 100, durationFrames: 50, track: "v1" }]);
  });
});

describe("resizing clips", () => {
  it.each([
    ["right end grows", "resize-r", 40, {}, 100, 60],
    ["right end never below one frame", "resize-r", -4000, {}, 100, 1],
    ["right end snaps", "resize-r", 40, { edges: [161] }, 100, 61],
    ["left end moves the start", "resize-l", 40, {}, 110, 40],
    ["left end never passes the last frame", "resize-l", 4000, {}, 149, 1],
    ["left end stops at 0", "resize-l", -4000, {}, 0, 150],
  ] as const)("%s", (_, mode, x, extra, start, dur) => {
    const p = one(rec({ mode, ...extra }), x);
    expect([p.startFrame, p.durationFrames]).toEqual([start, dur]);
  });

  it("stops a music clip's left end where its song starts and keeps the sound in place", () => {
    const music = rec({ mode: "resize-l", isMusic: true, origTrack: "a1", origOffset: 2 });
    const far = one(music, -4000);
    expect([far.startFrame, far.durationFrames, far.audioOffset]).toEqual([50, 100, 0]);
    const step = one(music, 4 * 10);
    expect(step.startFrame).toBe(110);
    expect(step.audioOffset).toBeCloseTo(2 + 10 / 25, 9);
  });

  it("resizes a group clip by clip with the same rules", () => {
    const r = rec({
      mode: "resize-l",
      inGroup: true,
      groupStarts: [
        { id: "c", start: 100, dur: 50, track: "v1", isMusic: false, off: 0 },
        { id: "m", start: 60, dur: 5, track: "a1", isMusic: true, off: 0.2 },
      ],
    });
    expect(applyPointer(r, -40, env()).map((p) => [p.startFrame, p.durationFrames])).toEqual([[90, 60], [55, 10]]);
    expect(applyPointer({ ...r, mode: "resize-r" }, -40, env()).map((p) => p.durationFrames)).toEqual([40, 1]);
  });
});

describe("press modes and scissors", () => {
  it.each([
    ["element body", "move", 50, 100, false, "move"],
    ["element right zone", "move", 90, 100, false, "resize-r"],
    ["element left zone", "move", 12, 100, false, "resize-l"],
    ["locked element keeps move", "move", 95, 100, true, "move"],
    ["handle stays a handle", "resize-l", 50, 100, false, "resize-l"],
  ] as const)("%s", (_, mode, x, w, locked, want) => expect(elementPressMode(mode, x, w, locked)).toBe(want));

  it.each([
    [3, 40, "resize-l"],
    [37, 40, "resize-r"],
    [20, 40, "move"],
    [1, 13, "move"],
  ] as const)("canvas press at %s of %s px is %s", (x, w, want) => expect(canvasPressMode(x, w)).toBe(want));

  it("cuts at the playhead when the press lies one frame from it", () => {
    expect(scissorFrame(100, 4 * 21, 4, 120)).toBe(120);
    expect(scissorFrame(100, 4 * 30, 4, 120)).toBe(130);
  });
});

describe("keyframes from the pointer", () => {
  const box = { left: 0, top: 0, width: 104, height: 54 };
  const range: ValueRange = { kind: "float", min: 0, max: 1, step: 0.001, def: 0, unit: "" };
  const pts = [{ t: 0, v: 0 }, { t: 0.5, v: 0.5 }, { t: 1, v: 1 }];

  it.each([
    ["a quarter, in time order", 27, 2 + 25, { t: 0.25, v: 0.5, index: 1 }],
    ["left edge clamps to 0.005", 0, 2, { t: 0.005, v: 1, index: 1 }],
    ["right edge clamps to 0.995", 200, 56, { t: 0.995, v: 0, index: 2 }],
  ])("double click at %s", (_, x, y, want) => {
    const r = addPointAt(pts, x, y, box, range);
    expect(r?.index).toBe(want.index);
    expect(r?.list[want.index]).toEqual({ t: want.t, v: want.v });
  });

  it("adds nothing within 0.002 of a point and rounds values to the readout's decimals or whole numbers", () => {
    expect(addPointAt(pts, 2 + 0.501 * 100, 10, box, range)).toBeNull();
    expect(pointerV(2 + 50 / 3, box, range)).toBe(0.6667);
    expect(pointerV(2 + 50 / 3, box, { ...range, kind: "int", max: 10 })).toBe(7);
  });

  it.each([
    ["a sideways drag of the first point keeps its time and value", 0, 80, 0, { t: 0, v: 0 }],
    ["the last point 1 px down", 2, -10, 1, { t: 1, v: 0.98 }],
    ["an inner point by its travel, not the pointer's spot", 1, 10, -5, { t: 0.6, v: 0.6 }],
    ["an inner point stops 0.002 after its left neighbour", 1, -500, 0, { t: 0.002, v: 0.5 }],
    ["an inner point stops 0.002 before its right neighbour", 1, 500, 0, { t: 0.998, v: 0.5 }],
    ["the value stops at the range's top", 1, 0, -100, { t: 0.5, v: 1 }],
    ["the value stops at the range's bottom", 1, 0, 100, { t: 0.5, v: 0 }],
  ])("%s", (_, index, dx, dy, want) => expect(dragPointBy(pts, index, dx, dy, box, range)[index]).toEqual(want));
});

describe("rubber band", () => {
  it.each([
    [3, 0, false],
    [2, 2, true],
    [0, -4, true],
  ])("travel %s,%s is a band: %s", (dx, dy, want) => expect(isBandDrag(dx, dy)).toBe(want));

  it("selects lane by lane every clip the band meets, narrow ones by their 6 px box", () => {
    const boxes = [
      { id: "v1", left: 0, top: 0, height: 50 },
      { id: "v2", left: 0, top: 50, height: 50 },
      { id: "v3", left: 0, top: 100, height: 50 },
    ];
    const clips = [clip("late", 300, 10, { track: "v2" }), clip("a", 10, 10), clip("tiny", 50, 0.5, { track: "v2" }), clip("b", 100, 10, { track: "v3" })];
    // Band from x 45 to 120, y 30 to 60 at zoom 1: lanes v1 and v2.
    expect(clipsInBand(bandBetween(120, 60, 45, 30), boxes, clips, 1)).toEqual(["tiny"]);
    expect(clipsInBand(bandBetween(0, 30, 120, 60), boxes, clips, 1)).toEqual(["a", "tiny"]);
    expect(clipsInBand(bandBetween(0, 0, 400, 150), boxes, clips, 1)).toEqual(["a", "late", "tiny", "b"]);
  });
});
