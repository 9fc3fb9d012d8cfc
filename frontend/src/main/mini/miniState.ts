// The show as the mini window reads it: every folder as a tile, and the active folder's lanes, clips and cues in
// full. The page holds no project of its own, so this document is all it knows.
import { addressLabel } from "../../shared/osc/addressLabel";
import { addressValueSpec } from "../../shared/osc/valueTypes";
import { clipConnect, columnConnect } from "../store/helpers";
import { followActive } from "../cues/follow";
import type { Clip, Cue, Folder, Keyframe } from "../store/records";
import type { CoreState } from "../store/types";
import { num0, peakText, playheadsInput, resolveColour, transportFields } from "../remote/webState";

export interface MiniStateEnv {
  lang: string;
  css(property: string): string;
  recFollow: boolean;
  ack: number;
}

const PLAIN_ENDS = ["/connect", "/select", "/clear", "/play", "/pause", "/resync", "/tempotap"];
const KF_POINTS = 240;

// The curve of a float clip, thinned to about 240 points over the address's own value range.
const curveCache = new WeakMap<readonly Keyframe[], Map<string, [number, number][]>>();
export function keyframeCurve(keys: readonly Keyframe[], address: string): [number, number][] {
  let byAddress = curveCache.get(keys);
  if (!byAddress) curveCache.set(keys, (byAddress = new Map()));
  const hit = byAddress.get(address);
  if (hit) return hit;
  const spec = addressValueSpec(address);
  let lo: number;
  let hi: number;
  if (spec && spec.kind !== "string" && Number.isFinite(spec.min) && Number.isFinite(spec.max) && spec.max > spec.min) [lo, hi] = [spec.min, spec.max];
  else {
    const values = keys.map((k) => num0(k.v));
    [lo, hi] = [Math.min(0, ...values), Math.max(1, ...values)];
  }
  const step = Math.max(1, Math.ceil(keys.length / KF_POINTS));
  const picked: Keyframe[] = [];
  for (let i = 0; i < keys.length; i += step) picked.push(keys[i]!);
  if (picked[picked.length - 1] !== keys[keys.length - 1]) picked.push(keys[keys.length - 1]!);
  const round = (v: number, d: number) => Math.round(v * 10 ** d) / 10 ** d;
  const curve = picked.map((k): [number, number] => [round(num0(k.t), 4), round(Math.min(1, Math.max(0, (num0(k.v) - lo) / (hi - lo))), 3)]);
  byAddress.set(address, curve);
  return curve;
}

const hasCurve = (c: Clip, cue: Cue) =>
  (c.keyframes?.length ?? 0) >= 2 && cue.mode === "float" && !PLAIN_ENDS.some((end) => cue.oscAddress.toLowerCase().endsWith(end));

const isTrigger = (address: string) => !!(clipConnect(address) || columnConnect(address));

function clipEntry(s: CoreState, c: Clip, ln: number, env: MiniStateEnv) {
  const cue = c.cueId ? s.cues[c.cueId] : undefined;
  const entry: Record<string, unknown> = { id: c.id, tr: c.track, ln, start: c.startFrame, dur: Math.max(1, num0(c.durationFrames)), name: cue?.name || c.name || "" };
  if (c.isMusic) {
    return Object.assign(entry, {
      color: env.css("--neon-cyan") || "#22d3ee",
      music: 1,
      ao: Math.max(0, num0(c.audioOffset)),
      ad: num0(c.audioDuration),
      wp: peakText(c.peaks, 900) ?? undefined,
    });
  }
  entry.color = resolveColour(cue?.color, env.css) || resolveColour(c.color, env.css) || "#3dffa0";
  const address = cue?.oscAddress ?? "";
  const slot = addressLabel(address);
  if (slot) Object.assign(entry, { slot, slotS: addressLabel(address, true) });
  if (c.startOnly && !(followActive(c, env.recFollow) && isTrigger(address))) entry.so = 1;
  if (c.hidden) entry.hid = 1;
  if (c.follow) entry.fo = 1;
  if (cue?.mode === "hold") entry.hold = 1;
  if (c.note) entry.note = 1;
  if (cue && hasCurve(c, cue)) entry.kf = keyframeCurve(c.keyframes!, cue.oscAddress);
  return entry;
}

function activeParts(s: CoreState, f: Folder, env: MiniStateEnv) {
  const lanes = (f.tracks ?? []).filter((tr) => tr.kind !== "rec");
  const laneOf = new Map(lanes.map((tr, i) => [tr.id, i]));
  const clips = Object.values(s.clips)
    .filter((c) => c.folderId === f.id && laneOf.has(c.track))
    .sort((a, b) => a.startFrame - b.startFrame);
  return {
    lanes: lanes.map((tr) => ({ id: tr.id, n: tr.name, k: tr.kind === "audio" ? "a" : "v", lk: Boolean(tr.locked) })),
    live: Boolean(s.running) && s.playingFolderId === f.id,
    clips: clips.map((c) => clipEntry(s, c, laneOf.get(c.track)!, env)),
    cues: clips.filter((c) => !c.isMusic && !c.hidden && c.cueId && s.cues[c.cueId]).map((c) => ({ start: c.startFrame, name: s.cues[c.cueId!]!.name })),
  };
}

// The active folder's lanes, clips and cues, with their JSON text, kept while none of what they are made of changed.
// While playing, the transport renews `folderPlayheads` on every tick, so the document is rebuilt every 100 ms; its
// bulk (thousands of clips) is not, and is not serialised again.
type ActiveParts = ReturnType<typeof activeParts>;
let partsMemo: { inputs: unknown[]; parts: ActiveParts; text: string } | null = null;
function cachedParts(s: CoreState, f: Folder, env: MiniStateEnv) {
  const inputs = [s.clips, s.cues, f, s.running, s.playingFolderId, env.recFollow, env.css("--orange"), env.css("--neon-cyan")];
  if (!partsMemo || inputs.some((v, i) => !Object.is(v, partsMemo!.inputs[i]))) {
    const parts = activeParts(s, f, env);
    partsMemo = { inputs, parts, text: JSON.stringify(parts) };
  }
  return partsMemo;
}

export const miniActiveFolder = (s: CoreState): Folder | undefined => s.folders.find((f) => f.id === s.activeFolderId) ?? s.folders[0];

function folderRecord(s: CoreState, f: Folder, accent: string, env: MiniStateEnv) {
  const ph = s.folderPlayheads[f.id];
  return { id: f.id, name: f.name, offset: num0(f.offsetFrames), color: resolveColour(f.color, env.css) || accent, ph: typeof ph === "number" ? ph : null };
}

// The document in three pieces around its folders: the keys before them, the folder records, the keys after.
function pieces(s: CoreState, env: MiniStateEnv) {
  const active = miniActiveFolder(s);
  return {
    active,
    accent: env.css("--orange") || "#4d8bff",
    before: { ...transportFields(s), active: active?.id, lang: env.lang },
    after: {
      sel: s.selectedClipIds.filter((id) => active && s.clips[id]?.folderId === active.id),
      cb: Array.isArray(s.clipsClipboard) && s.clipsClipboard.length > 0,
      undo: s._history.length > 0,
      redo: s._future.length > 0,
      ack: env.ack,
    },
  };
}

export function buildMiniState(s: CoreState, env: MiniStateEnv) {
  const { active, accent, before, after } = pieces(s, env);
  const folders = s.folders.map((f) => {
    const rec = folderRecord(s, f, accent, env);
    return f === active ? { ...rec, ...cachedParts(s, f, env).parts } : rec;
  });
  return { ...before, folders, ...after };
}

// The document's text, equal to JSON.stringify(buildMiniState(...)), with the active folder's bulk spliced in
// from its cached text.
export function miniStateText(s: CoreState, env: MiniStateEnv): string {
  const { active, accent, before, after } = pieces(s, env);
  const folders = s.folders.map((f) => {
    const rec = JSON.stringify(folderRecord(s, f, accent, env));
    return f === active ? `${rec.slice(0, -1)},${cachedParts(s, f, env).text.slice(1)}` : rec;
  });
  return `${JSON.stringify(before).slice(0, -1)},"folders":[${folders.join(",")}],${JSON.stringify(after).slice(1)}`;
}

const miniPlayheads = playheadsInput();

// What the push compares by identity before building anything.
export const miniStateInputs = (s: CoreState, env: MiniStateEnv) => [
  s.clips,
  s.folders,
  s.cues,
  s.transportMode,
  s.playingFolderId,
  s.activeFolderId,
  s.offsetFrames,
  s.fps,
  env.lang,
  miniPlayheads(s),
  s.ltc.reading,
  s.ltc.locked,
  s.running,
  s.selectedClipIds,
  Array.isArray(s.clipsClipboard) && s.clipsClipboard.length > 0,
  s._history.length,
  s._future.length,
  env.ack,
  s.musicLibrary,
  env.recFollow,
];
