// Wheel input shared by the main and the mini timeline: deltas in pixels and the plain-wheel scroll distance.

// Wheel deltas in pixels; DOM_DELTA_LINE (1) counts 16 px a line.
export function wheelDeltas(e: { deltaX: number; deltaY: number; deltaMode: number }): { dy: number; dx: number } {
  const k = e.deltaMode === 1 ? 16 : 1;
  return { dy: e.deltaY * k, dx: e.deltaX * k };
}

export const plainWheelScroll = (dx: number, dy: number) => 0.6 * (Math.abs(dx) > Math.abs(dy) ? dx : dy);
