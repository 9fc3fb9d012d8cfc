// Interface accent: seven palettes or a custom colour whose shades are mixed, carried by the "--orange" family
// of custom properties on the root element. Stored as "ksrn.theme" {id, custom}.
import { mix, parseHex } from "./colors";

export interface Palette {
  id: string;
  nameKey: string;
  name: string;
  base: string;
  light: string;
  dark: string;
  deep: string;
}

export const PALETTES: readonly Palette[] = [
  { id: "red", nameKey: "theme.presetRed", name: "Red (HUD)", base: "#ff2e2e", light: "#ff6a5e", dark: "#e01818", deep: "#a30f0f" },
  { id: "blue", nameKey: "theme.presetBlue", name: "Cyber Blue", base: "#4d8bff", light: "#7eb0ff", dark: "#2f6fe0", deep: "#1a4fb8" },
  { id: "orange", nameKey: "theme.presetAmber", name: "Amber (classic)", base: "#ff7a1a", light: "#ffa94d", dark: "#e85d0c", deep: "#b8470a" },
  { id: "green", nameKey: "theme.presetGreen", name: "Matrix Green", base: "#27e36a", light: "#74ff9f", dark: "#11b84c", deep: "#0a7d33" },
  { id: "purple", nameKey: "theme.presetViolet", name: "Violet", base: "#9b5cff", light: "#c39bff", dark: "#7a32e0", deep: "#561ba3" },
  { id: "pink", nameKey: "theme.presetMagenta", name: "Magenta", base: "#ff4d9d", light: "#ff8cbf", dark: "#e01874", deep: "#a30f51" },
  { id: "cyan", nameKey: "theme.presetCyan", name: "Ice Cyan", base: "#2ad4ff", light: "#7ee6ff", dark: "#11a8e0", deep: "#0a73a3" },
];

export const THEME_KEY = "ksrn.theme";
export const DEFAULT_THEME = { id: "blue", custom: "#ff2e2e" } as const;
export interface ThemeChoice {
  id: string;
  custom: string;
}

export function readThemeChoice(raw: string | null): ThemeChoice {
  if (raw === null) return { ...DEFAULT_THEME };
  try {
    const v = JSON.parse(raw) as Partial<ThemeChoice> | null;
    if (!v || typeof v !== "object") return { ...DEFAULT_THEME };
    return { id: typeof v.id === "string" ? v.id : DEFAULT_THEME.id, custom: typeof v.custom === "string" ? v.custom : DEFAULT_THEME.custom };
  } catch {
    return { ...DEFAULT_THEME };
  }
}

export function customShades(color: string): Omit<Palette, "id" | "nameKey" | "name"> {
  return { base: color, light: mix(color, 0.35), dark: mix(color, -0.18), deep: mix(color, -0.4) };
}

export function resolveShades(id: string, custom: string | null | undefined) {
  if (id === "custom" && custom && parseHex(custom)) return customShades(custom);
  return PALETTES.find((p) => p.id === id) ?? PALETTES[1]!;
}

// The six custom properties for a choice.
export function accentProperties(id: string, custom?: string | null): Record<string, string> {
  const s = resolveShades(id, custom);
  const [r, g, b] = parseHex(s.base) ?? [77, 139, 255];
  return {
    "--orange": s.base,
    "--orange-hi": s.light,
    "--orange-lo": s.dark,
    "--orange-deep": s.deep,
    "--orange-glow": `rgba(${r}, ${g}, ${b}, 0.55)`,
    "--accent-rgb": `${r}, ${g}, ${b}`,
  };
}

// Everything that keeps a resolved accent (the timeline's canvases) listens here, so a new interface colour
// reaches it too.
const accentListeners = new Set<() => void>();
export function onAccentChange(fn: () => void): () => void {
  accentListeners.add(fn);
  return () => accentListeners.delete(fn);
}

export function applyAccent(style: { setProperty(name: string, value: string): void }, id: string, custom?: string | null): void {
  for (const [k, v] of Object.entries(accentProperties(id, custom))) style.setProperty(k, v);
  for (const fn of accentListeners) fn();
}
