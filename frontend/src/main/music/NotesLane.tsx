// The notes lane under the timeline's tracks: the folder's song notes as blocks at their moments, added by a
// double click, moved by dragging (snapping to the playhead and cue clip edges), edited in place, with menus.
import { memo, useEffect, useRef, useState } from "react";
import { t as tr } from "../../shared/texts/lang";
import { useT } from "../../shared/texts/react";
import { folderPlayhead } from "../store/helpers";
import { useStore } from "../store/store";
import { openContextMenu } from "../ui/contextMenu";
import { trackPointer } from "../ui/pointerTracker";
import { mss } from "./library";
import { activeBlockKey, BLOCK_W, COLLAPSED_H, snapNoteFrame, type LaidBlock, type NotesLayout } from "./notesLayout";
import type { NoteItem } from "./notesModel";

const S = () => useStore.getState();
export const NOTES_LANE_KEY = "ksrn.notesLane";
const DRAW_MARGIN = 800;
const DRAG_START_PX = 4;
const HINT_MS = 2500;

export type SongAt = (frame: number) => { musicId: string; t: number } | null;

export interface NotesLaneProps {
  layout: NotesLayout;
  open: boolean;
  x0: number;
  x1: number;
  zoom: number;
  fps: number;
  folderId: string;
  songAt: SongAt;
}

export const laneHeight = (layout: NotesLayout, open: boolean): number => (open ? layout.height : COLLAPSED_H);

export function NotesLaneHeader({ count, open, height, onToggle }: { count: number; open: boolean; height: number; onToggle: () => void }) {
  const t = useT();
  return (
    <div className="tl-label notes-label" style={{ height }} title={t("noteslane.hint")}>
      <span className="tl-name">
        NOTE{open ? "" : ` (${count})`}
      </span>
      <button className="tl-lock nl-toggle" data-testid="notes-lane-toggle" title={t(open ? "noteslane.hide" : "noteslane.show")} onClick={onToggle}>
        {open ? "▾" : "▸"}
      </button>
    </div>
  );
}

function snapTargets(folderId: string): number[] {
  const s = S();
  const out = [folderPlayhead(s, folderId)];
  for (const c of Object.values(s.clips)) if (c.folderId === folderId && !c.isMusic) out.push(c.startFrame, c.startFrame + c.durationFrames);
  return out;
}

const round2 = (v: number) => Math.max(0, Math.round(v * 100) / 100);
const songTimeOf = (b: LaidBlock, frame: number, fps: number) => round2(b.audioOffset + (frame - b.clipStart) / fps);

function EditField({ value, testid, onDone }: { value: string; testid: string; onDone: (text: string | null) => void }) {
  const done = useRef(false);
  const finish = (text: string | null) => {
    if (done.current) return;
    done.current = true;
    onDone(text);
  };
  return (
    <input
      className="nl-input"
      data-testid={testid}
      autoFocus
      defaultValue={value}
      onFocus={(e) => e.currentTarget.select()}
      onPointerDown={(e) => e.stopPropagation()}
      onBlur={(e) => finish(e.currentTarget.value.trim())}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === "Enter") finish(e.currentTarget.value.trim());
        else if (e.key === "Escape") finish(null);
      }}
    />
  );
}

// Committing or cancelling a lane edit, with the rules for empty texts.
function endEdit(musicId: string, blockId: string, itemId: string | undefined, text: string | null) {
  const s = S();
  s.setNoteLaneEdit(null);
  const song = s.musicLibrary.find((m) => m.id === musicId);
  const block = (song?.notes as LaidBlock["block"][] | undefined)?.find((b) => b.id === blockId);
  if (!block) return;
  if (itemId) {
    const item = block.children.find((c) => c.id === itemId);
    if (!item) return;
    if (text === null) return void (!item.text && s.removeMusicNote(musicId, blockId, itemId));
    if (!text) return s.removeMusicNote(musicId, blockId, itemId);
    if (text !== item.text) s.updateMusicNote(musicId, blockId, itemId, { text });
    return;
  }
  if (text === null) return void (!block.text && !block.children.length && s.removeMusicNote(musicId, blockId));
  if (!text && !block.children.length) return s.removeMusicNote(musicId, blockId);
  if (text !== block.text) s.updateMusicNote(musicId, blockId, null, { text });
}

function blockMenu(e: React.MouseEvent, b: LaidBlock, folderId: string, fps: number) {
  const s = S();
  const head = folderPlayhead(s, folderId);
  const inClip = head >= b.clipStart && head < b.clipEnd;
  openContextMenu(e, [
    { label: tr("noteslane.editText"), on: () => S().setNoteLaneEdit({ musicId: b.musicId, blockId: b.block.id }) },
    { label: tr("noteslane.addItem"), on: () => S().addMusicNoteItem(b.musicId, b.block.id) },
    { label: tr("noteslane.toPlayhead"), disabled: !inClip, on: () => S().updateMusicNote(b.musicId, b.block.id, null, { t: songTimeOf(b, head, fps) }) },
    b.pinned && { label: tr("noteslane.jump"), disabled: s.ltc.reading, on: () => s._transport?.seek(Math.round(b.frame!)) },
    { label: tr("noteslane.edit"), on: () => S().openMusicNotes(b.musicId) },
    { sep: true },
    { label: tr("noteslane.deleteBlock"), danger: true, on: () => S().removeMusicNote(b.musicId, b.block.id) },
  ]);
}

function itemMenu(e: React.MouseEvent, b: LaidBlock, item: NoteItem) {
  e.stopPropagation();
  openContextMenu(e, [
    { label: tr("noteslane.editText"), on: () => S().setNoteLaneEdit({ musicId: b.musicId, blockId: b.block.id, itemId: item.id }) },
    { label: tr("noteslane.addItem"), on: () => S().addMusicNoteItem(b.musicId, b.block.id) },
    { sep: true },
    { label: tr("noteslane.deleteItem"), danger: true, on: () => S().removeMusicNote(b.musicId, b.block.id, item.id) },
  ]);
}

const LaneBlock = memo(function LaneBlock(p: { b: LaidBlock; active: boolean; editing: string | null; zoom: number; fps: number; folderId: string }) {
  const t = useT();
  const { b, zoom, fps } = p;
  const [drag, setDrag] = useState<{ left: number; snapped: boolean } | null>(null);
  const block = b.block;
  const time = b.pinned ? mss(block.t!) : "";
  const press = (e: React.PointerEvent) => {
    if (e.button !== 0 || (e.target as Element).closest("button, input")) return;
    e.preventDefault();
    const x0 = e.clientX;
    const startFrame = b.pinned ? b.frame! : b.x / zoom;
    const targets = snapTargets(p.folderId);
    let moved = false;
    let frame = startFrame;
    trackPointer(
      (m) => {
        const dx = m.clientX - x0;
        if (!moved && Math.abs(dx) < DRAG_START_PX) return;
        moved = true;
        const raw = startFrame + dx / zoom;
        frame = Math.min(b.clipEnd - 1, Math.max(b.clipStart, snapNoteFrame(raw, targets, zoom)));
        setDrag({ left: frame * zoom, snapped: Math.abs(frame - raw) * zoom > 0.5 });
      },
      (_e, cancelled) => {
        setDrag(null);
        if (moved && !cancelled) S().updateMusicNote(b.musicId, block.id, null, { t: songTimeOf(b, frame, fps) });
      },
    );
  };
  const cls = ["nl-block"];
  if (b.pinned) cls.push("pinned");
  if (b.row > 0) cls.push("deep");
  if (p.active) cls.push("active");
  if (drag) cls.push("dragging");
  if (drag?.snapped) cls.push("snapped");
  const left = drag ? drag.left : b.left;
  const hint = `${block.text || t("notes.blockPlaceholder")}${b.pinned ? ` · ${time}` : ""}\n${t("noteslane.blockHint")}`;
  return (
    <>
      <div className={`nl-stem${b.row > 0 ? " deep" : ""}`} style={{ left: b.pinned ? left : left + 14, height: b.top }} />
      <div
        className={cls.join(" ")}
        data-testid="notes-lane-block"
        data-block-id={block.id}
        data-clip-id-of={b.clipId}
        style={{ left, top: b.top, width: BLOCK_W }}
        title={hint}
        onPointerDown={press}
        onDoubleClick={(e) => {
          e.stopPropagation();
          if (!(e.target as Element).closest("[data-item-id], button")) S().setNoteLaneEdit({ musicId: b.musicId, blockId: block.id });
        }}
        onContextMenu={(e) => blockMenu(e, b, p.folderId, fps)}
      >
        <div className="nl-head">
          {p.editing === "" ? (
            <EditField value={block.text} testid="nl-input-block" onDone={(text) => endEdit(b.musicId, block.id, undefined, text)} />
          ) : (
            <span className="nl-text">{block.text || "…"}</span>
          )}
          {b.pinned && <span className="nl-time">{time}</span>}
          <button className="nl-btn" data-testid="nl-add-item" title={t("noteslane.addItem")} onClick={() => S().addMusicNoteItem(b.musicId, block.id)}>
            +
          </button>
          <button className="nl-btn" title={t("noteslane.deleteBlock")} onClick={() => S().removeMusicNote(b.musicId, block.id)}>
            ×
          </button>
        </div>
        {b.items.map((item) => (
          <div
            key={item.id}
            className="nl-item"
            data-item-id={item.id}
            onDoubleClick={(e) => {
              e.stopPropagation();
              S().setNoteLaneEdit({ musicId: b.musicId, blockId: block.id, itemId: item.id });
            }}
            onContextMenu={(e) => itemMenu(e, b, item)}
          >
            {p.editing === item.id ? (
              <EditField value={item.text} testid="nl-input-item" onDone={(text) => endEdit(b.musicId, block.id, item.id, text)} />
            ) : (
              item.text || "…"
            )}
          </div>
        ))}
        {b.more > 0 && <div className="nl-item nl-more">+{b.more}</div>}
        {p.editing && !b.items.some((i) => i.id === p.editing) && (
          <div className="nl-item">
            <EditField value={block.children.find((c) => c.id === p.editing)?.text ?? ""} testid="nl-input-item" onDone={(text) => endEdit(b.musicId, block.id, p.editing!, text)} />
          </div>
        )}
      </div>
    </>
  );
});

export function NotesLane({ layout, open, x0, x1, zoom, fps, folderId, songAt }: NotesLaneProps) {
  const el = useRef<HTMLDivElement>(null);
  const [hint, setHint] = useState<{ x: number; y: number; n: number } | null>(null);
  const edit = useStore((s) => s.noteLaneEdit);
  const active = useStore((s) => (open ? activeBlockKey(layout, folderPlayhead(s, folderId)) : null));
  useEffect(() => {
    if (!hint) return;
    const id = setTimeout(() => setHint(null), HINT_MS);
    return () => clearTimeout(id);
  }, [hint]);

  const spot = (e: React.MouseEvent) => {
    const box = el.current!.getBoundingClientRect();
    return { x: e.clientX - box.left, y: e.clientY - box.top, frame: Math.max(0, Math.floor((e.clientX - box.left) / zoom)) };
  };
  const addAt = (e: React.MouseEvent) => {
    const at = spot(e);
    const song = songAt(at.frame);
    if (song) S().addMusicNoteAt(song.musicId, song.t);
    else setHint({ x: at.x, y: at.y, n: Date.now() });
  };
  const menu = (e: React.MouseEvent) => {
    if ((e.target as Element).closest(".nl-block")) return;
    const song = songAt(spot(e).frame);
    openContextMenu(e, [
      song
        ? { label: tr("noteslane.addHere", { tc: mss(song.t) }), testid: "nl-add-here", on: () => S().addMusicNoteAt(song.musicId, song.t) }
        : { label: tr("noteslane.noSongHere"), testid: "nl-add-here", disabled: true },
    ]);
  };
  // The first laid-out copy of the block being edited carries the field.
  const editKey = edit ? layout.blocks.find((b) => b.musicId === edit.musicId && b.block.id === edit.blockId)?.key : undefined;
  const shown = open ? layout.blocks.filter((b) => b.key === editKey || (b.left + BLOCK_W >= x0 - DRAW_MARGIN && b.left <= x1 + DRAW_MARGIN)) : [];
  return (
    <div
      ref={el}
      className={`tl-track notes-lane${open ? "" : " collapsed"}`}
      data-testid="notes-lane"
      style={{ height: laneHeight(layout, open) }}
      onDoubleClick={(e) => {
        if (e.target === el.current) addAt(e);
      }}
      onContextMenu={menu}
    >
      {shown.map((b) => (
        <LaneBlock key={b.key} b={b} active={b.key === active} editing={b.key === editKey ? (edit!.itemId ?? "") : null} zoom={zoom} fps={fps} folderId={folderId} />
      ))}
      {hint && (
        <div key={hint.n} className="nl-hint" data-testid="nl-hint" style={{ left: hint.x, top: Math.max(0, hint.y - 10) }}>
          {tr("noteslane.noSongHere")}
        </div>
      )}
    </div>
  );
}
