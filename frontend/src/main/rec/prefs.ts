// The recorder's stored preferences ("ksrn.midiRec"). `fv` 2 marks objects written since `follow` defaults to
// off: an older stored `follow` true is not trusted.
export type PadMode = "auto" | "trigger" | "hold";
export interface RecPrefs {
  midi: boolean;
  osc: boolean;
  fire: boolean;
  shown: boolean;
  pad: PadMode;
  follow: boolean;
  replace: boolean;
}

export const PREFS_KEY = "ksrn.midiRec";
export const PAD_MODES: readonly PadMode[] = ["auto", "trigger", "hold"];

export const defaultRecPrefs = (): RecPrefs => ({ midi: true, osc: true, fire: false, shown: true, pad: "auto", follow: false, replace: true });

export function readRecPrefs(stored: string | null): RecPrefs {
  let o: Record<string, unknown>;
  try {
    const v: unknown = JSON.parse(stored ?? "{}");
    o = v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : {};
  } catch {
    return defaultRecPrefs();
  }
  return {
    midi: o.midi !== false,
    osc: o.osc !== false,
    fire: o.fire === true,
    shown: o.shown !== false,
    pad: PAD_MODES.includes(o.pad as PadMode) ? (o.pad as PadMode) : "auto",
    follow: o.fv === 2 && o.follow === true,
    replace: o.replace !== false,
  };
}

export function recPrefsText(p: RecPrefs): string {
  return JSON.stringify({ midi: p.midi, osc: p.osc, fire: p.fire, shown: p.shown, pad: p.pad, follow: p.follow === true, fv: 2, replace: p.replace !== false });
}
