// Thins incoming OSC for the monitor: Resolume reports positions and parameters hundreds of times a second, and
// the monitor is there to show presses, real moves and texts, not a stream that would flood the store.
import { monitorArgNumber } from "./argNumber";
import { isPressAddress } from "./pressAddress";

export interface OscInMessage {
  address: string;
  args: unknown[];
  from: string;
}

export const MONITOR_JUMP = 0.15;
export const MONITOR_ADDRESS_GAP_MS = 700;
export const MONITOR_LINES_PER_WINDOW = 20;
export const MONITOR_WINDOW_MS = 1000;
const TABLE_LIMIT = 2000;

// Bounded maps: a sender inventing addresses costs at most this many entries.
function remember<V>(map: Map<string, V>, key: string, value: V): void {
  if (!map.has(key) && map.size >= TABLE_LIMIT) map.clear();
  map.set(key, value);
}

export function monitorLine(m: OscInMessage): string {
  const args = Array.isArray(m.args) ? m.args.map((a) => String(a)) : [];
  return [String(m.from ?? ""), String(m.address ?? ""), ...args].join(" ");
}

// Returns the line text to list, or null.
export function createMonitorFilter(now: () => number): (m: OscInMessage) => string | null {
  const lastValue = new Map<string, number>();
  const listedAt = new Map<string, number>();
  let windowStart = -Infinity;
  let windowCount = 0;
  return (m) => {
    const a = String(m.address ?? "").toLowerCase();
    const v = monitorArgNumber(Array.isArray(m.args) ? m.args[0] : undefined);
    const isNum = !Number.isNaN(v);
    if (a.endsWith("/transport/position")) return null;
    if (isPressAddress(a, true)) {
      if (isNum && v === 0) return null;
    } else if (isNum) {
      const prev = lastValue.get(a);
      remember(lastValue, a, v);
      if (prev !== undefined && Math.abs(v - prev) < MONITOR_JUMP) return null;
    }
    const t = now();
    const last = listedAt.get(a);
    if (last !== undefined && t - last < MONITOR_ADDRESS_GAP_MS) return null;
    if (t - windowStart > MONITOR_WINDOW_MS) {
      windowStart = t;
      windowCount = 0;
    }
    if (windowCount >= MONITOR_LINES_PER_WINDOW) return null;
    windowCount++;
    remember(listedAt, a, t);
    return monitorLine(m);
  };
}
