import { describe, expect, it } from "vitest";
import { createMiniPoller } from "./poller";

describe("mini poller", () => {
  it("keeps one request in flight, sends back the known number and keeps the document after a failure", async () => {
    const asked: unknown[] = [];
    const answers: (() => Promise<unknown>)[] = [
      async () => JSON.stringify({ seq: 0, clock: { fps: 25, running: false, pos: 3 } }),
      async () => JSON.stringify({ seq: 5, clock: { fps: 25, running: false, pos: 4 }, app: { folders: [{ id: "a" }], lang: "de" } }),
      async () => Promise.reject("gone"),
    ];
    let now = 0;
    const p = createMiniPoller({ invoke: (_, args) => (asked.push(args.seq), answers.shift()!()), now: () => now, onUpdate: () => undefined });
    p.poll();
    p.poll();
    p.onFrame();
    expect(asked).toEqual([0]);
    await Promise.resolve().then(() => new Promise((r) => setTimeout(r, 0)));
    expect([p.view.answered, p.view.connected, p.view.doc]).toEqual([true, true, null]);
    now = 5;
    p.onFrame();
    expect(asked).toHaveLength(1);
    now = 20;
    p.onFrame();
    await new Promise((r) => setTimeout(r, 0));
    expect([p.view.doc?.lang, p.view.clock.f]).toEqual(["de", 4]);
    now = 100;
    p.onTimer();
    now = 300;
    p.onTimer();
    await new Promise((r) => setTimeout(r, 0));
    expect(asked).toEqual([0, 0, 5]);
    expect([p.view.connected, p.view.doc?.lang]).toEqual([false, "de"]);
  });

  it("reports the slowest of the last four round trips, since a slow answer's error outlives it", async () => {
    let now = 0;
    let delay = 0;
    const p = createMiniPoller({
      invoke: async () => {
        now += delay;
        return { clock: { fps: 25, running: true, pos: now / 40 } };
      },
      now: () => now,
      onUpdate: () => undefined,
    });
    const trips: number[] = [];
    for (const d of [300, 20, 20, 20, 20]) {
      delay = d;
      p.poll();
      await new Promise((r) => setTimeout(r, 0));
      trips.push(p.view.roundTrip);
    }
    expect(trips).toEqual([300, 300, 300, 300, 20]);
  });
});
