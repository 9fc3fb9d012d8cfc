// The show as the remote page reads it: a compact JSON document built from the store. Colours that are style
// references are resolved by the caller's `css` (the computed custom properties of the page).
import type { Clip, Folder } from "../store/records";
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

function folderEntry(s: CoreState, f: Folder, accent: string, env: WebStateEnv) {
  const lanes = (f.tracks ?? []).filter((tr) => tr.kind !== "rec");
  const laneOf = new Map(lanes.map((tr, i) => [tr.id, i]));
  const recTracks = new Set((f.tracks ?? []).filter((tr) => tr.kind === "rec").map((tr) => tr.id));
  const clips = Object.values(s.clips)
    .filter((c) => c.folderId === f.id && !c.hidden && !recTracks.has(c.track))
    .sort((a, b) => a.startFrame - b.startFrame);
  const cueOf = (c: Clip) => (c.cueId ? s.cues[c.cueId] : undefined);
  const ph = s.folderPlayheads[f.id];
  return {
    id: f.id,
    name: f.name,
    offset: num0(f.offsetFrames),
    color: folderColour(f.color, accent, env.css),
    ph: typeof ph === "number" ? ph : null,
    lanes: lanes.map((tr) => ({ n: tr.name, k: tr.kind === "audio" ? "a" : "v" })),
    cues: clips.flatMap((c) => {
      const cue = cueOf(c);
      if (c.isMusic || !cue) return [];
      const name = cue.name || c.name || env.fallbackText("app.remoteCueFallback");
      return [{ id: c.id, cueId: cue.id, name, color: itemColour(cue.color, c.color), start: c.startFrame, end: c.startFrame + Math.max(1, num0(c.durationFrames)) }];
    }),
    clips: clips.map((c) => {
      const cue = cueOf(c);
      const entry: Record<string, unknown> = {
        start: c.startFrame,
        dur: num0(c.durationFrames),
        name: cue?.name || c.name || env.fallbackText("app.remoteClipFallback"),
        color: itemColour(cue?.color, c.color),
        music: Boolean(c.isMusic),
        pk: c.isMusic ? peakText(c.peaks, 160) : null,
        ln: laneOf.get(c.track) ?? -1,
      };
      if (c.isMusic) Object.assign(entry, { ao: Math.max(0, num0(c.audioOffset)), ad: num0(c.audioDuration), wp: peakText(c.peaks, 900) });
      return entry;
    }),
  };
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

export function buildWebState(s: CoreState, env: WebStateEnv) {
  const accent = env.css("--orange") || "#4d8bff";
  return {
    ...transportFields(s),
    active: s.activeFolderId,
    accent,
    accentRgb: env.css("--accent-rgb") || "77,139,255",
    skin: env.skin || "dark",
    folders: s.folders.map((f) => folderEntry(s, f, accent, env)),
    lang: env.lang,
    i18n: env.i18n,
  };
}

// What the tick compares by identity before building anything. The texts' revision, not the language code: a switch
// is followed by the arrival of the language's dictionary, and the texts change again then.
export const webStateInputs = (s: CoreState, textsRevision: number, theme: string) => [
  s.clips,
  s.folders,
  s.cues,
  s.transportMode,
  s.playingFolderId,
  s.activeFolderId,
  s.offsetFrames,
  roundedFps(s.fps),
  textsRevision,
  s.folderPlayheads,
  s.ltc.reading,
  s.ltc.locked,
  s.running,
  theme,
];
