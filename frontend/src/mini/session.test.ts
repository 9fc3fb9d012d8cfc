import { describe, expect, it } from "vitest";
import { MiniSession } from "./session";

const sent = () => {
  const out: Record<string, unknown>[] = [];
  const s = new MiniSession(async (_, args) => out.push(JSON.parse(String(args.json))));
  return { s, out };
};

describe("mini session", () => {
  it("numbers requests above the main window's ack, so a reloaded page never reuses one", () => {
    const { s, out } = sent();
    s.adopt({ ack: 41, sel: [] });
    s.setSelection(["a"]);
    s.sendSelection();
    s.edit("copy");
    expect(out).toEqual([{ op: "sel", ids: ["a"], n: 42 }, { op: "copy", ids: ["a"], n: 43 }]);
  });

  it("keeps its own selection, drag overrides and deleted clips until the ack reaches the request", () => {
    const { s, out } = sent();
    s.setSelection(["a", "b"]);
    s.setOverrides(new Map([["a", { start: 5, dur: 1, ln: 0 }]]));
    s.guards.over = s.send("move", { p: {} });
    s.edit("del");
    expect([[...s.hidden], [...s.selection], out.map((r) => r.op)]).toEqual([["a", "b"], [], ["move", "del"]]);
    s.adopt({ ack: 1, sel: ["a", "b"] });
    expect([[...s.selection], s.overrides.size, s.hidden.size]).toEqual([[], 0, 2]);
    s.adopt({ ack: 2, sel: [] });
    expect([[...s.selection], s.hidden.size]).toEqual([[], 0]);
  });

  it("a marquee being drawn or a clip being dragged keeps the local state whatever the ack", () => {
    const { s } = sent();
    s.setSelection(["x"]);
    s.setOverrides(new Map([["x", { start: 5, dur: 1, ln: 0 }]]));
    Object.assign(s, { marqueeActive: true, dragMoving: true });
    s.adopt({ ack: 99, sel: [] });
    expect([[...s.selection], s.overrides.size]).toEqual([["x"], 1]);
  });

  it.each(["del", "cut", "copy", "dup", "hide", "nudge"] as const)("%s needs a selection", (kind) => {
    const { s, out } = sent();
    s.edit(kind, 1);
    expect(out).toEqual([]);
  });
});
