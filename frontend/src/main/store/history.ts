// Undo history: whole snapshots of the edited collections (records are shared, never copied), at most 60 each
// way. A burst of small edits is folded into one step by a 900 ms coalescing window; a drag holds its step open
// however long the pointer rests, until the drag's end closes it.
import { deps } from "./deps";
import { edits } from "./editSeq";
import type { Snapshot, CoreApi, CoreState } from "./types";

export const HISTORY_LIMIT = 60;
export const COALESCE_MS = 900;

let pending: Snapshot | null = null;
let timer: ReturnType<typeof setTimeout> | null = null;
let held = false;

export function pendingSnapshot(): Snapshot | null {
  return pending;
}

export function snapshotOf(s: CoreState): Snapshot {
  return { folders: s.folders, cues: s.cues, clips: s.clips, musicLibrary: s.musicLibrary, fps: s.fps, activeFolderId: s.activeFolderId };
}

// Drops a running coalesced edit without recording it (a project being opened or created).
export function dropPendingEdit(): void {
  if (timer) clearTimeout(timer);
  timer = null;
  pending = null;
  held = false;
}

const newest = (list: Snapshot[]) => list.slice(-HISTORY_LIMIT);

export function selectionAfterRestore(s: CoreState, r: Partial<Snapshot>) {
  const clips = r.clips ?? s.clips;
  const cues = r.cues ?? s.cues;
  const music = new Set((r.musicLibrary ?? s.musicLibrary).map((m) => m.id));
  const selectedClipIds = s.selectedClipIds.filter((id) => id in clips);
  const selectedClipId =
    s.selectedClipId && s.selectedClipId in clips ? s.selectedClipId : selectedClipIds.length === 1 ? selectedClipIds[0]! : null;
  return {
    selectedClipIds,
    selectedClipId,
    selectedCueId: s.selectedCueId && s.selectedCueId in cues ? s.selectedCueId : null,
    selectedCueIds: s.selectedCueIds.filter((id) => id in cues),
    selectedMusicIds: s.selectedMusicIds.filter((id) => music.has(id)),
    selectedKeyframe: null,
    selectedKeyframeIdx: null,
  };
}

export function restoreValues(s: CoreState, r: Snapshot): { values: Partial<CoreState>; fpsChanged: boolean } {
  const values: Partial<CoreState> = { ...r };
  if (!r.folders.some((f) => f.id === r.activeFolderId)) values.activeFolderId = r.folders[0]?.id ?? r.activeFolderId;
  const fpsChanged = r.fps !== undefined && r.fps !== null && r.fps !== s.fps;
  if (fpsChanged) values.ltc = { ...s.ltc, frames: r.fps };
  return { values: { ...values, ...selectionAfterRestore(s, values) }, fpsChanged };
}

export function historyActions(api: CoreApi) {
  const { getState: get, setState: set } = api;

  const flushEdit = () => {
    if (timer) clearTimeout(timer);
    timer = null;
    held = false;
    const snap = pending;
    pending = null;
    if (!snap) return;
    const s = get();
    if (s.clips !== snap.clips || s.cues !== snap.cues || s.folders !== snap.folders || s.musicLibrary !== snap.musicLibrary || s.fps !== snap.fps) {
      set({ _history: newest([...s._history, snap]), _future: [] });
    }
  };

  const joinEdit = (hold: boolean) => {
    if (edits.suppress) return;
    if (!pending) pending = snapshotOf(get());
    if (timer) clearTimeout(timer);
    held ||= hold;
    timer = held ? null : setTimeout(flushEdit, COALESCE_MS);
  };

  // After undo/redo the active folder's offset and tracks are seated again, so cues never fire against a stale
  // offset; while a folder plays, the offset stays the playing folder's.
  const seatActive = (values: Partial<CoreState>) => {
    const s = get();
    const folders = values.folders ?? s.folders;
    const active = folders.find((f) => f.id === (values.activeFolderId ?? s.activeFolderId));
    if (!active) return;
    values.tracks = active.tracks;
    if (s.running || s.transportMode === "playing") {
      const playing = folders.find((f) => f.id === s.playingFolderId);
      if (playing) values.offsetFrames = playing.offsetFrames;
      return;
    }
    values.offsetFrames = active.offsetFrames;
  };

  const applyRestore = (r: Snapshot, lists: Pick<CoreState, "_history" | "_future">) => {
    const s = get();
    const { values, fpsChanged } = restoreValues(s, r);
    const before = s.offsetFrames;
    seatActive(values);
    set({ ...values, ...lists });
    if (fpsChanged) deps.bridge.tcSetFps(Math.round(r.fps) || 30).catch(() => undefined);
    if (values.offsetFrames !== undefined && values.offsetFrames !== before) deps.bridge.tcSetOffset(values.offsetFrames).catch(() => undefined);
  };

  return {
    _snapshot: (): Snapshot => snapshotOf(get()),
    _flushEdit: flushEdit,
    _beginEdit: () => joinEdit(false),
    // Called as a drag starts: its edits stay one step until `_flushEdit` (`commitClip` at its end).
    _holdEdit: () => joinEdit(true),
    pushHistory: () => {
      flushEdit();
      const s = get();
      set({ _history: newest([...s._history, snapshotOf(s)]), _future: [] });
    },
    _selectionAfterRestore: (r: Partial<Snapshot>) => selectionAfterRestore(get(), r),
    _restore: (r: Snapshot) => restoreValues(get(), r),
    undo: () => {
      flushEdit();
      const s = get();
      const r = s._history.at(-1);
      if (!r) return;
      applyRestore(r, { _history: s._history.slice(0, -1), _future: [snapshotOf(s), ...s._future].slice(0, HISTORY_LIMIT) });
    },
    redo: () => {
      flushEdit();
      const s = get();
      const r = s._future[0];
      if (!r) return;
      applyRestore(r, { _future: s._future.slice(1), _history: newest([...s._history, snapshotOf(s)]) });
    },
  };
}
