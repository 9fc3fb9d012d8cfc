// Reading an OSC argument as a number. Arguments come from any sender on the network, so every text is read
// leniently and never throws. Learn and the picker also accept the {value}/{val} wrappers of recorded summaries and
// exponents; the monitor reads the plain text only.

const WHOLE = /^\s*[-+]?(\d+\.?\d*|\.\d+)(e[-+]?\d+)?\s*$/i;
const RUN_EXP = /-?\d+(?:\.\d+)?(?:e[-+]?\d+)?/i;
const RUN = /-?\d+(?:\.\d+)?/;

function fromText(s: string, run: RegExp): number {
  if (s.trim() === "") return 0;
  if (WHOLE.test(s)) {
    const n = Number(s);
    if (Number.isFinite(n)) return n;
  }
  const m = run.exec(s);
  if (!m) return NaN;
  const n = Number(m[0]);
  return Number.isFinite(n) ? n : NaN;
}

// Not a number is NaN.
export function learnArgNumber(v: unknown): number {
  for (let depth = 0; depth < 8; depth++) {
    if (v === null || v === undefined) return NaN;
    if (typeof v === "number") return v;
    if (typeof v === "string") return fromText(v, RUN_EXP);
    if (typeof v === "object") {
      const o = v as { value?: unknown; val?: unknown };
      const inner = o.value ?? o.val;
      if (inner === undefined || inner === null) return NaN;
      v = inner;
      continue;
    }
    return NaN;
  }
  return NaN;
}

export function monitorArgNumber(v: unknown): number {
  if (typeof v === "number") return v;
  if (typeof v === "string") return fromText(v, RUN);
  return NaN;
}
