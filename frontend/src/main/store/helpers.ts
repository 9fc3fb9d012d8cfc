// Shared read helpers over records and the store's state. None throws on bad record content.
import { addressValueSpec } from "../../shared/osc/valueTypes";
import { FOLLOW_MODES, type Clip, type FollowClip, type FollowMode } from "./records";

export function numberOr(v: unknown, fallback: number): number {
  if (v === null || v === undefined || v === true || v === false) return fallback;
  if (typeof v === "string" && v.trim() === "") return fallback;
  const n = Number(v);
  return Number.isFinite(n) ? n : fallback;
}

// A number from an OSC value: numbers as they are, objects through value/val, texts through the first number in them.
export function oscNumber(v: unknown): number {
  if (typeof v === "number") return v;
  if (v && typeof v === "object") {
    const o = v as { value?: unknown; val?: unknown };
    return oscNumber(o.value !== undefined ? o.value : o.val !== undefined ? o.val : NaN);
  }
  const s = String(v ?? "");
  const n = Number(s);
  if (s.trim() !== "" && Number.isFinite(n)) return n;
  const m = /[+-]?(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?/i.exec(s);
  return m ? Number(m[0]) : NaN;
}

export const addressSpec = addressValueSpec;

export function noteText(v: unknown): string {
  if (typeof v !== "string") return "";
  return v
    .replace(/\r\n?/g, "\n")
    .replace(/[\u0000-\u0008\u000b-\u001f\u007f]/g, "")
    .trim()
    .slice(0, 2000);
}

export function clipConnect(address: unknown): { layer: number; clip: number } | null {
  const m = /^\/composition\/layers\/(\d+)\/clips\/(\d+)\/connect$/.exec(String(address ?? "").trim());
  return m ? { layer: Number(m[1]), clip: Number(m[2]) } : null;
}

export function columnConnect(address: unknown): { column: number; group?: number } | null {
  const a = String(address ?? "").trim();
  let m = /^\/composition\/columns\/(\d+)\/connect$/.exec(a);
  if (m) return { column: Number(m[1]) };
  m = /^\/composition\/groups\/(\d+)\/columns\/(\d+)\/connect$/.exec(a);
  return m ? { column: Number(m[2]), group: Number(m[1]) } : null;
}

export const isFollowMode = (m: unknown): m is FollowMode => FOLLOW_MODES.includes(m as FollowMode);

// Frames within which a start-only clip may still start: a fifth of a second, at least 2.
export function startTolerance(fps: unknown): number {
  const f = numberOr(fps, 30) || 30;
  return Math.max(2, Math.round(f * 0.2));
}

export function followClipList(list: unknown): FollowClip[] | undefined {
  if (!Array.isArray(list)) return undefined;
  const out: FollowClip[] = [];
  for (const e of list) {
    if (!e || typeof e !== "object") continue;
    const layer = Math.round(numberOr(e.layer, NaN));
    const secs = Math.round(numberOr(e.secs, NaN) * 1000) / 1000;
    if (!(layer >= 1 && layer <= 999) || !(secs > 0 && secs <= 86_400)) continue;
    const entry: FollowClip = { layer, secs };
    if (e.rel) entry.rel = true;
    if (isFollowMode(e.mode)) entry.mode = e.mode;
    out.push(entry);
  }
  return out.length ? out : undefined;
}

export interface FollowState {
  followModes: Record<string, string>;
}

export function clipFollowMode(clip: Clip, key: string, s: FollowState): FollowMode | undefined {
  if (isFollowMode(clip.followMode)) return clip.followMode;
  const m = s.followModes[key];
  return isFollowMode(m) ? m : undefined;
}

export function columnClipFollowMode(entry: FollowClip, target: { column: number; group?: number }, s: FollowState): FollowMode | undefined {
  if (isFollowMode(entry.mode)) return entry.mode;
  const key =
    entry.rel && target.group !== undefined
      ? `/composition/groups/${target.group}/layers/${entry.layer}/clips/${target.column}`
      : `/composition/layers/${entry.layer}/clips/${target.column}`;
  const m = s.followModes[key];
  return isFollowMode(m) ? m : undefined;
}

export interface PlayheadState {
  currentFrame: number;
  playingFolderId: string | null;
  folderPlayheads: Record<string, number>;
}

export function folderPlayhead(s: PlayheadState, folderId: string): number {
  if (s.playingFolderId === folderId) return s.currentFrame;
  const p = s.folderPlayheads[folderId];
  if (typeof p === "number") return p;
  return s.playingFolderId ? 0 : s.currentFrame;
}

export function folderEnd(clips: Iterable<Clip>): { end: number; hasMusic: boolean } {
  let end = 0;
  let hasMusic = false;
  for (const c of clips) {
    if (c.hidden) continue;
    end = Math.max(end, c.startFrame + c.durationFrames);
    if (c.isMusic) hasMusic = true;
  }
  return { end, hasMusic };
}

// Index folder id -> clips, rebuilt only when the clip map changed identity.
let indexedFrom: Record<string, Clip> | null = null;
let index = new Map<string, Clip[]>();
export function clipsOfFolder(clips: Record<string, Clip>, folderId: string): Clip[] {
  if (clips !== indexedFrom) {
    index = new Map();
    for (const c of Object.values(clips)) {
      const l = index.get(c.folderId);
      if (l) l.push(c);
      else index.set(c.folderId, [c]);
    }
    indexedFrom = clips;
  }
  return index.get(folderId) ?? [];
}
