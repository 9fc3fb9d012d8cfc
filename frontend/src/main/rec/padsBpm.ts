// The tempo sibling's pad table: what each of its keys plays (a cue of the show, or its own OSC command), read
// leniently from the table it posts. A pad with several messages is split into sub-keys "{key}@{i}", one clip
// each per press.
import { addressLabel } from "../../shared/osc/addressLabel";
import { paramLabel } from "../midimap";

export type BpmMode = "hold" | "float" | "trigger";

export interface BpmPad {
  key: string;
  name: string;
  color: string | null;
  mode: BpmMode;
  cueId: string | null;
  address: string | null;
  args: unknown[] | null;
  upArgs: unknown[] | null;
  kf: { t: number; v: number }[] | null;
  host: string | null;
  port: number | null;
  // The sub-keys a press of this key plays, in message order (then the pad has no address or cue of its own).
  subs?: string[];
}

export interface BpmTable {
  pads: Map<string, BpmPad>;
  sync: string[];
  midiPort: string;
}

export const MAX_BPM_PADS = 512;
const MAX_MSGS = 16;
const MAX_ARGS = 8;
const MAX_KF = 64;
export const DEFAULT_SYNC = ["/composition/tempocontroller/tempo", "/composition/tempocontroller/resync"];
const KEY = /^(?:n|cc):\d{1,2}:\d{1,3}$/;
const CLIP_TRIGGER = /\/clips\/\d+\/connect$/i;
const MODES: BpmMode[] = ["float", "hold", "trigger"];
const HOLD_UP = [{ type: "int", value: 0 }];

export const emptyBpmTable = (): BpmTable => ({ pads: new Map(), sync: [], midiPort: "" });

const obj = (v: unknown): Record<string, unknown> | null => (v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : null);
const text = (v: unknown, max: number): string => (typeof v === "string" ? v.slice(0, max) : "");
const firstArgs = (v: unknown): unknown[] | null => (Array.isArray(v) ? v.slice(0, MAX_ARGS) : null);
const addressOf = (v: unknown): string | null => (typeof v === "string" && v.startsWith("/") ? v.slice(0, 300) : null);
const modeOf = (v: unknown): BpmMode | null => (MODES.includes(v as BpmMode) ? (v as BpmMode) : null);

function portOf(v: unknown): number | null {
  const n = Math.round(Number(v));
  return typeof v !== "boolean" && v !== null && v !== "" && Number.isFinite(n) && n >= 1 && n <= 65535 ? n : null;
}

function keyframes(v: unknown): { t: number; v: number }[] | null {
  if (!Array.isArray(v)) return null;
  const clamp = (x: unknown) => Math.min(1, Math.max(0, Number.isFinite(Number(x)) ? Number(x) : 0));
  const kf = v
    .slice(0, MAX_KF)
    .map(obj)
    .filter((k): k is Record<string, unknown> => !!k)
    .map((k) => ({ t: clamp(k.t), v: clamp(k.v) }))
    .sort((a, b) => a.t - b.t);
  return kf.length >= 2 ? kf : null;
}

// A trigger that starts a clip, or comes with an up message, is played as a hold (its clip lasts the press).
function promoted(mode: BpmMode, address: string | null, upArgs: unknown[] | null): { mode: BpmMode; upArgs: unknown[] | null } {
  if (mode === "trigger" && ((upArgs && upArgs.length) || (address && CLIP_TRIGGER.test(address)))) return { mode: "hold", upArgs: upArgs?.length ? upArgs : HOLD_UP };
  return { mode, upArgs };
}

// A message's own mode decides: float keeps the pad's keyframes, hold takes the message's up arguments.
function byMessageMode(pad: BpmPad, mode: BpmMode, upArgs: unknown[] | null): Partial<BpmPad> {
  if (mode === "float") return { mode, kf: pad.kf, upArgs: null };
  if (mode === "hold") return { mode, kf: null, upArgs: upArgs?.length ? upArgs : HOLD_UP };
  return { mode, kf: null, upArgs: null };
}

interface Msg {
  address: string;
  args: unknown[] | null;
  upArgs: unknown[] | null;
  mode: BpmMode | null;
  kind: unknown;
}

function messages(pad: BpmPad, raw: unknown): Msg[] {
  if (!Array.isArray(raw)) return [];
  const all = raw
    .slice(0, MAX_MSGS)
    .map(obj)
    .filter((m): m is Record<string, unknown> => !!m && addressOf(m.address) !== null)
    .map((m) => ({ address: addressOf(m.address)!, args: firstArgs(m.args), upArgs: firstArgs(m.upArgs), mode: modeOf(m.mode), kind: m.kind }));
  if (all.some((m) => m.mode)) return all;
  return pad.mode === "float" ? all.filter((m) => m.kind === undefined || m.kind === null || m.kind === "range") : all;
}

const subName = (name: string, address: string) => `${name} · ${addressLabel(address) || paramLabel(address)}`.slice(0, 80);

// One pad as posted, with the sub-pads of its messages; null for a pad without a valid key.
export function readBpmPad(raw: unknown): BpmPad[] | null {
  const p = obj(raw);
  const key = typeof p?.key === "string" ? p.key : "";
  if (!p || !KEY.test(key)) return null;
  const mode: BpmMode = p.mode === "hold" || p.mode === "float" ? p.mode : "trigger";
  const port = portOf(p.port);
  const host = typeof p.host === "string" ? p.host.trim().slice(0, 120) : "";
  const pad: BpmPad = {
    key,
    name: text(p.name, 80),
    color: typeof p.color === "string" ? p.color.slice(0, 32) : null,
    mode,
    cueId: typeof p.cueId === "string" && p.cueId ? p.cueId : null,
    address: addressOf(p.address),
    args: firstArgs(p.args),
    upArgs: firstArgs(p.upArgs),
    kf: mode === "float" ? keyframes(p.kf) : null,
    host: host && port !== null ? host : null,
    port,
  };
  const msgs = messages(pad, p.msgs);
  if (msgs.length > 1) {
    const subs = msgs.map((m, i): BpmPad => {
      const base: BpmPad = { ...pad, key: `${key}@${i}`, cueId: null, address: m.address, name: subName(pad.name, m.address), args: m.args };
      if (m.mode) return { ...base, ...byMessageMode(pad, m.mode, m.upArgs) };
      const up = promoted(pad.mode, m.address, m.upArgs);
      return { ...base, mode: up.mode, upArgs: up.upArgs, kf: up.mode === "float" ? pad.kf : null };
    });
    return [{ ...pad, address: null, cueId: null, subs: subs.map((s) => s.key) }, ...subs];
  }
  if (msgs.length === 1) {
    const m = msgs[0]!;
    pad.address = m.address;
    if (m.args) pad.args = m.args;
    if (m.upArgs) pad.upArgs = m.upArgs;
    if (m.mode) return [{ ...pad, ...byMessageMode(pad, m.mode, pad.upArgs) }];
  }
  if (pad.mode === "trigger" && !pad.cueId) Object.assign(pad, promoted(pad.mode, pad.address, pad.upArgs));
  return [pad];
}

// The whole table from a "bpm-pads" payload: {pads, sync, midiPort} or a bare list of pads. Anything else
// empties it.
export function readBpmPads(payload: unknown): BpmTable {
  const table = emptyBpmTable();
  const o = obj(payload);
  const list = Array.isArray(payload) ? payload : Array.isArray(o?.pads) ? (o!.pads as unknown[]) : [];
  for (const raw of list.slice(0, MAX_BPM_PADS)) {
    const read = readBpmPad(raw);
    if (!read || table.pads.has(read[0]!.key)) continue;
    for (const pad of read) table.pads.set(pad.key, pad);
  }
  if (Array.isArray(o?.sync)) table.sync = (o!.sync as unknown[]).filter((s): s is string => typeof s === "string" && s.startsWith("/")).slice(0, 8).map((s) => s.toLowerCase());
  else if (table.pads.size) table.sync = [...DEFAULT_SYNC];
  table.midiPort = text(o?.midiPort, 120);
  return table;
}

// The pads that play their own command (an address, a cue of the show, or several messages).
export const ownCommand = (pad: BpmPad | undefined): boolean => !!pad && (!!pad.address || !!pad.cueId || !!pad.subs?.length);
