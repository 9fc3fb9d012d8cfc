// The timeline's visible span: 0 shows the whole folder, else a number of seconds.
export const ZOOM_STEPS = [0, 120, 60, 30, 20, 10] as const;

// The stored span: a value written with its seconds flag is seconds (2..3600); an older value without the flag
// that is a whole number 0..5 is an index into the steps. Anything else is the whole folder.
export function storedZoom(value: string | null, secondsFlag: string | null): number {
  const n = Number(value);
  if (value === null || value.trim() === "" || !Number.isFinite(n)) return 0;
  if (secondsFlag === "true") return n === 0 ? 0 : Math.min(3600, Math.max(2, n));
  return Number.isInteger(n) && n >= 0 && n <= 5 ? ZOOM_STEPS[n]! : 0;
}

// "+": the next smaller step below the current span (from the whole folder, 120 s).
export function zoomIn(span: number): number {
  if (!span) return ZOOM_STEPS[1];
  return ZOOM_STEPS.slice(1).find((s) => s < span) ?? ZOOM_STEPS[ZOOM_STEPS.length - 1]!;
}

// "−": the next larger step; past 120 s the whole folder.
export function zoomOut(span: number): number {
  if (!span) return 0;
  const larger = ZOOM_STEPS.slice(1).filter((s) => s > span);
  return larger.length ? larger[larger.length - 1]! : 0;
}

// A wheel zoom from `span` (or the fit span when showing everything), both in seconds.
export function wheelZoom(span: number, fitSeconds: number, deltaY: number): number {
  const next = (span || fitSeconds) * Math.exp(Math.min(60, Math.max(-60, deltaY)) * 0.0035);
  if (next >= fitSeconds * 0.98) return 0;
  return Math.round(Math.max(2, next) * 10) / 10;
}
