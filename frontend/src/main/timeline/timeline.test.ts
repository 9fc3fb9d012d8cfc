import { describe, expect, it } from "vitest";
import { applyAccent } from "../../shared/theme";
import type { Clip, Cue } from "../store/records";
import { canvasColor, colorVersion, rgbOf } from "./canvasColors";
import { clipLines, clipMarks, clipTooltip, labelFontSize } from "./clipText";
import { drawnLean, isLean, renderedClips } from "./clipSet";
import { curveRange, curveXY, formatReadout, hasCurve, hoveredPoint, pointInHitCircles, readoutRows, showsCurveEditor } from "./curve";
import { labelStep, labelWidth, rulerTicks, totalFrames } from "./layout";
import { overlaps } from "./overlaps";
import { extrapolated, followTarget, stepWindow, wheelHeight, wheelZoom, zoomAnchor } from "./view";
import { barPath, barValues, decorativeWave } from "./waves";

const clip = (id: string, startFrame: number, durationFrames: number, extra: Partial<Clip> = {}): Clip => ({
  id, folderId: "f", track: "t", cueId: null, name: id, color: "", startFrame, durationFrames, isMusic: false, ...extra,
});
const row = (n: number, len: number) => Array.from({ length: n }, (_, i) => clip(`c${i}`, i * len, len));
const cue = (mode: Cue["mode"], oscAddress: string, extra: Partial<Cue> = {}) => ({ name: "Cue", mode, oscAddress, ...extra }) as Cue;
const noSel = { selectedId: null, multi: new Set<string>(), dragging: new Set<string>() };

describe("layout", () => {
  it.each([
    [[], 30, 3600],
    [[clip("a", 9000, 1000)], 30, 10_600],
    [[clip("a", 9000, 1000, { hidden: true })], 30, 10_600],
    [[clip("a", 100, 50)], 25, 3000],
  ])("total frames of %j at %i fps is %i", (clips, fps, want) => {
    expect(totalFrames(clips, fps)).toBe(want);
  });

  it.each([
    ["x".repeat(30), 220],
    ["x", 88],
    ["Vocals", 104],
  ])("label column for a longest name %s is %i px", (name, w) => {
    expect(labelWidth([{ name }, { name: "A1" }])).toBe(w);
  });

  it.each([
    [1.5, 300], [2, 120], [6, 60], [12, 30], [40, 10], [100, 5], [120, 5], [300, 1],
  ])("label step at %f px/s is %i s", (p, s) => expect(labelStep(p)).toBe(s));

  it("ticks of an empty folder at zoom 4: labels every 5 s, second ticks, unnumbered frame ticks", () => {
    const t = rulerTicks({ x0: 0, x1: 1000 }, 4, 30, 3600);
    expect(t.labels.slice(0, 3)).toEqual([
      { x: 0, text: "00:00:00" },
      { x: 600, text: "00:00:05" },
      { x: 1200, text: "00:00:10" },
    ]);
    expect(t.seconds.slice(0, 2)).toEqual([120, 240]);
    expect(t.frames[0]).toEqual({ x: 4, n: null });
    // Built only near the window: up to 600 px past its right edge.
    expect(Math.max(...t.frames.map((f) => f.x))).toBe(1600);
  });

  it("numbers frame ticks from zoom 14 and drops second and frame ticks at zoom 0.05", () => {
    expect(rulerTicks({ x0: 0, x1: 500 }, 14, 30, 3600).frames.slice(0, 2)).toEqual([{ x: 14, n: 1 }, { x: 28, n: 2 }]);
    const far = rulerTicks({ x0: 0, x1: 1000 }, 0.05, 30, 3600);
    expect(far.labels.map((l) => l.text)).toEqual(["00:00:00"]);
    expect(far.seconds).toEqual([]);
    expect(far.frames).toEqual([]);
    expect(rulerTicks({ x0: 0, x1: 1000 }, 3.9, 30, 3600).frames).toEqual([]);
  });
});

describe("rendered clips and lean mode", () => {
  const clips = row(200, 100); // 100 frames each; at zoom 1 one clip per 100 px
  const ids = (cs: Clip[]) => cs.map((c) => c.id);

  it("keeps the window ± 300 px, the selected and the dragged clips", () => {
    const got = renderedClips(clips, { x0: 5000, x1: 6000 }, 1, { ...noSel, selectedId: "c0", dragging: new Set(["c199"]) });
    expect(ids(got)).toEqual(["c0", ...Array.from({ length: 18 }, (_, i) => `c${46 + i}`), "c199"]);
  });

  it.each([
    [64, true],
    [65, false],
  ])("a multi-selection of %i keeps far clips: %s", (n, kept) => {
    const multi = new Set(Array.from({ length: n }, (_, i) => `c${100 + i}`));
    const got = renderedClips(clips, { x0: 0, x1: 1000 }, 1, { ...noSel, multi });
    expect(got.some((c) => c.id === "c150")).toBe(kept);
  });

  it.each([
    [401, false, true],
    [400, false, false],
    [350, true, true],
    [350, false, false],
    [300, true, false],
  ])("%i clips near the window, previous lean %s: lean %s", (n, was, want) => {
    expect(isLean(row(n, 10), { x0: 0, x1: 1000 }, 0.2, was)).toBe(want);
  });

  it("counts only the clips within 1200 px of the window", () => {
    // 1,000 clips of 20 px at zoom 2: the window ± 1200 px holds 2,000 px / 20 = 101 of them.
    expect(isLean(row(1000, 10), { x0: 10_000, x1: 10_000 }, 2, false)).toBe(false);
  });

  it("draws narrow unselected clips lean, never the selected or multi-selected ones", () => {
    const sel = { selectedId: "a", multi: new Set(["b"]) };
    expect(drawnLean(clip("a", 0, 5), 1, true, sel)).toBe(false);
    expect(drawnLean(clip("b", 0, 5), 1, true, sel)).toBe(false);
    expect(drawnLean(clip("c", 0, 5), 1, true, sel)).toBe(true);
    expect(drawnLean(clip("c", 0, 40), 1, true, sel)).toBe(false);
    expect(drawnLean(clip("c", 0, 5), 1, false, sel)).toBe(false);
  });

  it.each([
    ["a narrow member of a selection over the limit", "b", 5, 65, true],
    ["a narrow member of a selection at the limit", "b", 5, 64, false],
    ["a wide member of a selection over the limit", "b", 40, 65, false],
    ["the selected clip within a selection over the limit", "a", 5, 65, false],
  ])("%s is drawn lean: %s", (_, id, len, total, want) => {
    const sel = { selectedId: "a", multi: new Set(["a", "b"]), multiTotal: total };
    expect(drawnLean(clip(id, 0, len), 1, true, sel)).toBe(want);
  });
});

describe("bar waves", () => {
  const peaks = Array.from({ length: 100 }, (_, i) => i / 100);

  it.each([
    ["the covered slice", { audioDuration: 10, audioOffset: 2, durationFrames: 90 }, 30, { len: 30, first: 0.2, last: 0.49 }],
    ["zero padding past the song's end", { audioDuration: 10, audioOffset: 8, durationFrames: 120 }, 30, { len: 40, first: 0.8, last: 0 }],
    ["an offset past the end: all padding", { audioDuration: 10, audioOffset: 20, durationFrames: 30 }, 30, { len: 10, first: 0, last: 0 }],
    ["no duration: the whole list", { audioDuration: null, audioOffset: 0, durationFrames: 30 }, 30, { len: 100, first: 0, last: 0.99 }],
  ])("%s", (_, c, fps, want) => {
    const v = barValues({ peaks, ...c }, fps);
    expect({ len: v.length, first: v[0], last: v.at(-1) }).toEqual(want);
  });

  it("caps the zero padding at 20,000 values", () => {
    expect(barValues({ peaks: [1, 1], audioDuration: 1, audioOffset: 0, durationFrames: 30 * 100_000 }, 30)).toHaveLength(20_002);
  });

  it("seeds one decorative wave per start and length", () => {
    const a = decorativeWave(10, 90);
    expect(a).toHaveLength(240);
    expect(Math.min(...a)).toBeGreaterThanOrEqual(0.12);
    expect(Math.max(...a)).toBeLessThanOrEqual(0.95);
    expect(decorativeWave(10, 90)).toEqual(a);
    expect(decorativeWave(11, 90)).not.toEqual(a);
  });

  it("draws 500 bars, silence as a 0.4 high tick", () => {
    const d = barPath([0, 1]);
    expect(d.match(/M/g)).toHaveLength(500);
    expect(d.startsWith("M1.0 49.6V50.4")).toBe(true);
    expect(d.endsWith("M999.0 4.0V96.0")).toBe(true);
  });
});

describe("keyframe curves", () => {
  it.each([
    ["a float address", cue("float", "/composition/layers/1/video/opacity"), "video", [], true],
    ["a float cue on /connect", cue("float", "/composition/layers/1/clips/1/connect"), "video", [{ t: 0, v: 0 }, { t: 1, v: 1 }], false],
    ["an unknown address with two keyframes", cue("float", "/my/thing"), "video", [{ t: 0, v: 0 }, { t: 1, v: 1 }], true],
    ["an unknown address with one keyframe", cue("float", "/my/thing"), "video", [{ t: 0, v: 0 }], false],
    ["a trigger cue", cue("trigger", "/composition/layers/1/video/opacity"), "video", [], false],
    ["an audio lane", cue("float", "/composition/layers/1/video/opacity"), "audio", [], false],
  ] as const)("%s", (_, c, lane, keyframes, want) => {
    expect(hasCurve({ isMusic: false, keyframes: [...keyframes] }, c, lane)).toBe(want);
  });

  it.each([
    [10, 2, false, true],
    [4, 2, false, false],
    [24, 0, false, false],
    [25, 0, false, true],
    [100, 2, true, false],
  ])("width %i with %i keyframes, locked %s: editor %s", (w, k, locked, want) => {
    expect(showsCurveEditor(true, locked, w, k)).toBe(want);
  });

  it("takes the address's range, else 0..1 widened by the values with the minimum as default", () => {
    expect(curveRange("/composition/layers/1/video/opacity", [])).toMatchObject({ kind: "float", min: 0, max: 1 });
    expect(curveRange("/my/thing", [{ t: 0, v: -2 }, { t: 1, v: 5 }])).toMatchObject({ min: -2, max: 5, def: -2 });
    const r = curveRange("/my/thing", []);
    expect(curveXY({ t: 2, v: 9 }, 100, 52, r)).toEqual({ x: 98, y: 2 });
    expect(curveXY({ t: 0, v: 0 }, 100, 52, r)).toEqual({ x: 2, y: 50 });
  });

  it.each([
    [{ kind: "int", min: 0, max: 10 }, 3.6, "4"],
    [{ kind: "float", min: 0, max: 1 }, 0.5, "0.5000"],
    [{ kind: "float", min: 0, max: 5000 }, 1234.5, "1234.5"],
    [{ kind: "float", min: 0, max: 500 }, 120, "120.00"],
    [{ kind: "float", min: 0, max: 10 }, 2.5, "2.500"],
  ] as const)("readout of %j at %f reads %s", (r, v, text) => {
    expect(formatReadout({ step: 0.001, def: 0, unit: "", ...r }, v)).toBe(text);
  });

  it("lays readouts out in two rows, dropping what fits neither unless active", () => {
    const text = "0.5000"; // 6 characters: 45.4 px, 50.8 px active
    const rows = readoutRows([
      { x: 10, t: 0, text, active: false },
      { x: 20, t: 0.1, text, active: false },
      { x: 30, t: 0.2, text, active: false },
      { x: 40, t: 0.3, text, active: true },
      { x: 190, t: 0.95, text, active: false },
    ]);
    expect(rows.map((r) => [r.index, r.row])).toEqual([[0, 0], [1, 1], [3, 0], [4, 1]]);
    expect(rows.at(-1)!.left).toBeCloseTo(190 - 45.4);
  });

  const pts = [{ x: 10, y: 10 }, { x: 40, y: 10 }, { x: 100, y: 30 }];
  it.each([
    [24, 10, 5, 0], // nearer the first
    [26, 10, 5, 1], // nearer the second, though inside both hit circles
    [100, 56, 5, 2], // 26 px away: the reach for small handles
    [100, 57, 5, null],
    [100, 57, 11, 2], // R + 16 = 27 for the largest handles
    [70, 80, 11, null],
  ] as const)("pointer at %i,%i with R %i hovers point %s", (x, y, R, want) => {
    expect(hoveredPoint(pts, x, y, R)).toBe(want);
  });

  // A 200 px clip, its end points at x 2 and 198 under the 14 px handle strips, with hit circles of 24 and 27 px.
  const ends = [{ x: 2, y: 10, r: 24 }, { x: 100, y: 40, r: 24 }, { x: 198, y: 60, r: 27 }];
  it.each([
    [0, 10, 0], // on the first point, under the left handle
    [10, 30, 0], // 21.5 px away: inside its circle
    [10, 40, null], // the handle strip below the first point's circle still trims
    [196, 34, 2], // 26.1 px above the last point, inside its larger circle
    [196, 32, null],
    [199, 80, 2],
    [88, 22, 1], // nearer the middle point than any other
    [-30, 10, null],
  ] as const)("a press at %i,%i takes point %s", (x, y, want) => {
    expect(pointInHitCircles(ends, x, y)).toBe(want);
  });

  it("takes the nearer point where two hit circles overlap", () => {
    const close = [{ x: 10, y: 10, r: 24 }, { x: 20, y: 10, r: 24 }];
    expect(pointInHitCircles(close, 14, 10)).toBe(0);
    expect(pointInHitCircles(close, 16, 10)).toBe(1);
    expect(pointInHitCircles([], 0, 0)).toBeNull();
  });
});

describe("clip text", () => {
  it("keeps the start-only mark only where a follow does not own the start", () => {
    const clipAddr = cue("trigger", "/composition/layers/1/clips/2/connect");
    expect(clipMarks({ isMusic: false, startOnly: true }, clipAddr)).toMatchObject({ startOnly: true, soAutoOwn: false });
    expect(clipMarks({ isMusic: false, startOnly: true, follow: true }, clipAddr)).toMatchObject({ startOnly: false, followShows: true });
    expect(clipMarks({ isMusic: false, startOnly: true, follow: true, followAuto: true }, clipAddr)).toMatchObject({ startOnly: true, soAutoOwn: true });
    expect(clipMarks({ isMusic: true, hidden: true, startOnly: true }, null)).toMatchObject({ hidden: false, startOnly: false });
  });

  it.each([
    ["Intro", 200, 64, 18],
    ["Intro", 200, 200, 30],
    ["A very long cue name indeed", 60, 64, 8],
    ["Intro", 3, 64, 8],
  ])("label %s at %i px wide in a %i px lane is %i px", (name, w, h, size) => {
    expect(labelFontSize(name, clipMarks({ isMusic: false }, null), false, w, h)).toBe(size);
  });

  it("shortens the slot line to what fits and keeps the long form as its title", () => {
    const c = cue("trigger", "/composition/layers/2/clips/5/connect");
    expect(clipLines({ isMusic: false }, c, 300, 64, 16).slot).toEqual({ text: "Layer 2 · Column 5 · Clip 5", title: "Layer 2 · Column 5 · Clip 5" });
    expect(clipLines({ isMusic: false }, c, 80, 64, 16).slot).toEqual({ text: "L2 Col5 C5", title: "Layer 2 · Column 5 · Clip 5" });
    expect(clipLines({ isMusic: false, note: "first\nsecond" }, c, 80, 46, 16).note).toBe("first");
    expect(clipLines({ isMusic: false, note: "first" }, c, 40, 64, 16).note).toBeNull();
  });

  it("builds the tooltip lines", () => {
    const tx = { locked: "Locked", clip: (v: { name: string; tc: string; n: number }) => `${v.name} — ${v.tc} · len ${v.n}f`, hiddenTip: "H", startOnlyHint: "S" };
    const c = clip("a", 30, 45, { hidden: true, startOnly: true, note: "n" });
    expect(clipTooltip(c, cue("trigger", "/x", { name: "Go" }), false, 30, tx)).toBe("Go — 00:00:01:00 · len 45f\n⊘ H\n⇥ S\n✎ n");
    expect(clipTooltip(c, null, true, 30, tx)).toBe("Locked");
  });
});

describe("overlaps", () => {
  it.each([
    ["10 shared frames", [clip("a", 0, 30), clip("b", 20, 30)], 4, [{ left: 80, width: 40 }]],
    ["touching clips", [clip("a", 0, 30), clip("b", 30, 30)], 4, []],
    ["one inside another, unsorted", [clip("b", 10, 5), clip("a", 0, 100)], 1, [{ left: 10, width: 5 }]],
    ["a sliver still marked 2 px wide", [clip("a", 0, 30), clip("b", 29, 30)], 0.5, [{ left: 14.5, width: 2 }]],
  ])("%s", (_, cs, zoom, want) => expect(overlaps(cs, zoom)).toEqual(want));

  it("skips slivers under 3 px on lanes of more than 400 clips", () => {
    const busy = [...row(400, 10), clip("x", 3995, 10)];
    expect(overlaps(busy, 0.5)).toEqual([]);
    expect(overlaps(busy, 1)).toEqual([{ left: 3995, width: 5 }]);
  });
});

describe("scrolling and zoom", () => {
  const box = { left: 1000, width: 1000, scrollWidth: 20_000, labelWidth: 100 };

  it.each([
    [600, 4, 1950],
    [10, 4, 0],
    [10_000, 4, 19_000],
  ])("follow target for frame %i at zoom %i is %i", (f, z, want) => expect(followTarget(f, z, box)).toBe(want));

  it("does not follow in lanes under 40 px", () => expect(followTarget(100, 4, { ...box, labelWidth: 961 })).toBeNull());

  it.each([
    ["on screen keeps its x", 400, false, 400 * 8 - (400 * 4 - 1000)],
    ["off screen lands mid-lanes", 100, false, 100 * 8 - 450],
    ["following lands mid-lanes", 400, true, 400 * 8 - 450],
    ["never below 0", 2, true, 0],
  ])("zoom anchor: %s", (_, p, following, want) => expect(zoomAnchor(p, 4, 8, box, following)).toBe(want));

  it("keeps any run of wheel steps inside the zoom and lane-height ranges", () => {
    let z = 4;
    let h = 64;
    for (const d of [-1e9, -500, -60, 120, 1e9, NaN]) {
      for (let i = 0; i < 400; i++) {
        z = wheelZoom(z, Number.isNaN(d) ? 0 : d);
        h = wheelHeight(h, Number.isNaN(d) ? 0 : d);
        expect(z).toBeGreaterThanOrEqual(0.05);
        expect(z).toBeLessThanOrEqual(80);
        expect(h).toBeGreaterThanOrEqual(36);
        expect(h).toBeLessThanOrEqual(200);
      }
    }
  });

  it.each([
    [{ x0: 0, x1: 1000 }, 23, false, false],
    [{ x0: 0, x1: 1000 }, 24, false, true],
    [{ x0: 0, x1: 1000 }, 100, true, false],
    [{ x0: 0, x1: 1000 }, 120, true, true],
  ])("window %j scrolled to %i (following %s) moves: %s", (w, left, following, moves) => {
    expect(stepWindow(w, left, 1000, following) !== w).toBe(moves);
  });

  it.each([
    [100, 0, false, 100],
    [100, 50, false, 101.5],
    [100, 1000, false, 103],
    [100, 1000, true, 100],
  ])("playhead at tick %i, %i ms later (LTC %s) shows %f", (f, ms, ltc, want) => expect(extrapolated(f, ms, 30, ltc)).toBeCloseTo(want));
});

describe("canvas colours", () => {
  it("resolves references once, until the interface colour changes", () => {
    let accent = "#ff8800";
    const read = (name: string) => (name === "--orange" ? accent : "");
    expect(canvasColor("var(--orange)", read)).toBe("#ff8800");
    accent = "#00ff00";
    expect(canvasColor("var(--orange)", read)).toBe("#ff8800");
    const v = colorVersion();
    applyAccent({ setProperty: () => undefined }, "blue");
    expect(colorVersion()).toBe(v + 1);
    expect(canvasColor("var(--orange)", read)).toBe("#00ff00");
    expect(canvasColor("var(--missing)", read)).toBe("#22d3ee");
    expect(canvasColor("", read)).toBe("#5b9bff");
    expect(canvasColor("#123456", read)).toBe("#123456");
  });

  it.each([
    ["#ff8000", [255, 128, 0]],
    ["rgb(1, 2, 3)", [1, 2, 3]],
    ["rgba(10 20 30 / 0.5)", [10, 20, 30]],
    ["nonsense", [120, 200, 255]],
  ])("reads %s as %j", (c, rgb) => expect(rgbOf(c)).toEqual(rgb));
});
