// Keyframe curves on clips: whether a clip has one, whether its editor is drawn, the value range, the points'
// geometry and the readout labels. The cue inspector shares the readout's decimals rule.
import { addressValueSpec } from "../../shared/osc/valueTypes";
import type { Clip, Cue, Keyframe, TrackKind } from "../store/records";

const NO_CURVE_ENDINGS = ["/connect", "/select", "/clear", "/play", "/pause", "/resync", "/tempotap"];

export function hasCurve(clip: Pick<Clip, "isMusic" | "keyframes">, cue: Pick<Cue, "mode" | "oscAddress"> | null | undefined, laneKind: TrackKind): boolean {
  if (laneKind === "audio" || !cue || cue.mode !== "float") return false;
  const lower = String(cue.oscAddress ?? "").toLowerCase();
  if (NO_CURVE_ENDINGS.some((e) => lower.endsWith(e))) return false;
  if (addressValueSpec(cue.oscAddress)?.kind === "float") return true;
  return !clip.isMusic && (clip.keyframes?.length ?? 0) >= 2;
}

export function showsCurveEditor(curve: boolean, locked: boolean, width: number, keyframeCount: number): boolean {
  return curve && !locked && (width > 24 || (keyframeCount >= 2 && width > 4));
}

export interface ValueRange {
  kind: "int" | "float";
  min: number;
  max: number;
  step: number;
  def: number;
  unit: string;
}

// Finite keyframes only: a record from a file may carry anything.
export function cleanKeyframes(list: unknown): Keyframe[] {
  if (!Array.isArray(list)) return [];
  return list
    .filter((k) => k && Number.isFinite(k.t) && Number.isFinite(k.v))
    .map((k) => ({ t: Math.min(1, Math.max(0, k.t)), v: k.v }))
    .sort((a, b) => a.t - b.t);
}

export function curveRange(address: string | null | undefined, keyframes: readonly Keyframe[]): ValueRange {
  const spec = addressValueSpec(address);
  if (spec && spec.kind !== "string") return { kind: spec.kind, min: spec.min, max: spec.max, step: spec.step, def: spec.def, unit: spec.unit ?? "" };
  let min = 0;
  let max = 1;
  for (const k of keyframes) {
    min = Math.min(min, k.v);
    max = Math.max(max, k.v);
  }
  return { kind: "float", min, max, step: 0.001, def: min, unit: "" };
}

export function curvePoints(keyframes: readonly Keyframe[], range: ValueRange): Keyframe[] {
  return keyframes.length ? [...keyframes] : [{ t: 0, v: range.def }, { t: 1, v: range.def }];
}

export function curveHeight(trackHeight: number): number {
  return Math.max(14, trackHeight - 12);
}

// Editor coordinates of a point; values outside the range land outside the editor's inner box and are clamped.
export function curveXY(p: Keyframe, w: number, h: number, range: ValueRange): { x: number; y: number } {
  const span = range.max - range.min || 1;
  const x = 2 + Math.min(1, Math.max(0, p.t)) * Math.max(1, w - 4);
  const f = Math.min(1, Math.max(0, (p.v - range.min) / span));
  return { x, y: 2 + (1 - f) * Math.max(2, h - 4) };
}

// The point whose hit circle holds the pointer, the nearest when circles overlap. The clip's resize handles lie
// above the first and last points: a press there takes the point when it falls inside the point's circle.
export function pointInHitCircles(circles: readonly { x: number; y: number; r: number }[], px: number, py: number): number | null {
  let best: number | null = null;
  let bestD = Infinity;
  circles.forEach((c, i) => {
    const d = Math.hypot(c.x - px, c.y - py);
    if (d <= c.r && d < bestD) {
      best = i;
      bestD = d;
    }
  });
  return best;
}

// The point under the pointer: the nearest one within max(26, R + 16) px of it, R being the base handle radius.
export function hoveredPoint(points: readonly { x: number; y: number }[], px: number, py: number, R: number): number | null {
  let best: number | null = null;
  let bestD = Math.max(26, R + 16);
  points.forEach((p, i) => {
    const d = Math.hypot(p.x - px, p.y - py);
    if (d <= bestD && (best === null || d < bestD)) {
      best = i;
      bestD = d;
    }
  });
  return best;
}

export function readoutDecimals(range: Pick<ValueRange, "kind" | "min" | "max">, value: number): number {
  if (range.kind === "int") return 0;
  if (range.max - range.min <= 1.0001) return 4;
  const a = Math.abs(value);
  if (a >= 1000) return 1;
  if (a >= 100) return 2;
  return 3;
}

export function formatReadout(range: ValueRange, value: number): string {
  const v = range.kind === "int" ? Math.round(value) : value;
  return v.toFixed(readoutDecimals(range, value)) + range.unit;
}

export interface Readout {
  index: number;
  text: string;
  left: number;
  row: 0 | 1;
  active: boolean;
}

// Left to right into two rows; a label fitting neither row is dropped unless it is active.
export function readoutRows(points: readonly { x: number; t: number; text: string; active: boolean }[]): Readout[] {
  const ends = [-Infinity, -Infinity];
  const out: Readout[] = [];
  points.forEach((p, index) => {
    const w = p.text.length * (p.active ? 6.8 : 5.9) + 10;
    const left = p.t > 0.82 ? p.x - w : p.x - 2;
    const first = ends[0]! <= ends[1]! ? 0 : 1;
    const order: (0 | 1)[] = first === 0 ? [0, 1] : [1, 0];
    let row = order.find((r) => left >= ends[r]! + 3);
    if (row === undefined) {
      if (!p.active) return;
      row = 0;
    }
    ends[row] = left + w;
    out.push({ index, text: p.text, left, row, active: p.active });
  });
  return out;
}
