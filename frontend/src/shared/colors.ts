// Colour helpers shared by every window: accent shade mixing, hex parsing, swatches.
export function parseHex(color: string, doubleShort = true): [number, number, number] | null {
  let h = String(color ?? "").trim().replace(/^#/, "");
  if (doubleShort && /^[0-9a-f]{3}$/i.test(h)) h = h.replace(/./g, (c) => c + c);
  if (!/^[0-9a-f]{6}$/i.test(h)) return null;
  return [parseInt(h.slice(0, 2), 16), parseInt(h.slice(2, 4), 16), parseInt(h.slice(4, 6), 16)];
}

const hex2 = (v: number) => v.toString(16).padStart(2, "0");

// Moves each channel towards white (f > 0) or black (f < 0) by |f|; halves round upwards.
export function mix(color: string, f: number): string {
  const rgb = parseHex(color) ?? [0, 0, 0];
  const t = f > 0 ? 255 : 0;
  return "#" + rgb.map((v) => hex2(Math.floor((t - v) * Math.abs(f) + v + 0.5))).join("");
}

// Hex values of the fixed colour references, for colour fields when a custom property cannot be read.
export const VAR_HEX: Readonly<Record<string, string>> = {
  "var(--orange)": "#ff7a1a",
  "var(--neon-green)": "#3dffa0",
  "var(--neon-cyan)": "#2ad4ff",
  "var(--neon-purple)": "#9b5cff",
  "var(--neon-pink)": "#ff4d9d",
  "var(--neon-red)": "#ff3b3b",
  "var(--neon-yellow)": "#ffd24d",
  "var(--neon-blue)": "#4d8bff",
};

// A colour text that starts with "#": hex as given, a custom-property reference resolved by `resolveVar`, else
// looked up in `table` when one is given.
export function colorToHex(
  color: string | null | undefined,
  fallback = "#ff7a1a",
  resolveVar?: (name: string) => string,
  table?: Readonly<Record<string, string>>,
): string {
  const c = String(color ?? "").trim();
  if (!c) return fallback;
  if (c.startsWith("#")) return c;
  const m = /^var\(\s*(--[\w-]+)\s*(?:,[^)]*)?\)$/.exec(c);
  const fromTable = () => table?.[c] ?? fallback;
  if (!m || !resolveVar) return fromTable();
  let value = "";
  try {
    value = String(resolveVar(m[1]!) ?? "").trim();
  } catch {
    // An unreadable property falls through to the table.
  }
  if (value.startsWith("#")) return value;
  const nums = value.match(/-?\d+(?:\.\d+)?/g);
  if (nums && nums.length >= 3) return "#" + nums.slice(0, 3).map((n) => hex2(Math.max(0, Math.min(255, Math.round(Number(n)))))).join("");
  return fromTable();
}

export const SWATCHES = [
  "#ff7a1a", "#ff9f43", "#ffd32a", "#fffa65", "#c8ff5a", "#7bed9f", "#3dffa0", "#2bcbba",
  "#2ad4ff", "#48dbfb", "#54a0ff", "#5f6dff", "#7b6dff", "#9b59ff", "#c56cf0", "#e056fd",
  "#ff6b9d", "#ff4d8d", "#ff5e57", "#ff3838", "#d63031", "#ff7675", "#fab1a0", "#e17055",
  "#ffffff", "#c8d6e5", "#8395a7", "#576574", "#2f3640", "#1e272e", "#10ac84", "#0abde3",
] as const;
