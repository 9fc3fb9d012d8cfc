// How a cue becomes OSC messages: its targets (the switched-on outputs, or the one it names), its arguments typed
// and normalised by the address's value type, the trigger default of one int 1, and its extra messages.
import { addressValueSpec, normalise } from "../../shared/osc/valueTypes";
import { numberOr } from "../store/helpers";
import type { Cue, OscOutput } from "../store/records";

export interface OscArgOut {
  type: "int" | "float" | "bool" | "string";
  value: number | boolean | string;
}
export interface Target {
  host: string;
  port: number;
}
export type MessageSet =
  | { skip: "none" | "protocol" | "invalid" }
  | { skip: "noTarget"; address: string; args: OscArgOut[] }
  | { skip?: undefined; address: string; args: OscArgOut[]; targets: Target[] };

const usable = (o: OscOutput) => typeof o.host === "string" && o.host.trim() !== "" && Number.isInteger(Number(o.port)) && Number(o.port) >= 1 && Number(o.port) <= 65535;

export function oscTargets(cue: Pick<Cue, "oscOutId">, outputs: OscOutput[]): Target[] {
  const ok = outputs.filter(usable);
  const named = cue.oscOutId && cue.oscOutId !== "all" ? ok.find((o) => o.id === cue.oscOutId) : undefined;
  const chosen = named ? (named.connected ? [named] : []) : ok.filter((o) => o.connected);
  return chosen.map((o) => ({ host: o.host.trim(), port: Number(o.port) }));
}

export function argsOut(address: string, args: unknown): OscArgOut[] {
  const spec = addressValueSpec(address);
  const list = Array.isArray(args) ? args.filter((a) => a !== null && a !== undefined) : [];
  const out: OscArgOut[] = list.map((a: { type?: string; value?: unknown }) => {
    switch (a.type) {
      case "int":
        return { type: "int", value: Math.trunc(numberOr(a.value, 1)) };
      case "float":
        return { type: "float", value: numberOr(a.value, spec && spec.kind !== "string" && Number.isFinite(spec.def) ? spec.def : 0) };
      case "bool":
        return { type: "bool", value: a.value === true || a.value === 1 || a.value === "1" || a.value === "true" };
      default:
        return { type: "string", value: a.value === undefined || a.value === null ? "" : String(a.value) };
    }
  });
  if (spec && spec.kind !== "string" && spec.norm !== false)
    return out.map((a) => (a.type === "float" ? { type: "float", value: normalise(spec, a.value) as number } : a));
  return out;
}

const TRIGGER_SUFFIXES = [
  "/connect", "/select", "/trigger", "/clear", "/play", "/pause", "/restart", "/resync", "/tempotap", "/disconnectall", "/disconnectlayers",
  "connectnextcolumn", "connectprevcolumn", "connectnextclip", "connectprevclip", "/tempoinc", "/tempodec", "/tempopush", "/tempopull",
  "/tempodividetwo", "/tempomultiplytwo",
];

export const usableAddress = (a: unknown): a is string => typeof a === "string" && a !== "" && a.startsWith("/") && !a.includes("*");

// The message set of a cue; `args` replaces the cue's own arguments (a clip's arguments).
export function cueMessages(cue: Cue | undefined | null, outputs: OscOutput[], args?: unknown): MessageSet {
  if (!cue) return { skip: "none" };
  if ((cue.protocol || "OSC") !== "OSC") return { skip: "protocol" };
  const address = cue.oscAddress;
  if (!usableAddress(address)) return { skip: "invalid" };
  let out = argsOut(address, args ?? cue.args);
  if (!out.length && TRIGGER_SUFFIXES.some((s) => address.toLowerCase().endsWith(s))) out = [{ type: "int", value: 1 }];
  const targets = oscTargets(cue, outputs);
  if (!targets.length) return { skip: "noTarget", address, args: out };
  return { address, args: out, targets };
}

export function cueMore(cue: Cue): { address: string; args: OscArgOut[] }[] {
  const more = cue.more;
  if ((cue.mode || "trigger") !== "trigger" || !Array.isArray(more) || !more.length) return [];
  return more
    .filter((m: { address?: unknown }) => usableAddress(m?.address))
    .map((m: { address: string; args?: unknown }) => {
      const a = argsOut(m.address, m.args);
      return { address: m.address, args: a.length ? a : [{ type: "int", value: 1 }] };
    });
}
