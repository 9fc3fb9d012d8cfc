// A field that reads its text strictly, with the short line under it that says why a text was refused. The line
// is placed on the page under the field, so a toolbar or panel that clips its overflow does not cut it off.
import { useLayoutEffect, useRef, useState, type InputHTMLAttributes, type Ref } from "react";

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
      {refusal && (
        <span className="entry-refusal" role="status" data-testid="entry-refusal" style={at ?? undefined}>
          {refusal}
        </span>
      )}
    </span>
  );
}
