// The font size that lets a timecode fit its field: 22 px when it fits, else scaled down in half pixels, never
// below 10 px.
export const OFFSET_FONT_MAX = 22;
export const OFFSET_FONT_MIN = 10;

export function fitFontSize(available: number, measureAt: (size: number) => number): number {
  const full = measureAt(OFFSET_FONT_MAX);
  if (full <= available) return OFFSET_FONT_MAX;
  let size = Math.max(OFFSET_FONT_MIN, Math.floor(((OFFSET_FONT_MAX * available) / full) * 2) / 2);
  for (let i = 0; i < 8 && size > OFFSET_FONT_MIN && measureAt(size) > available; i++) size = Math.max(OFFSET_FONT_MIN, size - 0.5);
  return size;
}
