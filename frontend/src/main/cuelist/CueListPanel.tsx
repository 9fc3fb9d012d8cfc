// The "Cue List" panel: folders with their offsets, the active folder's cue cards, search, and the selection bar.
import { useEffect, useMemo, useState } from "react";
import { useShallow } from "zustand/react/shallow";
import { Markup, useT } from "../../shared/texts/react";
import { rateOf } from "../../shared/timecode";
import { useStore } from "../store/store";
import { Icon } from "../../shared/Icons";
import { PanelFrame } from "../ui/PanelFrame";
import { cardOrder, cueCount } from "./cardOrder";
import { CueCards } from "./CueCards";
import { cueListKey } from "./cueKeys";
import { FolderRow } from "./FolderRow";
import { OffsetLine } from "./OffsetField";
import { cueMatches, folderShows, searchQuery } from "./search";
import { selectedCueCount } from "./selectionRange";
import "../../styles/cuelist.css";

const S = () => useStore.getState();

function SelectionBar() {
  const t = useT();
  const n = useStore(selectedCueCount);
  const board = useStore((s) => s.cuesClipboard);
  const none = n === 0;
  const canPaste = Array.isArray(board) && board.length > 0;
  return (
    <div className="cue-selbar">
      <span className="chip">{t("cueList.selCount", { n })}</span>
      <button className="btn" disabled={none} title={t("cueList.copy")} onClick={() => S().copySelectedCues(false)}>
        {t("cueList.copy")}
      </button>
      <button className="btn" disabled={none} title={t("cueList.cut")} onClick={() => S().copySelectedCues(true)}>
        {t("cueList.cut")}
      </button>
      <button className="btn" disabled={!canPaste} title={t("cueList.pasteHere")} onClick={() => S().pasteCuesToActiveFolder()}>
        {t("cueList.paste")}
      </button>
      {/* The two arrows wrap together: one at a row's end and the other below it read as two unrelated buttons. */}
      <span className="cue-selbar-pair">
        <button className="btn" disabled={none} title={t("cueList.moveUp")} onClick={() => S().moveSelectedCues(-1)}>
          ↑
        </button>
        <button className="btn" disabled={none} title={t("cueList.moveDown")} onClick={() => S().moveSelectedCues(1)}>
          ↓
        </button>
      </span>
      <button className="btn danger" disabled={none} title={t("cueList.delete")} onClick={() => S().deleteSelectedCues()}>
        {t("cueList.delete")}
      </button>
    </div>
  );
}

export function CueListPanel() {
  const t = useT();
  const [search, setSearch] = useState("");
  const folders = useStore((s) => s.folders);
  const cues = useStore((s) => s.cues);
  const clips = useStore((s) => s.clips);
  const fps = rateOf(useStore((s) => s.fps) || 30);
  const activeId = useStore((s) => s.activeFolderId);
  const playingId = useStore((s) => s.playingFolderId);
  const sel = useStore(useShallow((s) => ({ cue: s.selectedCueId, cues: s.selectedCueIds, clips: s.selectedClipIds })));

  useEffect(() => {
    window.addEventListener("keydown", cueListKey);
    return () => window.removeEventListener("keydown", cueListKey);
  }, []);

  const query = searchQuery(search);
  const active = folders.find((f) => f.id === activeId) ?? null;
  const ordered = useMemo(() => (active ? cardOrder(active, cues, clips) : []), [active, cues, clips]);
  const listed = useMemo(() => ordered.filter((c) => cueMatches(c, query, fps)), [ordered, query, fps]);
  const selectedCueIds = useMemo(() => new Set(sel.cues), [sel.cues]);
  const clipOwners = useMemo(() => new Set(sel.clips.map((id) => clips[id]?.cueId).filter((c): c is string => !!c)), [sel.clips, clips]);
  const deletable = folders.length > 1;

  const tools = (
    <>
      <button className="btn primary" title={t("cueList.addCueTitle")} aria-label={t("cueList.addCue")} onClick={() => S().addCue()}>
        <Icon name="plus" size={12} />
        <span className="fold-2">{t("cueList.addCue")}</span>
      </button>
      {/* Folded, the folder's word gives way to its icon: two bare plus signs side by side would not tell which is which. */}
      <button className="btn" title={t("cueList.addFolderTitle")} aria-label={t("cueList.addFolder")} onClick={() => S().addFolder()}>
        <Icon name="plus" size={12} />
        <span className="fold-1">{t("cueList.addFolder")}</span>
        <Icon name="folder" size={12} className="unfold-1" />
      </button>
    </>
  );

  return (
    <PanelFrame title={t("cueList.title")} icon="folder" tools={tools} testid="cue-list">
      <div className="cue-sticky">
        <SelectionBar />
        <div className="search-field">
          <Icon name="search" size={13} />
          <input value={search} placeholder={t("cueList.searchPlaceholder")} data-testid="cue-search" onChange={(e) => setSearch(e.target.value)} />
          {search && (
            <button className="iconbtn" title={t("cueList.clearSearch")} onClick={() => setSearch("")}>
              ×
            </button>
          )}
        </div>
      </div>
      <div
        className="cuelist"
        onPointerDown={(e) => {
          S().setFocusedPanel("cues");
          const el = e.target as HTMLElement;
          if (!el.closest(".cue-card, .folder-row")) {
            S().clearCueSelection();
            S().clearClipSelection();
          }
        }}
      >
        {folders.map((f) => {
          const isActive = f.id === activeId;
          const own = isActive ? listed : (f.children ?? []).map((id) => cues[id]).filter((c) => !!c);
          if (!folderShows(f, own, query, fps)) return null;
          return (
            <div className="folder-block" key={f.id}>
              <FolderRow folder={f} count={cueCount(f, cues)} active={isActive} playing={f.id === playingId} deletable={deletable} />
              <OffsetLine folderId={f.id} offsetFrames={f.offsetFrames} fps={fps} />
              {isActive && !f.collapsed &&
                (listed.length ? (
                  <CueCards cues={listed} folderId={f.id} focusedCueId={sel.cue} selectedCueIds={selectedCueIds} clipOwners={clipOwners} />
                ) : query ? (
                  <div className="cue-empty">{t("cueList.noMatch", { query: search })}</div>
                ) : (
                  <Markup className="cue-empty" as="div" text={t("cueList.emptyHint")} />
                ))}
            </div>
          );
        })}
      </div>
    </PanelFrame>
  );
}
