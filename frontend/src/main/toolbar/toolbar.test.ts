import { describe, expect, it } from "vitest";
import { createPendingView } from "../ui/pendingView";
import { nextCueFrame, positionToZoom, previousCueFrame, zoomStep, zoomToPosition } from "./rules";

const clipsAt = (...starts: number[]) =>
  Object.fromEntries([
    ...starts.map((f, i) => [`c${i}`, { folderId: "A", startFrame: f }]),
    ["hidden", { folderId: "A", startFrame: 120, hidden: true }],
    ["other", { folderId: "B", startFrame: 130 }],
  ]);

describe("cue jumps", () => {
  it.each([
    [150, 100, 200],
    [101, 0, 200],
    [100, 0, 200],
    [0, 0, 100],
    [199, 100, null],
    [250, 200, null],
  ])("playhead %i: previous %i, next %s (hidden clips and other folders ignored)", (at, prev, next) => {
    const clips = clipsAt(0, 100, 200);
    expect(previousCueFrame(clips, "A", at)).toBe(prev);
    expect(nextCueFrame(clips, "A", at)).toBe(next);
  });

  it("before the first clip previous goes to 0", () => expect(previousCueFrame(clipsAt(50), "A", 20)).toBe(0));
});

describe("zoom slider", () => {
  it.each([
    [0, 0.05],
    [500, 2],
    [1000, 80],
  ])("position %i is %f px/frame and back", (pos, zoom) => {
    expect(positionToZoom(pos)).toBeCloseTo(zoom, 9);
    expect(zoomToPosition(zoom)).toBeCloseTo(pos, 9);
  });

  it.each([
    [79, 1, 80],
    [10, 1, 13],
    [13, -1, 10],
    [0.06, -1, 0.05],
  ])("zoom %f step %i gives %f", (z, dir, want) => expect(zoomStep(z, dir as 1 | -1)).toBeCloseTo(want, 9));
});

describe("pending view sizes", () => {
  it("applies once per frame with the last value; later steps build on the pending one", () => {
    const applied: string[] = [];
    let frame: (() => void) | null = null;
    let zoom = 4;
    const v = createPendingView(
      { zoom: () => zoom, height: () => 64, setZoom: (z) => applied.push(`z${(zoom = z)}`), setHeight: (h) => applied.push(`h${h}`) },
      { request: (fn) => ((frame = fn), 1), cancel: () => (frame = null) },
    );
    v.setZoom(v.zoom() * 2);
    v.setZoom(v.zoom() * 2);
    v.setHeight(100);
    expect(applied).toEqual([]);
    frame!();
    expect(applied).toEqual(["z16", "h100"]);
    v.setZoom(1);
    v.cancel();
    expect(frame).toBe(null);
    expect(v.zoom()).toBe(16);
  });
});
