import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { startScopePreview } from "./scopePreview";

// A canvas that keeps the last label drawn on it.
function labelCanvas() {
  const texts: string[] = [];
  const ctx = {
    fillStyle: "",
    font: "",
    textBaseline: "top",
    clearRect: () => texts.splice(0),
    fillRect: () => undefined,
    fillText: (s: string) => texts.push(s),
    measureText: (s: string) => ({ width: s.length * 6 }),
  };
  const el = { clientWidth: 96, clientHeight: 26, width: 0, height: 0, dataset: {} as Record<string, string>, getContext: () => ctx };
  return { el: el as unknown as HTMLCanvasElement, label: () => texts.join(""), dataset: el.dataset };
}

const LTC = { ok: true, level: 0.5, wave: [[-0.5, 0.5]], looksLtc: true, tc: "00:00:01:00", device: "In", error: null };

describe("mini input preview", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("draws no signal before the first answer", () => {
    const c = labelCanvas();
    const stop = startScopePreview(() => new Promise(() => undefined), () => c.el, () => 14);
    expect([c.label(), c.dataset.ltc]).toEqual(["NO SIGNAL", "0"]);
    stop();
  });

  it.each([
    ["a failed scope_get", () => Promise.reject(new Error("gone"))],
    ["an empty answer", () => Promise.resolve(null)],
    ["an answer that is not a record", () => Promise.resolve("x")],
  ])("replaces a green LTC picture with no signal after %s", async (_name, next) => {
    const c = labelCanvas();
    let answer: () => Promise<unknown> = () => Promise.resolve(LTC);
    const stop = startScopePreview(() => answer(), () => c.el, () => 14);
    await vi.advanceTimersByTimeAsync(70);
    expect([c.label(), c.dataset.ltc]).toEqual(["LTC", "1"]);
    answer = next;
    await vi.advanceTimersByTimeAsync(70);
    expect([c.label(), c.dataset.ltc, c.dataset.level]).toEqual(["NO SIGNAL", "0", "0"]);
    stop();
  });
});
