// Where the floating TouchOSC panel sits: its stored rectangle, read leniently, and kept inside the window below
// the title bar so that a smaller window never hides its header or its resize handle.
export const WIN_KEY = "ksrn.toscWin";
export const MIN_W = 300;
export const MIN_H = 240;

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}
export interface Frame {
  winW: number;
  winH: number;
  titleBottom: number | null;
  toolbarBottom: number | null;
}

const clamp = (v: number, lo: number, hi: number) => Math.max(lo, Math.min(v, hi));
const numOr = (v: unknown, d: number) => (typeof v === "number" && Number.isFinite(v) ? v : d);
const topOf = (f: Frame) => (f.titleBottom === null ? 4 : f.titleBottom + 2);

export function keepInside(r: Rect, f: Frame): Rect {
  const top = topOf(f);
  const w = clamp(r.w, MIN_W, Math.max(MIN_W, f.winW - 8));
  const h = clamp(r.h, MIN_H, Math.max(MIN_H, f.winH - top - 4));
  return { w, h, x: Math.max(4, Math.min(r.x, f.winW - w - 4)), y: Math.max(top, Math.min(r.y, f.winH - h - 4)) };
}

export function initialRect(stored: string | null, f: Frame): Rect {
  let v: Record<string, unknown> = {};
  try {
    const p = JSON.parse(stored ?? "null");
    if (p && typeof p === "object") v = p;
  } catch {
    /* unreadable: defaults */
  }
  const w = clamp(numOr(v.w, 520), MIN_W, f.winW - 16);
  const h = clamp(numOr(v.h, 430), MIN_H, f.winH - 16);
  const y0 = f.toolbarBottom !== null ? f.toolbarBottom + 6 : (f.titleBottom ?? 0) + 44;
  return keepInside({ w, h, x: numOr(v.x, f.winW - w - 24), y: numOr(v.y, y0) }, f);
}

// The stage's scale: the whole layout fits with 2 pixels to spare on each side.
export const stageScale = (stageW: number, stageH: number, layoutW: number, layoutH: number) => Math.max(0.02, Math.min((stageW - 4) / layoutW, (stageH - 4) / layoutH));
