// One song of the library: swatch, name (renamed in place), length and size, the small waveform, the notes
// button and the remove button. A press selects or, past 5 px, drags the song towards an audio lane.
import { memo, useRef, useState } from "react";
import { useT } from "../../shared/texts/react";
import { dragPastThreshold } from "../cuelist/cardPress";
import type { MusicItem } from "../store/records";
import { useStore } from "../store/store";
import { openContextMenu } from "../ui/contextMenu";
import { startDrag } from "../ui/dragService";
import { mss, sizeMb } from "./library";
import { MUSIC_COLOR } from "../store/music";
import { noteCount, notesOf } from "./notesModel";
import { deleteSongs } from "./songFiles";

const S = () => useStore.getState();
const WAVE_W = 56;
const WAVE_H = 26;

// One vertical line per peak, centred on the middle line.
export function miniWavePath(peaks: readonly number[]): string {
  const n = peaks.length;
  let d = "";
  for (let i = 0; i < n; i++) {
    const p = Math.min(1, Math.max(0, Number(peaks[i]) || 0));
    const x = ((i * WAVE_W) / n).toFixed(2);
    d += `M${x} ${(13 - 13 * p).toFixed(2)}V${(13 + 13 * p).toFixed(2)}`;
  }
  return d;
}

function MiniWave({ peaks }: { peaks: readonly number[] | null | undefined }) {
  if (!peaks?.length) return <span className="music-wave" />;
  return (
    <svg className="music-wave" width={WAVE_W} height={WAVE_H} viewBox={`0 0 ${WAVE_W} ${WAVE_H}`} opacity={0.8}>
      <path d={miniWavePath(peaks)} stroke="rgba(220,235,255,0.92)" strokeWidth={1} fill="none" />
    </svg>
  );
}

function press(e: React.PointerEvent, song: MusicItem) {
  if (e.button !== 0 || (e.target as Element).closest("button, input")) return;
  const s = S();
  s.setFocusedPanel("music");
  if (e.ctrlKey || e.metaKey) {
    e.preventDefault();
    const sel = s.selectedMusicIds;
    s.setSelectedMusicIds(sel.includes(song.id) ? sel.filter((x) => x !== song.id) : [...sel, song.id]);
    return;
  }
  dragPastThreshold(e, (m) => {
    const cur = S().musicLibrary.find((x) => x.id === song.id);
    if (!cur) return;
    startDrag(m, {
      kind: "music",
      musicId: cur.id,
      name: cur.name,
      duration: cur.duration,
      peaks: cur.peaks ?? null,
      url: cur.url ?? null,
      dataUrl: cur.dataUrl ?? null,
      mime: cur.mime ?? null,
      color: typeof cur.color === "string" && cur.color ? cur.color : MUSIC_COLOR,
    });
  });
}

export function songMenu(e: React.MouseEvent, songId: string, tr: (k: string) => string) {
  e.preventDefault();
  const s = S();
  if (!s.selectedMusicIds.includes(songId)) s.setSelectedMusicIds([songId]);
  const board = S().musicClipboard;
  const sel = () => S().selectedMusicIds;
  openContextMenu(e, [
    { label: tr("notes.menu"), on: () => S().openMusicNotes(songId) },
    { sep: true },
    { label: tr("music.copy"), on: () => S().copySelectedMusic(false) },
    { label: tr("music.cut"), on: () => S().copySelectedMusic(true) },
    { label: tr("music.paste"), disabled: !(Array.isArray(board) && board.length), on: () => S().pasteMusic() },
    { label: tr("music.moveUp"), on: () => S().moveSelectedMusic(-1) },
    { label: tr("music.moveDown"), on: () => S().moveSelectedMusic(1) },
    { sep: true },
    { label: tr("music.delete"), danger: true, on: () => void deleteSongs(sel().length ? sel() : [songId]) },
  ]);
}

function NameField({ song, onDone }: { song: MusicItem; onDone: () => void }) {
  const [value, setValue] = useState(song.name);
  const done = useRef(false);
  const finish = (save: boolean) => {
    if (done.current) return;
    done.current = true;
    if (save) S().updateMusic(song.id, { name: value });
    onDone();
  };
  return (
    <input
      className="music-name-edit"
      autoFocus
      value={value}
      onFocus={(e) => e.currentTarget.select()}
      onChange={(e) => setValue(e.target.value)}
      onBlur={() => finish(true)}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === "Enter") e.currentTarget.blur();
        else if (e.key === "Escape") finish(false);
      }}
    />
  );
}

export const SongCard = memo(function SongCard({ song, selected }: { song: MusicItem; selected: boolean }) {
  const t = useT();
  const [renaming, setRenaming] = useState(false);
  const notes = notesOf(song);
  const count = noteCount(notes);
  const color = typeof song.color === "string" && song.color ? song.color : MUSIC_COLOR;
  return (
    <div
      className={`cue-card music-card${selected ? " multi-selected" : ""}`}
      data-testid="music-card"
      data-music-id={song.id}
      title={t("music.itemHint")}
      onPointerDown={(e) => press(e, song)}
      onDoubleClick={(e) => !(e.target as Element).closest("button") && setRenaming(true)}
      onContextMenu={(e) => songMenu(e, song.id, t)}
    >
      <span className="swatch music-swatch" title={t("music.swatchHint")} style={{ background: color }} />
      <span className="music-texts">
        {renaming ? <NameField song={song} onDone={() => setRenaming(false)} /> : <span className="music-name">{song.name}</span>}
        <span className="music-meta">
          <span data-testid="music-duration">{mss(song.duration)}</span> · <span data-testid="music-size">{t("music.sizeMb", { size: sizeMb(song.size) })}</span>
        </span>
      </span>
      <MiniWave peaks={song.peaks} />
      <button className={`iconbtn notes-btn${count ? " has" : ""}`} data-testid="music-notes-btn" title={t("notes.open")} onClick={() => S().openMusicNotes(song.id)}>
        ✎{count > 0 && <span className="notes-count">{count}</span>}
      </button>
      <button className="iconbtn danger" title={t("music.remove")} onClick={() => void deleteSongs([song.id])}>
        ×
      </button>
    </div>
  );
});
