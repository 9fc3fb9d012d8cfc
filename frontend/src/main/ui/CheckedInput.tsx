// A field that reads its text strictly, with the short line under it that says why a text was refused. The line
// is placed on the page itself under the field, so neither a toolbar that clips its overflow nor a moved dialog
// box (a transformed box holds its fixed children) puts it out of sight.
import { useLayoutEffect, useRef, useState, type InputHTMLAttributes, type Ref } from "react";
import { createPortal } from "react-dom";

type Props = { refusal: string | null; ref?: Ref<HTMLInputElement> } & InputHTMLAttributes<HTMLInputElement>;

export function CheckedInput({ refusal, ref, ...rest }: Props) {
  const box = useRef<HTMLSpanElement>(null);
  const [at, setAt] = useState<{ left: number; top: number } | null>(null);
  useLayoutEffect(() => {
    const r = refusal ? box.current?.getBoundingClientRect() : null;
    setAt(r ? { left: r.left, top: r.bottom + 2 } : null);
  }, [refusal]);
  return (
    <span className="checked-entry" ref={box}>
      <input ref={ref} spellCheck={false} aria-invalid={refusal ? true : undefined} {...rest} />
      {refusal &&
        createPortal(
          <span className="entry-refusal" role="status" data-testid="entry-refusal" style={at ?? undefined}>
            {refusal}
          </span>,
          document.body,
        )}
    </span>
  );
}
