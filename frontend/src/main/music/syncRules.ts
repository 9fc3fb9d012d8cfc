// What the song playback does with one element on a sync pass, decided from the element's state, where the
// transport stands and the clock. Small jitter is never corrected while playing: only a jump of the transport,
// an element that began to play late, or a steady drift past SNAP, moves a playing song.
import type { Clip } from "../store/records";

export const SNAP = 1.2;
export const SEEK_TOL = 0.08;
// An element's own start-up leaves it about a tenth of a second behind, and a seek costs as much again, so only a
// start later than this is corrected as the element begins to play.
export const LATE_START = 0.25;
// An element's position stands still for a moment after it is started or moved, longer on a busy machine. A start
// is therefore judged only once the element runs (or after RUN_WAIT_MS), and a correction of it leads by the pause
// the previous correction took, at most MAX_LEAD, else each correction would land behind by its own pause.
export const RUN_WAIT_MS = 2000;
export const RUN_EPS = 0.01;
export const MAX_LEAD = 0.5;
export const START_CORRECTIONS = 3;
export const PARK_TOL = 0.06;
export const CHECK_MS = 500;
export const PARK_MS = 120;
export const PASS_SPACING_MS = 48;
export const RUNNING_TICK_MS = 100;
export const JUMP_WINDOW_MS = 400;
export const JUMP_FACTOR = 0.35;
export const END_MARGIN = 0.03;
export const ENDED_MARGIN = 0.5;
export const RETRY_MS = 700;
export const BLOCKED_RETRY_MS = 1000;

export type SyncMode = "idle" | "starting" | "locked";

export interface ElementState {
  paused: boolean;
  ended: boolean;
  currentTime: number;
  mode: SyncMode;
  // Time of the last drift check or correction.
  checkedAt: number;
  // Time the element was first seen running after its start or its last start correction.
  lockedAt: number;
  // Started or moved by a start correction and not seen running since.
  waiting: boolean;
  // Seconds a start correction leads by: the pause the previous one took.
  lead: number;
  // Start corrections since the element was started.
  corrections: number;
  blocked: boolean;
  triedAt: number;
}

export interface ClipSpot {
  // Seconds into the song at the transport's frame.
  pos: number;
  inside: boolean;
  // The song's length in seconds (Infinity when unknown).
  duration: number;
}

export type Where = "play" | "park" | "off";

export type SyncAction =
  | { kind: "none" }
  | { kind: "start"; seek: number | null }
  | { kind: "seek"; to: number; resetRate: boolean }
  | { kind: "correctStart"; to: number }
  | { kind: "checked" }
  | { kind: "pause"; seek: number | null };

const NONE: SyncAction = { kind: "none" };

export function clipSpot(clip: Clip, frame: number, fps: number, duration: number): ClipSpot {
  const pos = frame / fps - clip.startFrame / fps + (Number(clip.audioOffset) || 0);
  const inClip = frame >= clip.startFrame && frame < clip.startFrame + clip.durationFrames;
  return { pos, inside: inClip && pos >= 0 && pos < duration - END_MARGIN, duration };
}

// The duration of a clip's song: the element's when known, else the clip's, else unlimited.
export function songDuration(elementDuration: number, clip: Clip): number {
  if (Number.isFinite(elementDuration) && elementDuration > 0) return elementDuration;
  const d = Number(clip.audioDuration);
  return Number.isFinite(d) && d > 0 ? d : Infinity;
}

// A difference between the reported frame and the one expected from the elapsed time above 0.35 × fps.
export function isJump(prevFrame: number, prevAt: number, frame: number, now: number, fps: number): boolean {
  const expected = prevFrame + ((now - prevAt) / 1000) * fps;
  return Math.abs(frame - expected) > JUMP_FACTOR * fps;
}

export function decide(el: ElementState, where: Where, spot: ClipSpot, jumpActive: boolean, now: number): SyncAction {
  if (where === "play" && spot.inside) {
    if (el.paused) {
      if (el.ended && spot.pos >= spot.duration - ENDED_MARGIN) return NONE;
      if (el.mode === "starting") return NONE;
      if (el.blocked && now - el.triedAt < BLOCKED_RETRY_MS) return NONE;
      return { kind: "start", seek: el.ended || Math.abs(el.currentTime - spot.pos) > PARK_TOL ? spot.pos : null };
    }
    if (el.mode !== "locked") return NONE;
    const drift = Math.abs(el.currentTime - spot.pos);
    // Right after a jump, or right after the element began to run, a drift past its tolerance is put right at once.
    if (jumpActive) return drift > SEEK_TOL ? { kind: "seek", to: spot.pos, resetRate: false } : NONE;
    if (el.waiting) return NONE;
    if (now - el.lockedAt <= JUMP_WINDOW_MS && el.corrections < START_CORRECTIONS)
      return drift > LATE_START ? { kind: "correctStart", to: spot.pos + el.lead } : NONE;
    if (now - el.checkedAt < CHECK_MS) return NONE;
    return drift > SNAP ? { kind: "seek", to: spot.pos, resetRate: true } : { kind: "checked" };
  }
  if (where === "park" && spot.inside) {
    const off = Math.abs(el.currentTime - spot.pos) > PARK_TOL && now - el.checkedAt >= PARK_MS;
    if (!el.paused || off) return { kind: "pause", seek: off ? spot.pos : null };
    return NONE;
  }
  return el.paused ? NONE : { kind: "pause", seek: null };
}

// An element started or moved at `at` (ms) from `from` (s), looked at `now`: once its position shows it runs, the
// seconds it stood still (at most MAX_LEAD); null once it has waited RUN_WAIT_MS without moving; "waiting" until then.
export function runAfterRestart(at: number, from: number, now: number, position: number): number | null | "waiting" {
  if (position > from + RUN_EPS) return Math.min(MAX_LEAD, Math.max(0, (now - at) / 1000 - (position - from)));
  return now - at >= RUN_WAIT_MS ? null : "waiting";
}
