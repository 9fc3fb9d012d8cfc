// Readable name of a Resolume parameter address: "Layer 1 · Opacity", "Layer 2 · Blur Amount", "Master".
import { addressLabel } from "../../shared/osc/addressLabel";

const spaced = (part: string) => {
  const s = part.replace(/([a-z])([A-Z])/g, "$1 $2");
  return s.charAt(0).toUpperCase() + s.slice(1);
};

export function paramLabel(address: unknown): string {
  const text = String(address ?? "");
  if (text.toLowerCase() === "/composition/master") return "Master";
  const parts = text.split("/").filter(Boolean);
  const slot = addressLabel(text);
  if (slot) return `${slot} · ${spaced(parts[parts.length - 1] ?? "")}`;
  return parts.slice(-2).join(" · ");
}
