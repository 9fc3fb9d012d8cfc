// The counters of the mini window: which folder is counted, where it stands, and the texts of the current time,
// the next cue and the remaining time, all from the last pushed document and the interpolated clock.
import { formatTc } from "../../shared/timecode";
import { clockNow, type MiniClock } from "./clock";

export interface MiniLane {
  id: string;
  n: string;
  k: "a" | "v";
  lk?: boolean;
}
export interface MiniClip {
  id: string;
  tr?: string;
  ln?: number;
  start: number;
  dur: number;
  name?: string;
  color?: string;
  music?: number;
  ao?: number;
  ad?: number;
  wp?: string;
  slot?: string;
  slotS?: string;
  so?: number;
  hid?: number;
  fo?: number;
  hold?: number;
  note?: number;
  kf?: [number, number][];
}
export interface MiniFolder {
  id: string;
  name: string;
  offset: number;
  color: string;
  ph: number | null;
  lanes?: MiniLane[];
  live?: boolean;
  clips?: MiniClip[];
  cues?: { start: number; name: string }[];
}
export interface MiniDoc {
  fps?: number;
  off?: number;
  playing?: string | null;
  active?: string;
  ltc?: { on: boolean; locked: boolean };
  folders: MiniFolder[];
}

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

export const playingFolderId = (doc: MiniDoc | null, c: MiniClock): string | null =>
  c.src === "ltc" && c.folder ? c.folder : (doc?.playing ?? null);

export const shownFolder = (doc: MiniDoc | null): MiniFolder | undefined => doc?.folders.find((f) => f.id === doc.active) ?? doc?.folders[0];

export interface ScrubOverride {
  folder: string;
  frame: number;
  live: boolean;
  // After the release: shown until this time unless the polled position arrives first.
  until: number;
}

function polledPosition(doc: MiniDoc | null, f: MiniFolder, c: MiniClock, now: number): number {
  const playing = playingFolderId(doc, c);
  if (f.id === playing) return clockNow(c, now);
  if (finite(f.ph)) return f.ph;
  return playing ? 0 : clockNow(c, now);
}

// A scrubbed frame stands in for the folder's position while the scrub lasts, and after it until the polled
// position comes within 1.5 frames of it or 600 ms pass.
export const scrubHolds = (s: ScrubOverride | null | undefined, folder: string, polled: number, now: number): s is ScrubOverride =>
  !!s && s.folder === folder && (s.live || (now < s.until && Math.abs(polled - s.frame) > 1.5));

export function folderPosition(doc: MiniDoc | null, f: MiniFolder, c: MiniClock, now: number, scrub?: ScrubOverride | null): number {
  const polled = polledPosition(doc, f, c, now);
  return scrubHolds(scrub, f.id, polled, now) ? scrub.frame : polled;
}

export interface CounterTexts {
  current: string;
  nextTc: string;
  nextName: string;
  remaining: string;
}

export function counterTexts(doc: MiniDoc | null, c: MiniClock, now: number, noUpcoming: string, scrub?: ScrubOverride | null): CounterTexts {
  const fps = doc && finite(doc.fps) ? doc.fps : c.fps || 25;
  const playing = playingFolderId(doc, c);
  const playingFolder = doc?.folders.find((f) => f.id === playing);
  const counted = (c.running || c.src === "ltc") && playingFolder ? playingFolder : shownFolder(doc);
  const offset = c.src === "ltc" && finite(c.off) ? c.off : counted && finite(counted.offset) ? counted.offset : doc && finite(doc.off) ? doc.off : 0;
  const pos = counted ? folderPosition(doc, counted, c, now, scrub) : clockNow(c, now);
  let current = formatTc(Math.floor(Math.max(0, pos + offset)), fps);
  if (c.src === "ltc" && c.drop) current = current.replace(/:(\d+)$/, ";$1");
  const out: CounterTexts = { current, nextTc: "—:—:—:—", nextName: noUpcoming, remaining: formatTc(0, fps) };
  if (!counted) return out;
  const t = Math.floor(pos);
  let next: { start: number; name: string } | undefined;
  for (const cue of counted.cues ?? []) if (cue.start > t && (!next || cue.start < next.start)) next = cue;
  if (next) Object.assign(out, { nextTc: `-${formatTc(next.start - t, fps)}`, nextName: next.name });
  const end = Math.max(0, ...(counted.clips ?? []).filter((k) => !k.hid).map((k) => k.start + Math.max(1, k.dur)));
  out.remaining = formatTc(Math.max(0, end - t), fps);
  return out;
}
