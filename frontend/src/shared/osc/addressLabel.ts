// Readable labels for Resolume addresses: "Layer 2 · Column 3 · Clip 3" (long) or "L2 Col3 C3" (short).
const KINDS = ["groups", "layergroups", "layers", "columns", "clips", "decks"] as const;
type Kind = (typeof KINDS)[number];
const LONG: Record<Kind, string> = { groups: "Group", layergroups: "Group", layers: "Layer", columns: "Column", clips: "Clip", decks: "Deck" };
const SHORT: Record<Kind, string> = { groups: "G", layergroups: "G", layers: "L", columns: "Col", clips: "C", decks: "D" };
const PAIR = /\/(groups|layergroups|layers|columns|clips|decks)\/(\d+)(?=\/|$)/g;

const cache = new Map<string, string>();

export function addressLabel(address: string | null | undefined, short = false): string {
  const text = String(address ?? "");
  const key = `${short ? 1 : 0}|${text}`;
  const hit = cache.get(key);
  if (hit !== undefined) return hit;
  const found: Partial<Record<Kind, string>> = {};
  for (const m of text.matchAll(PAIR)) found[m[1] as Kind] = m[2]!;
  // A clip address names its column through the clip number.
  if (found.clips !== undefined && found.layers !== undefined && found.columns === undefined) found.columns = found.clips;
  const parts: string[] = [];
  for (const k of KINDS) {
    if (found[k] === undefined) continue;
    if (k === "layergroups" && found.groups !== undefined) continue;
    parts.push(short ? `${SHORT[k]}${found[k]}` : `${LONG[k]} ${found[k]}`);
  }
  const label = parts.join(short ? " " : " · ");
  if (cache.size > 4000) cache.clear();
  cache.set(key, label);
  return label;
}
