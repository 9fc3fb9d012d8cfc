// Resolume reports parameters normalised to 0..1; cues carry the address's own value (degrees, ×, bpm).
import { addressValueSpec, denormalise } from "../../shared/osc/valueTypes";
import type { OscArgRec } from "../store/records";

const round4 = (n: number) => Math.round(n * 10_000) / 10_000;

export function normToAddress(address: string, value: number): number {
  const spec = addressValueSpec(address);
  if (!spec || spec.kind === "string") return round4(value);
  const x = Number(denormalise({ ...spec, norm: true }, value));
  return spec.kind === "int" ? Math.round(x) : round4(x);
}

export function sampleArg(sample: { value: number; type: string }, address: string): OscArgRec {
  if (sample.type === "int") return { type: "int", value: Math.round(sample.value) };
  if (sample.type === "bool") return { type: "bool", value: sample.value >= 0.5 };
  return { type: "float", value: normToAddress(address, sample.value) };
}

const argRec = (a: unknown): OscArgRec | null => {
  if (typeof a === "number") return { type: "float", value: a };
  if (typeof a === "boolean") return { type: "bool", value: a };
  if (typeof a === "string") return { type: "string", value: a };
  const r = a && typeof a === "object" ? (a as { type?: unknown; value?: unknown }) : null;
  if (!r) return null;
  if (r.type === "int" || r.type === "float") return typeof r.value === "number" && Number.isFinite(r.value) ? { type: r.type, value: r.type === "int" ? Math.round(r.value) : r.value } : null;
  if (r.type === "bool") return { type: "bool", value: r.value === true };
  return { type: "string", value: String(r.value ?? "") };
};

// Arguments a sibling gives with its pad: normalised floats become the address's own value.
export function siblingArgs(address: string, list: unknown): OscArgRec[] {
  if (!Array.isArray(list)) return [];
  const spec = addressValueSpec(address);
  const norm = !!spec && spec.kind !== "string" && spec.norm && Number.isFinite(spec.min) && Number.isFinite(spec.max);
  return list
    .slice(0, 8)
    .map(argRec)
    .filter((a): a is OscArgRec => !!a)
    .map((a) => (norm && a.type === "float" ? { type: "float", value: round4(Number(denormalise(spec, Math.min(1, Math.max(0, a.value as number))))) } : a));
}
