import { describe, expect, it } from "vitest";
import type { Clip, Cue, Folder } from "../store/records";
import { cardOrder, cueCount } from "./cardOrder";
import { fitFontSize } from "./offsetFit";
import { cueMatches, folderShows, searchQuery } from "./search";
import { pastDragThreshold, shiftRange } from "./selectionRange";
import { cardSlot, gapHeights, initialRange, isVirtual, nextBase, rangeCapacity, visibleRange } from "./virtualRange";

const cue = (id: string, extra: Partial<Cue> = {}) => ({ id, name: id, oscAddress: "/composition/layers/1/clips/1/connect", triggerFrame: 0, isFolder: false, ...extra }) as Cue;
const clip = (id: string, cueId: string, startFrame: number, extra: Partial<Clip> = {}): Clip => ({
  id, folderId: "f", track: "v1", cueId, name: id, color: "", startFrame, durationFrames: 10, isMusic: false, ...extra,
});

describe("search", () => {
  it.each([
    ["name, case-blind", "  INTRO ", cue("a", { name: "Intro strobe" }), true],
    ["address", "layers/1", cue("a"), true],
    ["trigger timecode in the eleventh second", "00:00:10", cue("a", { triggerFrame: 30 * 10 + 7 }), true],
    ["trigger in the tenth second", "00:00:10", cue("a", { triggerFrame: 30 * 9 }), false],
    ["empty query", "", cue("a", { name: "x" }), true],
    ["no match", "zzz", cue("a"), false],
  ])("%s", (_, text, c, want) => expect(cueMatches(c, searchQuery(text), 30)).toBe(want));

  it("shows a folder whose name matches even when none of its cues does", () => {
    expect(folderShows({ name: "Encore" }, [cue("a")], "encore", 30)).toBe(true);
    expect(folderShows({ name: "Main" }, [cue("a")], "encore", 30)).toBe(false);
    expect(folderShows({ name: "Main" }, [cue("a", { name: "Encore fx" })], "encore", 30)).toBe(true);
  });
});

describe("card order", () => {
  const folder = { id: "f", children: ["late", "none", "early", "gone", "tie"] } as Folder;
  const cues = { late: cue("late"), none: cue("none"), early: cue("early"), tie: cue("tie") };
  it("sorts by the earliest non-music clip of the folder, cues without clips last, ties in folder order", () => {
    const clips = [
      clip("1", "late", 300),
      clip("2", "late", 120),
      clip("3", "early", 50),
      clip("4", "tie", 120),
      clip("5", "none", 0, { isMusic: true }),
      clip("6", "none", 0, { folderId: "other" }),
    ];
    expect(cardOrder(folder, cues, clips).map((c) => c.id)).toEqual(["early", "late", "tie", "none"]);
    expect(cueCount(folder, cues)).toBe(4);
  });
});

describe("selection and drags of cards", () => {
  const children = ["c1", "c2", "c3", "c4"];
  it.each([
    ["third to first in children order", { folderId: "f", cueId: "c3" }, "c1", ["c1", "c2", "c3"]],
    ["anchor in another folder: just the cue", { folderId: "g", cueId: "c3" }, "c2", ["c2"]],
    ["no anchor", null, "c4", ["c4"]],
    ["anchor no longer in the folder", { folderId: "f", cueId: "zz" }, "c2", ["c2"]],
  ])("%s", (_, anchor, id, want) => expect(shiftRange(children, "f", anchor, id)).toEqual(want));

  it.each([
    [3, 2, false],
    [5, 0, false],
    [6, 0, true],
    [-3, 3, true],
  ])("travel %s,%s starts a drag: %s", (dx, dy, want) => expect(pastDragThreshold(dx, dy)).toBe(want));
});

describe("long lists", () => {
  it("renders partially above 60 cues only", () => {
    expect(isVirtual(60)).toBe(false);
    expect(isVirtual(61)).toBe(true);
    expect(initialRange(61)).toEqual({ from: 0, to: 40 });
  });
  it.each([
    ["top of the list", 0, 400, 5000, { from: 0, to: 12 }],
    ["list starting below the view's top", -300, 20, 5000, { from: 0, to: 5 }],
    ["middle", 5600, 6000, 5000, { from: 97, to: 112 }],
    ["end clamps to the count", 279_000, 280_400, 5000, { from: 4979, to: 5000 }],
  ])("range at %s", (_, top, bottom, count, want) => expect(visibleRange(top, bottom, 56, count)).toEqual(want));
  it("sizes the spacers by skipped cards times the pitch less one gap", () => {
    expect(gapHeights({ from: 90, to: 118 }, 5000, 56)).toEqual({ above: 90 * 56 - 6, below: (5000 - 118) * 56 - 6 });
    expect(gapHeights({ from: 0, to: 61 }, 61, 56)).toEqual({ above: 0, below: 0 });
  });
  it("gives every range below the first cards its capacity, so the card keys stay unique and no card is built only to go again", () => {
    for (const pitch of [56, 57.5])
      for (const height of [0, 50, 320, 1000])
        for (let top = 0; top < 3000; top += 7) {
          const r = visibleRange(top, top + height, pitch, 5000);
          const len = r.to - r.from;
          if (r.from > 0) expect(len).toBe(rangeCapacity(height, pitch));
          else expect(len).toBeLessThanOrEqual(rangeCapacity(height, pitch));
          expect(r.from * pitch).toBeLessThanOrEqual(top);
          expect(r.to * pitch).toBeGreaterThanOrEqual(top + height);
        }
  });
  // A box 320 px high: 13 keys. Scrolled from 5,600 px down to `top`.
  it.each([
    ["one pixel", "kept", 5601],
    ["one card", "kept", 5656],
    ["a third of the range", "kept", 5600 + 4 * 56],
    ["most of the range", "in place", 5600 + 9 * 56],
    ["a fast frame of 1,170 px", "in place", 6770],
    ["far back up", "in place", 100],
  ])("card keys scrolled %s: unique, at most one new, and cards %s", (_, how, top) => {
    const span = rangeCapacity(320, 56);
    const a = visibleRange(5600, 5920, 56, 5000);
    const b = visibleRange(top, top + 320, 56, 5000);
    const base = nextBase(a, b, 7);
    const keys = (r: { from: number; to: number }, k: number) => Array.from({ length: r.to - r.from }, (_, i) => cardSlot(r.from + i, k, span));
    const before = keys(a, 7);
    const after = keys(b, base);
    expect(new Set(after).size).toBe(after.length);
    expect(after.filter((k) => !before.includes(k)).length).toBeLessThanOrEqual(1);
    if (how === "kept") {
      // A card still in the range keeps its key: its elements stay as they are.
      for (let i = Math.max(a.from, b.from); i < Math.min(a.to, b.to); i++) expect(after[i - b.from]).toBe(before[i - a.from]);
    } else {
      // Every key keeps its place in the page's order: no card element moves.
      expect(after.slice(0, before.length)).toEqual(before.slice(0, after.length));
    }
  });
});

describe("offset font fitting", () => {
  // A text 10 px wide per font pixel.
  const measure = (size: number) => size * 10;
  it.each([
    ["fits at 22 px", 300, 22],
    ["scaled in half pixels", 151, 15],
    ["never below 10 px", 40, 10],
  ])("%s", (_, available, size) => expect(fitFontSize(available, measure)).toBe(size));
  it("lowers by half pixels while the measured text is still too wide", () => {
    // Wider than linear at small sizes: the first guess 15 measures 165 > 151, so 14.5, 14, ... until it fits.
    expect(fitFontSize(151, (s) => (s < 22 ? s * 11 : s * 10))).toBe(13.5);
  });
});
