// Library rules that need no page: name order, the text a search looks in, and the short forms shown on cards.
import type { MusicItem } from "../store/records";

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });

// Numbers by value, case and accents ignored: "Track 2" before "track 10".
export const compareNames = (a: string, b: string): number => collator.compare(a, b);

// Whole seconds as m:ss.
export function mss(seconds: number): string {
  const s = Math.max(0, Math.floor(Number(seconds) || 0));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}

export const sizeMb = (bytes: number): string => ((Number(bytes) || 0) / 1_000_000).toFixed(1);

// Name, m:ss, the minutes, the seconds and the size in MB, lower case: what a search query is looked for in.
export function songSearchText(song: Pick<MusicItem, "name" | "duration" | "size">): string {
  const secs = Math.max(0, Math.floor(Number(song.duration) || 0));
  return [String(song.name ?? ""), mss(secs), String(Math.floor(secs / 60)), String(secs % 60), sizeMb(song.size)].join(" ").toLowerCase();
}

export function songMatches(song: Pick<MusicItem, "name" | "duration" | "size">, query: string): boolean {
  const q = query.trim().toLowerCase();
  return !q || songSearchText(song).includes(q);
}

// Files in the order songs are added: by name, as the library sorts.
export function byName<T extends { name: string }>(files: readonly T[]): T[] {
  return [...files].sort((a, b) => compareNames(a.name, b.name));
}

// Positions after moving the selected entries one step up (-1) or down (+1); a selected block moves as a block
// and stops at the end of the list. Answers the new order.
export function moveSelected<T>(list: readonly T[], selected: (x: T) => boolean, direction: number): T[] {
  const order = [...list];
  const pos = order.map((x, i) => (selected(x) ? i : -1)).filter((i) => i >= 0);
  if (direction < 0) {
    for (const i of pos) if (i > 0 && !selected(order[i - 1]!)) [order[i - 1], order[i]] = [order[i]!, order[i - 1]!];
  } else {
    for (const i of pos.reverse()) if (i < order.length - 1 && !selected(order[i + 1]!)) [order[i + 1], order[i]] = [order[i]!, order[i + 1]!];
  }
  return order;
}
