import { describe, expect, it, vi } from "vitest";
import { openContextMenu, placeMenu, registerMenuHost, type MenuRequest } from "./contextMenu";

describe("menu placement", () => {
  it.each([
    ["inside stays", 100, 100, { left: 100, top: 100 }],
    ["bottom-right corner pulled in", 1280, 800, { left: 1280 - 200 - 8, top: 800 - 120 - 8 }],
    ["top-left beyond the edge pushed in", -20, 3, { left: 8, top: 8 }],
  ])("%s", (_n, x, y, want) => expect(placeMenu(x, y, 200, 120, 1280, 800)).toEqual(want));

  it("a box larger than the window keeps its top-left 8 px in", () => expect(placeMenu(50, 50, 2000, 2000, 1280, 800)).toEqual({ left: 8, top: 8 }));
});

describe("menu requests", () => {
  it("stops the event, drops falsy items, and reaches only the registered host", () => {
    const got: MenuRequest[] = [];
    const e = { clientX: 5, clientY: 6, preventDefault: vi.fn(), stopPropagation: vi.fn() };
    openContextMenu(e, [{ label: "x" }]);
    expect(e.preventDefault).toHaveBeenCalled();
    const off = registerMenuHost((r) => got.push(r));
    openContextMenu(e, [{ label: "a" }, false, null, { sep: true }, undefined, { label: "b", danger: true }]);
    expect(got).toEqual([{ x: 5, y: 6, items: [{ label: "a" }, { sep: true }, { label: "b", danger: true }] }]);
    const off2 = registerMenuHost((r) => got.push(r));
    off(); // an older host unmounting leaves the newer one registered
    openContextMenu(e, [{ label: "c" }]);
    expect(got).toHaveLength(2);
    off2();
    openContextMenu(e, [{ label: "d" }]);
    expect(got).toHaveLength(2);
  });
});
