// One folder's row: open, rename in place, collapse, colour, duplicate, delete, grip reordering and its menu.
import { memo, useRef, useState } from "react";
import { colorToHex, VAR_HEX } from "../../shared/colors";
import { useT } from "../../shared/texts/react";
import { t as tr } from "../../shared/texts/lang";
import type { Folder } from "../store/records";
import { useStore } from "../store/store";
import { openContextMenu } from "../ui/contextMenu";
import { Icon } from "../../shared/Icons";
import { startFolderDrag } from "./folderDrag";
import { readCssVar } from "../../shared/cssVar";

const S = () => useStore.getState();

export interface FolderRowProps {
  folder: Folder;
  count: number;
  active: boolean;
  playing: boolean;
  deletable: boolean;
}

function NameField({ folder, onDone }: { folder: Folder; onDone: () => void }) {
  const closed = useRef(false);
  const close = (rename: boolean, text: string) => {
    if (closed.current) return;
    closed.current = true;
    if (rename && text.trim()) S().renameFolder(folder.id, text);
    onDone();
  };
  return (
    <input
      className="folder-name-edit"
      autoFocus
      defaultValue={folder.name}
      onFocus={(e) => e.currentTarget.select()}
      onClick={(e) => e.stopPropagation()}
      onBlur={(e) => close(true, e.currentTarget.value)}
      onKeyDown={(e) => {
        if (e.key === "Enter") e.currentTarget.blur();
        else if (e.key === "Escape") close(false, "");
      }}
    />
  );
}

// Opening a folder moves the rows (the open folder's cards and offset show under it), so the second press of a
// double click on a closed folder's name can land on another row or on the offset field. A press that the
// system counts as the second of a double click, soon after the first, renames the folder the first one opened,
// wherever it lands, and is kept from the element under it.
const DOUBLE_PRESS_MS = 800;
function secondPressRenames(row: HTMLElement | null, rename: () => void) {
  if (!row) return;
  const stop = () => {
    window.removeEventListener("mousedown", press, true);
    clearTimeout(timer);
  };
  const press = (e: MouseEvent) => {
    stop();
    if (e.detail < 2 || e.button !== 0 || row.contains(e.target as Node)) return;
    e.preventDefault();
    e.stopPropagation();
    // the click that follows this press must not reach what is under it either
    window.addEventListener("click", (c) => c.stopPropagation(), { capture: true, once: true });
    rename();
  };
  const timer = setTimeout(stop, DOUBLE_PRESS_MS);
  window.addEventListener("mousedown", press, true);
}

export const FolderRow = memo(function FolderRow({ folder, count, active, playing, deletable }: FolderRowProps) {
  const t = useT();
  const [editing, setEditing] = useState(false);
  const row = useRef<HTMLDivElement>(null);
  const cls = ["folder-row"];
  if (active) cls.push("active");
  if (playing) cls.push("playing");
  if (folder.color) cls.push("tinted");
  const stop = (e: React.SyntheticEvent) => e.stopPropagation();
  return (
    <div
      ref={row}
      className={cls.join(" ")}
      data-folder-id={folder.id}
      data-testid="folder-row"
      style={folder.color ? ({ "--tint": folder.color } as React.CSSProperties) : undefined}
      title={t("cueList.folderRowTitle")}
      onClick={() => {
        if (!active) secondPressRenames(row.current, () => setEditing(true));
        S().setActiveFolder(folder.id);
      }}
      onDoubleClick={() => setEditing(true)}
      onContextMenu={(e) =>
        openContextMenu(e, [
          { label: tr("cueList.duplicateFolder"), on: () => S().duplicateFolder(folder.id) },
          { sep: true },
          { label: tr("cueList.deleteFolder"), danger: true, disabled: !deletable, on: () => S().deleteFolder(folder.id), testid: "ctx-delete-folder" },
        ])
      }
    >
      <span
        className="grip"
        title={t("cueList.dragToReorder")}
        onClick={stop}
        onPointerDown={(e) => e.button === 0 && row.current && startFolderDrag(e, folder.id, folder.name, row.current)}
      >
        ⋮⋮
      </span>
      <button
        className="collapse-btn"
        title={folder.collapsed ? t("cueList.expand") : t("cueList.collapse")}
        onClick={(e) => {
          stop(e);
          S().toggleFolderCollapse(folder.id);
        }}
      >
        {folder.collapsed ? "▸" : "▾"}
      </button>
      <span className="folder-icon" style={{ color: folder.color || "var(--orange)" }}>
        <Icon name="folder" size={14} />
      </span>
      {editing ? <NameField folder={folder} onDone={() => setEditing(false)} /> : <span className="folder-name">{folder.name}</span>}
      <input
        type="color"
        className="folder-color"
        title={t("cueList.folderColor")}
        value={colorToHex(folder.color, "#ff7a1a", readCssVar, VAR_HEX)}
        onClick={stop}
        onChange={(e) => S().setFolderColor(folder.id, e.target.value)}
      />
      <span className="folder-count">{count}</span>
      <button
        className="iconbtn"
        title={t("cueList.duplicateFolderTitle")}
        onClick={(e) => {
          stop(e);
          S().duplicateFolder(folder.id);
        }}
      >
        <Icon name="copy" size={12} />
      </button>
      {deletable && (
        <button
          className="iconbtn danger"
          data-testid="folder-delete"
          title={t("cueList.deleteFolder")}
          onClick={(e) => {
            stop(e);
            S().deleteFolder(folder.id);
          }}
        >
          <Icon name="trash" size={12} />
        </button>
      )}
    </div>
  );
});
