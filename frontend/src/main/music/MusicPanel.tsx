// The "Music" panel: the song library with its tools, selection bar, drop zone, search and song cards.
import { useRef, useState } from "react";
import { useT } from "../../shared/texts/react";
import { useStore } from "../store/store";
import { PanelFrame } from "../ui/PanelFrame";
import { songMatches } from "./library";
import { SongCard } from "./SongCard";
import { addSongFiles, deleteSongs, useAnalysing } from "./songFiles";
import "../../styles/music.css";

const S = () => useStore.getState();
export const AUDIO_ACCEPT = "audio/*,.mp3,.wav,.aac,.m4a,.flac,.ogg,.aiff,.aif";

function SelectionBar({ n }: { n: number }) {
  const t = useT();
  const board = useStore((s) => s.musicClipboard);
  return (
    <div className="cue-selbar music-selbar">
      <span className="chip">{t("music.selectedCount", { n })}</span>
      <button className="btn" onClick={() => S().copySelectedMusic(false)}>
        {t("music.copy")}
      </button>
      <button className="btn" onClick={() => S().copySelectedMusic(true)}>
        {t("music.cut")}
      </button>
      <button className="btn" disabled={!(Array.isArray(board) && board.length)} onClick={() => S().pasteMusic()}>
        {t("music.paste")}
      </button>
      <button className="btn" title={t("music.moveUp")} onClick={() => S().moveSelectedMusic(-1)}>
        ↑
      </button>
      <button className="btn" title={t("music.moveDown")} onClick={() => S().moveSelectedMusic(1)}>
        ↓
      </button>
      <button className="btn danger" onClick={() => void deleteSongs(S().selectedMusicIds)}>
        {t("music.delete")}
      </button>
      <button className="btn" onClick={() => S().clearMusicSelection()}>
        {t("music.clear")}
      </button>
    </div>
  );
}

export function MusicPanel() {
  const t = useT();
  const songs = useStore((s) => s.musicLibrary);
  const selected = useStore((s) => s.selectedMusicIds);
  const analysing = useAnalysing();
  const [query, setQuery] = useState("");
  const [over, setOver] = useState(false);
  const picker = useRef<HTMLInputElement>(null);
  const sel = new Set(selected);
  const shown = songs.filter((m) => songMatches(m, query));
  const files = (list: FileList | null | undefined) => void addSongFiles([...(list ?? [])]);

  const tools = (
    <>
      {songs.length >= 2 && (
        <button className="btn music-tool" title={t("music.sortByNameHint")} onClick={() => S().sortMusicLibrary()}>
          {t("music.sortAz")}
        </button>
      )}
      <button className="btn music-tool" data-testid="music-add" disabled={analysing} onClick={() => picker.current?.click()}>
        {t("music.addMusic")}
      </button>
      <input
        ref={picker}
        type="file"
        multiple
        accept={AUDIO_ACCEPT}
        data-testid="music-file-input"
        style={{ display: "none" }}
        onChange={(e) => {
          files(e.target.files);
          e.target.value = "";
        }}
      />
    </>
  );

  return (
    <PanelFrame title={t("music.title")} testid="music-library" tools={tools}>
      <div className="music-panel" onPointerDownCapture={() => S().setFocusedPanel("music")}>
        {selected.length > 0 && <SelectionBar n={selected.length} />}
        <div
          className={`music-drop${over ? " over" : ""}`}
          data-testid="music-drop"
          onDragOver={(e) => {
            e.preventDefault();
            setOver(true);
          }}
          onDragLeave={() => setOver(false)}
          onDrop={(e) => {
            e.preventDefault();
            setOver(false);
            files(e.dataTransfer?.files);
          }}
        >
          {analysing ? t("music.analyzing") : t("music.dropHint")}
        </div>
        <div className="search-field">
          <input data-testid="music-search" value={query} placeholder={t("music.searchPlaceholder")} onChange={(e) => setQuery(e.target.value)} onKeyDown={(e) => e.stopPropagation()} />
          {query && (
            <button className="iconbtn" title={t("music.clear")} onClick={() => setQuery("")}>
              ×
            </button>
          )}
        </div>
        <div className="music-list">
          {!songs.length ? (
            <div className="cue-empty">{t("music.empty")}</div>
          ) : !shown.length ? (
            <div className="cue-empty">{t("music.noMatch", { query: query.trim() })}</div>
          ) : (
            shown.map((m) => <SongCard key={m.id} song={m} selected={sel.has(m.id)} />)
          )}
        </div>
      </div>
    </PanelFrame>
  );
}
