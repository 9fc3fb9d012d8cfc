import { describe, expect, it } from "vitest";
import { initialRect, keepInside, stageScale, type Frame } from "./panelRect";

const big: Frame = { winW: 1600, winH: 1000, titleBottom: 56, toolbarBottom: 97 };

describe("TouchOSC panel rectangle", () => {
  it.each([
    ["defaults below the toolbar at the right", null, big, { x: 1056, y: 103, w: 520, h: 430 }],
    ["defaults below the title bar without a toolbar", null, { ...big, toolbarBottom: null }, { x: 1056, y: 100, w: 520, h: 430 }],
    ["unreadable storage gives the defaults", "{x", big, { x: 1056, y: 103, w: 520, h: 430 }],
    ["stored rectangle", '{"x":40,"y":300,"w":700,"h":500}', big, { x: 40, y: 300, w: 700, h: 500 }],
    ["too small grows to the least size", '{"x":40,"y":300,"w":10,"h":"a"}', big, { x: 40, y: 300, w: 300, h: 430 }],
    ["off screen comes back inside", '{"x":5000,"y":-50,"w":520,"h":430}', big, { x: 1076, y: 58, w: 520, h: 430 }],
    ["wider than the window", '{"x":0,"y":0,"w":3000,"h":3000}', big, { x: 4, y: 58, w: 1584, h: 938 }],
    ["a window smaller than the least size", null, { winW: 250, winH: 200, titleBottom: null, toolbarBottom: null }, { x: 4, y: 4, w: 300, h: 240 }],
  ])("%s", (_, stored, frame, want) => {
    expect(initialRect(stored, frame)).toEqual(want);
  });

  it("keeps a moved or resized panel below the title bar and inside the window", () => {
    expect(keepInside({ x: 1500, y: 900, w: 2000, h: 100 }, big)).toEqual({ x: 4, y: 756, w: 1592, h: 240 });
    expect(keepInside({ x: -20, y: 0, w: 400, h: 400 }, { ...big, titleBottom: null })).toEqual({ x: 4, y: 4, w: 400, h: 400 });
  });

  it.each([
    [400, 300, 200, 100, 1.98],
    [400, 300, 100, 200, 1.48],
    [10, 10, 5000, 5000, 0.02],
  ])("stage %d×%d shows a %d×%d layout at %f", (sw, sh, lw, lh, want) => {
    expect(stageScale(sw, sh, lw, lh)).toBeCloseTo(want, 6);
  });
});
