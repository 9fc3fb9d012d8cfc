// What the REC bar shows, from the store alone: the MIDI chip's label, look and tooltip, and the status text.
import type { MidiRecInfo, MidiRecState } from "../store/state";
import type { PadMode } from "./prefs";

type T = (key: string, params?: Record<string, unknown>) => string;

export const nextPad = (p: PadMode): PadMode => (p === "auto" ? "trigger" : p === "trigger" ? "hold" : "auto");
export const padLabel = (p: PadMode, t: T): string =>
  t("midirec.pad", { mode: t(p === "auto" ? "midirec.padAuto" : p === "trigger" ? "midirec.padTrigger" : "midirec.padPiano") });

export function midiChip(r: MidiRecState, info: MidiRecInfo, t: T): { label: string; warn: boolean; title: string } {
  const live = r.armed && r.midi;
  const busy = live ? info.ports.filter((p) => !info.open.includes(p)) : [];
  const open = info.open.length;
  const label = live ? `MIDI (${busy.length ? `${open}/${open + busy.length}` : open})` : "MIDI";
  const names = info.open.length ? info.open.join(" · ") : busy.length ? "" : t("midirec.noMidi");
  const title = busy.length ? `${names}\n${t("midirec.busy", { ports: busy.join(", ") })}` : names;
  return { label, warn: busy.length > 0, title };
}

export function recStatus(r: MidiRecState, info: MidiRecInfo, follower: string | null, t: T): string {
  if (follower !== null && !r.armed) return t("midirec.follower", { name: follower });
  if (r.armed) return info.count > 0 ? `${info.count} · ${info.last}` : t("midirec.waiting");
  return info.count > 0 ? t("midirec.logDone", { n: info.count }) : "";
}
