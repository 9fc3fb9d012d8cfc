// A manual clock for the learn and picker tests: time moves only when the test advances it.
import type { Timers } from "./timers";

export class FakeTimers implements Timers {
  t = 1_000_000;
  private seq = 0;
  private due = new Map<number, { at: number; fn: () => void }>();
  now = () => this.t;
  set = (fn: () => void, ms: number) => {
    this.due.set(++this.seq, { at: this.t + ms, fn });
    return this.seq;
  };
  clear = (h: unknown) => {
    this.due.delete(h as number);
  };
  advance(ms: number): void {
    const end = this.t + ms;
    for (;;) {
      let next: [number, { at: number; fn: () => void }] | null = null;
      for (const e of this.due) if (e[1].at <= end && (!next || e[1].at < next[1].at)) next = e;
      if (!next) break;
      this.due.delete(next[0]);
      this.t = next[1].at;
      next[1].fn();
    }
    this.t = end;
  }
}
