// What one entry of Resolume's MIDI shortcut preset does, as a target the recorder and TouchOSC can act on.
// The `behaviour` bits come from Resolume's preset file: 0x400 makes a bool or event follow the key (down/up),
// 0x800 inverts that, 0x4 lets a continuous control fire an event.
export type MapKind = "note" | "cc" | "pc" | "pb" | "other";

export interface MapEntry {
  device: string;
  kind: MapKind;
  ch: number;
  num: number;
  path: string;
  node: string;
  behaviour: number;
  option: number;
  choices: number;
}

export type MapTarget =
  | { address: string; kind: "clip" | "event" | "toggle" | "cycle" | "range" }
  | { address: string; kind: "hold"; down: number; up: number }
  | { address: string; kind: "set"; value: number };

export const BIT_FOLLOW_KEY = 0x400;
export const BIT_INVERT = 0x800;
export const BIT_CONTINUOUS_EVENT = 0x4;

const CLIP_TRIGGER = /\/clips\/\d+\/connect$/i;

export function mapSpec(entry: MapEntry): MapTarget | null {
  const address = entry.path;
  if (!address.startsWith("/composition/")) return null;
  const node = entry.node;
  const lower = node.toLowerCase();
  const continuous = entry.kind === "cc" || entry.kind === "pb";
  const bits = entry.behaviour;
  if (node === "ParamEvent") {
    if (continuous && !(bits & BIT_FOLLOW_KEY) && !(bits & BIT_CONTINUOUS_EVENT)) return null;
    return { address, kind: CLIP_TRIGGER.test(address) ? "clip" : "event" };
  }
  if (lower.includes("[bool]")) {
    if (bits & BIT_FOLLOW_KEY) return bits & BIT_INVERT ? { address, kind: "hold", down: 0, up: 1 } : { address, kind: "hold", down: 1, up: 0 };
    return { address, kind: "toggle" };
  }
  if (lower.startsWith("paramchoice")) return entry.option >= 0 ? { address, kind: "set", value: entry.option } : { address, kind: "cycle" };
  if ((lower.startsWith("paramrange") || lower.startsWith("rangedparam")) && continuous) return { address, kind: "range" };
  return null;
}
