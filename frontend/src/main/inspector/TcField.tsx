// A timecode field: shows frames at the rate, keeps a half-typed text until it is left (Enter leaves it), and is
// rebuilt when the value changes elsewhere.
import { useEffect, useState } from "react";
import { formatTc, parseTc } from "../../shared/timecode";

export function TcField({ value, fps, onCommit, testid }: { value: number; fps: number; onCommit: (frames: number) => void; testid?: string }) {
  const [text, setText] = useState(() => formatTc(value, fps));
  useEffect(() => setText(formatTc(value, fps)), [value, fps]);
  return (
    <input
      className="tc-field"
      data-testid={testid}
      value={text}
      onChange={(e) => setText(e.target.value)}
      onBlur={() => {
        const f = parseTc(text, fps);
        setText(formatTc(f, fps));
        if (f !== value) onCommit(f);
      }}
      onKeyDown={(e) => e.key === "Enter" && e.currentTarget.blur()}
    />
  );
}
