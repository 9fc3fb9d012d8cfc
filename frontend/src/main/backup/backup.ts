// The window's side of backup: loads and saves the settings, polls the status, applies a show received from the
// leader, logs takeovers, tells the back end which folder plays, and runs the follow step after each poll.
import type { CoreApi } from "../store/types";
import { asConfig, type BackupConfig } from "./backupRules";
import { clearFollow, followStep, newFollowMemory, type FollowTarget } from "./follow";

export const POLL_MS = 250;

type BackupEvent = "backup-show" | "backup-takeover" | "backup-peers";

export interface BackupDeps {
  api: CoreApi;
  bridge: {
    backupGetConfig(): Promise<unknown>;
    backupSetConfig(config: unknown): Promise<unknown>;
    backupStatus(): Promise<unknown>;
    backupApplied(sh: unknown, from: unknown): Promise<unknown>;
    backupSetFolder(folder: unknown): Promise<unknown>;
    onBackupEvent(name: BackupEvent, cb: (payload: unknown) => void): Promise<() => void>;
  };
  follow: FollowTarget;
  // "!" for errors, "·" for information.
  log(dir: "!" | "·", msg: string): void;
  resolveAudioUrls(doc: unknown): Promise<{ urls: Record<string, string> }>;
  applySyncedShow(doc: unknown, opts: { audioUrls: Record<string, string> }): void;
  forcePush(): void;
}

const message = (e: unknown) => (e instanceof Error ? e.message : typeof e === "string" ? e : String(e));
const numOr0 = (v: unknown) => {
  const n = Number(v);
  return v !== null && v !== "" && Number.isFinite(n) ? n : 0;
};
const textOr = (v: unknown, d: string) => (typeof v === "string" && v ? v : d);

export function createBackup(d: BackupDeps) {
  const { api } = d;
  const t = d.follow.t;
  const mem = newFollowMemory();
  let polling = false;
  let started = false;
  const config = () => asConfig(api.getState().backupConfig);
  const following = () => !!config()?.enabled && !!config()?.follow;

  async function poll(): Promise<void> {
    if (polling || !config()?.enabled) return;
    polling = true;
    try {
      const status = await d.bridge.backupStatus();
      if (!status) return;
      api.setState({ backupStatus: status });
      await followStep(status, api.getState().backupConfig, mem, d.follow);
    } catch {
      // A failed poll is retried by the next one.
    } finally {
      polling = false;
    }
  }

  async function saveBackupConfig(patch: Partial<BackupConfig>): Promise<void> {
    const before = config();
    const merged = { ...(before ?? {}), ...patch };
    api.setState({ backupConfig: merged, ...(patch.enabled === false ? { backupStatus: null } : {}) });
    if (patch.enabled === true && !before?.enabled) clearFollow(mem);
    try {
      const answer = await d.bridge.backupSetConfig(merged);
      if (answer) api.setState({ backupConfig: answer });
    } catch (e) {
      d.log("!", message(e));
    }
  }

  // Applied only on a machine that follows when the show arrives, and again checked once its audio is resolved:
  // a show the user chose to keep by switching Follow off is never replaced by one that was already on its way.
  // A show that arrives while another is being applied waits, the latest one only, and is applied right after:
  // dropping it would leave this machine on the older show until the leader's next change.
  let waiting: { payload: unknown } | null = null;
  async function applyShow(payload: unknown): Promise<void> {
    if (mem.applying) {
      waiting = { payload };
      return;
    }
    for (let next: { payload: unknown } | null = { payload }; next; next = waiting) {
      waiting = null;
      await applyOne(next.payload);
    }
  }

  async function applyOne(payload: unknown): Promise<void> {
    const p = (payload ?? {}) as { light?: unknown; sh?: unknown; from?: unknown; songs?: unknown };
    if (typeof p.light !== "string" || !following()) return;
    mem.applying = true;
    try {
      const session = JSON.parse(p.light) as { project?: unknown } | null;
      const project = session && typeof session === "object" ? session.project : null;
      if (!project || typeof project !== "object") return;
      const audio = await d.resolveAudioUrls(project);
      if (!following()) return;
      d.applySyncedShow(project, { audioUrls: audio.urls });
      d.forcePush();
      await d.bridge.backupApplied(textOr(p.sh, ""), textOr(p.from, ""));
      d.log("·", t("backup.logSynced", { name: textOr(p.from, "?"), n: numOr0(p.songs) }));
    } catch (e) {
      d.log("!", t("backup.logSyncFailed", { error: message(e) }));
    } finally {
      mem.applying = false;
    }
  }

  // The back end fetches the leader's show the moment it sees the leader, which is often while this window is
  // still starting: a show that came before the settings were read waits (the latest one) until they are, else
  // it would be lost and fetched again only 10 s later.
  let showsOff: Promise<() => void> | null = null;
  let configRead = false;
  let early: { payload: unknown } | null = null;
  function listenForShows(): Promise<() => void> {
    showsOff ??= d.bridge.onBackupEvent("backup-show", (p) => {
      if (configRead) void applyShow(p);
      else early = { payload: p };
    });
    return showsOff;
  }

  function startBackup(): () => void {
    if (started) return () => undefined;
    started = true;
    const read = (c: unknown) => {
      if (c) api.setState({ backupConfig: c });
      configRead = true;
      const held = early;
      early = null;
      if (held) void applyShow(held.payload);
    };
    void d.bridge.backupGetConfig().then(read, () => read(null));
    const offs = [
      listenForShows(),
      d.bridge.onBackupEvent("backup-takeover", (p) => {
        const e = (p ?? {}) as { sent?: unknown; from?: unknown };
        d.log("!", t("backup.logTakeover", { name: textOr(e.from, "?"), n: numOr0(e.sent) }));
      }),
      d.bridge.onBackupEvent("backup-peers", (p) => {
        if (p && typeof p === "object") api.setState({ backupStatus: p });
      }),
    ];
    const timer = setInterval(() => void poll(), POLL_MS);
    let sentFolder: string | null | undefined;
    const unsub = api.subscribe((s) => {
      if (s.playingFolderId === sentFolder) return;
      sentFolder = s.playingFolderId;
      void d.bridge.backupSetFolder(sentFolder).catch(() => undefined);
    });
    return () => {
      clearInterval(timer);
      unsub();
      offs.forEach((o) => void o.then((off) => off(), () => undefined));
    };
  }

  return { listenForShows, startBackup, saveBackupConfig, poll, applyShow, memory: mem };
}

export type Backup = ReturnType<typeof createBackup>;
