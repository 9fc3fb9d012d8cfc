// The show as the remote page reads it: a compact JSON document built from the store. Colours that are style
// references are resolved by the caller's `css` (the computed custom properties of the page).
import type { Clip, Cue, Folder } from "../store/records";
import type { CoreState } from "../store/types";

export interface WebStateEnv {
  lang: string;
  i18n: Record<string, string>;
  css(property: string): string;
  skin: string | null;
  fallbackText(key: string): string;
}

const CUE_GREEN = "#3dffa0";
export const num0 = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);
export const roundedFps = (fps: unknown) => Math.round(num0(fps)) || 30;

const peakCache = new WeakMap<readonly number[], Map<number, string | null>>();

// A peak list squeezed to at most `b` buckets, each its largest peak as one hexadecimal digit 0..f.
export function peakText(peaks: readonly number[] | null | undefined, b: number): string | null {
  if (!peaks || !peaks.length) return null;
  let byCount = peakCache.get(peaks);
  if (!byCount) peakCache.set(peaks, (byCount = new Map()));
  const cached = byCount.get(b);
  if (cached !== undefined) return cached;
  const n = peaks.length;
  const k = Math.min(b, n);
  let out = "";
  for (let i = 0; i < k; i++) {
    const from = Math.floor((i * n) / k);
    const to = Math.max(from + 1, Math.floor(((i + 1) * n) / k));
    let top = 0;
    for (let j = from; j < to; j++) top = Math.max(top, num0(peaks[j]));
    out += Math.min(15, Math.max(0, Math.round(top * 15))).toString(16);
  }
  byCount.set(b, out);
  return out;
}

const itemColour = (cueColour: unknown, clipColour: unknown) => {
  const c = typeof cueColour === "string" && cueColour ? cueColour : clipColour;
  return typeof c === "string" && c.startsWith("#") ? c : CUE_GREEN;
};

// A colour as the page shows it: "#…" unchanged, var(--name) as the computed property, anything else nothing ("").
export function resolveColour(color: unknown, css: (p: string) => string): string {
  if (typeof color !== "string") return "";
  if (color.startsWith("#")) return color;
  const ref = /^var\((--[\w-]+)\)$/.exec(color);
  return (ref && css(ref[1]!)) || "";
}

const folderColour = (color: string, accent: string, css: (p: string) => string): string => resolveColour(color, css) || accent;

type Lanes = { list: { n: string; k: string }[]; of: Map<string, number>; rec: Set<string> };
const laneCache = new WeakMap<readonly unknown[], Lanes>();
// The folder's tracks without the recording tracks, numbered from 0, kept per track list.
function lanesOf(f: Folder): Lanes {
  const tracks = f.tracks ?? [];
  const hit = laneCache.get(tracks);
  if (hit) return hit;
  const lanes = tracks.filter((tr) => tr.kind !== "rec");
  const made = {
    list: lanes.map((tr) => ({ n: tr.name, k: tr.kind === "audio" ? "a" : "v" })),
    of: new Map(lanes.map((tr, i) => [tr.id, i])),
    rec: new Set(tracks.filter((tr) => tr.kind === "rec").map((tr) => tr.id)),
  };
  laneCache.set(tracks, made);
  return made;
}

// The folder's visible clips by start: those on it, minus hidden ones.
const visibleClips = (clips: readonly Clip[]) => clips.filter((c) => !c.hidden).sort((a, b) => a.startFrame - b.startFrame);

const cueEntry = (c: Clip, cue: Cue, env: WebStateEnv) => ({
  id: c.id,
  cueId: cue.id,
  name: cue.name || c.name || env.fallbackText("app.remoteCueFallback"),
  color: itemColour(cue.color, c.color),
  start: c.startFrame,
  end: c.startFrame + Math.max(1, num0(c.durationFrames)),
});

function clipEntry(c: Clip, cue: Cue | undefined, ln: number, env: WebStateEnv) {
  const entry: Record<string, unknown> = {
    start: c.startFrame,
    dur: num0(c.durationFrames),
    name: cue?.name || c.name || env.fallbackText("app.remoteClipFallback"),
    color: itemColour(cue?.color, c.color),
    music: Boolean(c.isMusic),
    pk: c.isMusic ? peakText(c.peaks, 160) : null,
    ln,
  };
  if (c.isMusic) Object.assign(entry, { ao: Math.max(0, num0(c.audioOffset)), ad: num0(c.audioDuration), wp: peakText(c.peaks, 900) });
  return entry;
}

const cueOf = (s: CoreState, c: Clip) => (c.cueId ? s.cues[c.cueId] : undefined);

function folderHead(s: CoreState, f: Folder, accent: string, env: WebStateEnv) {
  const ph = s.folderPlayheads[f.id];
  return { id: f.id, name: f.name, offset: num0(f.offsetFrames), color: folderColour(f.color, accent, env.css), ph: typeof ph === "number" ? ph : null };
}

// A folder's lanes, cues and clips.
function makeFolderBody(s: CoreState, f: Folder, clips: readonly Clip[], env: WebStateEnv) {
  const lanes = lanesOf(f);
  const visible = visibleClips(clips);
  // A clip on a MIDI REC track fires like any other, so it is a cue here as in the main window's NEXT CUE; only
  // the lanes drawn leave the recording tracks out.
  const shown = visible.filter((c) => !lanes.rec.has(c.track));
  return {
    lanes: lanes.list,
    cues: visible.flatMap((c) => {
      const cue = cueOf(s, c);
      return c.isMusic || !cue ? [] : [cueEntry(c, cue, env)];
    }),
    clips: shown.map((c) => clipEntry(c, cueOf(s, c), lanes.of.get(c.track) ?? -1, env)),
  };
}

// The same, kept while the folder's clips (each the same object), the cues, its tracks and the fallback names are
// unchanged: an edit rebuilds the entries of the folder it is in, not the others'.
type FolderBody = { clips: readonly Clip[]; cues: CoreState["cues"]; tracks: unknown; fallbacks: string; body: ReturnType<typeof makeFolderBody> };
const folderBodies = new Map<string, FolderBody>();
function folderBody(s: CoreState, f: Folder, clips: readonly Clip[], fallbacks: string, env: WebStateEnv) {
  const hit = folderBodies.get(f.id);
  const same = hit && hit.cues === s.cues && hit.tracks === f.tracks && hit.fallbacks === fallbacks;
  if (same && hit.clips.length === clips.length && hit.clips.every((c, i) => c === clips[i])) return hit.body;
  const body = makeFolderBody(s, f, clips, env);
  folderBodies.set(f.id, { clips, cues: s.cues, tracks: f.tracks, fallbacks, body });
  return body;
}

// Each folder's clips in one pass over the show.
function clipsByFolder(s: CoreState): Map<string, Clip[]> {
  const by = new Map<string, Clip[]>(s.folders.map((f) => [f.id, []]));
  for (const c of Object.values(s.clips)) by.get(c.folderId)?.push(c);
  return by;
}

// The clock and transport fields that open both the web remote's and the mini window's documents, in their order.
export const transportFields = (s: CoreState) => ({
  fps: roundedFps(s.fps),
  off: num0(s.offsetFrames),
  mode: s.transportMode,
  running: Boolean(s.running),
  ltc: { on: Boolean(s.ltc.reading), locked: Boolean(s.ltc.locked) },
  playing: s.playingFolderId ?? null,
});

// The document without its transport head (`transportFields`), which the remote page reads ahead of it and which
// is pushed on its own: the start of playing changes the head alone.
export function webStateBody(s: CoreState, env: WebStateEnv) {
  const accent = env.css("--orange") || "#4d8bff";
  const byFolder = clipsByFolder(s);
  const fallbacks = `${env.fallbackText("app.remoteCueFallback")}\u0000${env.fallbackText("app.remoteClipFallback")}`;
  for (const id of folderBodies.keys()) if (!byFolder.has(id)) folderBodies.delete(id);
  return {
    active: s.activeFolderId,
    accent,
    accentRgb: env.css("--accent-rgb") || "77,139,255",
    skin: env.skin || "dark",
    folders: s.folders.map((f) => ({ ...folderHead(s, f, accent, env), ...folderBody(s, f, byFolder.get(f.id)!, fallbacks, env) })),
    lang: env.lang,
    i18n: env.i18n,
  };
}

// While the transport runs it renews `folderPlayheads` on every tick for the playing folder, whose position the web
// remote and the mini window take from the clock instead. Counting that as a change would rebuild and resend a whole
// document (a megabyte with thousands of clips) on every tick, so while running only the other folders' playheads
// count. Each reader keeps its own memory: the returned function gives a new token whenever a playhead that counts
// changed since its last call.
export function playheadsInput(): (s: CoreState) => object {
  let heads: { seen: Record<string, number>; token: object } | null = null;
  return (s) => {
    const skip = s.running ? s.playingFolderId : null;
    const now = s.folderPlayheads;
    const prev = heads?.seen;
    // The playing folder's entry does not count, not even when it first appears at the start of playing. What was
    // seen stays what the token stands for, so the playhead that stopping leaves counts against the one before.
    const same = !!prev && [...Object.keys(prev), ...Object.keys(now)].every((id) => id === skip || (Object.hasOwn(prev, id) === Object.hasOwn(now, id) && prev[id] === now[id]));
    if (!same) heads = { seen: now, token: {} };
    return heads!.token;
  };
}
const webPlayheads = playheadsInput();

// What the tick compares by identity before building each part. The texts' revision, not the language code: a
// switch is followed by the arrival of the language's dictionary, and the texts change again then.
export const webBodyInputs = (s: CoreState, textsRevision: number, theme: string) => [
  s.clips,
  s.folders,
  s.cues,
  s.activeFolderId,
  textsRevision,
  webPlayheads(s),
  theme,
];
export const webHeadInputs = (s: CoreState) => [s.transportMode, s.playingFolderId, s.offsetFrames, roundedFps(s.fps), s.ltc.reading, s.ltc.locked, s.running];
