// Arithmetic of the toolbar: the previous and next cue jumps, the logarithmic zoom slider and its buttons.
import { HEIGHT_MAX, HEIGHT_MIN, ZOOM_MAX, ZOOM_MIN } from "../timeline/view";

interface ClipLike {
  folderId: string;
  startFrame: number;
  hidden?: boolean;
}

const visibleStarts = (clips: Record<string, ClipLike>, folderId: string) =>
  Object.values(clips)
    .filter((c) => c.folderId === folderId && !c.hidden)
    .map((c) => c.startFrame);

// The last visible clip start below the playhead minus 1, else 0.
export function previousCueFrame(clips: Record<string, ClipLike>, folderId: string, current: number): number {
  let best = -1;
  for (const f of visibleStarts(clips, folderId)) if (f < current - 1 && f > best) best = f;
  return Math.max(0, best);
}

// The first visible clip start above the playhead plus 1, or null when none follows.
export function nextCueFrame(clips: Record<string, ClipLike>, folderId: string, current: number): number | null {
  let best: number | null = null;
  for (const f of visibleStarts(clips, folderId)) if (f > current + 1 && (best === null || f < best)) best = f;
  return best;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
const SPAN = Math.log(ZOOM_MAX / ZOOM_MIN);

export const ZOOM_STEP = 1.3;
export const zoomToPosition = (zoom: number) => clamp((1000 * Math.log(zoom / ZOOM_MIN)) / SPAN, 0, 1000);
export const positionToZoom = (pos: number) => clamp(ZOOM_MIN * Math.exp((clamp(pos, 0, 1000) / 1000) * SPAN), ZOOM_MIN, ZOOM_MAX);
export const zoomStep = (zoom: number, dir: 1 | -1) => clamp(dir > 0 ? zoom * ZOOM_STEP : zoom / ZOOM_STEP, ZOOM_MIN, ZOOM_MAX);
export const heightFill = (h: number) => clamp((h - HEIGHT_MIN) / (HEIGHT_MAX - HEIGHT_MIN), 0, 1);

export const FPS_CHOICES = [24, 25, 29.97, 30] as const;
