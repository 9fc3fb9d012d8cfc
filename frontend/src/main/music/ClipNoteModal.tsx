// The note of a cue clip: free text saved with the show, and the clip's own start-only flag.
import { useCallback, useLayoutEffect, useRef, useState } from "react";
import { addressLabel } from "../../shared/osc/addressLabel";
import { formatTc } from "../../shared/timecode";
import { useT } from "../../shared/texts/react";
import type { Clip } from "../store/records";
import { useStore } from "../store/store";
import { Modal } from "../ui/Modal";
import { useModalKeys } from "./modalKeys";
import "../../styles/notes.css";

const S = () => useStore.getState();
const MAX_NOTE = 2000;

function ClipNoteBody({ clip, close }: { clip: Clip; close: () => void }) {
  const t = useT();
  const cue = useStore((s) => (clip.cueId ? s.cues[clip.cueId] : undefined));
  const fps = useStore((s) => s.fps);
  const [text, setText] = useState(clip.note ?? "");
  const ownStartOnly = !!clip.startOnly && !clip.follow;
  const [startOnly, setStartOnly] = useState(ownStartOnly);
  const area = useRef<HTMLTextAreaElement>(null);
  useLayoutEffect(() => {
    const a = area.current;
    if (!a) return;
    a.focus();
    a.setSelectionRange(a.value.length, a.value.length);
  }, []);
  const save = () => {
    S().setClipNote(clip.id, text);
    if (ownStartOnly && startOnly !== ownStartOnly) S().setClipsStartOnly([clip.id], startOnly);
    close();
  };
  const line = [formatTc(clip.startFrame, fps), addressLabel(cue?.oscAddress ?? ""), cue?.oscAddress ?? ""].filter(Boolean).join(" · ");
  const footer = (
    <>
      {clip.note && (
        <button
          className="btn danger"
          data-testid="clip-note-clear"
          onClick={() => {
            S().setClipNote(clip.id, "");
            close();
          }}
        >
          {t("clipx.clearNote")}
        </button>
      )}
      <button className="btn" onClick={close}>
        {t("clipx.cancel")}
      </button>
      <button className="btn primary" data-testid="clip-note-save" onClick={save}>
        {t("clipx.save")}
      </button>
      <div className="clip-note-hint">{t("clipx.saveHint")}</div>
    </>
  );
  return (
    <Modal title={t("clipx.noteTitle", { name: cue?.name || clip.name })} onClose={close} footer={footer} className="clip-note-modal">
      <div style={{ padding: "8px 12px" }}>
        <div className="clip-note-line">{line}</div>
        <textarea
          ref={area}
          className="clip-note-text"
          data-testid="clip-note-text"
          maxLength={MAX_NOTE}
          placeholder={t("clipx.notePlaceholder")}
          value={text}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) {
              e.preventDefault();
              save();
            } else if (e.key === "Escape") {
              e.preventDefault();
              close();
            }
          }}
        />
        {ownStartOnly && (
          <label className="clip-note-startonly" title={t("clipx.startOnlyHint")}>
            <input type="checkbox" data-testid="clip-note-startonly" checked={startOnly} onChange={(e) => setStartOnly(e.target.checked)} />⇥ {t("clipx.startOnly")}
          </label>
        )}
      </div>
    </Modal>
  );
}

export function ClipNoteModal() {
  const clip = useStore((s) => (s.clipNoteFor ? s.clips[s.clipNoteFor] : undefined));
  const close = useCallback(() => S().closeClipNote(), []);
  const open = !!clip && !clip.isMusic;
  useModalKeys(open, close);
  return open ? <ClipNoteBody key={clip.id} clip={clip} close={close} /> : null;
}
