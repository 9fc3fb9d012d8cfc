// Scroll arithmetic of the timeline: following the playhead, keeping it in place across a zoom, the wheel, and
// when the rendered window moves.
export const FOLLOW_PAUSE_MS = 4000;
export const FOLLOW_STEP_MIN_LANES = 40;
export const WINDOW_STEP = 24;
export const WINDOW_STEP_FOLLOWING = 120;
export const ZOOM_MIN = 0.05;
export const ZOOM_MAX = 80;
export const HEIGHT_MIN = 36;
export const HEIGHT_MAX = 200;

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

export interface ScrollBox {
  left: number;
  width: number;
  scrollWidth: number;
  labelWidth: number;
}

// The scroll position that centres frame f in the visible lanes, or null when the lanes are too narrow.
export function followTarget(f: number, zoom: number, box: ScrollBox): number | null {
  const lanes = box.width - box.labelWidth;
  if (lanes < FOLLOW_STEP_MIN_LANES) return null;
  return clamp(f * zoom - lanes / 2, 0, Math.max(0, box.scrollWidth - box.width));
}

// Scroll position after a zoom from z0 to z1 that keeps the playhead's screen x, or centres it when it was off
// screen or the view is following.
export function zoomAnchor(p: number, z0: number, z1: number, box: Pick<ScrollBox, "left" | "width" | "labelWidth">, following: boolean): number {
  const L = Math.max(1, box.width - box.labelWidth);
  let a = p * z0 - box.left;
  if (a < 0 || a > L || following) a = L / 2;
  return Math.max(0, p * z1 - a);
}

export const wheelZoom = (z: number, delta: number) => clamp(z * Math.exp(-clamp(delta, -60, 60) * 0.0035), ZOOM_MIN, ZOOM_MAX);
export const wheelHeight = (h: number, delta: number) => clamp(h - delta * 0.25, HEIGHT_MIN, HEIGHT_MAX);

export interface Win {
  x0: number;
  x1: number;
}

// The window moves in steps, so scrolling (and following above all) does not re-render the lanes every frame.
export function stepWindow(old: Win, left: number, width: number, following: boolean): Win {
  const next = { x0: left, x1: left + width };
  const step = following ? WINDOW_STEP_FOLLOWING : WINDOW_STEP;
  return Math.abs(next.x0 - old.x0) >= step || Math.abs(next.x1 - old.x1) >= step ? next : old;
}

// The playhead runs at most 3 frames ahead of the last tick between ticks; none while LTC is read.
export function extrapolated(frame: number, sinceChangeMs: number, fps: number, ltc: boolean): number {
  if (ltc) return frame;
  return frame + Math.min(3, (fps * Math.max(0, sinceChangeMs)) / 1000);
}
