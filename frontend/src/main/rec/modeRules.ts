// After a release: was the pad a Trigger (one-shot) or a Piano key (plays while held)? Resolume's clip state
// decides when it reported one; otherwise how long the key was held.
import { HOLD_MS } from "./keys";

export type Verdict = "piano" | "trigger" | null;
export interface StateEntry {
  value: number;
  time: number;
}

// The clip base an address triggers or reports on: lower case, without "/connect" or "/connected".
export const clipBase = (address: string): string => address.toLowerCase().replace(/\/connect(ed)?$/, "");

// Resolume stopped the clip when the key was let go (its state dropped to 1 or less from 30 ms before the
// release on): Piano. A state that stayed up: Trigger. No state since shortly before the press: no verdict.
export function pianoByState(address: string, state: StateEntry | undefined, pressAt: number, releaseAt: number): Verdict {
  if (!address.toLowerCase().endsWith("/connect")) return null;
  if (!state || state.time < pressAt - 150) return null;
  return state.value <= 1 && state.time >= releaseAt - 30 ? "piano" : "trigger";
}

export interface ModeInputs {
  auto: boolean;
  forced: boolean;
  cueMode: string;
  param: boolean;
  verdict: Verdict;
  mapClip: boolean;
  heldMs: number;
  heldFrames: number;
  fps: number;
  siblingFloat: boolean;
}

export function decideMode(i: ModeInputs): { piano: boolean; rule: string; length: number } {
  let piano = false;
  let rule: string;
  if (i.auto && i.cueMode === "trigger") {
    piano = i.verdict ? i.verdict === "piano" : !i.mapClip && i.heldMs >= HOLD_MS;
    rule = i.param ? "param" : i.verdict ? "state" : "time";
  } else rule = i.forced ? "pad" : "cue";
  const length = piano || i.cueMode === "hold" || i.siblingFloat ? i.heldFrames : i.fps;
  return { piano, rule, length };
}
