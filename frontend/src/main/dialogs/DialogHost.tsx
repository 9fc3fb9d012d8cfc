// The one dialog component: shows the first queued request above the whole interface and owns the keyboard
// while it is up (Enter, Escape, Tab; every other key is swallowed so no shortcut acts behind it).
import { useEffect, useRef, useState } from "react";
import { buttonLayout, dialogs, enterChoice, escapeChoice, type DialogRequest } from "./dialogQueue";

const ICON: Record<string, [string, string]> = { error: ["#ff4d4d", "!"], warn: ["#ffc531", "!"], info: ["var(--neon-cyan, #22d3ee)", "i"] };

export function DialogHost() {
  const [queue, setQueue] = useState<DialogRequest[]>([]);
  useEffect(() => dialogs.subscribe(setQueue), []);
  const req = queue[0];
  const primaryRef = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    if (!req) return;
    primaryRef.current?.focus();
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Tab") return;
      e.preventDefault();
      e.stopPropagation();
      if (e.key === "Enter") dialogs.resolve(req.id, enterChoice(req));
      else if (e.key === "Escape") dialogs.resolve(req.id, escapeChoice(req));
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [req]);

  if (!req) return null;
  const { left, right } = buttonLayout(req);
  const [color, sign] = ICON[req.kind] ?? ICON.info!;
  const stop = (e: { stopPropagation(): void }) => e.stopPropagation();
  const button = (b: DialogRequest["buttons"][number]) => (
    <button
      key={b.id}
      ref={b.primary ? primaryRef : undefined}
      className={`quit-btn${b.primary ? " primary" : ""}${b.danger ? " danger" : ""}`}
      data-testid={`dialog-${b.id}`}
      onClick={() => dialogs.resolve(req.id, b.id)}
    >
      {b.label}
    </button>
  );
  return (
    <div className="quit-overlay app-dialog" role="dialog" aria-modal="true" onMouseDown={stop} onPointerDown={stop}>
      <div className="quit-modal">
        <div className="quit-head">{req.title || "Kestrune"}</div>
        <div className="quit-body">
          <div className="quit-icon" style={{ borderColor: color, color }}>
            {sign}
          </div>
          <div className="quit-text quit-sub">{req.message}</div>
        </div>
        <div className="quit-actions">
          {left.map(button)}
          <span className="quit-spacer" />
          {right.map(button)}
        </div>
      </div>
    </div>
  );
}
