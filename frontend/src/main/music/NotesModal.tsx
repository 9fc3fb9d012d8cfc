// The notes modal: a song's notes as a two-level diagram of blocks and items, edited in place, pinned to the
// red playhead's moment of the song and used to jump there.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { useT } from "../../shared/texts/react";
import type { MusicItem } from "../store/records";
import { useStore } from "../store/store";
import { Modal } from "../ui/Modal";
import { useModalKeys } from "./modalKeys";
import { noteCount, noteMssTenth, notesOf, type NoteBlock, type NoteItem } from "./notesModel";
import "../../styles/notes.css";
import { Icon } from "../../shared/Icons";

const S = () => useStore.getState();
const MSG_MS = 2500;

function EditableText(p: { value: string; placeholder: string; testid: string; multiline: boolean; open?: boolean; onCommit: (text: string) => void }) {
  // `open`: a text just added starts in its field, so what the user types next lands in it.
  const [editing, setEditing] = useState(!!p.open);
  const area = useRef<HTMLTextAreaElement>(null);
  const grow = () => {
    const a = area.current;
    if (a) (a.style.height = "auto"), (a.style.height = `${a.scrollHeight}px`);
  };
  useLayoutEffect(() => {
    if (!editing || !area.current) return;
    area.current.focus();
    area.current.select();
    grow();
  }, [editing]);
  if (!editing)
    return (
      <div className={`${p.testid}${p.value ? "" : " empty"}`} data-testid={p.testid} onClick={() => setEditing(true)}>
        {p.value || p.placeholder}
      </div>
    );
  const done = (text: string | null) => {
    setEditing(false);
    if (text !== null && text !== p.value) p.onCommit(text);
  };
  return (
    <textarea
      ref={area}
      rows={1}
      className="notes-edit"
      data-testid={`${p.testid}-edit`}
      defaultValue={p.value}
      placeholder={p.placeholder}
      onInput={grow}
      onBlur={(e) => done(e.currentTarget.value.trim())}
      onKeyDown={(e) => {
        if (e.key === "Escape") {
          e.preventDefault();
          e.stopPropagation();
          done(null);
        } else if (e.key === "Enter" && !(p.multiline && e.shiftKey)) {
          e.preventDefault();
          e.currentTarget.blur();
        }
      }}
    />
  );
}

function TimeBadge(p: { t: number; onSeek: () => void; onClear: () => void }) {
  const t = useT();
  return (
    <span className="notes-badge" title={t("notes.timeHint")} onClick={p.onSeek}>
      <Icon name="stopwatch" size={11} /> {noteMssTenth(p.t)}
      <button
        title={t("notes.clearTime")}
        onClick={(e) => {
          e.stopPropagation();
          p.onClear();
        }}
      >
        ×
      </button>
    </span>
  );
}

function NotesTree({ song, say }: { song: MusicItem; say: (msg: string) => void }) {
  const t = useT();
  const notes = notesOf(song);
  const save = (next: NoteBlock[]) => S().setMusicNotes(song.id, next);
  const setBlock = (id: string, patch: Partial<NoteBlock>) => save(notes.map((b) => (b.id === id ? { ...b, ...patch } : b)));
  const setItem = (block: NoteBlock, id: string, patch: Partial<NoteItem>) => setBlock(block.id, { children: block.children.map((c) => (c.id === id ? { ...c, ...patch } : c)) });
  const pinTime = (): number | null => {
    const at = S().songTimeAtPlayhead(song.id);
    if (at === null) say(t("notes.noClipUnderPlayhead"));
    return at;
  };
  const seek = (at: number) => {
    if (!S().seekToSongTime(song.id, at)) say(t(S().ltc.reading ? "notes.ltcDrives" : "notes.notOnTimeline"));
  };
  const blank = (): NoteItem => ({ id: "", text: "", t: null });
  const [typing, setTyping] = useState<string | null>(null);
  // A new block or item opens for typing; its id is the one the store gave it.
  const addBlock = () => {
    save([...notes, { ...blank(), children: [] }]);
    setTyping(notesOf(S().musicLibrary.find((m) => m.id === song.id)).at(-1)?.id ?? null);
  };
  const addItem = (block: NoteBlock) => {
    setBlock(block.id, { children: [...block.children, blank()] });
    const stored = notesOf(S().musicLibrary.find((m) => m.id === song.id)).find((b) => b.id === block.id);
    setTyping(stored?.children.at(-1)?.id ?? null);
  };
  const badge = (x: NoteItem, clear: () => void) => x.t !== null && <TimeBadge t={x.t} onSeek={() => seek(x.t!)} onClear={clear} />;
  return (
    <div className="notes-tree" data-testid="notes-tree">
      <div className="notes-root">
        <span>{song.name}</span>
        <button className="notes-tool" title={t("notes.addBlock")} onClick={addBlock}>
          +
        </button>
      </div>
      {!notes.length ? (
        <div>
          <button className="btn" data-testid="notes-add-first" onClick={addBlock}>
            + {t("notes.addBlock")}
          </button>
          <p className="notes-help">{t("notes.emptyHint")}</p>
        </div>
      ) : (
        <div className="notes-blocks">
          {notes.map((b) => (
            <div key={b.id} className="notes-block" data-testid="notes-block" data-block-id={b.id}>
              <div className="notes-block-head">
                <EditableText value={b.text} placeholder={t("notes.blockPlaceholder")} testid="notes-block-text" multiline={false} open={b.id === typing} onCommit={(text) => setBlock(b.id, { text })} />
                {badge(b, () => setBlock(b.id, { t: null }))}
                <button className="notes-tool" title={t("notes.addItem")} onClick={() => addItem(b)}>
                  +
                </button>
                <button
                  className="notes-tool"
                  data-testid="notes-pin"
                  title={t("notes.pinHint")}
                  onClick={() => {
                    const at = pinTime();
                    if (at !== null) setBlock(b.id, { t: at });
                  }}
                >
                  <Icon name="stopwatch" size={12} />
                </button>
                <button className="notes-tool" title={t("notes.delete")} onClick={() => save(notes.filter((x) => x !== b))}>
                  ×
                </button>
              </div>
              {b.children.map((c) => (
                <div key={c.id} className="notes-item" data-testid="notes-item">
                  <EditableText value={c.text} placeholder={t("notes.itemPlaceholder")} testid="notes-item-text" multiline open={c.id === typing} onCommit={(text) => setItem(b, c.id, { text })} />
                  {badge(c, () => setItem(b, c.id, { t: null }))}
                  <button
                    className="notes-tool"
                    title={t("notes.pinHint")}
                    onClick={() => {
                      const at = pinTime();
                      if (at !== null) setItem(b, c.id, { t: at });
                    }}
                  >
                    <Icon name="stopwatch" size={12} />
                  </button>
                  <button className="notes-tool" title={t("notes.delete")} onClick={() => setBlock(b.id, { children: b.children.filter((x) => x !== c) })}>
                    ×
                  </button>
                </div>
              ))}
              <button className="btn" data-testid="notes-add-item" onClick={() => addItem(b)}>
                + {t("notes.addItem")}
              </button>
            </div>
          ))}
        </div>
      )}
    </div>
  );
}

export function NotesModal() {
  const t = useT();
  const song = useStore((s) => (s.musicNotesFor ? (s.musicLibrary.find((m) => m.id === s.musicNotesFor) ?? null) : null));
  const [msg, setMsg] = useState<{ text: string; n: number } | null>(null);
  const close = useCallback(() => S().closeMusicNotes(), []);
  useModalKeys(!!song, close);
  useEffect(() => {
    if (!msg) return;
    const id = setTimeout(() => setMsg(null), MSG_MS);
    return () => clearTimeout(id);
  }, [msg]);
  if (!song) return null;
  const footer = (
    <div className="notes-foot">
      <span className="notes-msg" data-testid="notes-msg">
        {msg?.text ?? ""}
      </span>
      <span className="notes-count">{t("notes.count", { n: noteCount(notesOf(song)) })}</span>
      <button className="btn" onClick={close}>
        {t("notes.close")}
      </button>
    </div>
  );
  return (
    <Modal title={t("notes.title", { name: song.name })} onClose={close} footer={footer} className="notes-modal">
      <div style={{ padding: "8px 12px" }}>
        <p className="notes-help">
          {t("notes.help")
            .split("{pin}")
            .flatMap((part, i) => (i ? [<Icon key={i} name="stopwatch" size={13} />, part] : [part]))}
        </p>
        <NotesTree song={song} say={(text) => setMsg({ text, n: Date.now() })} />
      </div>
    </Modal>
  );
}
