import { baseKey } from "./keys";

// The pad-light sibling's pad table: each pad of its virtual desk with the key it sends and, optionally, its own
// OSC command. Names come from another program and are shown as text: control characters become blanks.
export interface LanternixPad {
  key: string;
  name: string;
  color: string | null;
  address: string | null;
  // A continuous control (fader, knob, pitch bend): recorded as a knob take, never lit.
  cont: boolean;
  mode: "hold" | "trigger";
  args: { type: "int" | "float"; value: number }[];
  upArgs: { type: "int" | "float"; value: number }[] | null;
  // An endless knob that sends steps rather than a position.
  rel: boolean;
}

export const MAX_LANTERNIX_PADS = 600;
const KEY = /^(n|cc|pb):(\d{1,2}):(\d{1,3})$/;
const COLOR = /^#[0-9a-f]{6}$/i;
const ADDRESS = /^\/\S{1,299}$/;
// eslint-disable-next-line no-control-regex
const CONTROL = /[\u0000-\u001f\u007f-\u009f]/g;

function validKey(v: unknown): string | null {
  const m = typeof v === "string" ? KEY.exec(v) : null;
  if (!m) return null;
  const ch = Number(m[2]);
  const num = Number(m[3]);
  return ch >= 1 && ch <= 16 && num <= 127 ? v as string : null;
}

function args(v: unknown): LanternixPad["args"] {
  if (!Array.isArray(v)) return [];
  const out: LanternixPad["args"] = [];
  for (const a of v) {
    const r = a && typeof a === "object" ? (a as { type?: unknown; value?: unknown }) : null;
    if (!r || (r.type !== "int" && r.type !== "float") || typeof r.value !== "number" || !Number.isFinite(r.value)) continue;
    out.push({ type: r.type, value: r.type === "int" ? Math.round(r.value) : r.value });
    if (out.length === 8) break;
  }
  return out;
}

// The validated pad of a pad object, or null.
export function plPadOf(raw: unknown): LanternixPad | null {
  if (!raw || typeof raw !== "object" || Array.isArray(raw)) return null;
  const p = raw as Record<string, unknown>;
  const key = validKey(p.key);
  if (!key) return null;
  const cont = p.cont === true || key.startsWith("pb:");
  const up = args(p.upArgs);
  return {
    key,
    name: typeof p.name === "string" ? p.name.replace(CONTROL, " ").trim().slice(0, 80) : "",
    color: typeof p.color === "string" && COLOR.test(p.color) ? p.color : null,
    address: typeof p.address === "string" && ADDRESS.test(p.address) ? p.address : null,
    cont,
    mode: !cont && p.mode === "hold" ? "hold" : "trigger",
    args: args(p.args),
    upArgs: up.length ? up : null,
    rel: p.rel === true,
  };
}

// The table of a "lanternix-pads" payload (an object whose `pads` is a list); the first pad of a key wins.
export function readLanternixPads(payload: unknown): Map<string, LanternixPad> {
  const table = new Map<string, LanternixPad>();
  const list = payload && typeof payload === "object" ? (payload as { pads?: unknown }).pads : null;
  if (!Array.isArray(list)) return table;
  for (const raw of list.slice(0, MAX_LANTERNIX_PADS)) {
    const pad = plPadOf(raw);
    if (pad && !table.has(pad.key)) table.set(pad.key, pad);
  }
  return table;
}

// Whether a key's pad can be lit: it exists (any "@" suffix ignored) and is not a continuous control.
export function lampOf(table: Map<string, LanternixPad>, key: unknown): boolean {
  const pad = table.get(baseKey(String(key ?? "")));
  return !!pad && !pad.cont;
}
