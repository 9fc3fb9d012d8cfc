import { describe, expect, it } from "vitest";
import { adoptReport, clockNow, initialClock } from "./clock";
import { placementFrom } from "./placement";
import { storedZoom, wheelZoom, zoomIn, zoomOut } from "./zoom";

describe("clock interpolation", () => {
  const running = adoptReport(initialClock(), { fps: 25, running: true, pos: 100 }, 0);
  it.each([
    ["on the prediction", 125, 125],
    ["one frame off moves a quarter frame", 126, 125.25],
    ["two frames off snaps", 127, 127],
    ["two frames behind snaps", 123, 123],
  ])("a report %s", (_, reported, shown) => {
    const next = adoptReport(running, { fps: 25, running: true, pos: reported }, 1000);
    expect(clockNow(next, 1000)).toBeCloseTo(shown, 9);
  });

  it.each([
    ["a stopped clock", { fps: 25, running: false, pos: 126 }, 126],
    ["a changed rate", { fps: 30, running: true, pos: 126 }, 126],
    ["no position falls back to the frame", { fps: 25, running: false, frame: 7 }, 7],
    ["nothing usable is frame 0 at 25 fps", { fps: "x", running: false, pos: null }, 0],
  ])("%s takes the report as it is", (_, report, shown) => {
    const next = adoptReport(running, report, 1000);
    expect(clockNow(next, 1000)).toBe(shown);
  });
});

describe("zoom", () => {
  it.each([
    ["3", null, 30],
    ["3", "true", 3],
    ["0", null, 0],
    ["5000", "true", 3600],
    ["7", null, 0],
    ["2.5", null, 0],
    ["garbage", "true", 0],
    [null, null, 0],
  ])("stored %s with flag %s is %s s", (value, flag, span) => expect(storedZoom(value, flag)).toBe(span));

  it.each([
    [0, 120, 0],
    [120, 60, 0],
    [45, 30, 60],
    [10, 10, 20],
  ])("from %s s: in %s, out %s", (span, inTo, outTo) => expect([zoomIn(span), zoomOut(span)]).toEqual([inTo, outTo]));

  it("the wheel zooms out to the whole folder near the fit span and never below 2 s", () => {
    expect(wheelZoom(0, 100, -60)).toBe(81.1);
    expect(wheelZoom(90, 100, 60)).toBe(0);
    expect(wheelZoom(2.1, 100, -60)).toBe(2);
  });
});

describe("window placement", () => {
  const monitors = [{ x: 0, y: 0, width: 3840, height: 2160, scale: 2 }, { x: 3840, y: 0, width: 1280, height: 1024, scale: 1 }];
  it.each([
    ["on the first monitor", { w: 640, h: 300, x: 100, y: 100 }, monitors, { size: { w: 640, h: 300 }, position: { x: 100, y: 100 } }],
    ["on the second monitor", { w: 640, h: 300, x: 4000, y: 10 }, monitors, { size: { w: 640, h: 300 }, position: { x: 4000, y: 10 } }],
    ["its point off every monitor", { w: 640, h: 300, x: 1900, y: 100 }, monitors, { size: { w: 640, h: 300 }, position: null }],
    ["too small", { w: 100, h: 300, x: 10, y: 10 }, monitors, { size: null, position: { x: 10, y: 10 } }],
    ["a malformed monitor list", { w: 640, h: 300, x: 10, y: 10 }, [{ x: "0" }], { size: { w: 640, h: 300 }, position: null }],
    ["no monitor list", { w: 640, h: 300, x: 10, y: 10 }, undefined, { size: { w: 640, h: 300 }, position: null }],
  ])("%s", (_, geom, mons, want) => expect(placementFrom(JSON.stringify(geom), mons)).toEqual(want));

  it.each(["{", "null", "[1,2]", '{"w":"640","h":300}'])("a stored %s places nothing", (text) =>
    expect(placementFrom(text, monitors)).toEqual({ size: null, position: null }),
  );
});
