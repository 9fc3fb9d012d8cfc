// The mini window's edit buttons: undo and redo follow the main window's history, paste its clipboard, the others
// the local selection.
import type { ReactNode } from "react";
import { Icon } from "../shared/Icons";
import { useT } from "../shared/texts/react";
import type { MiniAppDoc } from "./poller";
import type { MiniSession } from "./session";

type Edit = Parameters<MiniSession["edit"]>[0];

// Icons where the glyph would need an emoji font, which not every system has.
const BUTTONS: { id: string; edit: Edit; label: ReactNode; title: string; keys: string }[] = [
  { id: "mini-undo", edit: "undo", label: "↶", title: "menu.undo", keys: " (Ctrl/Cmd+Z)" },
  { id: "mini-redo", edit: "redo", label: "↷", title: "menu.redo", keys: " (Shift+Ctrl/Cmd+Z)" },
  { id: "mini-copy", edit: "copy", label: <Icon name="copy" />, title: "timeline.copy", keys: " (Ctrl/Cmd+C)" },
  { id: "mini-cut", edit: "cut", label: "✂", title: "timeline.cut", keys: " (Ctrl/Cmd+X)" },
  { id: "mini-paste", edit: "paste", label: <Icon name="paste" />, title: "mini.paste", keys: " (Ctrl/Cmd+V)" },
  { id: "mini-del", edit: "del", label: <Icon name="trash" />, title: "timeline.delete", keys: " (Delete)" },
];

export function EditButtons({ doc, session }: { doc: MiniAppDoc; session: MiniSession }) {
  const t = useT();
  const enabled = (e: Edit) => (e === "undo" ? !!doc.undo : e === "redo" ? !!doc.redo : e === "paste" ? !!doc.cb : session.selection.size > 0);
  return (
    <div className="mini-edit">
      {BUTTONS.map((b) => (
        <button key={b.id} data-testid={b.id} title={t(b.title) + b.keys} disabled={!enabled(b.edit)} onClick={() => session.edit(b.edit)}>
          {b.label}
        </button>
      ))}
    </div>
  );
}
