// Shows the open context menu at the pointer, pulled 8 px inside the window once laid out, and closes it on an
// outside press, Escape, blur, resize or any scroll made after it opened.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { noteMenuShown, placeMenu, registerMenuHost, type MenuRequest } from "./contextMenu";

export function ContextMenuHost() {
  const [req, setReq] = useState<MenuRequest | null>(null);
  const [pos, setPos] = useState<{ left: number; top: number } | null>(null);
  const box = useRef<HTMLDivElement>(null);

  useEffect(
    () =>
      registerMenuHost((r) => {
        setPos(null);
        setReq(r);
      }),
    [],
  );

  useLayoutEffect(() => {
    const el = box.current;
    if (!req || !el) return;
    const r = el.getBoundingClientRect();
    setPos(placeMenu(req.x, req.y, r.width, r.height, window.innerWidth, window.innerHeight));
  }, [req]);

  useEffect(() => {
    if (!req) return;
    noteMenuShown(true);
    const close = () => setReq(null);
    const onDown = (e: Event) => {
      if (!box.current?.contains(e.target as Node)) close();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.stopPropagation();
      e.preventDefault();
      close();
    };
    window.addEventListener("pointerdown", onDown, true);
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("blur", close);
    window.addEventListener("resize", close);
    // A scroll made before the menu opened (the view a zoom has just moved) is announced only with the next
    // frame, ahead of that frame's animation callbacks: listening from those on, only later scrolls close it.
    let frame = requestAnimationFrame(() => {
      frame = 0;
      window.addEventListener("scroll", close, true);
    });
    return () => {
      noteMenuShown(false);
      cancelAnimationFrame(frame);
      window.removeEventListener("pointerdown", onDown, true);
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("blur", close);
      window.removeEventListener("resize", close);
      window.removeEventListener("scroll", close, true);
    };
  }, [req]);

  if (!req) return null;
  return (
    <div
      ref={box}
      className="ctx-menu"
      data-testid="ctx-menu"
      role="menu"
      style={{ position: "fixed", left: pos?.left ?? req.x, top: pos?.top ?? req.y, visibility: pos ? "visible" : "hidden" }}
      onPointerDown={(e) => e.stopPropagation()}
      onMouseDown={(e) => e.stopPropagation()}
      onContextMenu={(e) => e.preventDefault()}
    >
      {req.items.map((item, i) =>
        item.sep ? (
          <div key={i} className="ctx-sep" />
        ) : (
          <button
            key={i}
            type="button"
            role={item.checked === undefined ? "menuitem" : "menuitemcheckbox"}
            aria-checked={item.checked === undefined ? undefined : item.checked}
            className={`ctx-item${item.danger ? " danger" : ""}${item.checked !== undefined ? " checkable" : ""}`}
            disabled={item.disabled}
            data-testid={item.testid}
            title={item.title}
            onClick={() => {
              setReq(null);
              item.on?.();
            }}
          >
            {item.checked !== undefined && <span className="ctx-check">{item.checked ? "✓" : ""}</span>}
            <span className="ctx-label">{item.label}</span>
          </button>
        ),
      )}
    </div>
  );
}
