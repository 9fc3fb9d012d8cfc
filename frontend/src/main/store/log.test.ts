import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LOG_BATCH_MS, pushLog } from "./log";
import { useStore } from "./store";
import type { CoreApi } from "./types";

describe("the monitor log push", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("gathers the lines of every handle on the store into one batch, newest first", () => {
    useStore.setState({ oscLog: [], showOscMonitor: true });
    const hook = useStore as unknown as CoreApi;
    const inner = { getState: useStore.getState, setState: useStore.setState, subscribe: useStore.subscribe } as unknown as CoreApi;
    let updates = 0;
    const off = useStore.subscribe((s, prev) => void (s.oscLog !== prev.oscLog && updates++));
    pushLog(hook, "←", "first");
    pushLog(inner, "⊕", "second");
    pushLog(hook, "←", "third");
    vi.advanceTimersByTime(LOG_BATCH_MS);
    off();
    expect(updates).toBe(1);
    expect(useStore.getState().oscLog.map((l) => l.msg)).toEqual(["third", "second", "first"]);
  });

  it("keeps only warnings while nobody watches", () => {
    useStore.setState({ oscLog: [], showOscMonitor: false, oscLearnArmed: false, oscPickerOpen: false });
    pushLog(useStore as unknown as CoreApi, "←", "unseen");
    pushLog(useStore as unknown as CoreApi, "!", "kept");
    vi.advanceTimersByTime(LOG_BATCH_MS);
    expect(useStore.getState().oscLog.map((l) => l.msg)).toEqual(["kept"]);
  });
});
