// The music library: songs added, renamed, ordered, copied and removed, and placed on audio tracks as music clips.
import { t } from "../../shared/texts/lang";
import { compareNames, moveSelected } from "../music/library";
import { normalizeNotes } from "../music/notesModel";
import { longId } from "./ids";
import { pushLog } from "./log";
import { newClip, type Clip, type MusicItem } from "./records";
import type { CoreApi, CoreState } from "./types";

type History = { pushHistory(): void; _beginEdit(): void };

export const MUSIC_COLOR = "var(--neon-green)";

// A song dragged or dropped: a library song (by `musicId`) or a song's own fields.
export interface SongFields {
  id?: string;
  musicId?: string | null;
  name?: string;
  duration?: unknown;
  size?: unknown;
  peaks?: number[] | null;
  url?: string | null;
  dataUrl?: string | null;
  mime?: string | null;
  color?: string | null;
  notes?: unknown;
}

const atLeast0 = (v: unknown): number => {
  const n = Number(v);
  return Number.isFinite(n) && n > 0 ? n : 0;
};

const withoutKeys = <T,>(map: Record<string, T>, ids: Iterable<string>) => {
  const out = { ...map };
  for (const id of ids) delete out[id];
  return out;
};

export function musicActions(api: CoreApi, history: History) {
  const { getState: get, setState: set } = api;
  const log = (key: string, n: number) => pushLog(api, "·", t(key, { n }));

  // The library without `ids`, their clips gone too; selections keep only what still exists.
  const dropSongs = (s: CoreState, ids: Set<string>): Partial<CoreState> => {
    const clips = withoutKeys(s.clips, Object.values(s.clips).filter((c) => c.isMusic && c.musicId && ids.has(c.musicId)).map((c) => c.id));
    const selectedClipIds = s.selectedClipIds.filter((id) => id in clips);
    return {
      musicLibrary: s.musicLibrary.filter((m) => !ids.has(m.id)),
      clips,
      selectedMusicIds: s.selectedMusicIds.filter((id) => !ids.has(id)),
      selectedClipIds,
      selectedClipId: s.selectedClipId && s.selectedClipId in clips ? s.selectedClipId : null,
    };
  };
  const selectedSongs = (s = get()) => {
    const sel = new Set(s.selectedMusicIds);
    return s.musicLibrary.filter((m) => sel.has(m.id));
  };

  const addMusic = (f: SongFields = {}): string => {
    history.pushHistory();
    const id = f.id && !get().musicLibrary.some((m) => m.id === f.id) ? f.id : longId();
    const song: MusicItem = {
      id,
      name: (typeof f.name === "string" && f.name) || t("store.untitledTrack"),
      duration: atLeast0(f.duration),
      size: atLeast0(f.size),
      peaks: Array.isArray(f.peaks) ? f.peaks : [],
      url: f.url ?? null,
      dataUrl: f.dataUrl ?? null,
      mime: f.mime ?? null,
      notes: normalizeNotes(f.notes),
    };
    if (f.color) song.color = f.color;
    set({ musicLibrary: [...get().musicLibrary, song] });
    return id;
  };

  const updateMusic = (id: string, patch: Partial<MusicItem>) => {
    const s = get();
    const old = s.musicLibrary.find((m) => m.id === id);
    if (!old) return;
    const p: Partial<MusicItem> = { ...patch };
    if ("name" in p) {
      const name = String(p.name ?? "").trim();
      if (!name || name === old.name) delete p.name;
      else p.name = name;
    }
    if (!Object.keys(p).length) return;
    history._beginEdit();
    const song = { ...old, ...p, id };
    const patchOut: Partial<CoreState> = { musicLibrary: get().musicLibrary.map((m) => (m.id === id ? song : m)) };
    if (p.name !== undefined) {
      const clips = { ...get().clips };
      for (const c of Object.values(clips)) if (c.isMusic && c.musicId === id) clips[c.id] = { ...c, name: p.name };
      patchOut.clips = clips;
    }
    set(patchOut);
  };

  const copySelectedMusic = (cut = false) => {
    const songs = selectedSongs();
    if (!songs.length) return;
    const ids = songs.map((m) => m.id);
    set({ musicClipboard: songs.map((m) => ({ ...m })), cutMode: cut ? { kind: "music", ids } : null });
    log(cut ? "store.cutTracks" : "store.copiedTracks", ids.length);
  };

  const pasteMusic = () => {
    const s = get();
    const board = Array.isArray(s.musicClipboard) ? (s.musicClipboard as MusicItem[]) : [];
    if (!board.length) return;
    history.pushHistory();
    const copies = (names: (m: MusicItem) => string) => board.map((m) => ({ ...m, id: longId(), name: names(m) }));
    if (s.cutMode?.kind === "music") {
      const cut = new Set(s.cutMode.ids);
      const moved = s.musicLibrary.filter((m) => cut.has(m.id));
      const added = moved.length ? moved : copies((m) => m.name);
      set({
        musicLibrary: [...s.musicLibrary.filter((m) => !cut.has(m.id)), ...added],
        selectedMusicIds: added.map((m) => m.id),
        cutMode: null,
        musicClipboard: null,
      });
      return;
    }
    const added = copies((m) => t("store.copyName", { name: m.name }));
    set({ musicLibrary: [...s.musicLibrary, ...added], selectedMusicIds: added.map((m) => m.id) });
  };

  return {
    addMusic,
    updateMusic,
    removeMusic: (id: string) => {
      const s = get();
      if (!s.musicLibrary.some((m) => m.id === id)) return;
      history.pushHistory();
      set(dropSongs(get(), new Set([id])));
    },
    setSelectedMusicIds: (ids: string[]) => set({ selectedMusicIds: [...new Set(ids)] }),
    clearMusicSelection: () => {
      if (get().selectedMusicIds.length) set({ selectedMusicIds: [] });
    },
    deleteSelectedMusic: () => {
      const songs = selectedSongs();
      if (!songs.length) return;
      history.pushHistory();
      set({ ...dropSongs(get(), new Set(songs.map((m) => m.id))), selectedMusicIds: [] });
    },
    copySelectedMusic,
    pasteMusic,
    moveSelectedMusic: (direction: number) => {
      const s = get();
      const sel = new Set(s.selectedMusicIds);
      if (!s.musicLibrary.some((m) => sel.has(m.id))) return;
      history.pushHistory();
      set({ musicLibrary: moveSelected(get().musicLibrary, (m) => sel.has(m.id), direction) });
    },
    sortMusicLibrary: () => {
      const lib = get().musicLibrary;
      if (lib.length < 2) return;
      const sorted = [...lib].sort((a, b) => compareNames(a.name, b.name));
      if (sorted.every((m, i) => m === lib[i])) return;
      history.pushHistory();
      set({ musicLibrary: sorted });
    },
    placeMusicClip: (item: SongFields, trackId: string, frame: number): string | undefined => {
      const s = get();
      const folder = s.folders.find((f) => f.id === s.activeFolderId);
      const tracks = folder?.tracks?.length ? folder.tracks : s.tracks;
      const track = tracks.find((tr) => tr.id === trackId);
      if (!folder || !track || track.kind !== "audio" || track.locked) return undefined;
      const song = item.musicId ? s.musicLibrary.find((m) => m.id === item.musicId) : undefined;
      const src = song ? { ...item, name: song.name, duration: song.duration, peaks: song.peaks, url: song.url, dataUrl: song.dataUrl, mime: song.mime } : item;
      history.pushHistory();
      const rate = Math.round(s.fps) || 30;
      const seconds = atLeast0(src.duration) || 1;
      const length = Math.max(1, Math.round(seconds * rate));
      const start = Math.max(0, Math.round(Number(frame)) || 0);
      const clip: Clip = {
        ...newClip(null, trackId, start, length, item.color || MUSIC_COLOR, src.name || t("store.untitledTrack"), {
          isMusic: true,
          musicId: item.musicId ?? null,
          audioUrl: src.url ?? null,
          audioData: src.dataUrl ?? null,
          audioMime: src.mime ?? null,
          peaks: src.peaks ?? null,
          audioDuration: atLeast0(src.duration),
        }),
        folderId: folder.id,
      };
      set({ clips: { ...get().clips, [clip.id]: clip }, selectedClipId: clip.id, selectedClipIds: [clip.id] });
      return clip.id;
    },
  };
}
