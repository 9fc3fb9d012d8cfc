// What a layout's controls do in Resolume: which channel numbering and input device of Resolume's MIDI map fit
// the layout, each control's targets (through the map, or its own exact OSC), and what a target gives a cue.
import { addressValueSpec, denormalise } from "../../shared/osc/valueTypes";
import { devNormName, mapKeyOf, mapSpec, paramLabel, type MapIndex, type MapTarget } from "../midimap";
import type { Control, Layout, LayoutMidi } from "./layout";

export interface Match {
  base: 0 | 1;
  device: string;
  hits: number;
}

export type Target =
  | (MapTarget & { label: string; via: "midi" | "osc" })
  | { address: string; kind: "osc"; label: string; via: "osc" };

// The key of a layout message in the map: a file that counts channels from 0 is one below Resolume's numbers.
export const layoutKey = (m: Pick<LayoutMidi, "kind" | "ch" | "num">, base: 0 | 1) => mapKeyOf(m.kind, base === 0 ? m.ch + 1 : m.ch, m.num);

const TOUCHOSC = devNormName("TouchOSC");

// Without a map the channels alone tell: a 0 can only count from 0, a 16 only from 1.
function baseWithoutMap(msgs: LayoutMidi[]): 0 | 1 {
  return msgs.some((m) => m.ch === 0) || !msgs.some((m) => m.ch === 16) ? 0 : 1;
}

function computeMatch(layout: Layout | null, map: MapIndex | null): Match {
  const msgs = layout ? layout.nodes.flatMap((c) => c.midi) : [];
  if (!msgs.length) return { base: 0, device: "", hits: 0 };
  if (!map) return { base: baseWithoutMap(msgs), device: "", hits: 0 };
  let best: Match | null = null;
  let bestScore = -Infinity;
  for (const base of [0, 1] as const) {
    const counts = new Map<string, number>();
    for (const m of msgs) for (const e of map.byKey.get(layoutKey(m, base)) ?? []) counts.set(e.device, (counts.get(e.device) ?? 0) + 1);
    for (const [device, hits] of counts) {
      const score = hits + (devNormName(device).includes(TOUCHOSC) ? 0.5 : 0);
      if (score > bestScore) {
        bestScore = score;
        best = { base, device, hits };
      }
    }
  }
  return best ?? { base: baseWithoutMap(msgs), device: "", hits: 0 };
}

// One cache for the last layout and map: the match and the controls behind each map key.
let cache: { layout: Layout | null; map: MapIndex | null; match: Match; keys: Map<string, string[]> | null } | null = null;
function cached(layout: Layout | null, map: MapIndex | null) {
  if (!cache || cache.layout !== layout || cache.map !== map) cache = { layout, map, match: computeMatch(layout, map), keys: null };
  return cache;
}

export const matchLayout = (layout: Layout | null, map: MapIndex | null): Match => cached(layout, map).match;

function computeTargets(c: Control, map: MapIndex | null, match: Match): Target[] {
  const out: Target[] = [];
  const seen = new Set<string>();
  const add = (t: Target) => {
    const k = t.address.toLowerCase();
    if (seen.has(k)) return;
    seen.add(k);
    out.push(t);
  };
  if (map) {
    const device = match.device ? devNormName(match.device) : "";
    for (const m of c.midi)
      for (const e of map.byKey.get(layoutKey(m, match.base)) ?? []) {
        if (device && devNormName(e.device) !== device) continue;
        const spec = mapSpec(e);
        if (spec) add({ ...spec, label: paramLabel(spec.address), via: "midi" });
      }
  }
  for (const o of c.osc) {
    if (!o.exact || !o.path.toLowerCase().startsWith("/composition/")) continue;
    const constant = o.args.find((a) => a.type === "CONSTANT" && a.value.trim() !== "" && Number.isFinite(Number(a.value)));
    const label = paramLabel(o.path);
    add(constant ? { address: o.path, kind: "set", value: Number(constant.value), label, via: "osc" } : { address: o.path, kind: "osc", label, via: "osc" });
  }
  return out;
}

// Targets of a control, cached per control for the last map and match.
let targetCache: { map: MapIndex | null; match: Match; byControl: WeakMap<Control, Target[]> } | null = null;
export function targetsOf(c: Control, map: MapIndex | null, match: Match): Target[] {
  if (!targetCache || targetCache.map !== map || targetCache.match !== match) targetCache = { map, match, byControl: new WeakMap() };
  let t = targetCache.byControl.get(c);
  if (!t) targetCache.byControl.set(c, (t = computeTargets(c, map, match)));
  return t;
}

// Controls whose MIDI message has the map key kind:ch:num (Resolume's channel numbers) under the match. Only
// controls that can send: a grid's own message is the pattern its children take, not a control of its own.
export function controlsForKey(layout: Layout | null, map: MapIndex | null, key: string): string[] {
  const k = cached(layout, map);
  if (!k.keys) {
    k.keys = new Map();
    for (const c of layout?.nodes ?? [])
      for (const m of c.interactive ? c.midi : []) {
        const mk = layoutKey(m, k.match.base);
        const list = k.keys.get(mk) ?? [];
        if (!list.includes(c.id)) list.push(c.id);
        k.keys.set(mk, list);
      }
  }
  return k.keys.get(key) ?? [];
}

export interface CueSetting {
  mode: "trigger" | "hold" | "float";
  args: { type: "int" | "float"; value: number }[];
  upArgs?: { type: "int"; value: number }[];
}

// What a target gives a cue; null for a cycle (one press steps through values: no cue can say that).
export function cueSetting(t: Target, clicked?: number): CueSetting | null {
  switch (t.kind) {
    case "set":
      return { mode: "trigger", args: [{ type: "int", value: Math.round(t.value) }] };
    case "hold":
      return { mode: "hold", args: [{ type: "int", value: t.down }], upArgs: [{ type: "int", value: t.up }] };
    case "cycle":
      return null;
    case "range":
    case "osc":
      if (t.kind === "osc" && clicked === undefined) return { mode: "trigger", args: [{ type: "int", value: 1 }] };
      return { mode: "float", args: [{ type: "float", value: Math.round(displayValue(t.address, clicked ?? 1) * 10000) / 10000 }] };
    default:
      return { mode: "trigger", args: [{ type: "int", value: 1 }] };
  }
}

function displayValue(address: string, v: number): number {
  const n = Math.min(1, Math.max(0, Number.isFinite(v) ? v : 1));
  const spec = addressValueSpec(address);
  if (!spec || spec.kind !== "float") return n;
  return Number(denormalise(spec, n));
}

const VALUED = new Set(["FADER", "RADIAL", "ENCODER", "XY"]);

// The value a click gives: from the bottom up, but along the width for a horizontal fader; none for other controls.
export function clickValue(c: Pick<Control, "type" | "w" | "h">, relX: number, relY: number): number | undefined {
  if (!VALUED.has(c.type)) return undefined;
  const v = c.type === "FADER" && c.w > c.h ? relX : 1 - relY;
  return Math.min(1, Math.max(0, Number.isFinite(v) ? v : 0));
}
