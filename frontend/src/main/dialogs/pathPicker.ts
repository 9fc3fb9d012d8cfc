// The page's own file dialog, for a host that has none to show (the browser host): one request at a time,
// answered with the chosen path or "" (cancelled), like the host's dialog commands.
import { useSyncExternalStore } from "react";
import { safeGet, safeSet } from "../../shared/storage";

// What the dialog picks: a project file (Open, Save As) or a TouchOSC layout.
export type PathKind = "project" | "tosc";
export interface PathRequest {
  mode: "open" | "save";
  kind: PathKind;
  defaultName?: string;
}
export type ListFolder = (path: string, extensions: string[]) => Promise<unknown>;

export const PATH_KINDS: Record<PathKind, { openTitle: string; saveTitle: string; filter: string; extensions: string[] }> = {
  project: { openTitle: "native.openTitle", saveTitle: "native.saveAsTitle", filter: "native.projectFilter", extensions: ["ksrn", "json"] },
  tosc: { openTitle: "native.toscTitle", saveTitle: "native.toscTitle", filter: "native.toscFilter", extensions: ["tosc", "xml"] },
};

export interface OpenPathDialog {
  id: number;
  request: PathRequest;
  list: ListFolder;
  finish(path: string): void;
}

let open: OpenPathDialog | null = null;
let asked = 0;
const listeners = new Set<() => void>();
const changed = () => listeners.forEach((l) => l());

export function pickPath(request: PathRequest, list: ListFolder): Promise<string> {
  if (open) return Promise.resolve(""); // file operations run one at a time; a second ask is a cancel
  return new Promise((resolve) => {
    const dialog: OpenPathDialog = {
      id: ++asked,
      request,
      list,
      finish(path) {
        if (open !== dialog) return;
        open = null;
        changed();
        resolve(path);
      },
    };
    open = dialog;
    changed();
  });
}

export const usePathDialog = (): OpenPathDialog | null =>
  useSyncExternalStore(
    (l) => (listeners.add(l), () => listeners.delete(l)),
    () => open,
  );

// Each kind opens where its last file was chosen; the host's home folder the first time.
const folderKey = (kind: PathKind) => `ksrn.pickFolder.${kind}`;
export const lastFolder = (kind: PathKind): string => safeGet(folderKey(kind)) ?? "";
export const rememberFolder = (kind: PathKind, folder: string): void => safeSet(folderKey(kind), folder);
