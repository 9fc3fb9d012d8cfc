// Keyframe time and value from the pointer in a curve editor, where a double click may add a point, and how far a
// dragged point may travel.
import type { Keyframe } from "../store/records";
import { readoutDecimals, type ValueRange } from "./curve";

export const NEW_POINT_MIN = 0.005;
export const NEW_POINT_MAX = 0.995;
export const POINT_SPACING = 0.002;
export const PASTE_OFFSET = 0.04;

export interface EditorBox {
  left: number;
  top: number;
  width: number;
  height: number;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

export const pointerT = (x: number, box: EditorBox): number => clamp((x - box.left - 2) / Math.max(1, box.width - 4), 0, 1);

// A value rounded as the readouts show it: whole for an int range, else to the readout's decimals.
function shownValue(v: number, range: ValueRange): number {
  if (range.kind === "int") return Math.round(v);
  const k = 10 ** readoutDecimals(range, v);
  return Math.round(v * k) / k;
}

export function pointerV(y: number, box: EditorBox, range: ValueRange): number {
  const frac = 1 - clamp((y - box.top - 2) / Math.max(2, box.height - 4), 0, 1);
  return shownValue(range.min + frac * (range.max - range.min), range);
}

// How far the pointer must travel from the press before a pressed point moves: a click only selects it.
export const POINT_DRAG_SLOP_PX = 3;

// The list with a point added at the pointer, in time order, and the new point's index; null when a point lies
// too close to that time.
export function addPointAt(points: readonly Keyframe[], x: number, y: number, box: EditorBox, range: ValueRange): { list: Keyframe[]; index: number } | null {
  const t = clamp(pointerT(x, box), NEW_POINT_MIN, NEW_POINT_MAX);
  if (points.some((p) => Math.abs(p.t - t) <= POINT_SPACING)) return null;
  const list = [...points, { t, v: pointerV(y, box, range) }].sort((a, b) => a.t - b.t);
  return { list, index: list.findIndex((p) => p.t === t) };
}

// The press-time points with point `index` moved by the pointer's travel since the press (dx, dy px): a press
// anywhere in the point's wide hit circle starts from the point's own time and value, not from the pointer's
// spot. The ends keep t 0 and 1, an inner point keeps its distance to the neighbours it had at the press, and the
// value stays within the range.
export function dragPointBy(points: readonly Keyframe[], index: number, dx: number, dy: number, box: EditorBox, range: ValueRange): Keyframe[] {
  const last = points.length - 1;
  const from = points[index]!;
  let t: number;
  if (index <= 0) t = 0;
  else if (index >= last) t = 1;
  else {
    const lo = points[index - 1]!.t + POINT_SPACING;
    t = clamp(from.t + dx / Math.max(1, box.width - 4), lo, Math.max(lo, points[index + 1]!.t - POINT_SPACING));
  }
  const lo = Math.min(range.min, range.max);
  const hi = Math.max(range.min, range.max);
  const v = clamp(from.v - (dy / Math.max(2, box.height - 4)) * (range.max - range.min), lo, hi);
  return points.map((p, i) => (i === index ? { t, v: shownValue(v, range) } : p));
}
