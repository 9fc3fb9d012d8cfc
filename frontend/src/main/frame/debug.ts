// Debug switches: the `__KSRN__` global (query "debug" or "ksrn.debug" = "1") and the fault switch that makes a
// region fail to render on purpose (query "fault=root" or "fault=<region label>"), honoured only in debug mode.
export function debugEnabled(): boolean {
  try {
    return new URLSearchParams(window.location.search).has("debug") || window.localStorage.getItem("ksrn.debug") === "1";
  } catch {
    return false;
  }
}

// A user timing entry `name` from `start` to now, with `detail` when given, for the speed benches, only with the
// debug global: such entries are kept until cleared.
export function measureSince(name: string, start: number, detail?: unknown): void {
  if ((globalThis as { __KSRN__?: unknown }).__KSRN__) performance.measure(name, { start, detail });
}

let faultsLeft: number | null = null;

// The named region fails its first renders ("faults", default 2: React renders a failed part a second time
// before it gives up), so Retry and the automatic restore can then recover.
export function faultFor(region: string): boolean {
  if (!debugEnabled()) return false;
  const q = new URLSearchParams(window.location.search);
  if (q.get("fault") !== region) return false;
  if (faultsLeft === null) faultsLeft = Number(q.get("faults") ?? 2) || 0;
  if (faultsLeft <= 0) return false;
  faultsLeft -= 1;
  return true;
}

export function FaultPoint({ region }: { region: string }) {
  if (faultFor(region)) throw new Error(`forced render failure: ${region}`);
  return null;
}
