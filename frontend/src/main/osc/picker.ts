// The "Pick from OSC" list: controls touched in Resolume since the picker opened, minus what was already moving
// in its first second (a playing clip's parameters), published to the store at most every 160 ms.
import { learnArgNumber } from "./argNumber";
import { inferValueType } from "../../shared/osc/valueTypes";

export const PICKER_BACKGROUND_MS = 1000;
export const PICKER_PUBLISH_MS = 160;
export const PICKER_CAPTURING_MS = 1050;
export const PICKER_LIST_LIMIT = 10;
const SEEN_LIMIT = 2000;

export interface SeenControl {
  value: number | null;
  count: number;
  firstAt: number;
  lastAt: number;
  touchedAt: number;
  kind: "int" | "float" | "string" | null;
}
export type SeenMap = Record<string, SeenControl>;

export class OscPicker {
  private seen = new Map<string, SeenControl>();
  private background = new Set<string>();
  private publishedAt = -Infinity;

  // Empties both tables; the background capture starts again from openedAt.
  reset(): void {
    this.seen.clear();
    this.background.clear();
    this.publishedAt = -Infinity;
  }

  lastValue(address: string): number | null {
    return this.seen.get(address)?.value ?? null;
  }

  // Returns a copy of the seen map when it is due to be published, else null.
  feed(address: string, args: unknown[], openedAt: number, now: number): SeenMap | null {
    const a = address.toLowerCase();
    if (!/^\/(composition|smptecontroller|audiodevicemanager)/.test(a)) return null;
    if (a.endsWith("/name") || a.endsWith("/connected") || a.includes("/composition/selected") || a.endsWith("/transport/position")) return null;
    if (now - openedAt < PICKER_BACKGROUND_MS) {
      if (this.background.size < SEEN_LIMIT) this.background.add(a);
      return null;
    }
    if (this.background.has(a)) return null;
    const d = learnArgNumber(args[0]);
    const prev = this.seen.get(address);
    if (!prev && this.seen.size >= SEEN_LIMIT) return null;
    this.seen.set(address, {
      value: Number.isFinite(d) ? d : (prev?.value ?? null),
      count: (prev?.count ?? 0) + 1,
      firstAt: prev?.firstAt ?? now,
      lastAt: now,
      touchedAt: now,
      kind: inferValueType(address).value?.kind ?? null,
    });
    if (now - this.publishedAt <= PICKER_PUBLISH_MS) return null;
    this.publishedAt = now;
    return Object.fromEntries(this.seen);
  }
}

// What the inspector lists: float controls, most recently touched first, ten at most.
export function pickerEntries(seen: SeenMap): [string, SeenControl][] {
  return Object.entries(seen)
    .filter(([, s]) => s.kind === "float")
    .sort((x, y) => (y[1].touchedAt || y[1].lastAt) - (x[1].touchedAt || x[1].lastAt))
    .slice(0, PICKER_LIST_LIMIT);
}

export function pickerCapturing(openedAt: number, now: number): boolean {
  return now - openedAt < PICKER_CAPTURING_MS;
}
