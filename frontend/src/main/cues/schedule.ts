// The cue engine's schedule built from the store: every folder's clips as items stamped in whole frames, with
// the engine's tolerances for the frame rate. Items are cached per clip object, so an unchanged clip yields the
// very same item objects and the comparison with the installed copy finds edits by identity. A folder's part is
// cached too while none of its inputs changed: a start of play rebuilds nothing and compares nothing item by item.
import { clipsOfFolder, folderPlayhead, numberOr, startTolerance } from "../store/helpers";
import type { Clip, Cue, Folder, OscOutput } from "../store/records";
import type { CoreState } from "../store/types";
import { itemFrame, itemsFor, type ClipItems, type SchedBase, type SchedClip, type SchedFollow, type SchedHold, type SchedRamp } from "./scheduleItems";

export interface SchedFolder {
  id: string;
  offset: number;
  clips: SchedClip[];
  holds: SchedHold[];
  ramps: SchedRamp[];
  follows: SchedFollow[];
}
export interface Schedule {
  folders: SchedFolder[];
  preferred: string[];
  catchUp: number;
  maxLate: number;
  strictTol: number;
  mode: "ltc" | "internal";
  internalFolder: string | null;
  gen?: string;
  seq?: number;
  prefire?: string[];
}

export const scheduleFps = (fps: unknown) => Math.round(numberOr(fps, 30)) || 30;
export const strictTolerance = startTolerance;

export function scheduleConstants(fps: number) {
  return { catchUp: Math.max(2, fps * 3), maxLate: fps * 10, strictTol: strictTolerance(fps) };
}

interface CacheEntry {
  cue: Cue;
  outputs: OscOutput[];
  fps: number;
  ord: number;
  recFollow: boolean;
  followModes: Record<string, string>;
  items: ClipItems;
}

// What a folder's part was built from besides the folder record itself.
interface FolderEntry {
  clips: CoreState["clips"];
  cues: CoreState["cues"];
  outputs: OscOutput[];
  fps: number;
  followModes: Record<string, string>;
  recFollow: boolean;
  muted: string;
  part: SchedFolder;
}

export interface ScheduleInputs {
  muted: Set<string>;
  recFollow: boolean;
}

// Sort key of a clip within one frame: its lane index, after every plain clip when it carries `after`.
export function clipOrd(clip: Clip, trackIndex: Map<string, number>): number {
  return (trackIndex.get(clip.track) ?? 0) + (clip.after ? 100000 : 0);
}

export function createScheduleBuilder() {
  const cache = new WeakMap<Clip, CacheEntry>();
  const folderCache = new WeakMap<Folder, FolderEntry>();

  function itemsOf(clip: Clip, cue: Cue, s: CoreState, fps: number, ord: number, recFollow: boolean): ClipItems {
    const e = cache.get(clip);
    if (
      e && e.cue === cue && e.outputs === s.resolumeInstances && e.fps === fps && e.ord === ord &&
      (!clip.followAuto || e.recFollow === recFollow) && (!clip.follow || e.followModes === s.followModes)
    )
      return e.items;
    const items = itemsFor(clip, cue, { fps, outputs: s.resolumeInstances, recFollow, followModes: s.followModes }, ord);
    cache.set(clip, { cue, outputs: s.resolumeInstances, fps, ord, recFollow, followModes: s.followModes, items });
    return items;
  }

  function buildFolder(f: Folder, s: CoreState, fps: number, inputs: ScheduleInputs): SchedFolder {
    const tracks = f.tracks ?? [];
    const locked = new Set(tracks.filter((t) => t.locked).map((t) => t.id));
    const trackIndex = new Map(tracks.map((t, i) => [t.id, i]));
    const picked = clipsOfFolder(s.clips, f.id)
      .filter((c) => !c.isMusic && !c.hidden && !locked.has(c.track) && !inputs.muted.has(c.id))
      .map((c) => ({ c, frame: itemFrame(c), ord: clipOrd(c, trackIndex) }))
      .sort((a, b) => a.frame - b.frame || a.ord - b.ord || (a.c.id < b.c.id ? -1 : a.c.id > b.c.id ? 1 : 0));
    const sf: SchedFolder = { id: f.id, offset: Math.max(0, Math.round(numberOr(f.offsetFrames, 0))), clips: [], holds: [], ramps: [], follows: [] };
    for (const { c, ord } of picked) {
      const cue = c.cueId ? s.cues[c.cueId] : undefined;
      if (!cue || !cue.enabled) continue;
      const it = itemsOf(c, cue, s, fps, ord, inputs.recFollow);
      if (it.clip) sf.clips.push(it.clip);
      if (it.hold) sf.holds.push(it.hold);
      if (it.ramp) sf.ramps.push(it.ramp);
      sf.follows.push(...it.follows);
    }
    return sf;
  }

  function build(s: CoreState, inputs: ScheduleInputs): Schedule {
    const fps = scheduleFps(s.fps);
    // The muted set is changed in place, so a cached part is compared by its content.
    const muted = [...inputs.muted].sort().join("\n");
    const folders: SchedFolder[] = s.folders.map((f) => {
      const e = folderCache.get(f);
      if (
        e && e.clips === s.clips && e.cues === s.cues && e.outputs === s.resolumeInstances && e.fps === fps &&
        e.followModes === s.followModes && e.recFollow === inputs.recFollow && e.muted === muted
      )
        return e.part;
      const part = buildFolder(f, s, fps, inputs);
      folderCache.set(f, { clips: s.clips, cues: s.cues, outputs: s.resolumeInstances, fps, followModes: s.followModes, recFollow: inputs.recFollow, muted, part });
      return part;
    });
    const preferred = [s.playingFolderId, s.activeFolderId].filter((x): x is string => !!x);
    return {
      folders,
      preferred,
      ...scheduleConstants(fps),
      mode: s.ltc.reading ? "ltc" : "internal",
      internalFolder: s.playingFolderId || s.activeFolderId || null,
    };
  }

  return { build, itemsOf };
}

// The engine ranks a folder by the first place its id stands in `preferred`, so a repeat of an id ranks nothing
// anew: playing the active folder ([A, A]) ranks as the installed [A] does, and starting it needs no patch
// (the GO's own round trip to the engine, the first one after opening a show the slowest of all).
const ranking = (preferred: string[]) => [...new Set(preferred)];
export const scheduleMeta = (s: Schedule) => JSON.stringify([ranking(s.preferred), s.catchUp, s.maxLate, s.strictTol, s.mode, s.internalFolder]);

// How close to its folder's playhead a clip counts as at the playhead, in frames either side.
const NEAR_FRAMES = 3;
const clipEnd = (c: Clip) => c.startFrame + Math.max(1, c.durationFrames);

// Prefire ids still worth sending: dropped when the clip is gone or ended well before its folder's playhead.
export function prefireList(ids: Set<string>, s: CoreState): string[] {
  const fps = scheduleFps(s.fps);
  const out: string[] = [];
  for (const id of [...ids]) {
    const c = s.clips[id];
    if (!c) {
      ids.delete(id);
      continue;
    }
    const head = folderPlayhead(s, c.folderId);
    const end = clipEnd(c);
    if (end < head - fps * 2) {
      ids.delete(id);
      continue;
    }
    if (c.startFrame <= head + NEAR_FRAMES && end >= head - NEAR_FRAMES) out.push(id);
  }
  return out;
}

// A clip the engine may still have to play: it has not ended before its folder's playhead (give or take the
// near frames). An edit to such a clip must reach the engine at once, even during a take.
export const clipNearOrAhead = (c: Clip, s: CoreState) => clipEnd(c) >= folderPlayhead(s, c.folderId) - NEAR_FRAMES;

// ---- The installed copy and the comparison that turns a new schedule into a patch.
const KINDS = [
  ["clips", "c:"],
  ["holds", "h:"],
  ["ramps", "r:"],
  ["follows", "f:"],
] as const;
type Kind = (typeof KINDS)[number][0];

export interface HeldFolder {
  id: string;
  offset: number;
  // The part installed and its item count: the very same part again holds no change.
  part: SchedFolder;
  items: number;
  maps: Record<Kind, Map<string, object>>;
}
export interface Held {
  seq: number;
  meta: string;
  folders: HeldFolder[];
}

export function rememberInstalled(s: Schedule, meta: string, seq: number): Held {
  return {
    seq,
    meta,
    folders: s.folders.map((f) => ({
      id: f.id,
      offset: f.offset,
      part: f,
      items: KINDS.reduce((n, [k]) => n + f[k].length, 0),
      maps: Object.fromEntries(KINDS.map(([k]) => [k, new Map((f[k] as { id: string }[]).map((it) => [it.id, it]))])) as HeldFolder["maps"],
    })),
  };
}

export interface FolderPatch extends SchedFolder {
  remove: string[];
}

export function diffSchedule(s: Schedule, meta: string, held: Held | null): { folders: FolderPatch[]; empty: boolean } | null {
  if (!held || held.folders.length !== s.folders.length) return null;
  let changes = 0;
  let items = 0;
  const folders: FolderPatch[] = [];
  for (let i = 0; i < s.folders.length; i++) {
    const f = s.folders[i]!;
    const h = held.folders[i]!;
    if (f.id !== h.id) return null;
    const fp: FolderPatch = { id: f.id, offset: f.offset, clips: [], holds: [], ramps: [], follows: [], remove: [] };
    folders.push(fp);
    if (f === h.part) {
      items += h.items;
      continue;
    }
    for (const [k, prefix] of KINDS) {
      const map = h.maps[k];
      let found = 0;
      const present = new Set<string>();
      for (const it of f[k] as { id: string }[]) {
        items++;
        present.add(it.id);
        const old = map.get(it.id);
        if (old) found++;
        if (old !== it) (fp[k] as object[]).push(it);
      }
      if (found < map.size) for (const id of map.keys()) if (!present.has(id)) fp.remove.push(prefix + id);
      changes += (fp[k] as object[]).length;
    }
    changes += fp.remove.length + (f.offset !== h.offset ? 1 : 0);
  }
  if (changes > Math.max(400, items / 2)) return null;
  return { folders, empty: changes === 0 && meta === held.meta };
}

// The clips, holds and ramps of the playing folder that an edit has brought under its playhead: new there, or
// moved so that their span now holds it. The engine counts them as played, so each goes out when the playhead
// next enters it, never at the moment of the edit (a clip dropped across the running playhead is not a cue).
export function enteredAtPlayhead(s: Schedule, held: Held | null, st: CoreState): string[] {
  const id = st.playingFolderId;
  const f = s.folders.find((x) => x.id === id);
  const h = held?.folders.find((x) => x.id === id);
  if (!id || !f || !h || f === h.part) return [];
  const head = folderPlayhead(st, id);
  const covers = (it: SchedBase | undefined) => !!it && it.frame <= head && head < it.frame + Math.max(1, it.dur);
  const out: string[] = [];
  for (const k of ["clips", "holds", "ramps"] as const)
    for (const it of f[k]) if (covers(it) && !covers(h.maps[k].get(it.id) as SchedBase | undefined)) out.push(it.id);
  return out;
}
