// Sizes of the main window's resizable regions: defaults, the clamp applied to stored values at start, and the
// clamp applied while dragging a splitter.
export interface LayoutSizes {
  dockHeight: number;
  leftW: number;
  rightW: number;
  cueListH: number;
  timelineH: number;
}
export type LayoutKey = keyof LayoutSizes;

export const LAYOUT_KEY = "ksrn.layout";
export const DEFAULT_LAYOUT: LayoutSizes = { dockHeight: 220, leftW: 290, rightW: 320, cueListH: 320, timelineH: 300 };

const clamp = (v: number, lo: number, hi: number) => Math.min(Math.max(v, lo), Math.max(lo, hi));

function windowSize(w: unknown, h: unknown) {
  const W = Number.isFinite(Number(w)) && Number(w) > 0 ? Math.max(800, Number(w)) : 1600;
  const H = Number.isFinite(Number(h)) && Number(h) > 0 ? Math.max(600, Number(h)) : 1000;
  return { W, H };
}

export function startRange(key: LayoutKey, width: unknown, height: unknown): [number, number] {
  const { W, H } = windowSize(width, height);
  switch (key) {
    case "leftW":
    case "rightW":
      return [160, Math.max(160, 0.35 * W)];
    case "cueListH":
      return [80, Math.max(80, 0.6 * H)];
    case "timelineH":
      return [140, Math.max(140, 0.6 * H)];
    case "dockHeight":
      return [80, Math.max(80, 0.5 * H)];
  }
}

export function readLayout(raw: string | null, width: unknown, height: unknown): LayoutSizes {
  let stored: Record<string, unknown> = {};
  try {
    const v = raw ? JSON.parse(raw) : null;
    if (v && typeof v === "object") stored = v;
  } catch {
    /* unreadable: defaults */
  }
  const out = { ...DEFAULT_LAYOUT };
  for (const key of Object.keys(DEFAULT_LAYOUT) as LayoutKey[]) {
    const n = typeof stored[key] === "number" && Number.isFinite(stored[key]) ? (stored[key] as number) : DEFAULT_LAYOUT[key];
    const [lo, hi] = startRange(key, width, height);
    out[key] = clamp(n, lo, hi);
  }
  return out;
}

export function dragRange(key: LayoutKey, innerW: number, innerH: number): [number, number] {
  switch (key) {
    case "leftW":
    case "rightW":
      return [120, innerW - 300];
    case "cueListH":
      return [80, innerH - 200];
    case "timelineH":
      return [100, innerH - 140];
    case "dockHeight":
      return [80, innerH - 160];
  }
}

// The right column and the dock grow towards the left and upwards.
export function dragSize(key: LayoutKey, start: number, travel: number, innerW: number, innerH: number): number {
  const [lo, hi] = dragRange(key, innerW, innerH);
  const signed = key === "rightW" || key === "dockHeight" ? -travel : travel;
  return clamp(start + signed, lo, hi);
}
