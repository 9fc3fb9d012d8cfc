// Where everything sits on the mini timeline's canvas, in device pixels: lanes, the ruler, the visible span, one
// box per clip and the playhead. The drawing and the pointer both read this one geometry.
import type { MiniClip, MiniFolder, MiniLane } from "./counters";

export interface ClipOverride {
  start: number;
  dur: number;
  ln: number;
  ao?: number;
}

export interface ClipBox {
  clip: MiniClip;
  lane: number;
  start: number;
  dur: number;
  x: number;
  y: number;
  w: number;
  h: number;
  selected: boolean;
}

export interface Geometry {
  lw: number;
  rh: number;
  laneH: number;
  ppf: number;
  first: number;
  r: number;
  span: number;
  w: number;
  h: number;
  font: number;
  fps: number;
  boxes: ClipBox[];
  lanes: MiniLane[];
  headX: number;
  head: number;
  fit: number;
}

export interface LayoutInput {
  folder: MiniFolder | undefined;
  fps: number;
  head: number;
  // The canvas box in CSS pixels, the pixel ratio and the page's font size in CSS pixels.
  width: number;
  height: number;
  ratio: number;
  font: number;
  zoomSeconds: number;
  pan: number | null;
  selected: ReadonlySet<string>;
  overrides: ReadonlyMap<string, ClipOverride>;
  hidden: ReadonlySet<string>;
}

export const DEFAULT_LANES: MiniLane[] = [
  { id: "", n: "V1", k: "v" },
  { id: "", n: "A1", k: "a" },
];

export const lanesOf = (folder: MiniFolder | undefined): MiniLane[] => (folder?.lanes?.length ? folder.lanes : DEFAULT_LANES);

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

// A clip's lane: its own index, else the last lane for a song and the first for a cue.
export const clipLane = (c: Pick<MiniClip, "ln" | "music">, laneCount: number): number =>
  finite(c.ln) && c.ln >= 0 ? c.ln : c.music ? laneCount - 1 : 0;

// The frame span that shows the whole folder: its last clip end plus two seconds, at least ten seconds.
export function fitSpan(clips: readonly MiniClip[], hidden: ReadonlySet<string>, fps: number): number {
  let end = 0;
  for (const c of clips) if (!hidden.has(c.id)) end = Math.max(end, c.start + Math.max(1, c.dur));
  return Math.max(10 * fps, end + 2 * fps);
}

export function layout(inp: LayoutInput): Geometry {
  const r = inp.ratio > 0 ? inp.ratio : 1;
  const w = Math.round(inp.width * r);
  const h = Math.round(inp.height * r);
  const S = inp.font * r;
  const lanes = lanesOf(inp.folder);
  const lw = Math.round(3.2 * S);
  const rh = Math.round(1.45 * S);
  const laneH = Math.max(1.2 * S, (h - rh) / lanes.length);
  const clips = inp.folder?.clips ?? [];
  const fps = inp.fps > 0 ? inp.fps : 25;
  const fit = fitSpan(clips, inp.hidden, fps);
  const span = inp.zoomSeconds > 0 ? inp.zoomSeconds * fps : fit;
  const ppf = Math.max(1e-6, (w - lw) / span);
  const first = inp.zoomSeconds > 0 ? Math.max(-fps, inp.pan ?? inp.head - span / 2) : 0;
  const boxes: ClipBox[] = [];
  const on: ClipBox[] = [];
  for (const clip of clips) {
    if (inp.hidden.has(clip.id)) continue;
    const o = inp.overrides.get(clip.id);
    const start = o ? o.start : clip.start;
    const dur = Math.max(1, o ? o.dur : clip.dur);
    const lane = o ? o.ln : clipLane(clip, lanes.length);
    if (lane >= lanes.length) continue;
    const box: ClipBox = {
      clip: o && o.ao !== undefined ? { ...clip, ao: o.ao } : clip,
      lane,
      start,
      dur,
      x: lw + (start - first) * ppf,
      y: rh + lane * laneH + 0.16 * S,
      w: Math.max(2 * r, dur * ppf),
      h: Math.max(2, laneH - 0.32 * S),
      selected: inp.selected.has(clip.id),
    };
    (box.selected ? on : boxes).push(box);
  }
  // Selected clips come last: drawn on top, and found first by the pointer.
  boxes.push(...on);
  return { lw, rh, laneH, ppf, first, r, span, w, h, font: inp.font, fps, boxes, lanes, headX: lw + (inp.head - first) * ppf, head: inp.head, fit };
}

// The ruler's label step in seconds: the first whose width reaches 4.6 S.
const RULER_STEPS = [1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 1200];
export function rulerStep(g: Pick<Geometry, "ppf" | "fps" | "font" | "r">): number {
  return RULER_STEPS.find((s) => s * g.fps * g.ppf >= 4.6 * g.font * g.r) ?? 1200;
}

const two = (n: number) => String(n).padStart(2, "0");
export function rulerLabel(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  const mmss = `${two(Math.floor(s / 60) % 60)}:${two(s % 60)}`;
  return s >= 3600 ? `${two(Math.floor(s / 3600))}:${mmss}` : mmss;
}

// The frame under a canvas x (device pixels), at least 0.
export const frameAt = (g: Pick<Geometry, "lw" | "first" | "ppf">, x: number): number =>
  Math.max(0, Math.round(g.first + (Math.max(x, g.lw) - g.lw) / g.ppf));

// The lane under a canvas y, or -1 above the lanes; the last lane extends below.
export function laneAt(g: Pick<Geometry, "rh" | "laneH" | "lanes">, y: number): number {
  if (y < g.rh) return -1;
  return Math.min(g.lanes.length - 1, Math.floor((y - g.rh) / g.laneH));
}
