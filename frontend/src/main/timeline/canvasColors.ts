// Concrete colours for canvas drawing: custom-property references resolved once and kept until the interface
// colour changes (the accent family is what changes), then resolved again.
import { parseHex } from "../../shared/colors";
import { onAccentChange } from "../../shared/theme";

const cache = new Map<string, string>();
let version = 0;
const redraws = new Set<() => void>();

onAccentChange(() => {
  cache.clear();
  version++;
  for (const fn of redraws) fn();
});

export const colorVersion = () => version;

// Lane canvases register to draw again after the colours changed.
export function onColorsChanged(fn: () => void): () => void {
  redraws.add(fn);
  return () => redraws.delete(fn);
}

export function canvasColor(color: string | null | undefined, readVar: (name: string) => string): string {
  const c = String(color ?? "").trim();
  if (!c) return "#5b9bff";
  if (!c.startsWith("var(")) return c;
  const hit = cache.get(c);
  if (hit) return hit;
  const m = /^var\(\s*(--[\w-]+)/.exec(c);
  let value = "";
  try {
    value = m ? String(readVar(m[1]!) ?? "").trim() : "";
  } catch {
    value = "";
  }
  const out = value || "#22d3ee";
  cache.set(c, out);
  return out;
}

// "#rrggbb", "#rgb" or "rgb(a)(r, g, b…)" as channels; 120, 200, 255 when it cannot be read.
export function rgbOf(color: string): [number, number, number] {
  const c = String(color ?? "").trim();
  const hex = c.startsWith("#") ? parseHex(c) : null;
  if (hex) return hex;
  const m = /^rgba?\(\s*([\d.]+)[\s,]+([\d.]+)[\s,]+([\d.]+)/i.exec(c);
  if (m) return [1, 2, 3].map((i) => Math.min(255, Math.round(Number(m[i])))) as [number, number, number];
  return [120, 200, 255];
}

export function lighten(rgb: readonly number[], f: number): [number, number, number] {
  return rgb.map((v) => Math.round(v + (255 - v) * f)) as [number, number, number];
}
