// Which clips of a lane are in the page, and which of them are drawn on the lane canvas instead of as elements.
import type { Clip } from "../store/records";

export const WINDOW_MARGIN = 300;
export const LEAN_MARGIN = 1200;
export const LEAN_ENTER = 400;
export const LEAN_LEAVE = 300;
export const LEAN_WIDTH = 40;
export const MULTI_RENDER_LIMIT = 64;
export const MIN_CLIP_W = 6;

export interface ViewWindow {
  x0: number;
  x1: number;
}

export interface Selection {
  selectedId: string | null;
  // Multi-selected ids (of the lane at hand); kept off screen only while the whole multi-selection, multiTotal
  // (default: multi's size), stays within the render limit.
  multi: ReadonlySet<string>;
  multiTotal?: number;
  dragging: ReadonlySet<string>;
}

const meets = (c: Clip, zoom: number, lo: number, hi: number) =>
  c.startFrame * zoom <= hi && (c.startFrame + c.durationFrames) * zoom >= lo;

export function renderedClips(clips: readonly Clip[], win: ViewWindow, zoom: number, sel: Selection): Clip[] {
  const lo = win.x0 - WINDOW_MARGIN;
  const hi = win.x1 + WINDOW_MARGIN;
  const keepMulti = (sel.multiTotal ?? sel.multi.size) <= MULTI_RENDER_LIMIT;
  return clips.filter(
    (c) => c.id === sel.selectedId || sel.dragging.has(c.id) || (keepMulti && sel.multi.has(c.id)) || meets(c, zoom, lo, hi),
  );
}

// Lean with hysteresis: entered above 400 clips near the window, left only at 300 or fewer.
export function isLean(clips: readonly Clip[], win: ViewWindow, zoom: number, wasLean: boolean): boolean {
  const T = wasLean ? LEAN_LEAVE : LEAN_ENTER;
  if (clips.length <= T) return false;
  const lo = win.x0 - LEAN_MARGIN;
  const hi = win.x1 + LEAN_MARGIN;
  let n = 0;
  for (const c of clips) if (meets(c, zoom, lo, hi) && ++n > T) return true;
  return false;
}

export const clipWidth = (c: Pick<Clip, "durationFrames">, zoom: number) => Math.max(MIN_CLIP_W, c.durationFrames * zoom);

// A multi-selection over the render limit keeps its narrow members on the canvas too, drawn as selected: thousands
// of clip elements appearing at once would hold the page for a second after a rubber band.
export const leanMultiSelection = (multiTotal: number) => multiTotal > MULTI_RENDER_LIMIT;

export function drawnLean(c: Clip, zoom: number, lean: boolean, sel: Pick<Selection, "selectedId" | "multi" | "multiTotal">): boolean {
  if (!lean || clipWidth(c, zoom) >= LEAN_WIDTH || c.id === sel.selectedId) return false;
  return !sel.multi.has(c.id) || leanMultiSelection(sel.multiTotal ?? sel.multi.size);
}
