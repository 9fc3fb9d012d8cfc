// Where the notes lane draws the song notes of a folder: blocks at the frame of their moment on every clip of the
// song (unpinned ones in a row on the song's first clip), packed into rows that never overlap.
import type { Clip, MusicItem } from "../store/records";
import { notesOf, type NoteBlock, type NoteItem } from "./notesModel";

export const BLOCK_W = 172;
export const BLOCK_GAP = 10;
export const ITEM_H = 27;
export const LANE_TOP = 12;
export const HEAD_H = 30;
export const ITEMS_SHOWN = 8;
export const ROW_SPACE = 16;
export const UNPINNED_STEP = 182;
export const UNPINNED_INSET = 6;
export const COLLAPSED_H = 22;
export const EMPTY_H = 44;

export interface LaidBlock {
  key: string;
  clipId: string;
  musicId: string;
  block: NoteBlock;
  index: number;
  x: number;
  pinned: boolean;
  frame: number | null;
  clipStart: number;
  clipEnd: number;
  audioOffset: number;
  items: NoteItem[];
  more: number;
  row: number;
  left: number;
  top: number;
}

export interface NotesLayout {
  blocks: LaidBlock[];
  height: number;
  // The folder holds a music clip whose song is in the library: the lane is shown.
  hasSong: boolean;
}

export const laneFps = (fps: number): number => Math.round(Number(fps) || 0) || 30;

let computed = 0;
// How many layouts were computed since the page loaded (the benchmark reads it).
export const layoutCount = (): number => computed;

export function notesLaneLayout(folderClips: readonly Clip[], library: readonly MusicItem[], fps: number, zoom: number): NotesLayout {
  computed++;
  const rate = laneFps(fps);
  const songs = new Map(library.map((m) => [m.id, m]));
  const clips = folderClips.filter((c) => c.isMusic && c.musicId && songs.has(c.musicId)).sort((a, b) => a.startFrame - b.startFrame);
  if (!clips.length) return { blocks: [], height: 0, hasSong: false };
  const firstClip = new Map<string, string>();
  const laid: Omit<LaidBlock, "row" | "left" | "top">[] = [];
  for (const clip of clips) {
    const musicId = clip.musicId!;
    if (!firstClip.has(musicId)) firstClip.set(musicId, clip.id);
    const first = firstClip.get(musicId) === clip.id;
    const offset = Number(clip.audioOffset) || 0;
    const end = clip.startFrame + clip.durationFrames;
    let unpinned = 0;
    notesOf(songs.get(musicId)).forEach((block, index) => {
      const pinned = typeof block.t === "number";
      let frame: number | null = null;
      let x: number;
      if (pinned) {
        frame = clip.startFrame + (block.t! - offset) * rate;
        if (frame < clip.startFrame || frame > end) return;
        x = frame * zoom;
      } else {
        if (!first) return;
        x = clip.startFrame * zoom + UNPINNED_INSET + UNPINNED_STEP * unpinned++;
      }
      const items = block.children.slice(0, ITEMS_SHOWN);
      laid.push({ key: `${clip.id}:${block.id}`, clipId: clip.id, musicId, block, index, x, pinned, frame, clipStart: clip.startFrame, clipEnd: end, audioOffset: offset, items, more: block.children.length - items.length });
    });
  }
  laid.sort((a, b) => a.x - b.x || a.index - b.index);
  const rows: { end: number; deepest: number }[] = [];
  const placed = laid.map((b) => {
    let row = rows.findIndex((r) => r.end + BLOCK_GAP < b.x);
    if (row < 0) row = rows.push({ end: -Infinity, deepest: 0 }) - 1;
    const r = rows[row]!;
    r.end = b.x + BLOCK_W;
    r.deepest = Math.max(r.deepest, b.items.length + (b.more > 0 ? 1 : 0));
    return { ...b, row, left: b.x, top: 0 };
  });
  if (!placed.length) return { blocks: [], height: EMPTY_H, hasSong: true };
  const tops: number[] = [];
  let y = LANE_TOP;
  for (const r of rows) {
    tops.push(y);
    y += HEAD_H + (r.deepest + 1) * ITEM_H + ROW_SPACE;
  }
  for (const b of placed) b.top = tops[b.row]!;
  return { blocks: placed, height: y - ROW_SPACE + 6, hasSong: true };
}

// The block that is current: the last pinned one whose frame is at or before the playhead.
export function activeBlockKey(layout: NotesLayout, playhead: number): string | null {
  let best: LaidBlock | null = null;
  for (const b of layout.blocks) if (b.pinned && b.frame! <= playhead && (!best || b.frame! >= best.frame!)) best = b;
  return best?.key ?? null;
}

export interface NoteMark {
  x: number;
  kind: "block" | "item";
  text: string;
  width: number;
  label: string;
}

// The song note marks inside a music clip: every block and item with a time that falls in the clip, at clip
// pixels, each flag as wide as the room up to the next mark allows.
export function noteMarks(notes: readonly NoteBlock[], audioOffset: unknown, fps: number, zoom: number, clipWidth: number): NoteMark[] {
  const off = Math.max(0, Number(audioOffset) || 0);
  const raw: { x: number; kind: "block" | "item"; text: string }[] = [];
  const add = (t: number | null, kind: "block" | "item", text: string) => {
    if (t === null) return;
    const x = (t - off) * fps * zoom;
    if (x >= 0 && x <= clipWidth) raw.push({ x, kind, text });
  };
  for (const b of notes) {
    add(b.t, "block", b.text);
    for (const c of b.children) add(c.t, "item", b.text && c.text ? `${b.text} › ${c.text}` : b.text || c.text);
  }
  raw.sort((a, b) => a.x - b.x);
  return raw.map((m, i) => {
    const gap = (i + 1 < raw.length ? raw[i + 1]!.x : clipWidth) - m.x;
    return { ...m, width: Math.max(10, Math.min(160, gap - 3)), label: gap > 24 && m.text ? m.text : "•" };
  });
}

// The song under a frame of the folder: the music clip covering it on the earliest track of the folder's order.
export function songAtFrame(folderClips: readonly Clip[], trackOrder: readonly string[], fps: number, frame: number): { musicId: string; t: number } | null {
  let best: Clip | null = null;
  let bestRank = Infinity;
  for (const c of folderClips) {
    if (!c.isMusic || !c.musicId || frame < c.startFrame || frame >= c.startFrame + c.durationFrames) continue;
    const rank = trackOrder.indexOf(c.track);
    const r = rank < 0 ? Infinity : rank;
    if (!best || r < bestRank) (best = c), (bestRank = r);
  }
  return best ? { musicId: best.musicId!, t: Math.max(0, (Number(best.audioOffset) || 0) + (frame - best.startFrame) / laneFps(fps)) } : null;
}

export const SNAP_PX = 8;

// The nearest snap frame within 8 px of `frame` (the playhead, the folder's cue clip edges), else the frame.
export function snapNoteFrame(frame: number, targets: readonly number[], zoom: number): number {
  let best = frame;
  let dist = SNAP_PX / zoom;
  for (const f of targets) {
    const d = Math.abs(f - frame);
    if (d <= dist) (dist = d), (best = f);
  }
  return best;
}
