// Which messages of a cue can move a pad light: a choice is set only by a cue that sends a value once. A float cue
// sweeps values and a hold cue sets one value and takes it back, so neither says which option is chosen.
import { cueMessages, cueMore } from "../cues/messages";
import type { Cue, OscOutput } from "../store/records";
import type { SentMessage } from "./feedback";

export const lightsIgnore = (cue: Pick<Cue, "mode"> | null | undefined) => !cue || cue.mode === "float" || cue.mode === "hold";

export function cueLightMessages(cue: Cue | null | undefined, outputs: OscOutput[], clipArgs?: unknown): SentMessage[] {
  if (!cue || lightsIgnore(cue)) return [];
  const set = cueMessages(cue, outputs, Array.isArray(clipArgs) && clipArgs.length ? clipArgs : undefined);
  if (set.skip) return [];
  return [{ address: set.address, args: set.args }, ...cueMore(cue)];
}

// A message's first argument as a number: plain, or the `value` of a typed argument.
export function argValue(a: unknown): number | null {
  const v = a !== null && typeof a === "object" ? (a as { value?: unknown }).value : a;
  return typeof v === "number" && Number.isFinite(v) ? v : null;
}
