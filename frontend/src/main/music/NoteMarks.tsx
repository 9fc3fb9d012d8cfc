// Song note marks drawn in a music clip: a dashed line per pinned block or item with a flag that opens the notes.
import { memo } from "react";
import type { MusicItem } from "../store/records";
import { useStore } from "../store/store";
import { noteMarks } from "./notesLayout";
import { notesOf } from "./notesModel";

export const NoteMarks = memo(function NoteMarks(p: { song: MusicItem; audioOffset: unknown; fps: number; zoom: number; width: number }) {
  const notes = notesOf(p.song);
  if (!notes.length) return null;
  return (
    <>
      {noteMarks(notes, p.audioOffset, p.fps, p.zoom, p.width).map((m, i) => (
        <div key={i} className={`note-mark ${m.kind}`} data-testid="note-mark" style={{ left: m.x }}>
          <div
            className="note-flag"
            title={m.text}
            style={{ maxWidth: m.width }}
            onClick={(e) => {
              e.stopPropagation();
              useStore.getState().openMusicNotes(p.song.id);
            }}
          >
            {m.label}
          </div>
        </div>
      ))}
    </>
  );
});
