// A "?" button next to a label that opens a pop-up of help above the whole page.
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { helpTipPlacement, plainTip } from "./helpTip";

export function HelpTip({ children, text, testid }: { children: ReactNode; text: string; testid?: string }) {
  const [open, setOpen] = useState(false);
  const btn = useRef<HTMLButtonElement>(null);
  const pop = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState<{ left: number; top: number; maxHeight: number } | null>(null);
  useLayoutEffect(() => {
    if (!open || !btn.current || !pop.current) return setPos(null);
    const b = btn.current.getBoundingClientRect();
    const p = pop.current.getBoundingClientRect();
    setPos(helpTipPlacement(b, p, { width: window.innerWidth, height: window.innerHeight }));
  }, [open]);
  useEffect(() => {
    if (!open) return;
    const pressed = (e: Event) => {
      const t = e.target as Node;
      if (btn.current?.contains(t) || pop.current?.contains(t)) return;
      setOpen(false);
    };
    // Only a scroll that moves the button takes the pop-up away from it: the timeline following the playhead,
    // elsewhere in the window, scrolls on every frame of a show.
    const scrolled = (e: Event) => {
      const t = e.target;
      if (t === document || (t instanceof Node && btn.current && t.contains(btn.current))) setOpen(false);
    };
    const resize = () => setOpen(false);
    window.addEventListener("pointerdown", pressed, true);
    window.addEventListener("scroll", scrolled, true);
    window.addEventListener("resize", resize);
    return () => {
      window.removeEventListener("pointerdown", pressed, true);
      window.removeEventListener("scroll", scrolled, true);
      window.removeEventListener("resize", resize);
    };
  }, [open]);
  return (
    <>
      <button
        ref={btn}
        className="help-tip-btn"
        data-testid={testid}
        title={plainTip(text)}
        onClick={(e) => {
          e.stopPropagation();
          setOpen((o) => !o);
        }}
      >
        ?
      </button>
      {open &&
        createPortal(
          <div
            ref={pop}
            className="help-tip-pop"
            data-testid="help-tip-pop"
            onClick={(e) => e.stopPropagation()}
            style={{ position: "fixed", zIndex: 1000, left: pos?.left ?? 0, top: pos?.top ?? 0, maxHeight: pos?.maxHeight, visibility: pos ? "visible" : "hidden", overflow: "auto" }}
          >
            {children}
          </div>,
          document.body,
        )}
    </>
  );
}
