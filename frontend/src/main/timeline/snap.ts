// Snapping of moves, resizes and cuts: 8 px on screen, never less than one frame.
import type { Clip, MusicItem } from "../store/records";

export const SNAP_PX = 8;

export const snapThreshold = (zoom: number): number => Math.max(1, SNAP_PX / (zoom > 0 ? zoom : 1));

// Frame f snapped to the nearest candidate within reach (the folder playhead first, then `candidates`); of two at
// the same distance the later one wins. The result is always a whole frame.
export function snapFrame(f: number, playhead: number, candidates: readonly number[], zoom: number): number {
  const reach = snapThreshold(zoom);
  let best: number | null = null;
  let bestD = Infinity;
  const consider = (c: number) => {
    if (!Number.isFinite(c)) return;
    const d = Math.abs(c - f);
    if (d <= reach && d <= bestD) {
      best = c;
      bestD = d;
    }
  };
  consider(playhead);
  for (const c of candidates) consider(c);
  return Math.round(best ?? f);
}

interface NoteLike {
  t?: unknown;
  children?: unknown;
}

// Song-note times of a song as whole frames inside its clip: blocks and their child items with a finite `t`.
function noteFrames(clip: Clip, song: MusicItem, fps: number, out: number[]): void {
  const off = Math.max(0, Number(clip.audioOffset) || 0);
  const end = clip.startFrame + clip.durationFrames;
  const add = (t: unknown) => {
    if (typeof t !== "number" || !Number.isFinite(t)) return;
    const f = Math.round(clip.startFrame + (t - off) * fps);
    if (f >= clip.startFrame && f <= end) out.push(f);
  };
  for (const block of (song.notes ?? []) as NoteLike[]) {
    if (!block || typeof block !== "object") continue;
    add(block.t);
    if (Array.isArray(block.children)) for (const item of block.children as NoteLike[]) if (item && typeof item === "object") add(item.t);
  }
}

// The snap frames of a drag of `dragged`: every other clip edge of its folder (all tracks, music and hidden ones
// too) and, for a non-music clip, the note frames of the folder's songs that are in the library.
export function dragSnapFrames(dragged: Clip, folderClips: readonly Clip[], songs: readonly MusicItem[], fps: number): number[] {
  const out: number[] = [];
  for (const c of folderClips) {
    if (c.id === dragged.id) continue;
    out.push(c.startFrame, c.startFrame + c.durationFrames);
  }
  if (!dragged.isMusic)
    for (const c of folderClips) {
      if (c.id === dragged.id || !c.isMusic || !c.musicId) continue;
      const song = songs.find((s) => s.id === c.musicId);
      if (song) noteFrames(c, song, fps, out);
    }
  return out;
}
