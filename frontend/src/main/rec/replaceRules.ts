// Which old clips of a key's cue a new press replaces: from half a second before the press on, those the
// playhead has passed are deleted (R), those still ahead are silenced until it gets there (A), and a hold that
// is sounding now and began earlier is cut at the press (P; S are all sounding holds, whose up message the
// engine must forget).
import type { Clip } from "../store/records";

export interface ReplaceSets {
  W: Clip[];
  R: Clip[];
  A: Clip[];
  S: Clip[];
  P: Clip[];
}

export interface ReplaceInput {
  // Clips of the cue in the folder that are not songs and were not recorded in this pass.
  old: Clip[];
  start: number;
  playhead: number;
  fps: number;
  hold: boolean;
}

export function replaceSets({ old, start, playhead, fps, hold }: ReplaceInput): ReplaceSets {
  const from = start - Math.round(fps / 2);
  const W = old.filter((c) => c.startFrame >= from);
  const S = hold ? old.filter((c) => c.startFrame <= playhead && playhead < c.startFrame + c.durationFrames) : [];
  return {
    W,
    R: W.filter((c) => c.startFrame <= playhead),
    A: W.filter((c) => c.startFrame > playhead),
    S,
    P: S.filter((c) => c.startFrame < from),
  };
}

export const replaceNeeded = (s: ReplaceSets): boolean => s.R.length + s.A.length + s.P.length > 0;
