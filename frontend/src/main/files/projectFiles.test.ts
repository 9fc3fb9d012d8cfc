import { describe, expect, it, vi } from "vitest";
import { translate } from "../../shared/texts/i18n";
import { PICKER_ACCEPT, pickFile } from "./pageFiles";
import { createProjectFiles, nameFromPath, readRecent, RECENT_KEY, silentSongCount, type FileDeps, type FileStore } from "./projectFiles";

const t = (k: string, p?: Record<string, unknown>) => translate("en", k, p);

function rig(opts: { dirty?: boolean; name?: string; recent?: string[]; files?: Record<string, string>; choices?: string[]; saveDialog?: string; desktop?: boolean; picked?: { name: string; text: string } | null } = {}) {
  const stored = new Map<string, string>(opts.recent ? [[RECENT_KEY, JSON.stringify(opts.recent)]] : []);
  const files = { ...(opts.files ?? {}) };
  let seq = 1;
  const store: FileStore & { imported: unknown[] } = {
    dirty: opts.dirty ?? false,
    projectName: opts.name ?? "Untitled",
    imported: [],
    exportProject: vi.fn((o?: { projectName?: string | null }) => ({ __format: "kestrune-project", projectName: o?.projectName ?? store.projectName })),
    validateProjectData: (doc: unknown) => ((doc as { __format?: string })?.__format === "kestrune-project" ? null : "Not a Kestrune project file (.ksrn)."),
    importProject: (doc: unknown) => void store.imported.push(doc),
    markSaved: vi.fn((o: { seq?: number; projectName?: string } = {}) => {
      if (o.projectName) store.projectName = o.projectName;
      const latest = o.seq === undefined || o.seq === seq;
      if (latest) store.dirty = false;
      return latest;
    }),
    newProject: vi.fn(),
    folders: [
      { id: "A", name: "Intro", children: ["c1"] },
      { id: "B", name: "Finale", children: ["c2", "c3"] },
    ],
    clips: { k1: { folderId: "B" }, k2: { folderId: "B" }, k3: { folderId: "A" } },
    musicLibrary: [],
    activeFolderId: "B",
    playingFolderId: null,
    running: false,
    ltc: { reading: false },
    deleteFolder: vi.fn(),
  };
  const alerts: string[] = [];
  const questions: string[] = [];
  const choices = [...(opts.choices ?? [])];
  const bridge = {
    isDesktop: opts.desktop ?? true,
    saveProjectFile: vi.fn(async (path: string, light: string) => {
      if (path.startsWith("/readonly")) throw new Error("permission denied");
      files[path] = light;
      return { missing: [] };
    }),
    readProjectFile: vi.fn(async (path: string) => {
      if (!(path in files)) throw new Error("no such file");
      return files[path]!;
    }),
    saveDialog: vi.fn(async () => opts.saveDialog ?? ""),
    openDialog: vi.fn(async (): Promise<unknown> => ""),
    shellSaveDialog: vi.fn(async (_o: unknown) => ""),
    shellOpenDialog: vi.fn(async (_o: unknown) => ""),
    revealInFinder: vi.fn(async () => undefined),
  };
  let session: string | null = null;
  const logs: string[] = [];
  const quitSteps: string[] = [];
  const downloads: { name: string; text: string }[] = [];
  const deps: FileDeps = {
    store: () => store,
    bridge,
    dialogs: {
      alert: async (title, message) => void alerts.push(`${title}|${message}`),
      show: async (input) => (questions.push(input.title), choices.shift() ?? "cancel"),
      confirm: async (title) => (questions.push(title), (choices.shift() ?? "no") === "yes"),
    },
    t,
    page: {
      download: (name, text) => void downloads.push({ name, text }),
      pickFile: async () => (opts.picked ? { name: opts.picked.name, text: async () => opts.picked!.text } : null),
    },
    displayName: (s) => s || "Untitled",
    resolveAudioUrls: async () => ({ urls: {}, missing: [] }),
    session: { setSessionPath: (p) => (session = p), getSessionPath: () => session },
    storage: { getItem: (k) => stored.get(k) ?? null, setItem: (k, v) => void stored.set(k, v) },
    editSeq: () => seq,
    log: (_d, m) => void logs.push(m),
    blurFocused: () => undefined,
    quit: {
      ack: async () => void quitSteps.push("ack"),
      flush: async () => void quitSteps.push("flush"),
      markDiscarded: () => void quitSteps.push("discarded"),
      confirm: async () => (quitSteps.push("confirm"), true),
      closeWindow: () => void quitSteps.push("close"),
    },
  };
  const pf = createProjectFiles(deps);
  return { pf, deps, store, bridge, downloads, files, alerts, questions, logs, quitSteps, stored, session: () => session, edit: () => (seq++, (store.dirty = true)) };
}

describe("project file rules", () => {
  it.each([
    ["/shows/Tour 2026.ksrn", "Tour 2026"],
    ["C:\\Shows\\Gala.JSON", "Gala"],
    ["/x/plain", "plain"],
  ])("%s names the project %s", (path, name) => expect(nameFromPath(path)).toBe(name));

  it.each([
    ['["/a.ksrn","",3,"/b.ksrn"]', ["/a.ksrn", "/b.ksrn"]],
    ['{"a":1}', []],
    ["not json", []],
    [null, []],
  ])("recent list %s reads %o", (raw, list) => expect(readRecent(raw)).toEqual(list));

  const song = (id: string, url: string | null) => ({ id, url });
  const clip = (musicId: string | null, audioUrl: string | null, audioData: unknown = null) => ({ isMusic: true, musicId, audioUrl, audioData });
  it.each([
    ["songs that all play", [song("s1", "blob:1")], { c1: clip("s1", "blob:1") }, 0],
    ["a library song without an address, its clips counted with it", [song("s1", "blob:1"), song("s2", null)], { c1: clip("s2", null), c2: clip("s2", null) }, 1],
    ["clips of no library song sharing one damaged audio", [], { c1: clip(null, null, "data:x"), c2: clip("gone", null, "data:x") }, 1],
    ["clips of no library song with no audio at all", [], { c1: clip(null, null), c2: clip(null, null) }, 2],
    ["a clip of no library song that plays its own audio, and a cue clip", [], { c1: clip(null, "blob:2", "data:y"), c2: { isMusic: false } }, 0],
  ])("%s: %i silent", (_n, musicLibrary, clips, n) => expect(silentSongCount({ musicLibrary, clips })).toBe(n));
});

describe("save", () => {
  it("without a file asks where, adds the extension, names the project after the file and remembers it", async () => {
    const { pf, store, bridge, stored, session } = rig({ name: "Main: Show/1", saveDialog: "/shows/Gala", dirty: true, recent: ["/old.ksrn", "/shows/Gala.ksrn"] });
    expect(await pf.save()).toBe(true);
    expect(bridge.saveDialog).toHaveBeenCalledWith("Main- Show-1.ksrn");
    expect(bridge.saveProjectFile.mock.calls[0]![0]).toBe("/shows/Gala.ksrn");
    expect(JSON.parse(bridge.saveProjectFile.mock.calls[0]![1]).projectName).toBe("Gala");
    expect([store.dirty, store.projectName, pf.currentPath, session()]).toEqual([false, "Gala", "/shows/Gala.ksrn", "/shows/Gala.ksrn"]);
    expect(JSON.parse(stored.get(RECENT_KEY)!)).toEqual(["/shows/Gala.ksrn", "/old.ksrn"]);
    expect(bridge.revealInFinder).toHaveBeenCalledWith("/shows/Gala.ksrn");
  });

  it("a cancelled dialog saves nothing", async () => {
    const { pf, bridge } = rig();
    expect(await pf.saveAs()).toBe(false);
    expect(bridge.saveProjectFile).not.toHaveBeenCalled();
  });

  it("a failed write keeps the project dirty, says so and offers Save As", async () => {
    const { pf, store, alerts, questions, bridge } = rig({ dirty: true, choices: ["saveAs"], saveDialog: "/shows/Elsewhere.ksrn" });
    pf.adoptRestoredPath("/readonly/Show.ksrn");
    expect(await pf.save()).toBe(true);
    expect(alerts[0]).toBe(`${t("files.saveFailedTitle")}|${t("files.saveFailedMessage", { path: "/readonly/Show.ksrn", error: "permission denied" })}`);
    expect(questions).toEqual([t("files.saveElsewhereTitle")]);
    expect(bridge.saveProjectFile.mock.calls.map((c) => c[0])).toEqual(["/readonly/Show.ksrn", "/shows/Elsewhere.ksrn"]);
    expect([store.dirty, pf.currentPath]).toEqual([false, "/shows/Elsewhere.ksrn"]);
  });

  it("an edit made while writing keeps the project dirty and notes it", async () => {
    const r = rig({ dirty: true });
    r.pf.adoptRestoredPath("/shows/A.ksrn");
    r.bridge.saveProjectFile.mockImplementationOnce(async () => (r.edit(), { missing: [] }));
    expect(await r.pf.save()).toBe(true);
    expect(r.store.dirty).toBe(true);
    expect(r.logs).toEqual([t("files.savedWithNewerEdits")]);
  });

  it("runs one file operation at a time", async () => {
    const { pf, bridge } = rig({ saveDialog: "/a.ksrn" });
    let release = () => {};
    bridge.saveDialog.mockImplementationOnce(() => new Promise((r) => (release = () => r("/a.ksrn"))));
    const first = pf.saveAs();
    expect(await pf.save()).toBe(false);
    release();
    expect(await first).toBe(true);
  });
});

describe("open", () => {
  const doc = JSON.stringify({ __format: "kestrune-project", version: 1 });

  it("opens a recent path: imported clean, named after the file, first in the list", async () => {
    const { pf, store, stored } = rig({ files: { "/shows/Tour.ksrn": doc }, recent: ["/x.ksrn"] });
    expect(await pf.openRecentPath("/shows/Tour.ksrn")).toBe(true);
    expect([store.imported.length, store.projectName, pf.currentPath]).toEqual([1, "Tour", "/shows/Tour.ksrn"]);
    expect(JSON.parse(stored.get(RECENT_KEY)!)).toEqual(["/shows/Tour.ksrn", "/x.ksrn"]);
  });

  it.each([
    ["a missing file", "/gone.ksrn", {}, /^Could not open the file\|\/gone\.ksrn\n\nno such file$/],
    ["text that is not JSON", "/bad.ksrn", { "/bad.ksrn": "{nope" }, /^Damaged file\|\/bad\.ksrn\n\nCould not read JSON/],
    ["JSON that is not a project", "/other.json", { "/other.json": "{}" }, /Not a Kestrune project file/],
  ])("%s shows one error and imports nothing; a quiet restore shows none", async (_n, path, files, text) => {
    const r = rig({ files, recent: [path] });
    expect(await r.pf.restoreOpen(path)).toBe(false);
    expect(r.alerts).toEqual([]);
    expect(await r.pf.openRecentPath(path)).toBe(false);
    expect(r.alerts).toHaveLength(1);
    expect(r.alerts[0]).toMatch(text);
    expect(r.store.imported).toEqual([]);
  });

  it("asks before losing unsaved changes: cancel keeps the project, don't save opens", async () => {
    const r = rig({ dirty: true, files: { "/shows/B.ksrn": doc }, choices: ["cancel", "discard"] });
    expect(await r.pf.openRecentPath("/shows/B.ksrn")).toBe(false);
    expect(r.store.imported).toEqual([]);
    expect(await r.pf.openRecentPath("/shows/B.ksrn")).toBe(true);
    expect(r.questions).toEqual([t("dialogs.unsavedTitle"), t("dialogs.unsavedTitle")]);
  });
});

describe("quit", () => {
  it.each([
    ["a clean project, confirmed", false, ["yes"], true, ["ack", "flush", "confirm"]],
    ["a clean project, cancelled", false, ["no"], false, ["ack"]],
    ["unsaved, quit without saving", true, ["discard"], true, ["ack", "discarded", "flush", "confirm"]],
    ["unsaved, cancelled", true, ["cancel"], false, ["ack"]],
    ["unsaved, saved first", true, ["save"], true, ["ack", "flush", "confirm"]],
  ])("%s", async (_n, dirty, choices, quits, steps) => {
    const r = rig({ dirty, choices, files: {} });
    r.pf.adoptRestoredPath("/shows/Q.ksrn");
    expect(await r.pf.requestQuit()).toBe(quits);
    expect(r.quitSteps).toEqual(steps);
    expect(r.bridge.saveProjectFile).toHaveBeenCalledTimes(choices[0] === "save" ? 1 : 0);
  });

  it("a save that fails, or edits made while saving that the user keeps, keep the program running", async () => {
    const failing = rig({ dirty: true, choices: ["save", "later"] });
    failing.pf.adoptRestoredPath("/readonly/Q.ksrn");
    expect(await failing.pf.requestQuit()).toBe(false);
    expect(failing.quitSteps).toEqual(["ack"]);
    const racing = rig({ dirty: true, choices: ["save", "no"] });
    racing.pf.adoptRestoredPath("/shows/Q.ksrn");
    racing.bridge.saveProjectFile.mockImplementationOnce(async () => (racing.edit(), { missing: [] }));
    expect(await racing.pf.requestQuit()).toBe(false);
    expect(racing.questions).toEqual([t("files.quitTitle"), t("files.stillUnsavedTitle")]);
    expect(racing.quitSteps).toEqual(["ack"]);
  });
});

describe("outside the desktop application", () => {
  it("saving downloads the document; an empty name gives project.ksrn and the project keeps its name", async () => {
    const r = rig({ desktop: false, dirty: true, name: "" });
    r.pf.adoptRestoredPath("/shows/A.ksrn");
    vi.mocked(r.store.exportProject).mockImplementationOnce(() => (r.edit(), { __format: "kestrune-project" }));
    expect(await r.pf.save()).toBe(true);
    expect(await r.pf.saveAs()).toBe(true);
    expect(r.downloads.map((x) => x.name)).toEqual(["project.ksrn", "project.ksrn"]);
    // The edit made while building is newer than the sequence read before it.
    expect(vi.mocked(r.store.markSaved).mock.calls).toEqual([[{ seq: 1 }], [{ seq: 2 }]]);
    expect([r.store.projectName, r.bridge.saveProjectFile.mock.calls.length]).toEqual(["", 0]);
  });

  it.each([
    ["a project file", { name: "Gig 2.ksrn", text: JSON.stringify({ __format: "kestrune-project" }) }, true, 1, []],
    ["no file", null, false, 0, []],
    ["text that is not JSON", { name: "x.ksrn", text: "not json" }, false, 0, [/^Could not open the project\|/]],
    ["JSON that is not a project", { name: "x.json", text: "[1]" }, false, 0, [/^Not a valid project file\|Not a Kestrune/]],
  ])("the page's picker: %s", async (_n, picked, ok, imported, alerts) => {
    const r = rig({ desktop: false, picked });
    r.pf.adoptRestoredPath("/shows/A.ksrn");
    expect(await r.pf.openFile()).toBe(ok);
    expect(r.store.imported).toHaveLength(imported);
    expect(r.alerts.map((a, i) => (alerts[i] as RegExp).test(a))).toEqual(alerts.map(() => true));
    expect([r.pf.currentPath, r.store.projectName]).toEqual(ok ? [null, "Gig 2"] : ["/shows/A.ksrn", "Untitled"]);
    expect(r.bridge.openDialog).not.toHaveBeenCalled();
  });
});

describe("the page's file picker", () => {
  it("answers the chosen file, or nothing when the window is back without a file for 800 ms", async () => {
    vi.useFakeTimers();
    try {
      const file = { name: "a.ksrn", text: async () => "{}" };
      const env = (late: boolean) => {
        let pick: (f: typeof file | null) => void = () => undefined;
        let focus = () => undefined as unknown;
        return {
          open: (accept: string, cb: typeof pick) => (expect(accept).toBe(PICKER_ACCEPT), (pick = cb)),
          onFocusBack: (cb: () => void) => void (focus = cb),
          setTimer: (cb: () => void, ms: number) => void setTimeout(cb, ms),
          go: () => (focus(), vi.advanceTimersByTime(late ? 801 : 500), pick(file)),
        };
      };
      for (const [late, want] of [[false, file], [true, null]] as const) {
        const e = env(late);
        const answer = pickFile(e);
        e.go();
        expect(await answer).toBe(want);
      }
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("dialog fall-backs", () => {
  const fail = (msg: string) => vi.fn(async () => Promise.reject(new Error(msg)));
  it("a failed native dialog falls back to the shell's own with the project filter; both failing show both errors", async () => {
    const r = rig({ files: { "/s/B.ksrn": JSON.stringify({ __format: "kestrune-project" }) } });
    r.bridge.saveDialog = fail("no portal");
    r.bridge.shellSaveDialog.mockResolvedValueOnce("/s/A");
    expect(await r.pf.saveAs()).toBe(true);
    expect(r.bridge.shellSaveDialog).toHaveBeenCalledWith({ defaultName: "Untitled.ksrn", filterName: "Kestrune Project", filters: ["ksrn", "json"] });
    expect(r.pf.currentPath).toBe("/s/A.ksrn");
    r.bridge.openDialog = fail("no portal");
    r.bridge.shellOpenDialog.mockResolvedValueOnce("/s/B.ksrn");
    expect(await r.pf.openFile()).toBe(true);
    expect(r.bridge.shellOpenDialog).toHaveBeenCalledWith({ filterName: "Kestrune Project", filters: ["ksrn", "json"] });

    r.bridge.shellSaveDialog = fail("no display");
    r.bridge.shellOpenDialog = fail("no display");
    expect(await r.pf.saveAs()).toBe(false);
    expect(await r.pf.openFile()).toBe(false);
    const both = `${t("files.dialogNative")}: no portal\n${t("files.dialogFallback")}: no display`;
    expect(r.alerts).toEqual([`${t("files.saveAsDialogFailed")}|${both}`, `${t("files.openDialogFailed")}|${both}`]);
  });
});

describe("close folder and handed-over files", () => {
  it.each([
    ["no active folder", { activeFolderId: "Z" }, [], 0],
    ["the only folder", { folders: [{ id: "B", name: "Finale", children: [] }] }, [t("files.cannotDeleteTitle")], 0],
    ["a stopped folder, agreed", { choices: ["yes"] }, [`${t("files.deleteFolderTitle")}|${t("files.deleteFolderMessage", { name: "Finale", cues: 2, clips: 2 })}`], 1],
    ["the playing folder, cancelled", { playingFolderId: "B", running: true }, [`${t("files.deleteFolderTitle")}|${t("files.deleteFolderPlayingMessage", { name: "Finale", cues: 2, clips: 2 })}`], 0],
    ["the playing folder under LTC, agreed", { playingFolderId: "B", ltc: { reading: true }, choices: ["yes"] }, [`${t("files.deleteFolderTitle")}|${t("files.deleteFolderPlayingMessage", { name: "Finale", cues: 2, clips: 2 })}`], 1],
  ])("%s", async (_n, over, asked, deleted) => {
    const { choices, ...state } = over as Record<string, unknown> & { choices?: string[] };
    const r = rig({ choices: choices ?? [] });
    Object.assign(r.store, state);
    const seen: string[] = [];
    const confirm = vi.fn(async (title: string, message: string, _y?: string, _n?: string, danger?: boolean) => (seen.push(`${title}|${message}`), expect(danger).toBe(true), (choices ?? []).shift() === "yes"));
    const alert = vi.fn(async (title: string) => void seen.push(title));
    const pf = createProjectFiles({ ...r.deps, dialogs: { ...r.deps.dialogs, confirm, alert } });
    await pf.closeFolder();
    expect(seen).toEqual(asked);
    expect(r.store.deleteFolder).toHaveBeenCalledTimes(deleted);
  });

  it("a file handed over while another operation runs opens, with the question, once that one ends", async () => {
    const r = rig({ dirty: true, saveDialog: "/s/A.ksrn", choices: ["discard"], files: { "/s/B.ksrn": JSON.stringify({ __format: "kestrune-project" }) } });
    let release = () => {};
    r.bridge.saveDialog.mockImplementationOnce(() => new Promise((res) => (release = () => res(""))));
    const first = r.pf.saveAs();
    expect(await r.pf.openHandedOver("/s/C.ksrn")).toBe(false);
    expect(await r.pf.openHandedOver("/s/B.ksrn")).toBe(false);
    release();
    expect(await first).toBe(false);
    await vi.waitFor(() => expect(r.pf.currentPath).toBe("/s/B.ksrn"));
    expect(r.questions).toEqual([t("dialogs.unsavedTitle")]);
    expect(r.bridge.readProjectFile.mock.calls).toEqual([["/s/B.ksrn"]]);
  });

  it("keeps the 12 latest recent files", async () => {
    const files = Object.fromEntries(Array.from({ length: 13 }, (_, i) => [`/s/${i}.ksrn`, JSON.stringify({ __format: "kestrune-project" })]));
    const r = rig({ files });
    for (const p of Object.keys(files)) await r.pf.openRecentPath(p);
    expect(r.pf.recentFiles).toEqual(Object.keys(files).slice(1).reverse());
    expect(JSON.parse(r.stored.get(RECENT_KEY)!)).toHaveLength(12);
  });
});
