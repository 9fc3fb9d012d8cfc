// Panel geometry: how long the folder's timeline is, how wide the label column is, and which ruler ticks stand
// near the visible window. Lane coordinates: x = frame × zoom from the left edge of the lanes.
import { formatTcNoFrames } from "../../shared/timecode";
import type { Clip, Track } from "../store/records";

export const RULER_H = 28;
export const BOTTOM_SPACER = 16;
export const INNER_EXTRA = 64;
// Ticks are built this far beyond either side of the window, so a short scroll shows no bare ruler.
const TICK_MARGIN = 600;

// Every clip counts, hidden ones too: a hidden clip still has to be reachable on the timeline.
export function totalFrames(clips: Iterable<Clip>, fps: number): number {
  let end = 0;
  for (const c of clips) end = Math.max(end, finite(c.startFrame) + finite(c.durationFrames));
  return Math.max(end + 20 * fps, 120 * fps);
}

export function labelWidth(tracks: readonly Pick<Track, "name">[]): number {
  let l = 2;
  for (const t of tracks) l = Math.max(l, String(t.name ?? "").length);
  return Math.min(220, Math.max(88, 8 * l + 56));
}

// Seconds between labelled ticks for a given number of pixels per second.
export function labelStep(pxPerSec: number): number {
  if (pxPerSec < 2) return 300;
  if (pxPerSec < 6) return 120;
  if (pxPerSec < 12) return 60;
  if (pxPerSec < 40) return 30;
  if (pxPerSec < 100) return 10;
  if (pxPerSec < 300) return 5;
  return 1;
}

export interface Ticks {
  labels: { x: number; text: string }[];
  seconds: number[];
  frames: { x: number; n: number | null }[];
}

export function rulerTicks(win: { x0: number; x1: number }, zoom: number, fps: number, total: number): Ticks {
  const P = zoom * fps;
  const S = labelStep(P);
  const F0 = Math.max(0, Math.floor((win.x0 - TICK_MARGIN) / zoom));
  const F1 = Math.min(total, Math.ceil((win.x1 + TICK_MARGIN) / zoom));
  const s0 = Math.floor(F0 / fps);
  const s1 = Math.min(Math.ceil(total / fps), Math.ceil(F1 / fps));
  const out: Ticks = { labels: [], seconds: [], frames: [] };
  for (let s = Math.floor(s0 / S) * S; s <= s1; s += S) out.labels.push({ x: s * fps * zoom, text: formatTcNoFrames(s * fps, fps) });
  if (P >= 5 && S > 1) for (let s = s0; s <= s1; s++) if (s % S !== 0) out.seconds.push(s * fps * zoom);
  if (zoom >= 4)
    for (let f = F0; f <= F1; f++) if (f % fps !== 0) out.frames.push({ x: f * zoom, n: zoom >= 14 ? f % fps : null });
  return out;
}

function finite(v: unknown): number {
  const n = Number(v);
  return Number.isFinite(n) ? n : 0;
}
