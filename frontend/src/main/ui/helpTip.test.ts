import { describe, expect, it } from "vitest";
import { helpTipPlacement, plainTip } from "./helpTip";

describe("help tip placement", () => {
  const win = { width: 1000, height: 800 };
  it("stays 8 px inside the right edge", () => {
    expect(helpTipPlacement({ left: 980, top: 100, bottom: 120 }, { width: 300, height: 100 }, win).left).toBe(692);
  });
  it("opens above its button near the bottom, else pins", () => {
    expect(helpTipPlacement({ left: 100, top: 700, bottom: 720 }, { width: 200, height: 200 }, win).top).toBe(496);
    expect(helpTipPlacement({ left: 100, top: 100, bottom: 120 }, { width: 200, height: 700 }, win).top).toBe(92);
  });
  it("drops markup from the tooltip", () => expect(plainTip("a **b** `c`")).toBe("a b c"));
});
