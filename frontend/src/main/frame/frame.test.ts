import { describe, expect, it } from "vitest";
import { dragSize, readLayout } from "./layout";
import { proposedFileName, windowTitle, withProjectExtension } from "./title";
import { afterFailure, initialGuard } from "./rootGuard";
import { createSpaceGate, shortcutFor, type KeyLike } from "./shortcuts";

describe("layout sizes", () => {
  it("clamps stored sizes at start and while dragging", () => {
    const l = readLayout(JSON.stringify({ leftW: 50, dockHeight: 900, rightW: "x", timelineH: null }), 1600, 1000);
    expect(l).toEqual({ leftW: 160, dockHeight: 500, rightW: 320, cueListH: 320, timelineH: 300 });
    expect(dragSize("leftW", 160, -100, 1600, 1000)).toBe(120);
    expect(dragSize("rightW", 320, 100, 1600, 1000)).toBe(220);
    expect(dragSize("dockHeight", 220, -2000, 1600, 1000)).toBe(840);
  });
  it("takes defaults for unreadable storage and an unknown window size", () => {
    expect(readLayout("{", undefined, undefined).leftW).toBe(290);
    expect(readLayout(JSON.stringify({ leftW: 5000 }), NaN, NaN).leftW).toBe(560);
  });
});

describe("title and file names", () => {
  it("marks unsaved projects", () => {
    expect(windowTitle("Show", true)).toBe("• Show — Kestrune");
    expect(windowTitle("Untitled", false)).toBe("Untitled — Kestrune");
  });
  it("proposes safe file names", () => {
    expect(proposedFileName("A/B:C")).toBe("A-B-C.ksrn");
    expect(proposedFileName('a\\\\*?"<>|b')).toBe("a-b.ksrn");
    expect(withProjectExtension("/x/Show.JSON")).toBe("/x/Show.JSON");
    expect(withProjectExtension("/x/Show")).toBe("/x/Show.ksrn");
  });
});

describe("root guard", () => {
  it("restores once per 30 s", () => {
    let g = initialGuard();
    let r = afterFailure(g, "e1", 1_000);
    expect(r.autoRestore).toBe(true);
    g = r.state;
    r = afterFailure(g, "e2", 11_000);
    expect(r.autoRestore).toBe(false);
    expect(r.state.error).toBe("e2");
    r = afterFailure(g, "e3", 32_000);
    expect(r.autoRestore).toBe(true);
  });
});

describe("shortcuts", () => {
  const key = (k: string, mods: Partial<KeyLike> = {}): KeyLike => ({ key: k, metaKey: false, ctrlKey: false, shiftKey: false, altKey: false, ...mods });
  const ctx = { inTextField: false, scissorMode: false, ltcReading: false, timelineMovesClips: false };
  it.each([
    [key("r", { ctrlKey: true }), ctx, "block"],
    [key("F5"), ctx, "block"],
    [key("Backspace"), ctx, "blockBack"],
    [key("Backspace"), { ...ctx, inTextField: true }, null],
    [key("N", { metaKey: true }), ctx, "new"],
    [key("n", { metaKey: true, altKey: true }), ctx, null],
    [key("s", { ctrlKey: true, shiftKey: true }), ctx, "saveAs"],
    [key("s", { ctrlKey: true }), { ...ctx, ltcReading: true, inTextField: true }, "save"],
    [key("z", { ctrlKey: true }), { ...ctx, inTextField: true }, null],
    [key("Z", { ctrlKey: true, shiftKey: true }), ctx, "redo"],
    [key("y", { ctrlKey: true }), ctx, "redo"],
    [key("c"), ctx, "scissorsOn"],
    [key("Escape"), { ...ctx, scissorMode: true }, "scissorsOff"],
    [key("Escape"), ctx, null],
    [key(" "), ctx, "playPause"],
    [key(" "), { ...ctx, ltcReading: true }, null],
    [key("Home"), { ...ctx, ltcReading: true }, null],
    [key("ArrowLeft", { shiftKey: true }), ctx, "nudgeBack5"],
    [key("ArrowRight"), { ...ctx, timelineMovesClips: true }, null],
  ])("%j in %j", (e, c, action) => expect(shortcutFor(e, c)).toBe(action));

  it("toggles once for two Space presses within 180 ms", () => {
    const gate = createSpaceGate();
    expect([gate(1000, false), gate(1100, false), gate(1300, false), gate(1400, true)]).toEqual([true, false, true, false]);
  });
});
