// Device names as Resolume, the MIDI ports and TouchOSC spell them differ in case, numbering and punctuation
// ("2- APC40 mkII" in Resolume is the port "APC40 mkII"); both sides are compared in one normal form.

// Lower case, a leading "digits -" prefix (blanks around it allowed) removed, then letters a-z and digits only.
export function devNormName(name: unknown): string {
  return String(name ?? "")
    .toLowerCase()
    .replace(/^\s*\d+\s*-\s*/, "")
    .replace(/[^a-z0-9]/g, "");
}

// Two names match when both normalise to something and one contains the other.
export function devMatch(a: unknown, b: unknown): boolean {
  const x = devNormName(a);
  const y = devNormName(b);
  return !!x && !!y && (x === y || x.includes(y) || y.includes(x));
}
