// What the title bar shows, without the page: the recent file entries, the shortcuts list, the about text and
// the contents of the file and outputs chips.
import { failing, normalizeHost, targetKey, type TargetStats } from "../osc/host";

type Tr = (key: string, params?: Record<string, unknown>) => string;

export const RECENT_SHOWN = 8;
export const APP_VERSION = "3.1.1";

// The menu lists the newest eight; the file name without the folder (either separator), the path as tooltip.
export const recentEntries = (paths: readonly string[]) =>
  paths.slice(0, RECENT_SHOWN).map((path) => ({ path, name: path.replace(/^.*[\\/]/, "") || path }));

const SHORTCUT_LINES: readonly [heading: boolean, key: string][] = [
  [true, "shortcutsHeadFile"],
  [false, "shortcutsNewOpen"],
  [false, "shortcutsSave"],
  [true, "shortcutsHeadEdit"],
  [false, "shortcutsUndoRedo"],
  [false, "shortcutsClipboard"],
  [false, "shortcutsDuplicateSelectAll"],
  [false, "shortcutsDelete"],
  [true, "shortcutsHeadTransport"],
  [false, "shortcutsPlayHome"],
  [false, "shortcutsNudge"],
  [true, "shortcutsHeadTimeline"],
  [false, "shortcutsTools"],
  [false, "shortcutsWheel"],
  [false, "shortcutsMouse"],
  [true, "shortcutsHeadView"],
  [false, "shortcutsFullScreen"],
];

export const shortcutsText = (t: Tr) => SHORTCUT_LINES.map(([head, key]) => (head ? "" : "  ") + t(`menu.${key}`)).join("\n");

export const aboutText = (t: Tr, engineReady: boolean) =>
  t("menu.aboutText", { version: APP_VERSION, engine: t(engineReady ? "menu.engineNative" : "menu.engineBrowser") });

export function fileChip(t: Tr, p: { path: string | null; dirty: boolean; busy: boolean; name: string }) {
  const title = p.path ? t(p.dirty ? "titlebar.fileUnsaved" : "titlebar.fileSaved", { path: p.path }) : t(p.dirty ? "titlebar.notSavedYet" : "titlebar.newProject");
  return { title, text: `${p.name}${p.dirty ? " *" : ""}${p.busy ? " …" : ""}`, dot: p.dirty ? "var(--neon-yellow)" : "var(--neon-green)" };
}

interface OutputLike {
  host: string;
  port: unknown;
  connected?: boolean;
}

// Switched-on outputs, all outputs, the switched-on ones whose target's last event was a send error, and the dot.
export function outputsChip(outputs: readonly OutputLike[], stats: Record<string, TargetStats>) {
  const on = outputs.filter((o) => o.connected);
  const failed = on.filter((o) => failing(stats[targetKey({ host: normalizeHost(o.host).host, port: o.port })])).length;
  return { on: on.length, total: outputs.length, failing: failed, dot: failed ? "err" : on.length ? "on" : "off" };
}

// "v" and the sibling's version, or nothing.
export const versionText = (ver: unknown) => (typeof ver === "string" && ver.trim() ? `v${ver.trim()}` : "");

export function deskText(layout: string, controller: string) {
  if (!layout && !controller) return "—";
  if (controller && controller !== layout) return layout ? `${layout} (${controller})` : `(${controller})`;
  return layout;
}
