// The window's audio store on the page's bridge and blob addresses.
import { bridge } from "../bridge";
import { createAudioStore } from "./audioStore";

export const audioStore = createAudioStore(bridge, {
  create: (bytes, mime) => URL.createObjectURL(bytes instanceof Blob ? bytes : new Blob([bytes], { type: mime })),
  revoke: (url) => URL.revokeObjectURL(url),
});

// A data URL decoded into a blob address of its MIME type ("audio/mpeg" when it names none).
export function blobFromDataUrl(dataUrl: string): string | null {
  const comma = dataUrl.indexOf(",");
  if (comma < 0) return null;
  const head = dataUrl.slice(5, comma);
  const mime = head.split(";")[0] || "audio/mpeg";
  const bin = atob(dataUrl.slice(comma + 1));
  const bytes = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
  return URL.createObjectURL(new Blob([bytes], { type: mime }));
}
