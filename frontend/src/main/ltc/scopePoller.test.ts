import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { keepScopeForMini, createScopePoller } from "./scopePoller";

// A store holding just what the poller reads, and a bridge whose `scope_get` answers after `delay` ms.
function rig(delay = 10) {
  let state = { ltc: { audioInput: "Stage", channel: "Input channel 1" } as Record<string, unknown>, miniOpen: false };
  const subs = new Set<() => void>();
  const store = {
    getState: () => state as never,
    subscribe: (l: () => void) => (subs.add(l), () => subs.delete(l)),
    set: (p: Partial<typeof state>) => ((state = { ...state, ...p }), subs.forEach((l) => l())),
  };
  const sets: unknown[][] = [];
  let outstanding = 0;
  let most = 0;
  let n = 0;
  const bridge = {
    scopeSet: vi.fn(async (...a: unknown[]) => void sets.push(a)),
    scopeGet: vi.fn(() => {
      outstanding++;
      most = Math.max(most, outstanding);
      const answer = { ok: true, level: 0.5, wave: [], looksLtc: false, n: ++n };
      return new Promise((r) => setTimeout(() => (outstanding--, r(answer)), delay));
    }),
  };
  const poller = createScopePoller({ bridge, store });
  return { store, sets, bridge, poller, most: () => most, subs };
}

describe("scope poller", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("behind a bridge that answers after 300 ms keeps one scope_get outstanding and hands the answers out in order", async () => {
    const r = rig(300);
    const seen: number[] = [];
    const off = r.poller.subscribe((a) => seen.push((a as { n: number }).n));
    await vi.advanceTimersByTimeAsync(2000);
    expect(r.most()).toBe(1);
    // 70 ms ticks, each request 300 ms: one answer about every 350 ms.
    expect(r.bridge.scopeGet.mock.calls.length).toBeGreaterThanOrEqual(5);
    expect(r.bridge.scopeGet.mock.calls.length).toBeLessThanOrEqual(6);
    expect(seen).toEqual(seen.map((_, i) => i + 1));
    off();
  });

  it("a quick bridge is asked every 70 ms, and all views share the one poll", async () => {
    const r = rig(5);
    const a: unknown[] = [];
    const b: unknown[] = [];
    const offA = r.poller.subscribe((x) => a.push(x));
    await vi.advanceTimersByTimeAsync(700);
    const offB = r.poller.subscribe((x) => b.push(x));
    expect(b).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(700);
    expect(r.bridge.scopeGet).toHaveBeenCalledTimes(20);
    expect(b.at(-1)).toBe(a.at(-1));
    offA();
    offB();
  });

  it("sends scope_set on with the selection on the first subscriber, again at once on an input or channel change, and off with the last", async () => {
    const r = rig();
    const offA = r.poller.subscribe(() => undefined);
    const offB = r.poller.subscribe(() => undefined);
    expect(r.sets).toEqual([[true, "Stage", "Input channel 1"]]);
    r.store.set({ ltc: { audioInput: "Stage", channel: "Input channel 1" } });
    r.store.set({ ltc: { audioInput: "Stage", channel: "Input channel 1" } });
    r.store.set({ ltc: { audioInput: "Stage", channel: "Input channel 2" } });
    r.store.set({ ltc: { audioInput: "Stage", channel: "Input channel 2" } });
    r.store.set({ ltc: { audioInput: "Desk", channel: "Input channel 2" } });
    r.store.set({ ltc: { audioInput: "", channel: "" } });
    expect(r.sets.slice(1)).toEqual([
      [true, "Stage", "Input channel 1"],
      [true, "Stage", "Input channel 2"],
      [true, "Desk", "Input channel 2"],
      [true, "", "Input channel 1"],
    ]);
    offA();
    offA();
    expect(r.sets).toHaveLength(5);
    offB();
    expect(r.sets.at(-1)).toEqual([false, "", ""]);
    expect(r.subs.size).toBe(0);
    const calls = r.bridge.scopeGet.mock.calls.length;
    await vi.advanceTimersByTimeAsync(500);
    expect(r.bridge.scopeGet.mock.calls.length).toBe(calls);
  });

  it("a failing view, a failing poll and a failing scope_set stop nothing", async () => {
    const r = rig();
    r.bridge.scopeSet.mockRejectedValue(new Error("gone"));
    r.bridge.scopeGet.mockRejectedValueOnce(new Error("busy"));
    const got: unknown[] = [];
    r.poller.subscribe(() => {
      throw new Error("view broke");
    });
    const off = r.poller.subscribe((a) => got.push(a));
    await vi.advanceTimersByTimeAsync(300);
    expect(got[0]).toBeNull();
    expect(got.slice(1).every((a) => a !== null)).toBe(true);
    expect(got.length).toBeGreaterThan(2);
    off();
  });

  it("an answer that arrives after the last view left is not handed to the next one", async () => {
    const r = rig(100);
    const first: unknown[] = [];
    const off = r.poller.subscribe((a) => first.push(a));
    await vi.advanceTimersByTimeAsync(80);
    off();
    const second: unknown[] = [];
    r.poller.subscribe((a) => second.push(a));
    expect(second).toEqual([]);
    await vi.advanceTimersByTimeAsync(60);
    expect([first, second]).toEqual([[], []]);
  });

  it("keeps the capture running while the mini window is open", () => {
    const r = rig();
    const stop = keepScopeForMini(r.store as never, r.poller);
    expect(r.poller.subscribers).toBe(0);
    r.store.set({ miniOpen: true });
    r.store.set({ miniOpen: true });
    expect(r.poller.subscribers).toBe(1);
    r.store.set({ miniOpen: false });
    expect([r.poller.subscribers, r.sets.at(-1)]).toEqual([0, [false, "", ""]]);
    r.store.set({ miniOpen: true });
    stop();
    expect(r.poller.subscribers).toBe(0);
  });
});
