// The clock and timers the OSC learn and picker logic run on; the page passes the real ones, tests a fake.
export interface Timers {
  now(): number;
  set(fn: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

export const realTimers: Timers = {
  now: () => Date.now(),
  set: (fn, ms) => setTimeout(fn, ms),
  clear: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
};

// Messages from the learn and picker logic to the monitor: mark, text key, its values.
export type OscFeedback = (mark: string, key: string, params?: Record<string, string | number>) => void;
