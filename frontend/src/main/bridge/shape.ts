// Argument shaping of the command bridge: how loosely typed values from the interface become the JSON fields
// a command expects. Each helper is total: it never throws, whatever it is given.

// Missing, empty, 0 and false become "".
export const text = (v: unknown): string => (v === undefined || v === null || v === "" || v === 0 || v === false ? "" : String(v));
export const trimmed = (v: unknown): string => text(v).trim();
export const num = (v: unknown): number => (typeof v === "number" ? v : Number(v));
export const numOr0 = (v: unknown): number => {
  const n = num(v);
  return Number.isNaN(n) || n === 0 ? 0 : n;
};
export const int32 = (v: unknown): number => num(v) | 0;
export const bool = (v: unknown): boolean => Boolean(v);
export const list = <T = unknown>(v: unknown): T[] => (v === undefined || v === null ? [] : Array.from(v as Iterable<T>));

// Frame numbers: whole, at least 0.
export const frameArg = (v: unknown): number => Math.max(0, Math.round(numOr0(v)));

// Frame rate: NaN and 0 become 30, then whole, at least 1.
export const fpsArg = (v: unknown): number => {
  const n = num(v);
  return Math.max(1, Math.round(Number.isNaN(n) || n === 0 ? 30 : n));
};

// The text a failed command carried, whatever shape the host gave the rejection.
export function errorText(e: unknown): string {
  if (typeof e === "string") return e;
  if (e && typeof e === "object" && "message" in e && typeof (e as { message: unknown }).message === "string") return (e as Error).message;
  return String(e);
}

// A raw answer as bytes: a buffer is wrapped, a number array copied, a typed view re-wrapped over the same bytes.
export function toBytes(v: unknown): Uint8Array | null {
  let out: Uint8Array | null = null;
  if (v instanceof ArrayBuffer) out = new Uint8Array(v);
  else if (Array.isArray(v)) out = Uint8Array.from(v as number[]);
  else if (ArrayBuffer.isView(v)) out = new Uint8Array(v.buffer, v.byteOffset ?? 0, v.byteLength);
  return out && out.length > 0 ? out : null;
}
