// Naming of MIDI keys ("n:1:60", "cc:1:7", sub-keys "n:1:60@1" and "n:1:60@Launch.0"), their labels, and the
// colours of recorded cues and pads.

// Press port of the tempo sibling and the pad-light sibling's relayed presses.
export const BPM_PORT = "Pulsdrift";
export const PAD_PORT = "Vantorel MIDI Pad";
// From this press length on an auto pad becomes a Piano (hold) cue.
export const HOLD_MS = 500;

export interface MidiEventKey {
  kind: string;
  ch: number;
  num: number;
}

export function midiKey(ev: MidiEventKey): string {
  switch (ev.kind) {
    case "on":
    case "off":
      return `n:${ev.ch}:${ev.num}`;
    case "pb":
      return `pb:${ev.ch}:0`;
    default:
      return `${ev.kind}:${ev.ch}:${ev.num}`;
  }
}

// The key without a sub-key suffix.
export const baseKey = (key: string): string => {
  const at = key.indexOf("@");
  return at < 0 ? key : key.slice(0, at);
};

const NOTES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"];

function plainLabel(key: string): string {
  const [kind, ch, num] = key.split(":");
  const n = Number(num);
  switch (kind) {
    case "cc":
      return `MIDI CC${num} · ch${ch}`;
    case "pc":
      return `MIDI PC${num} · ch${ch}`;
    case "pb":
      return `MIDI Pitch Bend · ch${ch}`;
    case "n":
      return Number.isInteger(n) && n >= 0 ? `MIDI ${NOTES[n % 12]}${Math.floor(n / 12) - 1} (${n}) · ch${ch}` : key;
    default:
      return key;
  }
}

export function midiKeyLabel(key: unknown): string {
  const text = String(key ?? "");
  const at = text.indexOf("@");
  if (at < 0) return plainLabel(text);
  const base = plainLabel(text.slice(0, at));
  const sub = text.slice(at + 1);
  const dot = sub.lastIndexOf(".");
  if (dot < 0) return `${base} · ${Number(sub) + 1}`;
  return `${base} · ${sub.slice(0, dot)} · ${Number(sub.slice(dot + 1)) + 1}`;
}

export const REC_COLORS = [
  "#3dffa0", "#ff7a1a", "#2ad4ff", "#ff4d8d", "#ffd32a", "#9b59ff", "#ff3838", "#54a0ff",
  "#c8ff5a", "#e056fd", "#2bcbba", "#fab1a0", "#5f6dff", "#ff9f43", "#7bed9f", "#c8d6e5",
];

// The first colour no keyed cue uses yet; when all are taken, they repeat in order.
export function recColor(cues: Iterable<{ midiKey?: unknown; color?: unknown }>): string {
  const used = new Set<string>();
  let keyed = 0;
  for (const c of cues) {
    if (!c.midiKey) continue;
    keyed++;
    used.add(String(c.color ?? "").toLowerCase());
  }
  return REC_COLORS.find((c) => !used.has(c)) ?? REC_COLORS[keyed % REC_COLORS.length]!;
}

const PAD_COLORS = ["var(--neon-green)", "var(--orange)", "var(--neon-cyan)", "var(--neon-pink)", "var(--neon-yellow)", "var(--neon-purple)", "var(--neon-red)", "var(--neon-blue)"];

export function padColor(key: unknown): string {
  const [kind, , num] = String(key ?? "").split(":");
  const n = Math.max(0, Math.floor(Number(num) || 0)) + (kind === "cc" ? 3 : kind === "pc" ? 5 : 0);
  return PAD_COLORS[n % 8]!;
}
