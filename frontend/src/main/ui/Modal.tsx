// The movable modal window of the settings dialogs: backdrop press and Escape close it (as its Cancel), the title
// row drags the box, Enter in a text input commits the field first and then runs the enter action.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { useT } from "../../shared/texts/react";
import { Icon } from "../../shared/Icons";

const ENTER_SKIP = new Set(["checkbox", "radio", "range", "color", "file"]);

export function Modal(props: { title: ReactNode; children?: ReactNode; onClose: () => void; footer?: ReactNode; className?: string; onEnter?: () => void }) {
  const t = useT();
  const [offset, setOffset] = useState({ x: 0, y: 0 });
  const drag = useRef<{ x: number; y: number; ox: number; oy: number } | null>(null);
  const onTitleDown = (e: React.PointerEvent) => {
    if ((e.target as Element).closest("button")) return;
    drag.current = { x: e.clientX, y: e.clientY, ox: offset.x, oy: offset.y };
    const move = (ev: PointerEvent) => {
      const d = drag.current;
      if (d) setOffset({ x: d.ox + ev.clientX - d.x, y: d.oy + ev.clientY - d.y });
    };
    const up = () => {
      drag.current = null;
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };
  // Escape in a text field leaves the field (its own Escape drops its edit); elsewhere it closes the box. A
  // message dialog over the box takes its keys before they get here.
  const close = useRef(props.onClose);
  close.current = props.onClose;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented || e.isComposing) return;
      const el = e.target as HTMLElement | null;
      if (el && (el.tagName === "TEXTAREA" || (el.tagName === "INPUT" && !ENTER_SKIP.has((el as HTMLInputElement).type)))) return el.blur();
      e.preventDefault();
      close.current();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
  const onKeyDown = (e: React.KeyboardEvent) => {
    const el = e.target as HTMLInputElement;
    if (e.key !== "Enter" || !props.onEnter || e.nativeEvent.isComposing || e.defaultPrevented) return;
    if (el.tagName !== "INPUT" || ENTER_SKIP.has(el.type)) return;
    el.blur();
    setTimeout(() => props.onEnter?.(), 0);
  };
  return (
    <div className="modal-backdrop" onMouseDown={(e) => e.target === e.currentTarget && props.onClose()}>
      <div className={`modal hud-corner ${props.className ?? ""}`} role="dialog" style={{ transform: `translate(${offset.x}px, ${offset.y}px)` }} onKeyDown={onKeyDown}>
        <div className="modal-title" title={t("panel.dragToMove")} style={{ cursor: "move", userSelect: "none" }} onPointerDown={onTitleDown}>
          <h2>{props.title}</h2>
          <button className="iconbtn" onClick={props.onClose}>
            <Icon name="close" size={16} />
          </button>
        </div>
        {props.children}
        {props.footer && <div className="actions">{props.footer}</div>}
      </div>
    </div>
  );
}
