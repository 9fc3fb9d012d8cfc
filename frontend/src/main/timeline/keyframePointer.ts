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

export function pointerV(y: number, box: EditorBox, range: ValueRange): number {
  const frac = 1 - clamp((y - box.top - 2) / Math.max(2, box.height - 4), 0, 1);
  const v = range.min + frac * (range.max - range.min);
  if (range.kind === "int") return Math.round(v);
  const k = 10 ** readoutDecimals(range, v);
  return Math.round(v * k) / k;
}

// The list with a point added at the pointer, in time order, and the new point's index; null when a point lies
// too close to that time.
export function addPointAt(points: readonly Keyframe[], x: number, y: number, box: EditorBox, range: ValueRange): { list: Keyframe[]; index: number } | null {
  const t = clamp(pointerT(x, box), NEW_POINT_MIN, NEW_POINT_MAX);
  if (points.some((p) => Math.abs(p.t - t) <= POINT_SPACING)) return null;
  const list = [...points, { t, v: pointerV(y, box, range) }].sort((a, b) => a.t - b.t);
  return { list, index: list.findIndex((p) => p.t === t) };
}

// The press-time points with point `index` moved to the pointer: the ends keep t 0 and 1, an inner point keeps
// its distance to the neighbours it had at the press.
export function dragPointTo(points: readonly Keyframe[], index: number, x: number, y: number, box: EditorBox, range: ValueRange): Keyframe[] {
  const last = points.length - 1;
  let t: number;
  if (index <= 0) t = 0;
  else if (index >= last) t = 1;
  else {
    const lo = points[index - 1]!.t + POINT_SPACING;
    t = clamp(pointerT(x, box), lo, Math.max(lo, points[index + 1]!.t - POINT_SPACING));
  }
  return points.map((p, i) => (i === index ? { t, v: pointerV(y, box, range) } : p));
}
