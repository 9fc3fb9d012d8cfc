// Where a clip drag puts its clips for a pointer position: moves within and between lanes of one class, resizes
// from either end, snapping for single clips. Pure: the panel feeds it the record taken at the press.
import type { TrackKind } from "../store/records";
import { snapFrame } from "./snap";

export type DragMode = "move" | "resize-l" | "resize-r";

export interface GroupEntry {
  id: string;
  start: number;
  dur: number;
  track: string;
  isMusic: boolean;
  off: number;
}

export interface ClipDragRecord {
  id: string;
  mode: DragMode;
  startX: number;
  origStart: number;
  origDur: number;
  origTrack: string;
  origOffset: number;
  isMusic: boolean;
  inGroup: boolean;
  groupStarts: GroupEntry[] | null;
  edges: readonly number[];
}

export interface LaneRef {
  id: string;
  kind: TrackKind;
  locked: boolean;
}

export interface DragEnv {
  zoom: number;
  fps: number;
  // The folder playhead of the dragged clips' folder, the first snap candidate.
  playhead: number;
  // The folder's lanes in track order.
  lanes: readonly LaneRef[];
  // The lane whose box holds the pointer's y, if any.
  laneUnder: string | null;
}

export interface ClipPlace {
  id: string;
  startFrame: number;
  durationFrames: number;
  track: string;
  audioOffset?: number;
}

export type LaneClass = "audio" | "cue";
export const laneClass = (kind: TrackKind | undefined): LaneClass => (kind === "audio" ? "audio" : "cue");

// The pressed clip and its group as records, so both shapes go through one set of rules.
export function dragEntries(r: ClipDragRecord): GroupEntry[] {
  return r.inGroup && r.groupStarts ? r.groupStarts : [{ id: r.id, start: r.origStart, dur: r.origDur, track: r.origTrack, isMusic: r.isMusic, off: r.origOffset }];
}

// Every clip of the drag back where the press found it (an Escape, a cancel).
export function restorePlaces(r: ClipDragRecord): ClipPlace[] {
  return dragEntries(r).map((g) => ({ id: g.id, startFrame: g.start, durationFrames: g.dur, track: g.track, ...(g.isMusic ? { audioOffset: g.off } : {}) }));
}

// The lowest start of a left resize: a music clip cannot start before its song does.
export const lowestStart = (start: number, isMusic: boolean, off: number, fps: number): number =>
  isMusic ? Math.max(0, start - Math.floor(off * fps)) : 0;

function resizeLeft(g: GroupEntry, a: number, fps: number): ClipPlace {
  const p: ClipPlace = { id: g.id, startFrame: a, durationFrames: Math.max(1, g.dur - (a - g.start)), track: g.track };
  if (g.isMusic) p.audioOffset = Math.max(0, g.off + (a - g.start) / fps);
  return p;
}

function groupLaneShift(r: ClipDragRecord, env: DragEnv, entries: readonly GroupEntry[]): number {
  const lanesOf = (c: LaneClass) => env.lanes.filter((l) => laneClass(l.kind) === c);
  const pressedLane = env.lanes.find((l) => l.id === r.origTrack);
  const under = env.lanes.find((l) => l.id === env.laneUnder);
  if (!pressedLane || !under || laneClass(under.kind) !== laneClass(pressedLane.kind)) return 0;
  const own = lanesOf(laneClass(pressedLane.kind)).map((l) => l.id);
  let shift = own.indexOf(under.id) - own.indexOf(r.origTrack);
  let lo = -Infinity;
  let hi = Infinity;
  for (const g of entries) {
    const list = lanesOf(g.isMusic ? "audio" : "cue");
    const i = list.findIndex((l) => l.id === g.track);
    if (i < 0) continue;
    lo = Math.max(lo, -i);
    hi = Math.min(hi, list.length - 1 - i);
  }
  if (shift < lo) shift = lo;
  if (shift > hi) shift = hi;
  return shift;
}

function moveGroup(r: ClipDragRecord, env: DragEnv, d: number): ClipPlace[] {
  const entries = dragEntries(r);
  const minStart = Math.min(...entries.map((g) => g.start));
  const dt = Math.max(-minStart, Math.round(d));
  const shift = groupLaneShift(r, env, entries);
  return entries.map((g) => {
    const list = env.lanes.filter((l) => laneClass(l.kind) === (g.isMusic ? "audio" : "cue"));
    const i = list.findIndex((l) => l.id === g.track);
    const target = i >= 0 ? list[i + shift] : undefined;
    return { id: g.id, startFrame: g.start + dt, durationFrames: g.dur, track: target && !target.locked ? target.id : g.track };
  });
}

// Snapping pulls only a clip the pointer has moved by a frame or more: a press and release in place (or a hand's
// tremor of a few pixels) leaves the clip where it was, however near an edge or the playhead it lies.
const dragSnap = (r: ClipDragRecord, env: DragEnv, d: number) => (f: number) =>
  Math.round(d) === 0 ? f : snapFrame(f, env.playhead, r.edges, env.zoom);

function moveOne(r: ClipDragRecord, env: DragEnv, d: number): ClipPlace {
  const snap = dragSnap(r, env, d);
  const n = Math.max(0, Math.round(r.origStart + d));
  const s = snap(n);
  const e = n + r.origDur;
  const e2 = snap(e);
  // The end lands on a snap frame only when the start found none of its own.
  const start = s === n && e2 !== e ? Math.max(0, e2 - r.origDur) : s;
  const pressed = env.lanes.find((l) => l.id === r.origTrack);
  const under = env.lanes.find((l) => l.id === env.laneUnder);
  const track = under && !under.locked && laneClass(under.kind) === laneClass(pressed?.kind) ? under.id : r.origTrack;
  return { id: r.id, startFrame: start, durationFrames: r.origDur, track };
}

export function applyPointer(r: ClipDragRecord, pointerX: number, env: DragEnv): ClipPlace[] {
  const d = (pointerX - r.startX) / (env.zoom > 0 ? env.zoom : 1);
  const fps = env.fps > 0 ? env.fps : 30;
  const group = r.inGroup && !!r.groupStarts;
  if (r.mode === "move") return group ? moveGroup(r, env, d) : [moveOne(r, env, d)];
  if (r.mode === "resize-r") {
    if (group) return dragEntries(r).map((g) => ({ id: g.id, startFrame: g.start, durationFrames: Math.max(1, g.dur + Math.round(d)), track: g.track }));
    const end = dragSnap(r, env, d)(r.origStart + Math.max(1, Math.round(r.origDur + d)));
    return [{ id: r.id, startFrame: r.origStart, durationFrames: Math.max(1, end - r.origStart), track: r.origTrack }];
  }
  if (group)
    return dragEntries(r).map((g) => {
      const low = lowestStart(g.start, g.isMusic, g.off, fps);
      return resizeLeft(g, Math.min(g.start + g.dur - 1, Math.max(low, g.start + Math.round(d))), fps);
    });
  const [g] = dragEntries(r);
  const low = lowestStart(g!.start, g!.isMusic, g!.off, fps);
  const snapped = dragSnap(r, env, d)(Math.max(low, Math.round(r.origStart + d)));
  return [resizeLeft(g!, Math.min(r.origStart + r.origDur - 1, Math.max(low, snapped)), fps)];
}

// Which mode a press on a clip element or the lane canvas takes from its position within the clip.
export const CLIP_EDGE_PX = 12;
export const CANVAS_EDGE_PX = 4;
export const CANVAS_EDGE_MIN_W = 14;

export function elementPressMode(mode: DragMode, x: number, width: number, locked: boolean): DragMode {
  if (mode !== "move" || locked) return mode;
  if (x >= width - CLIP_EDGE_PX) return "resize-r";
  if (x <= CLIP_EDGE_PX) return "resize-l";
  return "move";
}

export function canvasPressMode(x: number, width: number): DragMode {
  if (width < CANVAS_EDGE_MIN_W) return "move";
  if (x <= CANVAS_EDGE_PX) return "resize-l";
  if (x >= width - CANVAS_EDGE_PX) return "resize-r";
  return "move";
}

// The frame a scissor press or the cut guide points at, snapped against the folder playhead alone.
export const scissorFrame = (start: number, offsetPx: number, zoom: number, playhead: number): number =>
  snapFrame(start + Math.max(0, Math.round(offsetPx / (zoom > 0 ? zoom : 1))), playhead, [], zoom);
