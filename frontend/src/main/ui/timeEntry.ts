// What every field that takes a typed time does: it keeps a half-typed text until it is left (Enter leaves it,
// Escape drops it), stores only a time it can read, and otherwise shows the stored time again with a red outline
// whose tooltip says why. A refused text never reaches the store, so it leaves no undo step either.
import { useEffect, useRef, useState, type ChangeEvent, type KeyboardEvent } from "react";
import { formatTc, readTc } from "../../shared/timecode";
import { useT } from "../../shared/texts/react";

export interface TimeEntryProps {
  value: string;
  title: string | undefined;
  "aria-invalid": boolean | undefined;
  onChange: (e: ChangeEvent<HTMLInputElement>) => void;
  onBlur: () => void;
  onKeyDown: (e: KeyboardEvent<HTMLInputElement>) => void;
}

export function useTimeEntry(stored: number, fps: number, onCommit: (frames: number) => void, title?: string): TimeEntryProps {
  const t = useT();
  const [text, setText] = useState(() => formatTc(stored, fps));
  const [refused, setRefused] = useState(false);
  const draft = useRef(text);
  const latest = useRef({ stored, fps, onCommit });
  latest.current = { stored, fps, onCommit };
  const show = (s: string) => {
    draft.current = s;
    setText(s);
  };
  useEffect(() => show(formatTc(stored, fps)), [stored, fps]);
  return {
    value: text,
    title: refused ? t("errors.timeUnreadable") : title,
    "aria-invalid": refused || undefined,
    onChange: (e) => {
      show(e.target.value);
      setRefused(false);
    },
    onBlur: () => {
      const { stored: now, fps: rate, onCommit: commit } = latest.current;
      const storedText = formatTc(now, rate);
      if (draft.current === storedText) return;
      const frames = readTc(draft.current, rate);
      if (frames === null) {
        show(storedText);
        setRefused(true);
        return;
      }
      show(formatTc(frames, rate));
      if (frames !== now) commit(frames);
    },
    onKeyDown: (e) => {
      if (e.key === "Enter") e.currentTarget.blur();
      else if (e.key === "Escape") {
        show(formatTc(latest.current.stored, latest.current.fps));
        setRefused(false);
        e.currentTarget.blur();
      }
    },
  };
}
