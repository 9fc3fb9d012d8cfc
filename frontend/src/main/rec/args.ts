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
