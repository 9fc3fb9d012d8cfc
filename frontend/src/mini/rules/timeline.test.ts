import { describe, expect, it } from "vitest";
import type { MiniClip, MiniFolder } from "./counters";
import { frameAt, laneAt, layout, rulerLabel, rulerStep, type LayoutInput } from "./layout";
import { cursorFor, dragOverrides, hitTest, marqueeHits, movePatches, snapFrame, startClipDrag, type Hit } from "./pointer";
import { keyAction } from "./keys";

const lanes = [
  { id: "v1", n: "V1", k: "v" as const },
  { id: "v2", n: "V2", k: "v" as const },
  { id: "lk", n: "V3", k: "v" as const, lk: true },
  { id: "a1", n: "A1", k: "a" as const },
];
const clips: MiniClip[] = [
  { id: "c1", tr: "v1", ln: 0, start: 100, dur: 50, name: "One" },
  { id: "c2", tr: "v2", ln: 1, start: 300, dur: 100, name: "Two" },
  { id: "c3", tr: "lk", ln: 2, start: 100, dur: 50, name: "Locked" },
  { id: "m1", tr: "a1", ln: 3, start: 250, dur: 500, name: "Song", music: 1, ao: 2, ad: 60 },
];
const folder: MiniFolder = { id: "f", name: "F", offset: 0, color: "#fff", ph: 0, lanes, clips };

// 1000 × 400 CSS pixels at ratio 1, font 10: LW 32, RH 15 (rounded 14.5), lanes (400 − 15) / 4 tall.
const base: LayoutInput = {
  folder,
  fps: 25,
  head: 0,
  width: 1000,
  height: 400,
  ratio: 1,
  font: 10,
  zoomSeconds: 0,
  pan: null,
  selected: new Set(),
  overrides: new Map(),
  hidden: new Set(),
};
const geo = (over: Partial<LayoutInput> = {}) => layout({ ...base, ...over });

describe("mini timeline layout", () => {
  it("fits the whole folder and places boxes by lane, start and length", () => {
    const g = geo();
    expect([g.lw, g.rh, g.laneH, g.fit, g.span, g.first]).toEqual([32, 15, 96.25, 800, 800, 0]);
    expect(g.ppf).toBeCloseTo(968 / 800, 9);
    const c2 = g.boxes.find((b) => b.clip.id === "c2")!;
    expect([c2.x, c2.y, c2.w, c2.h]).toEqual([32 + 300 * g.ppf, 15 + 96.25 + 1.6, 100 * g.ppf, 96.25 - 3.2]);
  });

  it.each([
    ["zoomed without a pan: the head in the middle", { zoomSeconds: 10, head: 500 }, 375, 250],
    ["zoomed with a pan", { zoomSeconds: 10, head: 500, pan: 40 }, 40, 250],
    ["zoomed near the start: never before −1 s", { zoomSeconds: 10, head: 0 }, -25, 250],
    ["a hidden last clip shortens the fit span", { hidden: new Set(["m1"]) }, 0, 450],
  ])("%s", (_, over, first, span) => {
    const g = geo(over);
    expect([g.first, g.span]).toEqual([first, span]);
  });

  it("draws selected clips last, drops locally hidden ones and applies drag overrides", () => {
    const g = geo({ selected: new Set(["c1"]), hidden: new Set(["c2"]), overrides: new Map([["c3", { start: 10, dur: 5, ln: 1 }]]) });
    expect(g.boxes.map((b) => b.clip.id)).toEqual(["c3", "m1", "c1"]);
    expect(g.boxes[0]).toMatchObject({ start: 10, dur: 5, lane: 1 });
  });

  it("without lanes shows V1 and A1, songs on the last lane; a clip beyond the lanes is skipped", () => {
    const g = geo({ folder: { ...folder, lanes: undefined, clips: [{ id: "m", start: 0, dur: 10, music: 1 }, { id: "x", ln: 7, start: 0, dur: 10 }] } });
    expect(g.lanes.map((l) => l.n)).toEqual(["V1", "A1"]);
    expect(g.boxes.map((b) => [b.clip.id, b.lane])).toEqual([["m", 1]]);
  });

  it.each([
    [968 / 800, 2],
    [2, 1],
    [0.1, 30],
    [0.001, 1200],
  ])("at %s px a frame the ruler labels every %s s", (ppf, step) => expect(rulerStep({ ppf, fps: 25, font: 10, r: 1 })).toBe(step));

  it.each([
    [59, "00:59"],
    [3599, "59:59"],
    [3725, "01:02:05"],
  ])("ruler label of %s s is %s", (s, text) => expect(rulerLabel(s)).toBe(text));

  it("reads frames and lanes back from canvas points", () => {
    const g = geo();
    expect([frameAt(g, 0), frameAt(g, 32 + 121), laneAt(g, 5), laneAt(g, 15 + 96.25 * 1.5), laneAt(g, 9999)]).toEqual([0, 100, -1, 1, 3]);
  });
});

describe("mini timeline pointer", () => {
  const g = geo({ head: 500 });
  const c2 = g.boxes.find((b) => b.clip.id === "c2")!;
  const mid = c2.y + c2.h / 2;
  it.each<[string, number, number, boolean, Hit["kind"], string?]>([
    ["the lane headers", 10, 200, false, "header"],
    ["the ruler", 500, 5, false, "scrub"],
    ["near the playhead", g.headX + 6, mid, false, "scrub"],
    ["the ruler with a modifier", 500, 5, true, "empty"],
    ["a clip's left edge", c2.x + 2, mid, false, "clip", "trim"],
    ["a clip's middle", c2.x + c2.w / 2, mid, false, "clip", "move"],
    ["a clip's right edge", c2.x + c2.w - 2, mid, false, "clip", "resize"],
    ["an empty lane", 900, mid, false, "empty"],
  ])("a press on %s", (_, x, y, mod, kind, zone) => {
    const hit = hitTest(g, x, y, mod);
    expect(hit.kind).toBe(kind);
    if (zone) expect(hit.kind === "clip" && hit.zone).toBe(zone);
  });

  it.each([
    ["c3", false, "not-allowed"],
    ["m1", true, "not-allowed"],
    ["m1", false, "grab"],
  ])("the cursor over %s (live %s) is %s", (id, live, cursor) => {
    const box = g.boxes.find((b) => b.clip.id === id)!;
    expect(cursorFor({ kind: "clip", box, zone: "move" }, g, live)).toBe(cursor);
  });

  it("snaps within max(1, 8 r / ppf) frames to the nearest point", () => {
    expect(snapFrame(103, [100, 110], { r: 1, ppf: 4 })).toBe(103);
    expect(snapFrame(106, [100, 110], { r: 1, ppf: 1 })).toBe(110);
    expect(snapFrame(101.5, [100], { r: 1, ppf: 100 })).toBe(101.5);
  });

  // A 1 px-a-frame geometry keeps the arithmetic readable: 1000 frames over 1000 − LW pixels.
  const flat = layout({ ...base, width: 1032, zoomSeconds: 40, pan: 0, head: 2000 });
  const press = (id: string, zone: "move" | "trim" | "resize", selected: string[] = [id], live = false) => {
    const box = flat.boxes.find((b) => b.clip.id === id)!;
    const y = box.y + box.h / 2;
    const x = zone === "trim" ? box.x + 1 : zone === "resize" ? box.x + box.w - 1 : box.x + box.w / 2;
    return { d: startClipDrag(flat, { kind: "clip", box, zone }, new Set(selected), live, x, y), x, y };
  };
  const drag = (id: string, zone: "move" | "trim" | "resize", dx: number, laneTo?: number, selected?: string[]) => {
    const { d, x, y } = press(id, zone, selected);
    const yTo = laneTo === undefined ? y : flat.rh + (laneTo + 0.5) * flat.laneH;
    const o = dragOverrides(d!, flat, x + dx, yTo, laneAt(flat, yTo));
    return { o: o && Object.fromEntries(o), p: o && movePatches(d!, o, flat) };
  };

  it("needs 3 r of movement before a drag changes anything", () => expect(drag("c1", "move", 2).o).toBeNull());

  it.each([
    ["a move by 100 frames", "c1", "move", 40, undefined, { c1: { start: 140, dur: 50, ln: 0 } }],
    ["a move that snaps its start to another clip's end", "c1", "move", 303, undefined, { c1: { start: 400, dur: 50, ln: 0 } }],
    ["a move whose end snaps to a song's end", "c1", "move", 597, undefined, { c1: { start: 700, dur: 50, ln: 0 } }],
    ["a move never before frame 0", "c1", "move", -500, undefined, { c1: { start: 0, dur: 50, ln: 0 } }],
    ["a move onto another video lane", "c1", "move", 40, 1, { c1: { start: 140, dur: 50, ln: 1 } }],
    ["a move onto a locked lane keeps the lane", "c1", "move", 40, 2, { c1: { start: 140, dur: 50, ln: 0 } }],
    ["a move onto the audio lane keeps the lane", "c1", "move", 40, 3, { c1: { start: 140, dur: 50, ln: 0 } }],
    ["a resize on the right", "c2", "resize", 30, undefined, { c2: { start: 300, dur: 130, ln: 1 } }],
    ["a resize never below one frame", "c2", "resize", -500, undefined, { c2: { start: 300, dur: 1, ln: 1 } }],
    ["a trim of the start", "c2", "trim", 30, undefined, { c2: { start: 330, dur: 70, ln: 1 } }],
    ["a trim stops one frame before the end", "c2", "trim", 500, undefined, { c2: { start: 399, dur: 1, ln: 1 } }],
    ["a song's trim grows its audio offset", "m1", "trim", 50, undefined, { m1: { start: 300, dur: 450, ln: 3, ao: 4 } }],
    ["a song's left edge stops at the song's beginning", "m1", "trim", -200, undefined, { m1: { start: 200, dur: 550, ln: 3, ao: 0 } }],
  ] as const)("%s", (_, id, zone, dx, lane, want) => expect(drag(id, zone, dx, lane).o).toEqual(want));

  it("a group moves together, by whole frames, never before 0, each clip on a lane of its kind", () => {
    const { o } = drag("c2", "move", -400, undefined, ["c1", "c2", "m1"]);
    expect(o).toEqual({ c1: { start: 0, dur: 50, ln: 0 }, c2: { start: 200, dur: 100, ln: 1 }, m1: { start: 150, dur: 500, ln: 3, ao: 2 } });
    // Dragging c1 down one lane would move c2 onto the locked lane: c2 stays, c1 follows.
    expect(drag("c1", "move", 40, 1, ["c1", "c2"]).o).toEqual({ c1: { start: 140, dur: 50, ln: 1 }, c2: { start: 340, dur: 100, ln: 1 } });
  });

  it("pinned clips stay out of a drag; a press on one starts none", () => {
    expect(press("c3", "move").d).toBeNull();
    expect(press("m1", "move", ["m1"], true).d).toBeNull();
    expect(press("c1", "move", ["c1", "c3"]).d!.clips.map((c) => c.id)).toEqual(["c1"]);
  });

  it("the move request names only changed clips, with the lane's track and a song's offset", () => {
    expect(drag("c1", "move", 40, 1).p).toEqual({ c1: { s: 140, d: 50, tr: "v2" } });
    expect(drag("m1", "trim", 50).p).toEqual({ m1: { s: 300, d: 450, tr: "a1", ao: 4 } });
    // Three frames right snaps back onto the locked clip's start: nothing changed, nothing to send.
    expect(drag("c1", "move", 3).p).toEqual({});
  });

  it("a marquee takes every box it touches", () => {
    const c1 = flat.boxes.find((b) => b.clip.id === "c1")!;
    expect(marqueeHits(flat, { x: c1.x + c1.w - 1, y: 0 }, { x: c1.x + c1.w + 5, y: flat.h })).toEqual(["c1", "c3"]);
  });
});

describe("mini keys", () => {
  const k = (key: string, mods: Partial<{ shiftKey: boolean; ctrlKey: boolean; metaKey: boolean; repeat: boolean }> = {}) =>
    keyAction({ key, code: key === " " ? "Space" : "", repeat: false, shiftKey: false, ctrlKey: false, metaKey: false, altKey: false, ...mods }, 30);
  it.each([
    [" ", {}, { a: "transport" }],
    [" ", { repeat: true }, null],
    ["z", { ctrlKey: true }, { a: "undo" }],
    ["Z", { metaKey: true, shiftKey: true }, { a: "redo" }],
    ["y", { ctrlKey: true }, { a: "redo" }],
    ["a", { metaKey: true }, { a: "selectAll" }],
    ["d", { ctrlKey: true }, { a: "dup" }],
    ["Backspace", {}, { a: "del" }],
    ["h", {}, { a: "hide" }],
    ["h", { shiftKey: true }, null],
    ["ArrowLeft", {}, { a: "nudge", frames: -1 }],
    ["ArrowRight", { shiftKey: true }, { a: "nudge", frames: 30 }],
    ["ArrowRight", { ctrlKey: true }, null],
    ["c", {}, null],
  ])("%s with %o", (key, mods, want) => expect(k(key, mods)).toEqual(want));
});
