import { describe, expect, it } from "vitest";
import { installPointerShim } from "./pointerShim";

function fakeWindow() {
  const handlers = new Map<string, ((e: any) => void)[]>();
  let now = 0;
  const sent: { to: string; type: string; init: any }[] = [];
  const el = (name: string) => ({ name, dispatchEvent: (ev: any) => sent.push({ to: name, type: ev.type, init: ev.init }) });
  const a = el("a");
  const b = el("b");
  const removed = el("removed");
  const win: any = {
    addEventListener: (type: string, fn: (e: any) => void) => handlers.set(type, [...(handlers.get(type) ?? []), fn]),
    document: { contains: (n: unknown) => n !== removed, elementFromPoint: () => b, body: el("body") },
    performance: { now: () => now },
    PointerEvent: class {
      constructor(
        public type: string,
        public init: any,
      ) {}
    },
  };
  const fire = (type: string, e: any = {}) => handlers.get(type)?.forEach((h) => h({ isTrusted: true, clientX: 1, clientY: 2, button: 0, ...e }));
  return { win, fire, sent, a, removed, setNow: (n: number) => (now = n), count: () => [...handlers.values()].flat().length };
}

describe("pointer shim", () => {
  it("dispatches a press and a release for a mouse press without a pointer press", () => {
    const w = fakeWindow();
    installPointerShim(w.win);
    w.setNow(1000);
    w.fire("mousedown", { target: w.a, button: 2 });
    w.fire("mouseup", { target: w.a });
    expect(w.sent.map((s) => [s.to, s.type, s.init.buttons])).toEqual([["a", "pointerdown", 2], ["b", "pointerup", 0]]);
    expect(w.win.__VantorelPointerShim.handed).toBe(1);
  });

  it("adds nothing within 60 ms of a genuine pointer press, and nothing for removed targets", () => {
    const w = fakeWindow();
    installPointerShim(w.win);
    w.setNow(1000);
    w.fire("pointerdown");
    w.setNow(1040);
    w.fire("mousedown", { target: w.a });
    w.fire("mousedown", { target: w.removed, isTrusted: true });
    expect(w.sent).toHaveLength(0);
    w.setNow(1080);
    w.fire("mousedown", { target: w.a });
    expect(w.sent).toHaveLength(1);
  });

  it("installs once", () => {
    const w = fakeWindow();
    installPointerShim(w.win);
    const n = w.count();
    installPointerShim(w.win);
    expect(w.count()).toBe(n);
  });
});
