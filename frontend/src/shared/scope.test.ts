import { describe, expect, it } from "vitest";
import { translate } from "./texts/i18n";
import { drawScope, scopeColor, scopeLabel, scopeStatus, type ScopeAnswer, type ScopeCanvas } from "./scope";

const t = (key: string, params?: Record<string, unknown>) => translate("en", key, params);

// A canvas whose context records what is drawn: each rectangle and text with the fill style of the moment.
function recorder(cssW = 96, cssH = 26, textWidth = (s: string) => s.length * 6) {
  const ops: { op: string; style: string; args: number[]; text?: string; font?: string }[] = [];
  let resized = 0;
  const ctx = {
    fillStyle: "" as string,
    font: "",
    textBaseline: "alphabetic" as CanvasTextBaseline,
    clearRect: (...args: number[]) => ops.push({ op: "clear", style: "", args }),
    fillRect: (...args: number[]) => ops.push({ op: "rect", style: ctx.fillStyle, args }),
    fillText: (text: string, ...args: number[]) => ops.push({ op: "text", style: ctx.fillStyle, args, text, font: ctx.font }),
    measureText: (s: string) => ({ width: textWidth(s) * (parseFloat(/(\d+(\.\d+)?)px/.exec(ctx.font)?.[1] ?? "8") / 8) }) as TextMetrics,
  };
  let w = 300;
  let h = 150;
  const canvas: ScopeCanvas = {
    clientWidth: cssW,
    clientHeight: cssH,
    get width() {
      return w;
    },
    set width(v) {
      resized++;
      w = v;
    },
    get height() {
      return h;
    },
    set height(v) {
      resized++;
      h = v;
    },
    getContext: () => ctx as never,
  };
  return { canvas, ops, resized: () => resized, bars: () => ops.filter((o) => o.op === "rect").slice(1, -1) };
}

const answer = (a: Partial<ScopeAnswer>): ScopeAnswer => ({ ok: true, level: 0.5, wave: [[-0.5, 0.5]], looksLtc: false, tc: "", device: "Stage", error: null, ...a });

describe("scope renderer", () => {
  it.each([
    ["LTC", answer({ looksLtc: true, tc: "00:59:58:10" }), "rgba(61,255,160,0.95)", "LTC"],
    ["sound without LTC", answer({ level: 0.02 }), "rgba(255,197,49,0.95)", "SOUND"],
    ["a level under the sound threshold", answer({ level: 0.005 }), "rgba(150,160,175,0.35)", "NO SIGNAL"],
    ["an input that is not open", answer({ ok: false, level: 0.4 }), "rgba(150,160,175,0.35)", "NO SIGNAL"],
    ["a device error", answer({ ok: false, level: 0, error: "no audio input device" }), "rgba(150,160,175,0.35)", "!"],
    ["no answer at all", null, null, "NO SIGNAL"],
  ])("%s: bar colour and label", (_name, a, barStyle, label) => {
    const r = recorder();
    drawScope(r.canvas, a, { t, ratio: 1 });
    if (barStyle) expect(r.bars().map((b) => b.style)).toEqual([barStyle]);
    else expect(r.bars()).toEqual([]);
    const text = r.ops.find((o) => o.op === "text")!;
    expect(text.text).toBe(label);
    expect(text.style).toBe(`rgba(${scopeColor(a).join(",")},1)`);
    expect(scopeLabel(a, t)).toBe(label);
  });

  it("sizes the backing store to the box times the pixel ratio, only when it changes, and lays the label out in whole pixels", () => {
    const r = recorder(96, 26);
    drawScope(r.canvas, answer({ looksLtc: true }), { t, ratio: 2 });
    expect([r.canvas.width, r.canvas.height, r.resized()]).toEqual([192, 52, 2]);
    drawScope(r.canvas, answer({ looksLtc: true }), { t, ratio: 2 });
    expect(r.resized()).toBe(2);
    const [clear, line] = r.ops;
    expect(clear!.args).toEqual([0, 0, 192, 52]);
    expect(line).toMatchObject({ style: "rgba(61,255,160,0.18)", args: [0, 26, 192, 2] });
    const text = r.ops.filter((o) => o.op === "text").at(-1)!;
    expect(text.font).toBe("800 16px Montserrat, system-ui, sans-serif");
    const box = r.ops.filter((o) => o.op === "rect" && o.style === "rgba(8,10,14,0.78)").at(-1)!;
    // "LTC" measures 36 device pixels at 16 px: the box is the text plus 6 u r.
    expect(box.args).toEqual([4, 4, 48, 22]);
    expect(text.args).toEqual([10, 7]);
  });

  it("shrinks a label wider than the strip, never below 5 device pixels", () => {
    const wide = recorder(60, 26, (s) => s.length * 10);
    drawScope(wide.canvas, answer({ ok: true, level: 0 }), { t, ratio: 1 });
    // "NO SIGNAL" is 90 px at 8 px; the room is 50 px: floor(8 × 50 / 90) = 4, held at 5.
    expect(wide.ops.find((o) => o.op === "text")!.font).toBe("800 5px Montserrat, system-ui, sans-serif");
    const roomy = recorder(300, 26, (s) => s.length * 10);
    drawScope(roomy.canvas, answer({ ok: true, level: 0 }), { t, ratio: 1 });
    expect(roomy.ops.find((o) => o.op === "text")!.font).toBe("800 8px Montserrat, system-ui, sans-serif");
  });

  it("places pair i at floor(i × w), at least one pixel wide, from the high to the low value and at least r tall", () => {
    const r = recorder(10, 100);
    drawScope(r.canvas, answer({ wave: [[-1, 1], [0, 0], [0.5, -0.5], [-0.2, 0.3]] }), { ratio: 1 });
    expect(r.ops.filter((o) => o.op === "rect").slice(1).map((o) => o.args.map((v) => Math.round(v * 100) / 100))).toEqual([
      [0, 8, 3, 84],
      [2, 50, 3, 1],
      [5, 29, 3, 42],
      [7, 37.4, 3, 21],
    ]);
  });

  it.each([
    ["null and non-finite values draw as 0", [[null, 0.5], [NaN, Infinity], "x", [0.1]], 4],
    ["many pairs get columns of one pixel", Array.from({ length: 500 }, () => [-0.1, 0.1]), 500],
    ["no wave draws only the middle line", undefined, 0],
    ["a wave that is not a list", { 0: [1, 1] }, 0],
  ])("bad answers: %s", (_name, wave, n) => {
    const r = recorder(96, 26);
    expect(() => drawScope(r.canvas, answer({ wave }), { ratio: 1 })).not.toThrow();
    const bars = r.ops.filter((o) => o.op === "rect").slice(1);
    expect(bars).toHaveLength(n);
    for (const b of bars) expect(b.args.every(Number.isFinite)).toBe(true);
    for (const b of bars) expect(b.args[2]).toBe(Math.max(1, Math.ceil(96 / n)));
  });

  it("draws no label without a translation or with the label off, and nothing without a canvas", () => {
    for (const opts of [{ ratio: 1 }, { t, ratio: 1, label: false }]) {
      const r = recorder();
      drawScope(r.canvas, answer({}), opts);
      expect(r.ops.some((o) => o.op === "text")).toBe(false);
    }
    expect(() => drawScope(null, answer({}), { t })).not.toThrow();
  });
});

describe("scope status text", () => {
  it.each([
    ["no answer", null, "NO SIGNAL"],
    ["LTC with its timecode", answer({ looksLtc: true, tc: "00:59:58:10", level: 0.314 }), "Stage · level 31% · LTC timecode detected 00:59:58:10"],
    ["LTC without a timecode yet", answer({ looksLtc: true, tc: "" }), "Stage · level 50% · LTC timecode detected"],
    ["sound without LTC", answer({ level: 0.02 }), "Stage · level 2% · no LTC on this input"],
    ["silence, no device name", answer({ level: 0.005, device: "" }), "level 1% · NO SIGNAL"],
    ["no device", answer({ error: "No Audio Input Device" }), "No audio input device found."],
    ["another capture error", answer({ error: "cannot open the input: busy" }), "No audio arrived from the input (cannot open the input: busy)"],
    ["markup in a device name stays text", answer({ device: '<b>"Mic"</b>', level: 0 }), '<b>"Mic"</b> · level 0% · NO SIGNAL'],
  ])("%s", (_name, a, want) => expect(scopeStatus(a, t)).toBe(want));
});
