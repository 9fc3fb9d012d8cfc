// The index of Resolume's active MIDI shortcut preset: entries grouped by key "{kind}:{ch}:{num}", and the input
// devices Resolume listens to. Built from the back end's `resolume_midi_map` answer, read leniently: the preset
// file is the user's and may hold anything.
import { devMatch } from "./devName";
import { mapSpec, type MapEntry, type MapKind, type MapTarget } from "./mapSpec";

export interface MapIndex {
  byKey: Map<string, MapEntry[]>;
  preset: string;
  app: string;
  n: number;
  modified: number;
  inputs: string[];
}

const KINDS: readonly MapKind[] = ["note", "cc", "pc", "pb", "other"];
const MAX_TEXT = 1000;

const text = (v: unknown) => (typeof v === "string" ? v.slice(0, MAX_TEXT) : "");
const int = (v: unknown, dflt: number) => (typeof v === "number" && Number.isInteger(v) ? v : dflt);

// Key of a MIDI event in the index: note-on and note-off both look up "note"; pitch bend has no number.
export function mapKeyOf(kind: unknown, ch: unknown, num: unknown): string {
  const k = kind === "on" || kind === "off" ? "note" : String(kind);
  return `${k}:${Number(ch)}:${k === "pb" ? 0 : Number(num)}`;
}

function readEntry(raw: unknown): MapEntry | null {
  if (!raw || typeof raw !== "object") return null;
  const r = raw as Record<string, unknown>;
  const kind = KINDS.includes(r.kind as MapKind) ? (r.kind as MapKind) : null;
  const ch = int(r.ch, 0);
  const num = int(r.num, -1);
  if (!kind || ch < 1 || ch > 16 || num < 0 || num > 127) return null;
  return {
    device: text(r.device), kind, ch, num, path: text(r.path), node: text(r.node),
    behaviour: Math.max(0, int(r.behaviour, 0)), option: int(r.option, -1), choices: Math.max(0, int(r.choices, 0)),
  };
}

// null for a failed read, an answer with an error, no preset or no usable entries.
export function buildMapIndex(answer: unknown): MapIndex | null {
  if (!answer || typeof answer !== "object") return null;
  const a = answer as Record<string, unknown>;
  if (a.error !== null && a.error !== undefined && a.error !== "") return null;
  const preset = text(a.preset);
  if (!preset || !Array.isArray(a.entries)) return null;
  const byKey = new Map<string, MapEntry[]>();
  let n = 0;
  for (const raw of a.entries) {
    const e = readEntry(raw);
    if (!e) continue;
    const key = mapKeyOf(e.kind, e.ch, e.num);
    const list = byKey.get(key);
    if (list) list.push(e);
    else byKey.set(key, [e]);
    n++;
  }
  if (!n) return null;
  const inputs = Array.isArray(a.inputs) ? a.inputs.filter((x): x is string => typeof x === "string").map((x) => x.slice(0, MAX_TEXT)) : [];
  const modified = typeof a.modified === "number" && Number.isFinite(a.modified) ? a.modified : 0;
  return { byKey, preset, app: text(a.app) || "Resolume", n, modified, inputs };
}

// Resolume itself listens to this port.
export const resolumeListensTo = (index: MapIndex | null, port: unknown): boolean => !!index && index.inputs.some((d) => devMatch(d, port));

export type DevTarget = MapTarget & { dev: string };
export interface MapTargets {
  targets: DevTarget[];
  // The key is mapped for this device but nothing it does can be recorded: the press is to be ignored.
  ignore: boolean;
}

// Targets of a key pressed on a device. `dev` names the device only when the key is mapped in several devices.
export function mapTargets(index: MapIndex | null, key: string, device: unknown): MapTargets {
  const entries = index?.byKey.get(key);
  if (!entries) return { targets: [], ignore: false };
  const devices = new Set(entries.map((e) => e.device));
  const seen = new Set<string>();
  const targets: DevTarget[] = [];
  let matched = false;
  for (const e of entries) {
    if (!devMatch(e.device, device)) continue;
    matched = true;
    const spec = mapSpec(e);
    if (!spec || seen.has(spec.address.toLowerCase())) continue;
    seen.add(spec.address.toLowerCase());
    targets.push({ ...spec, dev: devices.size > 1 ? e.device.replace(/[@.]/g, " ").trim() : "" });
  }
  return { targets, ignore: matched && !targets.length };
}

// Sub-key of target i of n of one key.
export function subKey(key: string, target: { dev: string }, i: number, n: number): string {
  if (target.dev) return `${key}@${target.dev}.${i}`;
  return n > 1 ? `${key}@${i}` : key;
}
