// Audio references: "@@AUDIO:" + a back-end store id (a lower-case letter and digits) + "@@". The document holds
// these instead of song bytes; the back end swaps them for data URLs when it writes a file.
const REF = /^@@AUDIO:([a-z][0-9]+)@@$/;

export const isAudioRef = (v: unknown): v is string => typeof v === "string" && REF.test(v);
export const audioRefId = (v: unknown): string | null => (typeof v === "string" ? (REF.exec(v)?.[1] ?? null) : null);
export const makeAudioRef = (id: string): string => `@@AUDIO:${id}@@`;

interface DocLike {
  musicLibrary?: unknown;
  clips?: unknown;
}

// Ids referenced by a document's songs (`dataUrl`) and clips (`audioData`).
export function audioRefsIn(doc: DocLike | null | undefined): Set<string> {
  const ids = new Set<string>();
  const add = (v: unknown) => {
    const id = audioRefId(v);
    if (id) ids.add(id);
  };
  if (Array.isArray(doc?.musicLibrary)) for (const m of doc.musicLibrary) add(m?.dataUrl);
  const clips = doc?.clips;
  if (clips && typeof clips === "object") for (const c of Object.values(clips as Record<string, { audioData?: unknown }>)) add(c?.audioData);
  return ids;
}

const MIME_BY_EXT: Record<string, string> = {
  mp3: "audio/mpeg", wav: "audio/wav", aif: "audio/aiff", aiff: "audio/aiff", flac: "audio/flac", ogg: "audio/ogg",
  opus: "audio/ogg", m4a: "audio/mp4", aac: "audio/aac", caf: "audio/x-caf",
};

export function mimeOf(file: { type?: string; name?: string }): string {
  if (file.type) return file.type;
  const name = String(file.name ?? "");
  const dot = name.lastIndexOf(".");
  return (dot >= 0 && MIME_BY_EXT[name.slice(dot + 1).toLowerCase()]) || "audio/mpeg";
}

export function isAudioFile(file: { type?: string; name?: string }): boolean {
  return (file.type ?? "").startsWith("audio") || /\.(mp3|wav|wave|aac|m4a|flac|ogg|oga|opus|aif|aiff|aifc|caf)$/i.test(file.name ?? "");
}
