// Editing operations on folders, cues, clips, keyframes and tracks, the selections and the clipboards. Records
// are replaced, never changed in place, so undo snapshots can share them. No operation throws or asks anything:
// a missing target or a value that is not a number makes it do nothing (or take the stated default).
import { t } from "../../shared/texts/lang";
import { addressValueSpec } from "../../shared/osc/valueTypes";
import { firing, releaseFiredMark, resetFired } from "../cues/fired";
import { deps } from "./deps";
import { clipLengthFrames, clipStartFrame } from "./clipFrames";
import { followClipList, folderEnd, folderPlayhead, isFollowMode, noteText } from "./helpers";
import { longId, shortId } from "./ids";
import { pushLog } from "./log";
import { moveSelected } from "../music/library";
import { newClip, newCue, newFolder, newTrack, normalizeKeyframes, type Clip, type Cue, type CueFields, type Folder, type Keyframe, type Track } from "./records";
import type { CoreApi, CoreState } from "./types";

type History = { pushHistory(): void; _beginEdit(): void; _flushEdit(): void };

// Cue ids that the recorder still needs; it registers itself here.
export const protectedCues: { provider: (() => Set<string> | undefined) | null } = { provider: null };

export const isRecCue = (c: Cue | undefined): boolean => !!c && !c.isFolder && !c.recAdopted && !!(c.recMade || c.midiKey || c.midiLearn);

export interface ClipEntry {
  startFrame: number;
  durationFrames: number;
  track: string;
  trackName: string | null;
  trackKind: string | null;
  isMusic: boolean;
  musicId: string | null;
  audioUrl: string | null;
  audioData: string | null;
  audioMime: string | null;
  peaks: number[] | null;
  audioDuration: number | null;
  keyframes: Keyframe[] | null;
  cue: Cue | null;
  name: string;
  color: string;
  note?: string;
  startOnly: boolean;
  hidden: boolean;
  follow: boolean;
  followSecs?: number;
  followMode?: string;
  followClips?: unknown;
  sourceCueId?: string | null;
}

const whole = (v: unknown) => {
  const n = Number(v);
  return v === null || v === undefined || typeof v === "boolean" || (typeof v === "string" && v.trim() === "") || !Number.isFinite(n) ? NaN : Math.round(n);
};
// A start or length that is not a number keeps the clip's old value.
const applyClipGeometry = (c: Clip, old: Clip, patch: Partial<Clip>) => {
  const start = whole(patch.startFrame);
  const length = whole(patch.durationFrames);
  if ("startFrame" in patch) c.startFrame = Number.isFinite(start) ? clipStartFrame(start) : old.startFrame;
  if ("durationFrames" in patch) c.durationFrames = Number.isFinite(length) ? clipLengthFrames(length) : old.durationFrames;
  if ("audioOffset" in patch) c.audioOffset = Math.max(0, Number(patch.audioOffset) || 0);
};
const at = <T,>(list: T[], pred: (x: T) => boolean) => list.findIndex(pred);
const addressFloatDefault = (address: string): number | null => {
  const spec = addressValueSpec(address);
  if (!spec || spec.kind !== "float") return null;
  const lower = address.toLowerCase();
  if (lower.endsWith("connect") || lower.endsWith("select")) return null;
  return Number.isFinite(spec.def) ? spec.def : (spec.min + spec.max) / 2;
};
const flatCurve = (v: number): Keyframe[] => [{ t: 0, v }, { t: 1, v }];

// Value of a keyframe curve at x: linear between neighbours, held at the ends.
export function curveAt(kf: Keyframe[], x: number): number {
  if (!kf.length) return 0;
  if (x <= kf[0]!.t) return kf[0]!.v;
  for (let i = 1; i < kf.length; i++) {
    const a = kf[i - 1]!;
    const b = kf[i]!;
    if (x <= b.t) return a.v + ((b.v - a.v) * (x - a.t)) / (b.t - a.t || 1);
  }
  return kf[kf.length - 1]!.v;
}

export function trackNameFor(tracks: Track[], kind: "video" | "audio" | "rec"): string {
  const letter = kind === "audio" ? "A" : kind === "rec" ? "R" : "V";
  let n = tracks.filter((tr) => tr.kind === kind).length + 1;
  while (tracks.some((tr) => tr.name === `${letter}${n}`)) n++;
  return `${letter}${n}`;
}

// Keyframe landing for a single paste: clamped to 0.015..0.985 and stepped off existing points.
export function singlePasteT(existing: Keyframe[], at0: unknown): number {
  let x = Math.min(0.985, Math.max(0.015, Number.isFinite(Number(at0)) ? Number(at0) : 0.5));
  for (let i = 0; i < 100 && existing.some((k) => Math.abs(k.t - x) <= 0.004); i++) x = Math.min(0.985, x + 0.01);
  return x;
}

export function editingActions(api: CoreApi, history: History) {
  const { getState: get, setState: set } = api;
  const log = (key: string, params?: Record<string, unknown>) => pushLog(api, "·", t(key, params));
  const activeFolder = (s = get()): Folder | undefined => s.folders.find((f) => f.id === s.activeFolderId);
  const folderTracks = (f: Folder | undefined, s = get()) => (f && f.tracks && f.tracks.length ? f.tracks : s.tracks);
  const trackOf = (c: Clip, s = get()) => folderTracks(s.folders.find((f) => f.id === c.folderId), s).find((tr) => tr.id === c.track);
  const lockedClip = (c: Clip, s = get()) => !!trackOf(c, s)?.locked;
  const replaceFolder = (folders: Folder[], id: string, fn: (f: Folder) => Folder) => folders.map((f) => (f.id === id ? fn(f) : f));
  const withoutKeys = <T,>(map: Record<string, T>, ids: Iterable<string>) => {
    const out = { ...map };
    for (const id of ids) delete out[id];
    return out;
  };
  const protectedSet = () => protectedCues.provider?.() ?? new Set<string>();

  // Deletes recording cues among `ids` that no clip uses and nobody protects; answers how many.
  const pruneOrphans = (s: Pick<CoreState, "cues" | "clips" | "folders">, ids: Iterable<string>) => {
    const used = new Set(Object.values(s.clips).map((c) => c.cueId));
    const keep = protectedSet();
    const gone = [...new Set(ids)].filter((id) => isRecCue(s.cues[id]) && !used.has(id) && !keep.has(id));
    if (!gone.length) return { ...s, removed: 0 };
    const g = new Set(gone);
    return { cues: withoutKeys(s.cues, gone), clips: s.clips, folders: s.folders.map((f) => ({ ...f, children: f.children.filter((c) => !g.has(c)) })), removed: gone.length };
  };

  const dropCues = (s: CoreState, ids: Set<string>) => {
    const clipsGone = Object.values(s.clips).filter((c) => c.cueId && ids.has(c.cueId)).map((c) => c.id);
    return {
      cues: withoutKeys(s.cues, ids),
      clips: withoutKeys(s.clips, clipsGone),
      folders: s.folders.map((f) => (f.children.some((c) => ids.has(c)) ? { ...f, children: f.children.filter((c) => !ids.has(c)) } : f)),
      clipsGone: new Set(clipsGone),
    };
  };

  const selectedCueList = (s = get()) => {
    const ids = s.selectedCueIds.length ? s.selectedCueIds : s.selectedCueId ? [s.selectedCueId] : [];
    return [...new Set(ids)].filter((id) => id in s.cues);
  };
  const selectedClipList = (s = get()) => {
    const ids = s.selectedClipIds.length ? s.selectedClipIds : s.selectedClipId ? [s.selectedClipId] : [];
    return [...new Set(ids)].filter((id) => id in s.clips);
  };
  // A copy or cut of cues or clips replaces the one pending cut (a plain copy clears it).
  const toClipboard = (kind: "cues" | "clips", board: Partial<CoreState>, ids: string[], cut: boolean) => {
    set({ ...board, cutMode: cut ? { kind, ids } : null });
    const key = kind === "cues" ? (cut ? "store.cutCues" : "store.copiedCues") : cut ? "store.cutClips" : "store.copiedClips";
    log(key, { n: ids.length });
  };
  // The clip's selected keyframes: its multiple selection, else its focused keyframe.
  const selectedKeyframeIndexes = (s: CoreState, clipId: string): number[] => {
    const multi = s.selectedKeyframeIdx;
    const focus = s.selectedKeyframe;
    return multi && multi.clipId === clipId && multi.idx.length ? multi.idx : focus && focus.clipId === clipId ? [focus.index] : [];
  };
  const resetLearn = () => ({ _floatAct: {}, _learnedFor: null, _learnedAddr: null, _lastFloatLearnAt: 0, _floatArmedAt: deps.now() });

  const setFolderTracks = (fn: (tracks: Track[]) => Track[] | null, step: "step" | "coalesced") => {
    const s = get();
    const f = activeFolder(s);
    if (!f) return;
    const next = fn(folderTracks(f, s));
    if (!next) return;
    if (step === "step") history.pushHistory();
    else history._beginEdit();
    set({ folders: replaceFolder(get().folders, f.id, (x) => ({ ...x, tracks: next })), tracks: next });
  };

  const actions = {
    // ---- Folders
    addFolder: (name?: string): string => {
      history.pushHistory();
      const f = newFolder(name);
      set({ folders: [...get().folders, f], activeFolderId: f.id });
      return f.id;
    },
    setActiveFolder: (id: string) => {
      const s = get();
      const target = s.folders.find((f) => f.id === id);
      if (!target || s.activeFolderId === id) return;
      const clearSel = { selectedClipId: null, selectedClipIds: [], selectedKeyframe: null, selectedKeyframeIdx: null };
      const ownClips = Object.values(s.clips).filter((c) => c.folderId === id);
      const end = folderEnd(ownClips).end;
      if (s.running || s.ltc.reading) {
        const stored = s.folderPlayheads[id];
        const reset = id !== s.playingFolderId && typeof stored === "number" && end > 0 && stored >= end;
        set({ ...clearSel, activeFolderId: id, ...(reset ? { folderPlayheads: { ...s.folderPlayheads, [id]: 0 } } : {}) });
        return;
      }
      const heads = { ...s.folderPlayheads, [s.activeFolderId]: folderPlayhead(s, s.activeFolderId) };
      let head = typeof heads[id] === "number" ? heads[id]! : 0;
      if (end > 0 && head >= end) head = 0;
      heads[id] = head;
      const offset = target.offsetFrames || 0;
      firing.lastFrame = null;
      set({ ...clearSel, activeFolderId: id, offsetFrames: offset, transportMode: "stopped", currentFrame: head, playingFolderId: null, folderPlayheads: heads });
      deps.bridge.tcSetOffset(offset).catch(() => undefined);
      deps.bridge.tcStop().catch(() => undefined);
      deps.bridge.tcSeek(head, { scrub: false }).catch(() => undefined);
      resetFired();
    },
    setFolderOffset: (id: string, frames: unknown) => {
      const s = get();
      const f = s.folders.find((x) => x.id === id);
      const v = Math.max(0, Number.isFinite(whole(frames)) ? whole(frames) : 0);
      if (!f || f.offsetFrames === v) return;
      history._beginEdit();
      const active = s.activeFolderId === id;
      set({ folders: replaceFolder(s.folders, id, (x) => ({ ...x, offsetFrames: v })), ...(active ? { offsetFrames: v } : {}) });
      if (active) deps.bridge.tcSetOffset(v).catch(() => undefined);
    },
    renameFolder: (id: string, name: string) => {
      const n = String(name ?? "").trim();
      const f = get().folders.find((x) => x.id === id);
      if (!f || !n || f.name === n) return;
      history.pushHistory();
      set({ folders: replaceFolder(get().folders, id, (x) => ({ ...x, name: n })) });
    },
    moveFolder: (id: string, beforeId?: string | null) => {
      const s = get();
      const f = s.folders.find((x) => x.id === id);
      if (!f) return;
      history.pushHistory();
      const rest = s.folders.filter((x) => x.id !== id);
      const i = beforeId ? at(rest, (x) => x.id === beforeId) : -1;
      set({ folders: i < 0 ? [...rest, f] : [...rest.slice(0, i), f, ...rest.slice(i)] });
    },
    setFolderColor: (id: string, color: string) => {
      if (!get().folders.some((f) => f.id === id)) return;
      history.pushHistory();
      set({ folders: replaceFolder(get().folders, id, (x) => ({ ...x, color })) });
    },
    toggleFolderCollapse: (id: string) => set({ folders: replaceFolder(get().folders, id, (x) => ({ ...x, collapsed: !x.collapsed })) }),
    duplicateFolder: (id: string) => {
      const s = get();
      const src = s.folders.find((f) => f.id === id);
      if (!src) return;
      history.pushHistory();
      const cueMap = new Map<string, string>();
      const cues = { ...s.cues };
      const children: string[] = [];
      for (const cid of src.children) {
        const c = s.cues[cid];
        if (!c) continue;
        const nid = longId();
        cueMap.set(cid, nid);
        cues[nid] = { ...c, id: nid };
        children.push(nid);
      }
      const trackMap = new Map<string, string>();
      const tracks = folderTracks(src, s).map((tr) => {
        const nt = { ...tr, id: shortId() };
        trackMap.set(tr.id, nt.id);
        return nt;
      });
      const folder: Folder = { ...src, id: longId(), name: t("store.copyName", { name: src.name }), children, tracks, collapsed: false };
      const clips = { ...s.clips };
      for (const c of Object.values(s.clips)) {
        if (c.folderId !== id || !(c.isMusic || (c.cueId && cueMap.has(c.cueId)))) continue;
        const nid = longId();
        clips[nid] = { ...c, id: nid, folderId: folder.id, track: trackMap.get(c.track) ?? tracks[0]!.id, cueId: c.isMusic ? null : cueMap.get(c.cueId!)! };
      }
      const i = s.folders.indexOf(src);
      set({ cues, clips, folders: [...s.folders.slice(0, i + 1), folder, ...s.folders.slice(i + 1)] });
      log("store.duplicatedFolder");
    },
    deleteFolder: (id: string) => {
      let s = get();
      if (s.folders.length <= 1 || !s.folders.some((f) => f.id === id)) return;
      if (s.playingFolderId === id) {
        if (s.ltc.reading) folderHooks.stopLtc?.();
        if (s.running) {
          set({ running: false, transportMode: "stopped" });
          deps.bridge.tcStop().catch(() => undefined);
        }
        resetFired();
        set({ playingFolderId: null });
      }
      history.pushHistory();
      s = get();
      const folder = s.folders.find((f) => f.id === id)!;
      const gone = Object.values(s.clips).filter((c) => c.folderId === id).map((c) => c.id);
      const clips = withoutKeys(s.clips, gone);
      let folders = s.folders.filter((f) => f.id !== id);
      const cues = { ...s.cues };
      for (const cid of folder.children) {
        const keeper = Object.values(clips).find((c) => c.cueId === cid);
        if (!keeper) {
          delete cues[cid];
          continue;
        }
        folders = replaceFolder(folders, keeper.folderId, (f) => (f.children.includes(cid) ? f : { ...f, children: [...f.children, cid] }));
      }
      const heads = { ...s.folderPlayheads };
      delete heads[id];
      const wasActive = s.activeFolderId === id;
      const next = wasActive ? folders[0]! : undefined;
      set({
        folders, clips, cues, folderPlayheads: heads,
        ...(next ? { activeFolderId: next.id, tracks: folderTracks(next, s) } : {}),
        selectedClipIds: s.selectedClipIds.filter((c) => c in clips),
        selectedClipId: s.selectedClipId && s.selectedClipId in clips ? s.selectedClipId : null,
        selectedCueIds: s.selectedCueIds.filter((c) => c in cues),
        selectedCueId: s.selectedCueId && s.selectedCueId in cues ? s.selectedCueId : null,
      });
      // The active folder's offset is seated again so cues never fire against the deleted folder's offset.
      if (next && !get().running && next.offsetFrames !== s.offsetFrames) {
        set({ offsetFrames: next.offsetFrames });
        deps.bridge.tcSetOffset(next.offsetFrames).catch(() => undefined);
      }
    },

    // ---- Cues
    addCue: (fields: CueFields = {}): string => {
      history.pushHistory();
      const s = get();
      const f = activeFolder(s) ?? s.folders[0]!;
      const c = newCue(fields);
      set({ cues: { ...s.cues, [c.id]: c }, folders: replaceFolder(s.folders, f.id, (x) => ({ ...x, children: [...x.children, c.id] })), activeFolderId: f.id });
      return c.id;
    },
    updateCue: (id: string, patch: Record<string, unknown>) => {
      const s = get();
      const old = s.cues[id];
      if (!old) return;
      history._beginEdit();
      const c: Record<string, unknown> = { ...old, ...patch };
      if ("args" in patch && !Array.isArray(patch.args)) c.args = [];
      const addressChanged = "oscAddress" in patch && patch.oscAddress !== old.oscAddress;
      if (addressChanged && !("more" in patch)) delete c.more;
      if ("more" in patch && !(Array.isArray(patch.more) && patch.more.length)) delete c.more;
      if ("durationFrames" in patch) c.durationFrames = Number.isFinite(whole(patch.durationFrames)) ? Math.max(1, whole(patch.durationFrames)) : 90;
      if ("triggerFrame" in patch) c.triggerFrame = Number.isFinite(whole(patch.triggerFrame)) ? Math.max(0, whole(patch.triggerFrame)) : 0;
      const next: Partial<CoreState> & Record<string, unknown> = { cues: { ...s.cues, [id]: c as Cue } };
      if (addressChanged) {
        const addr = String(c.oscAddress ?? "");
        const learn = s as unknown as { _learnedFor: string | null };
        if (addr) Object.assign(next, { _learnedFor: id, _learnedAddr: addr });
        else if (learn._learnedFor === id) Object.assign(next, { _learnedFor: null, _learnedAddr: null, _floatAct: {} });
        const v = addressFloatDefault(addr);
        if (v !== null && (c.mode ?? "trigger") === "float") {
          const clips = { ...s.clips };
          for (const k of Object.values(s.clips)) if (k.cueId === id && !(k.keyframes && k.keyframes.length)) clips[k.id] = { ...k, keyframes: flatCurve(v) };
          next.clips = clips;
        }
      }
      set(next);
    },
    setCueMode: (id: string, mode: "trigger" | "hold" | "float") => {
      const s = get();
      const old = s.cues[id];
      if (!old) return;
      history.pushHistory();
      let cue: Cue;
      const clips = { ...s.clips };
      if (mode === "float") {
        const first = old.args[0];
        const v = first?.type === "float" && Number.isFinite(Number(first.value)) ? Number(first.value) : 1;
        cue = { ...old, mode, oscAddress: "", args: [{ type: "float", value: v }] };
        for (const k of Object.values(s.clips)) if (k.cueId === id && !(k.keyframes && k.keyframes.length)) clips[k.id] = { ...k, keyframes: flatCurve(v) };
      } else {
        cue = old.mode !== "float" && old.oscAddress ? { ...old, mode } : { ...old, mode, oscAddress: "", args: [{ type: "int", value: 1 }] };
        for (const k of Object.values(s.clips)) if (k.cueId === id && k.keyframes && k.keyframes.length) clips[k.id] = { ...k, keyframes: [] };
      }
      set({ cues: { ...s.cues, [id]: cue }, clips, ...resetLearn() });
    },
    deleteCue: (id: string) => {
      const s = get();
      if (!s.cues[id]) return;
      history.pushHistory();
      const d = dropCues(s, new Set([id]));
      set({
        cues: d.cues, clips: d.clips, folders: d.folders,
        selectedCueId: s.selectedCueId === id ? null : s.selectedCueId,
        selectedCueIds: s.selectedCueIds.filter((c) => c !== id),
        selectedClipIds: s.selectedClipIds.filter((c) => !d.clipsGone.has(c)),
        selectedClipId: s.selectedClipId && d.clipsGone.has(s.selectedClipId) ? null : s.selectedClipId,
      });
    },
    setSelectedCueIds: (ids: string[]) => {
      const s = get();
      const focused = ids.length === 1 ? ids[0]! : ids.length === 0 ? null : s.selectedCueId;
      set({ selectedCueIds: [...ids], selectedCueId: focused, ...(focused !== s.selectedCueId ? resetLearn() : {}) });
    },
    clearCueSelection: () => set({ selectedCueIds: [] }),
    copySelectedCues: (cut = false) => {
      const ids = selectedCueList();
      if (!ids.length) return;
      const s = get();
      toClipboard("cues", { cuesClipboard: ids.map((id) => ({ ...s.cues[id]! })) }, ids, cut);
    },
    pasteCuesToActiveFolder: () => {
      const s = get();
      const board = s.cuesClipboard as Cue[] | null;
      if (!board || !board.length) return;
      history.pushHistory();
      let cues = { ...s.cues };
      let clips = s.clips;
      let folders = s.folders;
      const newIds: string[] = [];
      for (const c of board) {
        const id = longId();
        cues[id] = { ...c, id };
        newIds.push(id);
      }
      const extra: Partial<CoreState> = {};
      if (s.cutMode?.kind === "cues") {
        const d = dropCues({ ...s, cues, clips, folders }, new Set(s.cutMode.ids));
        cues = d.cues;
        clips = d.clips;
        folders = d.folders;
        Object.assign(extra, { cutMode: null, cuesClipboard: null });
      }
      const f = activeFolder({ ...s, folders }) ?? folders[0]!;
      folders = replaceFolder(folders, f.id, (x) => ({ ...x, children: [...x.children, ...newIds] }));
      set({ cues, clips, folders, selectedCueIds: newIds, ...extra });
      log("store.pastedCues", { n: board.length });
    },
    deleteSelectedCues: () => {
      const ids = selectedCueList();
      if (!ids.length) return;
      history.pushHistory();
      const s = get();
      const d = dropCues(s, new Set(ids));
      set({
        cues: d.cues, clips: d.clips, folders: d.folders, selectedCueIds: [], selectedCueId: null,
        selectedClipIds: s.selectedClipIds.filter((c) => !d.clipsGone.has(c)),
        selectedClipId: s.selectedClipId && d.clipsGone.has(s.selectedClipId) ? null : s.selectedClipId,
      });
    },
    moveSelectedCues: (direction: number) => {
      const s = get();
      const f = activeFolder(s);
      if (!f) return;
      const sel = new Set(selectedCueList(s));
      if (!f.children.some((id) => sel.has(id))) return;
      history.pushHistory();
      const order = moveSelected(f.children, (id) => sel.has(id), direction);
      set({ folders: replaceFolder(get().folders, f.id, (x) => ({ ...x, children: order })) });
    },
    moveCueInFolder: (folderId: string, cueId: string, beforeId?: string | null) => {
      const f = get().folders.find((x) => x.id === folderId);
      if (!f || cueId === beforeId || !f.children.includes(cueId)) return;
      history.pushHistory();
      const rest = f.children.filter((c) => c !== cueId);
      const i = beforeId ? rest.indexOf(beforeId) : -1;
      const children = i < 0 ? [...rest, cueId] : [...rest.slice(0, i), cueId, ...rest.slice(i)];
      set({ folders: replaceFolder(get().folders, folderId, (x) => ({ ...x, children })) });
    },

    // ---- Clips
    placeClip: (cueId: string, trackId: string, frame: number): string | undefined => {
      const s = get();
      const cue = s.cues[cueId];
      const f = activeFolder(s);
      const track = folderTracks(f, s).find((tr) => tr.id === trackId);
      if (!cue || !f || !track || track.kind === "audio" || track.locked) return undefined;
      history.pushHistory();
      const max = Math.round(3 * s.fps) || 90;
      const len = Math.max(1, Math.min(cue.durationFrames || max, max));
      const clip = { ...newClip(cueId, trackId, Math.max(0, Math.round(Number(frame)) || 0), len, cue.color, cue.name), folderId: f.id };
      const v = cue.mode === "float" ? addressFloatDefault(cue.oscAddress) : null;
      if (v !== null) clip.keyframes = flatCurve(v);
      set({ clips: { ...get().clips, [clip.id]: clip }, selectedClipId: clip.id });
      return clip.id;
    },
    updateClip: (id: string, patch: Partial<Clip>) => {
      const s = get();
      const old = s.clips[id];
      if (!old) return;
      const keys = Object.keys(patch);
      const c: Clip = { ...old, ...patch };
      applyClipGeometry(c, old, patch);
      if ("keyframes" in patch && patch.keyframes !== null && patch.keyframes !== undefined) c.keyframes = normalizeKeyframes(patch.keyframes);
      const geometryOnly = keys.every((k) => k === "startFrame" || k === "durationFrames" || k === "track");
      if (geometryOnly && c.startFrame === old.startFrame && c.durationFrames === old.durationFrames && c.track === old.track) return;
      history._beginEdit();
      set({ clips: { ...get().clips, [id]: c } });
      if ("startFrame" in patch) releaseFiredMark(c, get().currentFrame);
    },
    updateClips: (patches: Record<string, Partial<Clip>>) => {
      const s = get();
      const next: Record<string, Clip> = {};
      for (const [id, patch] of Object.entries(patches)) {
        const old = s.clips[id];
        if (!old) continue;
        const c: Clip = { ...old, ...patch };
        applyClipGeometry(c, old, patch);
        if (c.startFrame === old.startFrame && c.durationFrames === old.durationFrames && c.track === old.track && c.audioOffset === old.audioOffset) continue;
        next[id] = c;
      }
      if (!Object.keys(next).length) return;
      history._beginEdit();
      set({ clips: { ...get().clips, ...next } });
      for (const c of Object.values(next)) releaseFiredMark(c, get().currentFrame);
    },
    commitClip: () => history._flushEdit(),
    setSelectedClipIds: (ids: string[]) => {
      const s = get();
      const kept = ids.filter((id) => id in s.clips);
      const one = kept.length === 1 ? s.clips[kept[0]!]! : null;
      set({ selectedClipIds: kept, selectedClipId: one ? one.id : null, ...(one && one.cueId ? { selectedCueId: one.cueId } : {}) });
    },
    toggleClipSelected: (id: string) => {
      const s = get();
      const clip = s.clips[id];
      if (!clip) return;
      let ids = s.selectedClipIds.filter((x) => s.clips[x]?.folderId === clip.folderId);
      ids = ids.includes(id) ? ids.filter((x) => x !== id) : [...ids, id];
      const one = ids.length === 1 ? s.clips[ids[0]!]! : null;
      set({ selectedClipIds: ids, selectedClipId: one ? one.id : null, ...(one ? { selectedCueId: one.cueId ?? null } : {}) });
    },
    selectAllClipsInActiveFolder: () => {
      const s = get();
      const ids = Object.values(s.clips).filter((c) => c.folderId === s.activeFolderId).map((c) => c.id);
      set({ selectedClipIds: ids, selectedClipId: ids.length === 1 ? ids[0]! : null });
    },
    clearClipSelection: () => set({ selectedClipIds: [], selectedClipId: null }),
    // One clip (or none) becomes the whole selection; a Float learn in progress belonged to the old one.
    selectClip: (id: string | null) => {
      const clip = id === null ? null : get().clips[id];
      if (id !== null && !clip) return;
      set({ selectedClipId: clip ? clip.id : null, selectedCueId: clip?.cueId ?? null, selectedClipIds: clip ? [clip.id] : [], ...resetLearn() });
    },
    setScissorMode: (on: boolean) => set({ scissorMode: Boolean(on) }),
    cutClipAt: (id: string, frame: number) => {
      const s = get();
      const c = s.clips[id];
      const f = Math.round(Number(frame));
      if (!c || !(c.startFrame < f && f < c.startFrame + c.durationFrames)) return;
      history.pushHistory();
      const len = Math.max(1, f - c.startFrame);
      const next: Clip = { ...c, durationFrames: len };
      if (c.keyframes && c.keyframes.length) {
        const k = len / c.durationFrames;
        const kept = c.keyframes.filter((p) => p.t < k - 1e-9).map((p) => ({ ...p, t: p.t / k }));
        if (!kept.length || kept[0]!.t !== 0) kept.unshift({ t: 0, v: curveAt(c.keyframes, 0) });
        kept.push({ t: 1, v: curveAt(c.keyframes, k) });
        next.keyframes = kept;
      }
      set({ clips: { ...get().clips, [id]: next } });
      log("store.cutClipAt", { frame: f });
    },
    moveSelectedClipsBy: (frames: number) => {
      const d = Math.round(Number(frames));
      const s = get();
      if (!d || !Number.isFinite(d) || !s.selectedClipIds.length) return;
      const moved: Record<string, Clip> = {};
      for (const id of s.selectedClipIds) {
        const c = s.clips[id];
        if (!c || (c.folderId === s.activeFolderId && lockedClip(c, s))) continue;
        moved[id] = { ...c, startFrame: clipStartFrame(c.startFrame + d) };
      }
      if (!Object.keys(moved).length) return;
      history._beginEdit();
      set({ clips: { ...get().clips, ...moved } });
      for (const c of Object.values(moved)) releaseFiredMark(c, get().currentFrame);
    },
    recolorSelectedClips: (color: string) => {
      const s = get();
      if (!color || !s.selectedClipIds.length) return;
      history._beginEdit();
      const clips = { ...s.clips };
      const cues = { ...s.cues };
      for (const id of s.selectedClipIds) {
        const c = s.clips[id];
        if (!c) continue;
        clips[id] = { ...c, color };
        if (!c.isMusic && c.cueId && cues[c.cueId]) cues[c.cueId] = { ...cues[c.cueId]!, color };
      }
      set({ clips, cues });
    },
    setSelectedCuesColor: (color: string) => {
      const s = get();
      const ids = selectedClipList(s).filter((id) => s.clips[id]!.cueId && s.cues[s.clips[id]!.cueId!]);
      if (!ids.length) return;
      history._beginEdit();
      const clips = { ...s.clips };
      const cues = { ...s.cues };
      const cueIds = new Set<string>();
      for (const id of ids) {
        clips[id] = { ...clips[id]!, color };
        cueIds.add(clips[id]!.cueId!);
      }
      for (const cid of cueIds) cues[cid] = { ...cues[cid]!, color };
      set({ clips, cues });
      log("store.recoloredCues", { n: cueIds.size });
    },
    setSelectedCuesOscOut: (outId: string) => {
      const s = get();
      const cueIds = new Set(selectedClipList(s).map((id) => s.clips[id]!.cueId).filter((c): c is string => !!c && !!s.cues[c]));
      if (!cueIds.size) return;
      history.pushHistory();
      const cues = { ...s.cues };
      for (const cid of cueIds) cues[cid] = { ...cues[cid]!, oscOutId: outId };
      set({ cues });
      log("store.reroutedCues", { n: cueIds.size });
    },
    deleteSelectedClips: () => {
      const s = get();
      const ids = s.selectedClipIds.filter((id) => s.clips[id] && !lockedClip(s.clips[id]!, s));
      if (!ids.length) return;
      history.pushHistory();
      const clips = withoutKeys(s.clips, ids);
      const collected = new Set(ids.map((id) => s.clips[id]!).filter((c) => !c.isMusic && c.cueId).map((c) => c.cueId!));
      const remaining = Object.values(clips);
      const usedBy = new Set(remaining.map((c) => c.cueId));
      const addresses = new Set(remaining.map((c) => (c.cueId ? s.cues[c.cueId]?.oscAddress : "")).filter((a): a is string => !!a));
      const keep = protectedSet();
      const drop = [...collected].filter((cid) => {
        const cue = s.cues[cid];
        if (!cue || usedBy.has(cid)) return false;
        if (!isRecCue(cue) && cue.oscAddress && addresses.has(cue.oscAddress)) return false;
        if (isRecCue(cue) && keep.has(cid)) return false;
        return true;
      });
      const gone = new Set(drop);
      const recGone = drop.filter((cid) => isRecCue(s.cues[cid])).length;
      set({
        clips,
        cues: withoutKeys(s.cues, drop),
        folders: s.folders.map((f) => (f.children.some((c) => gone.has(c)) ? { ...f, children: f.children.filter((c) => !gone.has(c)) } : f)),
        selectedClipIds: [], selectedClipId: null, selectedKeyframe: null, selectedKeyframeIdx: null,
      });
      if (recGone) log("store.recCuesGone", { n: recGone });
    },
    copySelectedClips: (cut = false) => {
      const s = get();
      const f = activeFolder(s);
      const tracks = folderTracks(f, s);
      const ids = [...new Set(s.selectedClipIds)].filter((id) => s.clips[id]?.folderId === s.activeFolderId);
      if (!ids.length) return;
      const entries: ClipEntry[] = ids.map((id) => {
        const c = s.clips[id]!;
        const tr = tracks.find((x) => x.id === c.track);
        const cue = c.cueId && s.cues[c.cueId] ? { ...s.cues[c.cueId]! } : null;
        const e: ClipEntry = {
          startFrame: c.startFrame, durationFrames: c.durationFrames, track: c.track, trackName: tr?.name ?? null, trackKind: tr?.kind ?? null,
          isMusic: !!c.isMusic, musicId: c.musicId ?? null, audioUrl: c.audioUrl ?? null, audioData: c.audioData ?? null, audioMime: c.audioMime ?? null,
          peaks: c.peaks ?? null, audioDuration: c.audioDuration ?? null, keyframes: c.keyframes ? c.keyframes.map((k) => ({ ...k })) : null,
          cue: c.isMusic ? null : cue, name: c.name, color: c.color, startOnly: false, hidden: false, follow: false, sourceCueId: c.cueId,
        };
        if (!c.isMusic) Object.assign(e, { note: c.note, startOnly: !!c.startOnly, hidden: !!c.hidden, follow: !!c.follow, followSecs: c.followSecs, followMode: c.followMode, followClips: c.followClips });
        return e;
      });
      toClipboard("clips", { clipsClipboard: entries }, ids, cut);
    },
    // at the folder playhead, or at `at` (the frame a lane menu was opened on)
    pasteClipsToActiveFolder: (at?: number) => {
      const s0 = get();
      const board = s0.clipsClipboard as ClipEntry[] | null;
      if (!board || !board.length) return;
      history.pushHistory();
      const s = get();
      const f = activeFolder(s) ?? s.folders[0]!;
      const tracks = folderTracks(f, s);
      const base = Math.min(...board.map((e) => e.startFrame));
      const target = at ?? folderPlayhead(s, f.id);
      const isCut = s.cutMode?.kind === "clips";
      let cues = { ...s.cues };
      let clips = { ...s.clips };
      const children = [...f.children];
      const byAddress = new Map<string, string>();
      for (const cid of f.children) {
        const a = cues[cid]?.oscAddress;
        if (a && !byAddress.has(a)) byAddress.set(a, cid);
      }
      const library = new Set(s.musicLibrary.map((m) => m.id));
      const made: string[] = [];
      for (const e of board) {
        const track =
          tracks.find((tr) => tr.name === e.trackName && tr.kind === e.trackKind) ??
          tracks.find((tr) => tr.id === e.track) ??
          tracks.find((tr) => tr.kind === (e.isMusic ? "audio" : e.trackKind || "video")) ??
          tracks[0]!;
        const start = Math.max(0, Math.round(target + e.startFrame - base));
        if (e.isMusic) {
          if (!(e.musicId && library.has(e.musicId)) && !e.audioData) continue;
          const clip = { ...newClip(null, track.id, start, e.durationFrames, e.color, e.name, { isMusic: true, musicId: e.musicId, audioUrl: e.audioUrl, audioData: e.audioData, audioMime: e.audioMime, peaks: e.peaks, audioDuration: e.audioDuration }), folderId: f.id };
          clips[clip.id] = clip;
          made.push(clip.id);
          continue;
        }
        let cueId: string | undefined = e.cue?.oscAddress ? byAddress.get(e.cue.oscAddress) : undefined;
        if (!cueId && isCut && e.sourceCueId && cues[e.sourceCueId] && children.includes(e.sourceCueId)) cueId = e.sourceCueId;
        if (!cueId) {
          if (!e.cue) continue;
          cueId = longId();
          cues[cueId] = { ...e.cue, id: cueId };
          children.push(cueId);
          if (e.cue.oscAddress) byAddress.set(e.cue.oscAddress, cueId);
        }
        const clip: Clip = { ...newClip(cueId, track.id, start, e.durationFrames, e.color, e.name), folderId: f.id, keyframes: normalizeKeyframes(e.keyframes ?? []) };
        if (!e.keyframes) delete clip.keyframes;
        const note = noteText(e.note);
        if (note) clip.note = note;
        if (e.startOnly) clip.startOnly = true;
        if (e.hidden) clip.hidden = true;
        if (e.follow) clip.follow = true;
        if (Number(e.followSecs) > 0) clip.followSecs = Number(e.followSecs);
        if (isFollowMode(e.followMode)) clip.followMode = e.followMode;
        const fc = followClipList(e.followClips);
        if (fc) clip.followClips = fc;
        clips[clip.id] = clip;
        made.push(clip.id);
      }
      let folders = replaceFolder(s.folders, f.id, (x) => ({ ...x, children }));
      const extra: Partial<CoreState> = {};
      if (isCut) {
        const cutIds = s.cutMode!.ids;
        const cutCues = cutIds.map((id) => s.clips[id]?.cueId).filter((c): c is string => !!c);
        clips = withoutKeys(clips, cutIds);
        const pruned = pruneOrphans({ cues, clips, folders }, cutCues);
        cues = pruned.cues;
        folders = pruned.folders;
        Object.assign(extra, { cutMode: null, clipsClipboard: null });
      }
      set({ cues, clips, folders, selectedClipIds: made, selectedClipId: made.length === 1 ? made[0]! : null, ...extra });
      log("store.pastedClips", { n: board.length });
    },

    // ---- Keyframes
    setSelectedKeyframe: (clipId?: string | null, index?: number | null) =>
      set({ selectedKeyframe: clipId && index !== null && index !== undefined ? { clipId, index } : null }),
    setSelectedKeyframes: (clipId: string, indexes: number[]) =>
      set({ selectedKeyframe: indexes.length ? { clipId, index: indexes[indexes.length - 1] } : null, selectedKeyframeIdx: { clipId, idx: [...indexes] } } as Partial<CoreState>),
    toggleKeyframeSelected: (clipId: string, index: number, additive: boolean) => {
      const cur = get().selectedKeyframeIdx;
      let idx: number[];
      if (additive) {
        const base = cur && cur.clipId === clipId ? cur.idx : [];
        idx = base.includes(index) ? base.filter((i) => i !== index) : [...base, index];
      } else idx = [index];
      set({ selectedKeyframe: { clipId, index }, selectedKeyframeIdx: { clipId, idx } });
    },
    updateKeyframeValue: (clipId: string, index: number, value: number) => {
      const c = get().clips[clipId];
      if (!c || !c.keyframes || !Number.isFinite(value) || !c.keyframes[index]) return;
      history._beginEdit();
      const kf = c.keyframes.map((k, i) => (i === index ? { ...k, v: value } : k));
      set({ clips: { ...get().clips, [clipId]: { ...c, keyframes: normalizeKeyframes(kf) } } });
    },
    deleteKeyframe: (clipId: string, index: number) => {
      const c = get().clips[clipId];
      if (!c || !c.keyframes || index <= 0 || index >= c.keyframes.length - 1) return;
      history.pushHistory();
      set({ clips: { ...get().clips, [clipId]: { ...c, keyframes: c.keyframes.filter((_, i) => i !== index) } }, selectedKeyframe: null, selectedKeyframeIdx: { clipId, idx: [] } });
    },
    copyKeyframes: (clipId: string) => {
      const s = get();
      const c = s.clips[clipId];
      if (!c || !c.keyframes) return;
      const idx = selectedKeyframeIndexes(s, clipId);
      const pts = [...new Set(idx)].filter((i) => c.keyframes![i]).sort((a, b) => a - b).map((i) => ({ t: c.keyframes![i]!.t, v: c.keyframes![i]!.v }));
      if (!pts.length) return;
      set({ keyframeClipboard: { multi: true, pts, span: pts[pts.length - 1]!.t - pts[0]!.t } });
      log("store.copiedKeyframes", { n: pts.length });
    },
    deleteKeyframes: (clipId: string) => {
      const s = get();
      const c = s.clips[clipId];
      if (!c || !c.keyframes) return;
      const idx = selectedKeyframeIndexes(s, clipId);
      const last = c.keyframes.length - 1;
      const drop = new Set(idx.filter((i) => i > 0 && i < last));
      if (!drop.size) return;
      history.pushHistory();
      set({ clips: { ...get().clips, [clipId]: { ...c, keyframes: c.keyframes.filter((_, i) => !drop.has(i)) } }, selectedKeyframe: null, selectedKeyframeIdx: { clipId, idx: [] } });
      log("store.deletedKeyframes", { n: drop.size });
    },
    pasteKeyframe: (clipId: string, atFraction: number) => {
      const s = get();
      const board = s.keyframeClipboard as { t?: number; v?: number; multi?: boolean; pts?: Keyframe[] } | null;
      const c = s.clips[clipId];
      if (!board || !c || !c.keyframes) return;
      if (board.multi && board.pts && board.pts.length > 1) return pasteGroup(clipId, board.pts, atFraction);
      const point = board.multi ? board.pts?.[0] : (board as Keyframe);
      if (!point || !Number.isFinite(point.v)) return;
      history.pushHistory();
      const tt = singlePasteT(c.keyframes, atFraction);
      const kf = [...c.keyframes, { t: tt, v: point.v }].sort((a, b) => a.t - b.t);
      set({ clips: { ...get().clips, [clipId]: { ...c, keyframes: kf } }, selectedKeyframe: { clipId, index: kf.findIndex((k) => k.t === tt) } });
      log("store.pastedKeyframe", { value: point.v.toFixed(3) });
    },
    pasteKeyframesAtPlayhead: (clipId: string) => {
      const s = get();
      const c = s.clips[clipId];
      const board = s.keyframeClipboard as { multi?: boolean; pts?: Keyframe[] } | Keyframe | null;
      if (!c || !board) return;
      const pts = "multi" in board && board.multi ? board.pts ?? [] : [board as Keyframe];
      pasteGroup(clipId, pts, (folderPlayhead(s, c.folderId) - c.startFrame) / Math.max(1, c.durationFrames));
    },

    // ---- Tracks
    addTrack: (kind: "video" | "audio" | "rec") =>
      setFolderTracks((tracks) => {
        const k = kind === "audio" || kind === "rec" ? kind : "video";
        const tr = newTrack(trackNameFor(tracks, k), k);
        return k === "video" ? [tr, ...tracks] : [...tracks, tr];
      }, "step"),
    renameTrack: (id: string, name: string) => {
      const n = String(name ?? "").trim();
      setFolderTracks((tracks) => {
        const tr = tracks.find((x) => x.id === id);
        return !tr || !n || tr.name === n ? null : tracks.map((x) => (x.id === id ? { ...x, name: n } : x));
      }, "coalesced");
    },
    toggleTrackLock: (id: string) => {
      setFolderTracks((tracks) => (tracks.some((x) => x.id === id) ? tracks.map((x) => (x.id === id ? { ...x, locked: !x.locked } : x)) : null), "coalesced");
      history._flushEdit();
    },
    removeTrack: (id: string) => {
      const s = get();
      const f = activeFolder(s);
      const tracks = folderTracks(f, s);
      if (!f || tracks.length <= 1 || !tracks.some((x) => x.id === id)) return;
      history.pushHistory();
      const gone = Object.values(s.clips).filter((c) => c.folderId === f.id && c.track === id);
      const clips = withoutKeys(s.clips, gone.map((c) => c.id));
      const left = tracks.filter((x) => x.id !== id);
      const folders = replaceFolder(s.folders, f.id, (x) => ({ ...x, tracks: left }));
      const pruned = pruneOrphans({ cues: s.cues, clips, folders }, gone.map((c) => c.cueId).filter((c): c is string => !!c));
      set({
        clips, cues: pruned.cues, folders: pruned.folders, tracks: left,
        selectedClipIds: s.selectedClipIds.filter((c) => c in clips),
        selectedClipId: s.selectedClipId && s.selectedClipId in clips ? s.selectedClipId : null,
      });
    },
  };

  function pasteGroup(clipId: string, pts: Keyframe[], fraction: unknown) {
    const c = get().clips[clipId];
    if (!c || !c.keyframes || !pts.length || !pts.every((p) => Number.isFinite(p.t) && Number.isFinite(p.v))) return;
    history.pushHistory();
    const clampT = (x: number) => Math.min(0.985, Math.max(0.015, x));
    const s0 = clampT(Number.isFinite(Number(fraction)) ? Number(fraction) : 0.5);
    const list = [...c.keyframes];
    for (const p of pts) {
      let x = pts.length === 1 ? s0 : clampT(s0 + (p.t - pts[0]!.t));
      for (let i = 0; i < 200 && list.some((k) => Math.abs(k.t - x) <= 0.004); i++) x = Math.min(0.985, x + 0.006);
      list.push({ t: x, v: p.v });
    }
    list.sort((a, b) => a.t - b.t);
    set({ clips: { ...get().clips, [clipId]: { ...c, keyframes: list } }, selectedKeyframe: null, selectedKeyframeIdx: null });
    log("store.pastedKeyframes", { n: pts.length });
  }

  return actions;
}

// LTC switch-off when the playing folder is deleted; the LTC drive registers it.
export const folderHooks: { stopLtc: (() => void) | null } = { stopLtc: null };
