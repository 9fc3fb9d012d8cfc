// The one argument a cue takes when it learns an address from Resolume: Resolume reports 0..1, the cue sends the
// parameter's own unit, so the number is denormalised, kept inside the parameter's range and rounded.
import { addressValueSpec, denormalise } from "../../shared/osc/valueTypes";

export interface LearnedArg {
  type: "int" | "float";
  value: number;
}

const ALWAYS_ONE = /\/(connect|select|clear|connectspecificclip|connectspecificcolumn)$/;
const round4 = (n: number) => Math.round(n * 10_000) / 10_000;
const isNum = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

export function learnedArg(address: string, value: unknown): LearnedArg {
  const spec = addressValueSpec(address);
  if (spec && spec.kind === "float") {
    const raw = isNum(value) ? (spec.norm ? Number(denormalise(spec, value)) : value) : spec.def;
    return { type: "float", value: round4(Math.min(spec.max, Math.max(spec.min, raw))) };
  }
  if (spec && spec.kind === "int") {
    if (ALWAYS_ONE.test(address.toLowerCase())) return { type: "int", value: 1 };
    return { type: "int", value: isNum(value) ? Math.round(value) : (spec.def ?? 1) };
  }
  return isNum(value) ? { type: "float", value } : { type: "int", value: 1 };
}
