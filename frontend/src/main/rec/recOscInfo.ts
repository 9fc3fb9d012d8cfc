// The inspector's summary of a recorded clip: what it sends (arguments as they go out), which rule set its mode,
// and what the recorder saw of Resolume at the press and release.
import { argsOut, cueMessages } from "../cues/messages";
import type { Clip, Cue, OscArgRec } from "../store/records";
import type { RecOscInfo } from "../osc/RecordedOscView";
import { cueAddress } from "./work";

type Send = NonNullable<RecOscInfo["send"]>[number];
const INT = (value: number): OscArgRec[] => [{ type: "int", value }];
const given = (a: unknown): a is OscArgRec[] => Array.isArray(a) && a.length > 0;
const field = <T>(rec: Record<string, unknown>, k: string): T | null => (rec[k] === undefined ? null : (rec[k] as T));

function sends(cue: Cue, clip: Clip | null | undefined, address: string): Send[] {
  if (!address) return [];
  if (cue.mode === "hold")
    return [
      { at: "start", address, args: argsOut(address, given(clip?.args) ? clip.args : given(cue.args) ? cue.args : INT(1)) },
      { at: "end", address, args: argsOut(address, given(clip?.upArgs) ? clip.upArgs : given(cue.upArgs) ? cue.upArgs : INT(0)) },
    ];
  if (cue.mode === "float") {
    const kf = clip?.keyframes ?? [];
    const at = (v: number | undefined) => (v === undefined ? argsOut(address, cue.args) : argsOut(address, [{ type: "float", value: v }]));
    return [{ at: "curve", address, args: at(kf[0]?.v), to: at(kf[kf.length - 1]?.v), n: kf.length }];
  }
  const m = cueMessages(cue, [], given(clip?.args) ? clip.args : undefined);
  return [{ at: "start", address, args: "args" in m ? m.args : argsOut(address, given(clip?.args) ? clip.args : cue.args) }];
}

export function recOscInfo(cue: Cue | null | undefined, clip: Clip | null | undefined): (RecOscInfo & { held: unknown }) | null {
  if (!cue) return null;
  const rec = (clip?.rec && typeof clip.rec === "object" ? clip.rec : {}) as Record<string, unknown>;
  const address = cueAddress(cue);
  const float = field<{ fromResolume?: boolean }>(rec, "float");
  let rule = field<string>(rec, "rule");
  if (!rule && cue.mode === "float") rule = float?.fromResolume ? "float" : "floatKnob";
  return {
    send: sends(cue, clip, address),
    rule,
    by: field(rec, "by"),
    press: field(rec, "press"),
    release: field(rec, "release"),
    float,
    held: field(rec, "held"),
    learn: (cue.midiLearn as RecOscInfo["learn"]) ?? null,
    missing: !address || !!rec.missing,
  };
}
