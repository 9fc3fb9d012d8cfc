// What the inspector shows and does, without the page: which panel, the value field's decimals and steps, the
// follow descriptions, and what Play Now does.
import type { ValueSpec } from "../../shared/osc/valueTypes";
import type { Clip, Cue, CueMode, FollowClip } from "../store/records";
import type { CoreState } from "../store/types";

export type Panel = { kind: "song"; clip: Clip } | { kind: "batch"; clips: number; cues: number } | { kind: "empty" } | { kind: "cue"; cue: Cue; clip: Clip | null };

type Sel = Pick<CoreState, "clips" | "cues" | "selectedClipId" | "selectedClipIds" | "selectedCueId">;

export function inspectorPanel(s: Sel): Panel {
  const clip = s.selectedClipId ? (s.clips[s.selectedClipId] ?? null) : null;
  if (clip?.isMusic) return { kind: "song", clip };
  if (s.selectedClipIds.length > 1) {
    const cues = new Set(s.selectedClipIds.map((id) => s.clips[id]?.cueId).filter((c): c is string => !!c && c in s.cues));
    if (cues.size) return { kind: "batch", clips: s.selectedClipIds.length, cues: cues.size };
  }
  const cueId = clip ? clip.cueId : s.selectedCueId;
  const cue = cueId ? s.cues[cueId] : undefined;
  return cue ? { kind: "cue", cue, clip } : { kind: "empty" };
}

type Numeric = Extract<ValueSpec, { kind: "int" | "float" }>;

// Decimals and step of the value field by the range's span.
export function valueFormat(d: Numeric): { decimals: number; step: number } {
  if (d.kind === "int") return { decimals: 0, step: 1 };
  const span = Math.abs(d.max - d.min);
  if (span <= 1.0001) return { decimals: 4, step: 0.0001 };
  if (span >= 1000) return { decimals: 1, step: 0.1 };
  if (span >= 100) return { decimals: 2, step: 0.001 };
  return { decimals: 3, step: 0.001 };
}

// The value a typed or dragged input becomes: not a number → the default, clamped, whole for ints.
export function valueOfInput(d: Numeric, input: unknown): number {
  const n = typeof input === "string" && input.trim() === "" ? NaN : Number(input);
  const v = Math.min(d.max, Math.max(d.min, Number.isFinite(n) ? n : d.def));
  return d.kind === "int" ? Math.round(v) : v;
}

// The shown value: the selected keyframe's, else the cue's first argument, else the default.
export function shownValue(d: Numeric, cue: Cue, keyframe: number | null): number {
  if (keyframe !== null && Number.isFinite(keyframe)) return keyframe;
  const a = Array.isArray(cue.args) ? (cue.args[0] as { value?: unknown } | undefined) : undefined;
  const n = a && a.value !== "" && a.value !== null && a.value !== undefined ? Number(a.value) : NaN;
  return Number.isFinite(n) ? n : d.def;
}

// The text key describing one column entry, or a layer clip's video against its clip.
export function modeKey(mode: string | undefined): string {
  return mode === "once" ? "follow.colOnce" : mode === "hold" ? "follow.colHold" : "follow.colLoop";
}

export function columnEntryKey(entry: FollowClip, mode: string | undefined, followFrames: number, fps: number): string {
  if (mode === "random") return "follow.colRandom";
  if (entry.secs * fps >= followFrames - fps / 2) return "follow.colExact";
  return modeKey(mode);
}

// The follow length of a column: the clip, or the longest video when that is longer.
export const columnFollowFrames = (clipFrames: number, entries: readonly FollowClip[], fps: number) =>
  Math.max(clipFrames, Math.round(Math.max(0, ...entries.map((e) => e.secs)) * fps));

export function layerModeKey(secs: number | undefined, mode: string | undefined, clipFrames: number, fps: number): string | null {
  if (mode === "random") return "follow.colRandom";
  if (secs !== undefined && secs > 0 && secs * fps < clipFrames - fps / 2) return modeKey(mode);
  return null;
}

// The clip whose times the timing row shows and moves: the shown clip, else the cue's earliest clip in the active
// folder (a cue fires at its clips, so a time typed for the cue alone would change nothing the show does); null
// for a cue without clips there, whose own trigger frame is then edited.
export function timingClip(s: Pick<CoreState, "clips" | "activeFolderId">, cueId: string, shown: Clip | null): Clip | null {
  if (shown) return shown;
  let first: Clip | null = null;
  for (const c of Object.values(s.clips)) if (c.cueId === cueId && c.folderId === s.activeFolderId && (!first || c.startFrame < first.startFrame)) first = c;
  return first;
}

export type PlayNow = { kind: "hidden" } | { kind: "play"; folderId: string; frame: number } | { kind: "fire" };

// Play Now: the earliest visible clip of the cue in the active folder, all hidden, or none there (fire at once).
export function playNowPlan(s: Pick<CoreState, "clips" | "activeFolderId">, cueId: string): PlayNow {
  const own = Object.values(s.clips).filter((c) => c.cueId === cueId && c.folderId === s.activeFolderId);
  if (!own.length) return { kind: "fire" };
  const visible = own.filter((c) => !c.hidden);
  if (!visible.length) return { kind: "hidden" };
  return { kind: "play", folderId: s.activeFolderId, frame: Math.min(...visible.map((c) => c.startFrame)) };
}

// What follows the address label: the listening marker while the pick list is open for this Float cue, else a help
// mark with the mode's hint and how the address is found.
export type AddressMark = { listening: true } | { listening: false; hint: string; howTo: string };

export function addressMark(mode: CueMode | undefined, pickOpenHere: boolean): AddressMark {
  if (mode === "float") return pickOpenHere ? { listening: true } : { listening: false, hint: "inspector.modeFloatHint", howTo: "inspector.floatHowTo" };
  return { listening: false, hint: mode === "hold" ? "inspector.modePianoHint" : "inspector.modeTriggerHint", howTo: "inspector.triggerHowTo" };
}
