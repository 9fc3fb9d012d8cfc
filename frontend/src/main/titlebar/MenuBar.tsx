// The in-window menu bar: six menus, one open at a time; once one is open, pointing at another label opens that
// one. A click inside the open pop-up closes it after the item ran; a press outside the title bar closes it.
import { useEffect, useState, type ReactNode } from "react";
import { LANGUAGES } from "../../shared/texts/i18n";
import { lang } from "../../shared/texts/lang";
import { useT } from "../../shared/texts/react";
import { canArrangeWindow, hostWindow } from "../bridge/windowOps";
import { dialogs } from "../dialogs/dialogQueue";
import { toggleFullScreen } from "../frame/windowBehaviours";
import { useStore } from "../store/store";
import { displayName } from "./displayName";
import { aboutText, recentEntries, shortcutsText } from "./rules";
import { Icon } from "../../shared/Icons";

export interface FileMenuOps {
  newFile(): unknown;
  openFile(): unknown;
  openRecentPath(path: string): unknown;
  save(): unknown;
  saveAs(): unknown;
  closeFolder(): unknown;
  closeApp(): unknown;
  readonly recentFiles: string[];
}

export interface MenuOps {
  files: FileMenuOps;
  openTheme(): void;
  openLtcSettings(): void;
}

type Entry = { sep: true } | { sub: string } | { label: ReactNode; kbd?: string; on: () => unknown; title?: string; check?: boolean; testid?: string; off?: boolean };

const S = () => useStore.getState();
const windowOp = (op: "minimize" | "toggleMaximize" | "center") => {
  try {
    void hostWindow()?.[op]?.()?.catch(() => undefined);
  } catch {
    /* no window operations here */
  }
};

function menus(t: (k: string, p?: Record<string, unknown>) => string, ops: MenuOps, engineReady: boolean, projectName: string): [string, string, Entry[]][] {
  const f = ops.files;
  const recent = recentEntries(f.recentFiles);
  const panel = (name: string) => () => S().togglePanel(name);
  const fixed = !canArrangeWindow();
  return [
    ["file", t("menu.file"), [
      { label: t("menu.newFile"), kbd: "Ctrl+N", on: () => f.newFile() },
      { label: t("menu.openFile"), kbd: "Ctrl+O", on: () => f.openFile() },
      ...(recent.length ? [{ sub: t("menu.openRecent") } as Entry] : []),
      ...recent.map((r): Entry => ({ label: <span className="menu-recent"><Icon name="file" size={12} /> {r.name}</span>, title: r.path, on: () => f.openRecentPath(r.path), testid: "menu-recent" })),
      { sep: true },
      { label: t("menu.save"), kbd: "Ctrl+S", on: () => f.save() },
      { label: t("menu.saveAs"), kbd: "Ctrl+Shift+S", on: () => f.saveAs() },
      { sep: true },
      { label: t("menu.deleteFolder"), on: () => f.closeFolder() },
      { label: t("menu.closeApp"), on: () => f.closeApp() },
    ]],
    ["edit", t("menu.edit"), [
      { label: t("menu.undo"), kbd: "Ctrl+Z", on: () => S().undo() },
      { label: t("menu.redo"), kbd: "Ctrl+Y", on: () => S().redo() },
      { sep: true },
      { label: t("menu.cutClips"), kbd: "Ctrl+X", on: () => S().copySelectedClips(true) },
      { label: t("menu.copyClips"), kbd: "Ctrl+C", on: () => S().copySelectedClips(false) },
      { label: t("menu.pasteClipsAtPlayhead"), kbd: "Ctrl+V", on: () => S().pasteClipsToActiveFolder() },
      { label: t("menu.deleteClips"), kbd: "Del", on: () => S().deleteSelectedClips() },
      { sep: true },
      { label: t("menu.interfaceColor"), on: () => ops.openTheme(), testid: "menu-theme" },
      { sep: true },
      { label: t("menu.ltcSettings"), on: () => ops.openLtcSettings() },
    ]],
    ["view", t("menu.view"), [
      { label: t("menu.enterFullScreen"), kbd: "Ctrl+F", on: () => toggleFullScreen() },
      { sep: true },
      { label: t("menu.ltcWaveform"), on: panel("waveform") },
      { label: t("menu.oscMonitor"), on: () => S().toggleOscMonitor() },
      { sep: true },
      { label: t("menu.addressOsc"), on: panel("resolume") },
      { label: t("menu.webRemotePanel"), on: panel("webremote") },
      { label: t("backup.menu"), on: panel("backup") },
      { label: t("touchosc.menu"), on: panel("touchosc") },
    ]],
    ["window", t("menu.window"), [
      { label: t("menu.minimize"), on: () => windowOp("minimize"), off: fixed },
      { label: t("menu.zoomMaximize"), on: () => windowOp("toggleMaximize"), off: fixed },
      { label: t("menu.center"), on: () => windowOp("center"), off: fixed },
      { sep: true },
      { label: t("menu.fullScreenTile"), kbd: "Ctrl+F", on: () => toggleFullScreen() },
      { sep: true },
      { label: t("mini.menu"), on: () => S().toggleMini() },
      { sep: true },
      { label: t("menu.mainCueList", { name: displayName(projectName) }), on: () => undefined },
    ]],
    ["help", t("menu.help"), [
      { label: t("menu.keyboardShortcuts"), on: () => dialogs.alert(t("menu.shortcutsTitle"), shortcutsText(t)), testid: "menu-shortcuts" },
      { sep: true },
      { label: t("menu.about"), on: () => dialogs.alert("Kestrune", aboutText(t, engineReady)), testid: "menu-about" },
    ]],
    ["language", t("menu.language"), LANGUAGES.map((l): Entry => ({ label: l.name, check: l.code === lang.current, on: () => lang.set(l.code) }))],
  ];
}

export function MenuBar({ ops, engineReady }: { ops: MenuOps; engineReady: boolean }) {
  const t = useT();
  const [open, setOpen] = useState<string | null>(null);
  const projectName = useStore((s) => (open === "window" ? s.projectName : ""));

  useEffect(() => {
    if (!open) return;
    const onDown = (e: PointerEvent) => {
      if (!(e.target as Element | null)?.closest?.(".titlebar")) setOpen(null);
    };
    // Escape closes the menu and does nothing else (no selection is dropped behind it).
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      e.stopImmediatePropagation();
      setOpen(null);
    };
    window.addEventListener("pointerdown", onDown, true);
    window.addEventListener("keydown", onKey, true);
    return () => {
      window.removeEventListener("pointerdown", onDown, true);
      window.removeEventListener("keydown", onKey, true);
    };
  }, [open]);

  return (
    <div className="menubar" data-testid="menubar">
      {menus(t, ops, engineReady, projectName).map(([id, label, items]) => (
        <div key={id} className={`menu${open === id ? " open" : ""}`} data-menu={id}>
          <button type="button" className="menu-label" onClick={() => setOpen(open === id ? null : id)} onPointerEnter={() => open && open !== id && setOpen(id)}>
            {label}
          </button>
          {open === id && (
            <div className="menu-pop" onClick={() => setOpen(null)}>
              {items.map((it, i) =>
                "sep" in it ? (
                  <div key={i} className="menu-sep" />
                ) : "sub" in it ? (
                  <div key={i} className="menu-sub">
                    {it.sub}
                  </div>
                ) : (
                  <button key={i} type="button" className="menu-item" title={it.title} data-testid={it.testid} disabled={it.off} onClick={() => void it.on()}>
                    {it.check !== undefined && <span className="menu-check">{it.check ? "✓" : ""}</span>}
                    <span className="menu-text">{it.label}</span>
                    {it.kbd && <span className="kbd">{it.kbd}</span>}
                  </button>
                ),
              )}
            </div>
          )}
        </div>
      ))}
    </div>
  );
}

// Named for the render counter: minified builds lose function names.
MenuBar.displayName = "MenuBar";
