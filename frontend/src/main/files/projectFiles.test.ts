import { describe, expect, it, vi } from "vitest";
import { translate } from "../../shared/texts/i18n";
import { createProjectFiles, nameFromPath, readRecent, RECENT_KEY, type FileStore } from "./projectFiles";

const t = (k: string, p?: Record<string, unknown>) => translate("en", k, p);

function rig(opts: { dirty?: boolean; name?: string; recent?: string[]; files?: Record<string, string>; choices?: string[]; saveDialog?: string } = {}) {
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
  };
  const alerts: string[] = [];
  const questions: string[] = [];
  const choices = [...(opts.choices ?? [])];
  const bridge = {
    isDesktop: true,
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
    openDialog: vi.fn(async () => ""),
    revealInFinder: vi.fn(async () => undefined),
  };
  let session: string | null = null;
  const logs: string[] = [];
  const quitSteps: string[] = [];
  const pf = createProjectFiles({
    store: () => store,
    bridge,
    dialogs: {
      alert: async (title, message) => void alerts.push(`${title}|${message}`),
      show: async (input) => (questions.push(input.title), choices.shift() ?? "cancel"),
      confirm: async (title) => (questions.push(title), (choices.shift() ?? "no") === "yes"),
    },
    t,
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
  });
  return { pf, store, bridge, files, alerts, questions, logs, quitSteps, stored, session: () => session, edit: () => (seq++, (store.dirty = true)) };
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
