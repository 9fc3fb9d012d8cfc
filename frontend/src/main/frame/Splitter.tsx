// A splitter between two regions: a drag applies the pointer's travel at most once per animation frame, clamped
// to the dragging range; release, cancel, blur or Escape end it.
import { useRef } from "react";
import { dragSize, type LayoutKey } from "./layout";

export function Splitter({ dir, sizeKey, value, onChange, title }: { dir: "v" | "h"; sizeKey: LayoutKey; value: number; onChange: (key: LayoutKey, v: number) => void; title: string }) {
  const drag = useRef<{ start: number; origin: number; frame: number | null; pos: number } | null>(null);
  const onPointerDown = (e: React.PointerEvent) => {
    if (e.button !== 0) return;
    e.preventDefault();
    const origin = dir === "v" ? e.clientX : e.clientY;
    drag.current = { start: value, origin, frame: null, pos: origin };
    const move = (ev: PointerEvent) => {
      const d = drag.current;
      if (!d) return;
      d.pos = dir === "v" ? ev.clientX : ev.clientY;
      if (d.frame !== null) return;
      d.frame = requestAnimationFrame(() => {
        const cur = drag.current;
        if (!cur) return;
        cur.frame = null;
        onChange(sizeKey, dragSize(sizeKey, cur.start, cur.pos - cur.origin, window.innerWidth, window.innerHeight));
      });
    };
    const end = () => {
      if (drag.current?.frame != null) cancelAnimationFrame(drag.current.frame);
      drag.current = null;
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", end);
      window.removeEventListener("pointercancel", end);
      window.removeEventListener("blur", end);
      window.removeEventListener("keydown", esc);
    };
    const esc = (ev: KeyboardEvent) => ev.key === "Escape" && end();
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", end);
    window.addEventListener("pointercancel", end);
    window.addEventListener("blur", end);
    window.addEventListener("keydown", esc);
  };
  return <div className={`splitter ${dir}`} data-testid={`splitter-${sizeKey}`} title={title} onPointerDown={onPointerDown} />;
}
