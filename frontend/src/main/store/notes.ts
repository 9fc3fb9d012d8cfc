// Song notes edited from the lane, the clips and the notes modal, the moment of a song under the playhead, and
// the free-text note of a cue clip.
import { normalizeNotes, notesOf, placeBlock, type NoteBlock, type NoteItem } from "../music/notesModel";
import { folderPlayhead, noteText } from "./helpers";
import { shortId } from "./ids";
import type { Clip, MusicItem } from "./records";
import type { NoteLaneEdit } from "./state";
import type { CoreApi } from "./types";

type History = { pushHistory(): void };
type Music = { updateMusic(id: string, patch: Partial<MusicItem>): void };

const round2 = (v: number) => Math.round(Math.max(0, Number(v) || 0) * 100) / 100;
const rateOf = (fps: number) => Math.round(Number(fps) || 0) || 30;

function freshId(notes: readonly NoteBlock[]): string {
  const used = new Set(notes.flatMap((b) => [b.id, ...b.children.map((c) => c.id)]));
  let id = shortId();
  while (used.has(id)) id = shortId();
  return id;
}

export function notesActions(api: CoreApi, music: Music, history: History) {
  const { getState: get, setState: set } = api;
  const song = (id: string) => get().musicLibrary.find((m) => m.id === id);
  const setMusicNotes = (id: string, notes: unknown) => {
    if (song(id)) music.updateMusic(id, { notes: normalizeNotes(notes) });
  };
  const songClips = (id: string) => {
    const s = get();
    return Object.values(s.clips)
      .filter((c) => c.isMusic && c.musicId === id && c.folderId === s.activeFolderId)
      .sort((a, b) => a.startFrame - b.startFrame);
  };
  const offsetOf = (c: Clip) => Number(c.audioOffset) || 0;

  return {
    openMusicNotes: (id: string) => {
      if (song(id)) set({ musicNotesFor: id });
    },
    closeMusicNotes: () => {
      if (get().musicNotesFor !== null) set({ musicNotesFor: null });
    },
    setMusicNotes,
    setNoteLaneEdit: (edit: NoteLaneEdit | null) => set({ noteLaneEdit: edit }),
    addMusicNoteAt: (id: string, seconds: number): string | null => {
      const m = song(id);
      if (!m) return null;
      const notes = notesOf(m);
      const block: NoteBlock = { id: freshId(notes), text: "", t: round2(seconds), children: [] };
      setMusicNotes(id, placeBlock([...notes, block], block));
      set({ noteLaneEdit: { musicId: id, blockId: block.id } });
      return block.id;
    },
    addMusicNoteItem: (id: string, blockId: string): string | null => {
      const m = song(id);
      const notes = notesOf(m);
      if (!m || !notes.some((b) => b.id === blockId)) return null;
      const item: NoteItem = { id: freshId(notes), text: "", t: null };
      setMusicNotes(id, notes.map((b) => (b.id === blockId ? { ...b, children: [...b.children, item] } : b)));
      set({ noteLaneEdit: { musicId: id, blockId, itemId: item.id } });
      return item.id;
    },
    updateMusicNote: (id: string, blockId: string, itemId: string | null, patch: Partial<NoteItem>) => {
      const notes = notesOf(song(id));
      const block = notes.find((b) => b.id === blockId);
      if (!block) return;
      if (itemId) {
        if (!block.children.some((c) => c.id === itemId)) return;
        const next = { ...block, children: block.children.map((c) => (c.id === itemId ? { ...c, ...patch, id: c.id } : c)) };
        return setMusicNotes(id, notes.map((b) => (b === block ? next : b)));
      }
      const next: NoteBlock = { ...block, ...patch, id: block.id, children: block.children };
      const list = notes.map((b) => (b === block ? next : b));
      setMusicNotes(id, "t" in patch ? placeBlock(list, { ...next, t: typeof next.t === "number" ? next.t : null }) : list);
    },
    removeMusicNote: (id: string, blockId: string, itemId?: string | null) => {
      const notes = notesOf(song(id));
      if (!notes.some((b) => b.id === blockId)) return;
      setMusicNotes(
        id,
        itemId ? notes.map((b) => (b.id === blockId ? { ...b, children: b.children.filter((c) => c.id !== itemId) } : b)) : notes.filter((b) => b.id !== blockId),
      );
    },
    songTimeAtPlayhead: (id: string): number | null => {
      const s = get();
      const frame = folderPlayhead(s, s.activeFolderId);
      const clip = songClips(id).find((c) => frame >= c.startFrame && frame < c.startFrame + c.durationFrames);
      return clip ? Math.max(0, offsetOf(clip) + (frame - clip.startFrame) / rateOf(s.fps)) : null;
    },
    seekToSongTime: (id: string, seconds: number): boolean => {
      const s = get();
      if (s.ltc.reading) return false;
      const rate = rateOf(s.fps);
      const clip = songClips(id).find((c) => seconds >= offsetOf(c) && seconds < offsetOf(c) + c.durationFrames / rate);
      if (!clip) return false;
      const frame = Math.max(0, Math.round(clip.startFrame + (seconds - offsetOf(clip)) * rate));
      if (s._transport) s._transport.seek(frame);
      else set({ currentFrame: frame });
      return true;
    },
    setClipNote: (clipId: string, text: string) => {
      const c = get().clips[clipId];
      if (!c || c.isMusic) return;
      const note = noteText(text);
      if (note === (c.note ?? "")) return;
      history.pushHistory();
      const next: Clip = { ...c };
      if (note) next.note = note;
      else delete next.note;
      set({ clips: { ...get().clips, [clipId]: next } });
    },
  };
}
