// What every field that takes a typed time does: it keeps a half-typed text until it is left (Enter leaves it,
// Escape drops it), stores only a time it can read, and otherwise shows the stored time again with a red outline,
// a tooltip and a short line that say why, until the field is next focused. A refused text never reaches the
// store, so it leaves no undo step either. After a commit the field shows what was stored, which a caller may
// have clamped (a length of 0 is stored as 1 frame).
import { useEffect, useRef, useState, type ChangeEvent, type KeyboardEvent } from "react";
import { formatTc, rateOf, readTypedTc, type TcRefusal } from "../../shared/timecode";
import { useT } from "../../shared/texts/react";

export interface TimeEntryProps {
  value: string;
  title: string | undefined;
  onChange: (e: ChangeEvent<HTMLInputElement>) => void;
  onBlur: () => void;
  onFocus: () => void;
  onKeyDown: (e: KeyboardEvent<HTMLInputElement>) => void;
}

export interface TimeEntry {
  input: TimeEntryProps;
  // the short reason of the last refusal, shown until the field is focused again
  refusal: string | null;
}

export function useTimeEntry(stored: number, fps: number, onCommit: (frames: number) => void, title?: string): TimeEntry {
  const t = useT();
  const [text, setText] = useState(() => formatTc(stored, fps));
  const [refused, setRefused] = useState<TcRefusal | null>(null);
  const draft = useRef(text);
  const latest = useRef({ stored, fps, onCommit });
  latest.current = { stored, fps, onCommit };
  const show = (s: string) => {
    draft.current = s;
    setText(s);
  };
  // a commit the store clamped back to the same value (a length of 0 stays 1 frame) shows that value as well
  const [commits, setCommits] = useState(0);
  useEffect(() => show(formatTc(stored, fps)), [stored, fps, commits]);
  const input: TimeEntryProps = {
    value: text,
    title: refused ? t("errors.timeUnreadable") : title,
    onChange: (e) => show(e.target.value),
    onFocus: () => setRefused(null),
    onBlur: () => {
      const { stored: now, fps: rate, onCommit: commit } = latest.current;
      const storedText = formatTc(now, rate);
      if (draft.current === storedText) return;
      const read = readTypedTc(draft.current, rate);
      if ("refused" in read) {
        show(storedText);
        setRefused(read.refused);
        return;
      }
      show(formatTc(read.frames, rate));
      if (read.frames !== now) {
        commit(read.frames);
        setCommits((n) => n + 1);
      }
    },
    onKeyDown: (e) => {
      if (e.key === "Enter") e.currentTarget.blur();
      else if (e.key === "Escape") {
        show(formatTc(latest.current.stored, latest.current.fps));
        e.currentTarget.blur();
      }
    },
  };
  const refusal =
    refused === "frames" ? t("errors.framesPastRate", { last: String(rateOf(fps) - 1).padStart(2, "0") }) : refused ? t("errors.timeRefused") : null;
  return { input, refusal };
}
