// Pad lights: which pads of a TouchOSC layout show a Resolume choice (one pad per option, mapped as "set this
// option"), whether each is on for the options last sent, and the MIDI that lights them. TouchOSC pads send on
// channels 1-8 and listen for their light on the same channel + 8, so only pads on 1-8 can be lit.
import { devNormName, mapKeyOf, mapSpec, type MapIndex } from "../midimap";

export const CH_SHIFT = 8;

export interface LightKey {
  id: string;
  device: string;
  kind: "note" | "cc";
  ch: number;
  num: number;
  opts: { path: string; option: number }[];
}
export interface LightTable {
  keys: Map<string, LightKey>;
  byPath: Map<string, Set<string>>;
}

const TOUCHOSC = devNormName("TouchOSC");

export function buildLightTable(map: MapIndex | null, device: string): LightTable {
  const keys = new Map<string, LightKey>();
  const byPath = new Map<string, Set<string>>();
  const matched = devNormName(device);
  for (const entries of map?.byKey.values() ?? [])
    for (const e of entries) {
      const dev = devNormName(e.device);
      if (!(dev.includes(TOUCHOSC) || (matched && dev === matched))) continue;
      if ((e.kind !== "note" && e.kind !== "cc") || e.ch < 1 || e.ch + CH_SHIFT > 16 || e.num < 0 || e.num > 127) continue;
      const spec = mapSpec(e);
      if (!spec || spec.kind !== "set") continue;
      const id = `${dev}|${e.kind}:${e.ch}:${e.num}`;
      let key = keys.get(id);
      if (!key) keys.set(id, (key = { id, device: e.device, kind: e.kind, ch: e.ch, num: e.num, opts: [] }));
      const path = spec.address.toLowerCase();
      if (key.opts.some((o) => o.path === path)) continue;
      key.opts.push({ path, option: spec.value });
      let ids = byPath.get(path);
      if (!ids) byPath.set(path, (ids = new Set()));
      ids.add(id);
    }
  return { keys, byPath };
}

// On only when every address the pad shows is at the pad's option.
export const keyOn = (k: LightKey, current: Map<string, number>) => k.opts.length > 0 && k.opts.every((o) => current.get(o.path) === o.option);

export function lightMessage(k: LightKey, on: boolean): [number, number, number] {
  const n = k.ch - 1 + CH_SHIFT;
  if (k.kind === "cc") return [0xb0 | n, k.num, on ? 127 : 0];
  return on ? [0x90 | n, k.num, 127] : [0x80 | n, k.num, 0];
}

export const lightMapKey = (k: LightKey) => mapKeyOf(k.kind, k.ch, k.num);

// The messages for some pads, grouped per device: the pads going off before those going on, so that a choice
// never shows two options lit at once.
export function lightMessages(keys: LightKey[], current: Map<string, number>): { states: [LightKey, boolean][]; byDevice: Map<string, number[][]> } {
  const states = keys.map((k) => [k, keyOn(k, current)] as [LightKey, boolean]);
  const ordered = [...states.filter(([, on]) => !on), ...states.filter(([, on]) => on)];
  const byDevice = new Map<string, number[][]>();
  for (const [k, on] of ordered) {
    const list = byDevice.get(k.device) ?? [];
    list.push(lightMessage(k, on));
    byDevice.set(k.device, list);
  }
  return { states: ordered, byDevice };
}
