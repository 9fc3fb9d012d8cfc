// Project files of the main window: new, open (dialog, recent, path handed over by the system, quiet restore),
// save and save as, the current path and the recent-files list. One file operation at a time; a failure shows
// one dialog and leaves the project as it was.
import { proposedFileName, withProjectExtension } from "../frame/title";
import type { PickedFile } from "./pageFiles";

export const RECENT_KEY = "ksrn.recent";
export const RECENT_MAX = 12;

type Tr = (key: string, params?: Record<string, unknown>) => string;

export interface FileStore {
  dirty: boolean;
  projectName: string;
  exportProject(opts?: { projectName?: string | null }): unknown;
  validateProjectData(doc: unknown): string | null;
  importProject(doc: unknown, opts?: { audioUrls?: Record<string, string> }): unknown;
  markSaved(o?: { seq?: number; projectName?: string }): boolean;
  newProject(): void;
  folders: { id: string; name: string; children: string[] }[];
  clips: Record<string, { folderId: string } & SongClip>;
  musicLibrary: { id: string; url?: string | null }[];
  activeFolderId: string;
  playingFolderId: string | null;
  running: boolean;
  ltc: { reading: boolean };
  deleteFolder(id: string): void;
}

export interface DialogOptions {
  defaultName?: string;
  filterName: string;
  filters: string[];
}

export interface FileDeps {
  store(): FileStore;
  bridge: {
    isDesktop: boolean;
    saveProjectFile(path: string, light: string): Promise<unknown>;
    readProjectFile(path: string): Promise<string>;
    saveDialog(defaultName: string): Promise<string>;
    openDialog(): Promise<unknown>;
    // The shell's own dialogs, tried when the native dialog command fails.
    shellSaveDialog(o: DialogOptions): Promise<string>;
    shellOpenDialog(o: DialogOptions): Promise<string>;
    revealInFinder(path: string): Promise<unknown>;
  };
  dialogs: {
    alert(title: string, message: string, kind?: "info" | "warn" | "error"): Promise<unknown>;
    confirm(title: string, message: string, yes?: string, no?: string, danger?: boolean): Promise<boolean>;
    show(input: { kind?: "info" | "warn" | "error"; title: string; message: string; buttons: { id: string; label: string; primary?: boolean; danger?: boolean }[] }): Promise<string>;
  };
  t: Tr;
  // Outside the desktop application.
  page: { download(name: string, text: string): void; pickFile(): Promise<PickedFile | null> };
  displayName(stored: string): string;
  resolveAudioUrls(doc: unknown): Promise<{ urls: Record<string, string> }>;
  session: { setSessionPath(p: string | null): void; getSessionPath(): string | null | undefined };
  storage: Pick<Storage, "getItem" | "setItem"> | null;
  editSeq(): number;
  log(dir: string, msg: string): void;
  blurFocused(): void;
  quit: {
    ack(): Promise<unknown>;
    // Pushes the session and waits for the back end's writer.
    flush(): Promise<void>;
    markDiscarded(): void;
    // Ends the program; false when there is no back end to do it.
    confirm(): Promise<boolean>;
    closeWindow(): void;
  };
}

export function errorText(e: unknown, t: Tr): string {
  if (e === null || e === undefined || e === "") return t("files.unknownError");
  if (typeof e === "string") return e;
  if (e instanceof Error) return e.message;
  try {
    return JSON.stringify(e);
  } catch {
    return String(e);
  }
}

// The project name a path gives: its last segment without ".ksrn" or ".json".
export function nameFromPath(path: string): string {
  const last = path.split(/[\\/]/).pop() ?? path;
  return last.replace(/\.(ksrn|json)$/i, "");
}

interface SongClip {
  isMusic?: boolean;
  musicId?: string | null;
  audioData?: unknown;
  audioUrl?: string | null;
}

// Songs of an opened project with nothing to play: a song of the library without a playable address (its audio
// was written as null, was damaged, or has left the back end), and a song clip of no library song without one,
// clips of the same audio counted once.
export function silentSongCount(s: { musicLibrary: { id: string; url?: string | null }[]; clips: Record<string, SongClip> }): number {
  const library = new Set(s.musicLibrary.map((m) => m.id));
  const orphans = new Set<unknown>();
  for (const [id, c] of Object.entries(s.clips))
    if (c.isMusic && !(c.musicId && library.has(c.musicId)) && !c.audioUrl) orphans.add(typeof c.audioData === "string" ? c.audioData : id);
  return s.musicLibrary.filter((m) => !m.url).length + orphans.size;
}

export function readRecent(raw: string | null): string[] {
  try {
    const v = JSON.parse(raw ?? "");
    return Array.isArray(v) ? v.filter((p): p is string => typeof p === "string" && p.length > 0) : [];
  } catch {
    return [];
  }
}

export function createProjectFiles(d: FileDeps) {
  const { t } = d;
  let busy = false;
  // Told whenever `busy` or `currentPath` changes (the title bar's file chip).
  const listeners = new Set<() => void>();
  const notify = () => listeners.forEach((fn) => fn());
  // The latest path the system handed over while another file operation ran; opened once that one ends.
  let handedOver: string | null = null;
  let currentPath: string | null = d.session.getSessionPath() ?? null;
  let recent = readRecent(safe(() => d.storage?.getItem(RECENT_KEY) ?? null, null));

  function safe<T>(fn: () => T, fallback: T): T {
    try {
      return fn();
    } catch {
      return fallback;
    }
  }
  const writeRecent = () => safe(() => d.storage?.setItem(RECENT_KEY, JSON.stringify(recent)), undefined);
  const addRecent = (p: string) => {
    recent = [p, ...recent.filter((x) => x !== p)].slice(0, RECENT_MAX);
    writeRecent();
  };
  const removeRecent = (p: string) => {
    recent = recent.filter((x) => x !== p);
    writeRecent();
  };
  const setPath = (p: string | null) => {
    currentPath = p;
    d.session.setSessionPath(p);
    notify();
  };

  async function exclusive(work: () => Promise<boolean>): Promise<boolean> {
    if (busy) return false;
    busy = true;
    notify();
    try {
      d.blurFocused();
      return await work();
    } catch {
      return false;
    } finally {
      busy = false;
      notify();
      const next = handedOver;
      handedOver = null;
      if (next) setTimeout(() => void openRecentPath(next), 0);
    }
  }

  const serialise = (doc: unknown) => {
    const text = JSON.stringify(doc);
    if (typeof text !== "string" || text.length < 2) throw new Error(t("files.serializeFailed"));
    return text;
  };

  async function writeFile(path: string, projectName?: string) {
    const seq = d.editSeq();
    const doc = d.store().exportProject(projectName === undefined ? {} : { projectName });
    await new Promise((r) => setTimeout(r, 0));
    const text = serialise(doc);
    const answer = await d.bridge.saveProjectFile(path, text);
    const missing = Array.isArray((answer as { missing?: unknown })?.missing) ? ((answer as { missing: unknown[] }).missing as string[]) : [];
    return { seq, missing };
  }

  async function saveTo(path: string, reveal: boolean): Promise<boolean> {
    try {
      const projectName = nameFromPath(path);
      const { seq, missing } = await writeFile(path, projectName);
      const latest = d.store().markSaved({ seq, projectName });
      setPath(path);
      addRecent(path);
      if (reveal) void d.bridge.revealInFinder(path).catch(() => undefined);
      if (!latest) d.log("·", t("files.savedWithNewerEdits"));
      if (missing.length) await d.dialogs.alert(t("files.savedMissingAudioTitle"), t("files.savedMissingAudioMessage", { n: missing.length }), "warn");
      return true;
    } catch (e) {
      await d.dialogs.alert(t("files.saveFailedTitle"), t("files.saveFailedMessage", { path, error: errorText(e, t) }), "error");
      return false;
    }
  }

  // Outside the desktop application: the document as a downloaded file; the project keeps its name.
  async function download(): Promise<boolean> {
    try {
      const seq = d.editSeq();
      const s = d.store();
      const text = serialise(s.exportProject({}));
      d.page.download(`${s.projectName || "project"}.ksrn`, text);
      s.markSaved({ seq });
      return true;
    } catch (e) {
      await d.dialogs.alert(t("files.saveFailedShortTitle"), errorText(e, t), "error");
      return false;
    }
  }

  // The native dialog, else the shell's own; when both fail one dialog gives both errors, native first.
  async function chooseWithFallback(native: () => Promise<unknown>, own: (o: DialogOptions) => Promise<string>, failedKey: string, defaultName?: string): Promise<unknown> {
    try {
      return await native();
    } catch (first) {
      try {
        return await own({ ...(defaultName === undefined ? {} : { defaultName }), filterName: t("files.projectFileType"), filters: ["ksrn", "json"] });
      } catch (second) {
        const both = `${t("files.dialogNative")}: ${errorText(first, t)}\n${t("files.dialogFallback")}: ${errorText(second, t)}`;
        await d.dialogs.alert(t(failedKey), both, "error");
        return null;
      }
    }
  }

  async function saveSteps(): Promise<boolean> {
    if (!d.bridge.isDesktop) return download();
    if (!currentPath) return saveAsSteps();
    if (await saveTo(currentPath, false)) return true;
    const choice = await d.dialogs.show({
      kind: "warn",
      title: t("files.saveElsewhereTitle"),
      message: t("files.saveElsewhereMessage"),
      buttons: [{ id: "saveAs", label: t("files.saveAsButton"), primary: true }, { id: "later", label: t("files.later") }],
    });
    return choice === "saveAs" ? saveAsSteps() : false;
  }

  async function saveAsSteps(): Promise<boolean> {
    if (!d.bridge.isDesktop) return download();
    const name = proposedFileName(d.displayName(d.store().projectName));
    const chosen = await chooseWithFallback(() => d.bridge.saveDialog(name), d.bridge.shellSaveDialog, "files.saveAsDialogFailed", name);
    if (typeof chosen !== "string" || !chosen) return false;
    return saveTo(withProjectExtension(chosen), true);
  }

  // Before losing unsaved changes: save and go on, go on without saving, or stop.
  async function askUnsaved(consequenceKey: string): Promise<boolean> {
    const s = d.store();
    if (!s.dirty) return true;
    const choice = await d.dialogs.show({
      kind: "warn",
      title: t("dialogs.unsavedTitle"),
      message: t("dialogs.unsavedMessage", { name: d.displayName(s.projectName), consequence: t(consequenceKey) }),
      buttons: [
        { id: "save", label: t("dialogs.saveAndContinue"), primary: true },
        { id: "discard", label: t("dialogs.dontSave"), danger: true },
        { id: "cancel", label: t("dialogs.cancel") },
      ],
    });
    if (choice === "save") return saveSteps();
    return choice === "discard";
  }

  async function openPath(path: string, quiet: boolean): Promise<boolean> {
    let text: string;
    try {
      text = await d.bridge.readProjectFile(path);
    } catch (e) {
      if (quiet) return false;
      removeRecent(path);
      await d.dialogs.alert(t("files.openFailedTitle"), `${path}\n\n${errorText(e, t)}`, "error");
      return false;
    }
    let doc: unknown;
    try {
      doc = JSON.parse(text);
    } catch (e) {
      if (!quiet) await d.dialogs.alert(t("files.corruptTitle"), t("files.corruptMessage", { path, error: errorText(e, t) }), "error");
      return false;
    }
    const fault = d.store().validateProjectData(doc);
    if (fault) {
      if (!quiet) await d.dialogs.alert(t("files.invalidProjectTitle"), `${path}\n\n${fault}`, "error");
      return false;
    }
    const { urls } = await d.resolveAudioUrls(doc).catch(() => ({ urls: {} }));
    try {
      d.store().importProject(doc, { audioUrls: urls });
    } catch (e) {
      if (!quiet) await d.dialogs.alert(t("files.openProjectFailedTitle"), `${path}\n\n${errorText(e, t)}`, "error");
      return false;
    }
    d.store().markSaved({ projectName: nameFromPath(path) });
    setPath(path);
    addRecent(path);
    // Counted on what was opened, not on the references alone: a song the file holds as null or as damaged
    // data is as silent as one whose audio the back end no longer has.
    const silent = silentSongCount(d.store());
    if (silent) await d.dialogs.alert(t("files.missingAudioTitle"), t("files.missingAudioMessage", { n: silent }), "warn");
    return true;
  }

  async function openPicked(): Promise<boolean> {
    const file = await d.page.pickFile();
    if (!file) return false;
    try {
      const doc = JSON.parse(await file.text());
      const fault = d.store().validateProjectData(doc);
      if (fault) {
        await d.dialogs.alert(t("files.invalidProjectTitle"), fault, "error");
        return false;
      }
      d.store().importProject(doc, {});
      d.store().markSaved({ projectName: nameFromPath(file.name) });
      setPath(null);
      return true;
    } catch (e) {
      await d.dialogs.alert(t("files.openProjectFailedTitle"), errorText(e, t), "error");
      return false;
    }
  }

  // "Delete Folder…": counts what goes with it and says so when it is the one playing.
  async function closeFolder(): Promise<void> {
    const s = d.store();
    const folder = s.folders.find((f) => f.id === s.activeFolderId);
    if (!folder) return;
    if (s.folders.length <= 1) {
      await d.dialogs.alert(t("files.cannotDeleteTitle"), t("files.lastFolderMessage"), "warn");
      return;
    }
    const clips = Object.values(s.clips).filter((c) => c.folderId === folder.id).length;
    const playing = s.playingFolderId === folder.id && (s.running || s.ltc.reading);
    const params = { name: folder.name, cues: folder.children.length, clips };
    const message = t(playing ? "files.deleteFolderPlayingMessage" : "files.deleteFolderMessage", params);
    if (await d.dialogs.confirm(t("files.deleteFolderTitle"), message, t("files.deleteFolderButton"), t("dialogs.cancel"), true)) d.store().deleteFolder(folder.id);
  }

  function openRecentPath(path: string): Promise<boolean> {
    return exclusive(async () => {
      if (!path) return false;
      if (!(await askUnsaved("files.unsavedLoseOnOpen"))) return false;
      return openPath(path, false);
    });
  }

  async function quitNow(): Promise<boolean> {
    await d.quit.flush().catch(() => undefined);
    const ended = await d.quit.confirm().catch(() => false);
    if (!ended) d.quit.closeWindow();
    return true;
  }

  // The user's quit: unsaved work is saved, given up on purpose, or the program keeps running.
  async function requestQuit(): Promise<boolean> {
    void d.quit.ack().catch(() => undefined);
    return exclusive(async () => {
      const s = d.store();
      if (!s.dirty) {
        if (!(await d.dialogs.confirm(t("files.quitTitle"), t("files.quitConfirmMessage"), t("files.quit"), t("dialogs.cancel")))) return false;
        return quitNow();
      }
      const choice = await d.dialogs.show({
        kind: "warn",
        title: t("files.quitTitle"),
        message: t("files.quitUnsavedMessage", { name: d.displayName(s.projectName) }),
        buttons: [
          { id: "save", label: t("files.saveAndQuit"), primary: true },
          { id: "discard", label: t("files.quitWithoutSaving"), danger: true },
          { id: "cancel", label: t("dialogs.cancel") },
        ],
      });
      if (choice === "discard") {
        d.quit.markDiscarded();
        return quitNow();
      }
      if (choice !== "save" || !(await saveSteps())) return false;
      if (d.store().dirty && !(await d.dialogs.confirm(t("files.stillUnsavedTitle"), t("files.stillUnsavedMessage"), t("files.quit"), t("dialogs.cancel"), true)))
        return false;
      return quitNow();
    });
  }

  return {
    requestQuit,
    closeApp: requestQuit,
    closeFolder,
    newFile: () =>
      exclusive(async () => {
        if (!(await askUnsaved("files.unsavedLoseOnNew"))) return false;
        d.store().newProject();
        setPath(null);
        return true;
      }),
    openFile: () =>
      exclusive(async () => {
        if (!(await askUnsaved("files.unsavedLoseOnOpen"))) return false;
        if (!d.bridge.isDesktop) return openPicked();
        const answer = await chooseWithFallback(() => d.bridge.openDialog(), d.bridge.shellOpenDialog, "files.openDialogFailed");
        const path = Array.isArray(answer) ? answer[0] : answer;
        if (typeof path !== "string" || !path) return false;
        return openPath(path, false);
      }),
    openRecentPath,
    // A file handed over by the system: waits for a running file operation instead of being dropped.
    openHandedOver: async (path: string): Promise<boolean> => {
      if (!path) return false;
      if (!busy) return openRecentPath(path);
      handedOver = path;
      return false;
    },
    save: () => exclusive(saveSteps),
    saveAs: () => exclusive(saveAsSteps),
    restoreOpen: (path: string) => exclusive(() => openPath(path, true)),
    adoptRestoredPath: (path: string | null | undefined) => setPath(path || null),
    subscribe(fn: () => void): () => void {
      listeners.add(fn);
      return () => void listeners.delete(fn);
    },
    get recentFiles() {
      return [...recent];
    },
    get currentPath() {
      return currentPath;
    },
    get busy() {
      return busy;
    },
  };
}

export type ProjectFiles = ReturnType<typeof createProjectFiles>;
