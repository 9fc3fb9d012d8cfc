import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { translate } from "../../shared/texts/i18n";
import type { CoreState } from "../store/types";
import { createBackup, POLL_MS } from "./backup";
import { backupState, machineLines, splitPeers, stateLine, syncLine } from "./backupRules";
import { followStep, newFollowMemory, type FollowTarget } from "./follow";

const t = (key: string, params?: Record<string, unknown>) => translate("en", key, params);
const on = { enabled: true, follow: true, group: "", role: 2, name: "B", peers: [] };
const alive = (extra = {}) => ({ peers: [{ id: "a", name: "A", alive: true }], ...extra });

describe("backup state and panel lines", () => {
  it.each([
    ["no settings", null, null, "off"],
    ["disabled", { ...on, enabled: false }, alive(), "off"],
    ["enabled, no status yet", on, null, "alone"],
    ["enabled, nobody alive", on, { peers: [{ id: "a", alive: false }] }, "alone"],
    ["alive peer sends shared targets", on, alive({ targets: { mine: 0, others: 2 } }), "standby"],
    ["this one sends too", on, alive({ targets: { mine: 1, others: 2 } }), "send"],
    ["alive peer, no targets", on, alive(), "send"],
  ])("%s", (_n, config, status, want) => expect(backupState(config, status)).toBe(want));

  it("state and sync lines name the senders and the leader; peer names stay text", () => {
    expect(stateLine(on, alive({ targets: { mine: 0, others: 1, senders: ["Main", "<b>x</b>"] } }))).toEqual({ key: "backup.stateStandby", params: { name: "Main, <b>x</b>" }, tone: "warn" });
    expect(stateLine(on, alive({ targets: { mine: 1, others: 1 } }))).toEqual({ key: "backup.stateMixed", params: { name: "?" }, tone: "ok" });
    expect(syncLine(on, {})?.key).toBe("backup.syncLeader");
    expect(syncLine({ ...on, follow: false }, {})).toBeNull();
    expect(syncLine(on, { source: { name: "Main" } })).toEqual({ key: "backup.syncWaiting", params: { name: "Main" } });
    expect(syncLine(on, { source: { name: "Main" }, sync: { state: "fetching", from: "Main", audio: 1, of: 3 } })).toEqual({ key: "backup.syncFetchingSongs", params: { name: "Main", n: 1, of: 3 } });
    expect(syncLine(on, { source: { name: "Main" }, sync: { state: "same", from: "Main" } })).toEqual({ key: "backup.syncOk", params: { name: "Main" } });
  });

  it("machine lines and the peers field", () => {
    const [a, b] = machineLines({ peers: [{ id: "a", name: "A", ip: "10.0.0.1", role: 1, alive: true, chasing: true, src: "clock", pos: 500, fps: 25, sameShow: false }, { id: "b", name: "B", role: 7, alive: false }] });
    expect(a).toMatchObject({ dot: "on", roleKey: "backup.roleMain", mode: { key: "backup.modePlay" }, position: "00:00:20:00", otherShow: true });
    expect(b).toMatchObject({ dot: "err", roleKey: "backup.roleBackup2", mode: { key: "backup.gone" }, position: null, otherShow: false });
    expect(splitPeers(" 10.0.0.1,10.0.0.2;;  10.0.0.3\n ,")).toEqual(["10.0.0.1", "10.0.0.2", "10.0.0.3"]);
  });
});

// A small local show at 25 fps with folders A and B; B starts at offset 100.
function local(over: Partial<CoreState> = {}) {
  let s = {
    fps: 25,
    folders: [
      { id: "A", offsetFrames: 0 },
      { id: "B", offsetFrames: 100 },
    ],
    activeFolderId: "A",
    playingFolderId: null as string | null,
    running: false,
    transportMode: "stopped",
    currentFrame: 0,
    ltc: { reading: false },
    _transport: null as unknown,
    ...over,
  } as unknown as CoreState;
  const logs: string[] = [];
  const tr = {
    playSmart: vi.fn(),
    stop: vi.fn(),
    nudge: vi.fn(),
    playFolder: vi.fn(),
    seek: vi.fn(),
    pause: vi.fn(async () => void (s = { ...s, running: false, transportMode: "paused" })),
    resume: vi.fn(async () => void (s = { ...s, running: true, transportMode: "playing" })),
  };
  s = { ...s, _transport: tr };
  const target: FollowTarget = {
    getState: () => s,
    setState: (p) => void (s = { ...s, ...p }),
    setActiveFolder: vi.fn((id: string) => void (s = { ...s, activeFolderId: id })),
    setFolderPlayhead: vi.fn(),
    setLtcActive: vi.fn(async (v: boolean) => void (s = { ...s, ltc: { ...s.ltc, reading: v } })),
    seekTo: vi.fn(),
    log: (m) => void logs.push(m),
    t,
  };
  return { target, tr, logs, state: () => s };
}

const clockSource = (over = {}) => ({ source: { id: "m1", name: "Main", src: "clock", running: true, folder: "B", pos: 600, fps: 25, ms: 40, ...over } });

describe("follow step", () => {
  it("plays the leader's folder from its frame, and pauses only a play it started", async () => {
    const l = local();
    const mem = newFollowMemory();
    await followStep(clockSource(), on, mem, l.target);
    // 600 + 0.04 s × 25 − offset 100
    expect(l.target.setFolderPlayhead).toHaveBeenCalledWith("B", 501);
    expect(l.state()).toMatchObject({ activeFolderId: "B", playingFolderId: "B", running: true });
    expect(l.logs).toEqual(["BACKUP: Main plays — playing the same folder and frame here"]);
    await followStep(clockSource({ running: false }), on, mem, l.target);
    expect(l.tr.pause).toHaveBeenCalledTimes(1);
    expect(l.logs[1]).toBe("BACKUP: Main stopped — paused here too");

    const user = local({ running: true, playingFolderId: "A" });
    await followStep(clockSource({ running: false }), on, newFollowMemory(), user.target);
    expect(user.tr.pause).not.toHaveBeenCalled();
  });

  it.each([
    ["a stale report is not followed", { ms: 151 }, false, 0, 0],
    ["3 frames off at 25 fps is left alone", { pos: 103, ms: 0 }, true, 0, 0],
    ["6 frames off is moved", { pos: 106, ms: 0 }, true, 1, 6],
  ])("%s", async (_n, src, running, seeks, to) => {
    const l = local(running ? { running: true, playingFolderId: "B", activeFolderId: "B", currentFrame: 0 } : {});
    await followStep(clockSource(src), on, newFollowMemory(), l.target);
    expect(l.target.seekTo).toHaveBeenCalledTimes(seeks);
    if (seeks) expect(l.target.seekTo).toHaveBeenCalledWith(to);
    expect(l.tr.resume).not.toHaveBeenCalled();
  });

  it("follows LTC on and off; switching backup on clears the memory so a leader on LTC starts it again", async () => {
    const l = local();
    const mem = newFollowMemory();
    const ltcSrc = { source: { id: "m1", name: "Main", src: "ltc", running: true } };
    await followStep(ltcSrc, on, mem, l.target);
    expect(l.state().ltc.reading).toBe(true);
    await followStep({ source: { ...ltcSrc.source, src: "none" } }, on, mem, l.target);
    expect(l.state().ltc.reading).toBe(false);
    expect(l.logs).toEqual(["BACKUP: Main chases LTC — LTC on here too", "BACKUP: Main switched LTC off — off here too"]);
    // The same leader keeps reading LTC: nothing new happens until the memory is cleared.
    await followStep(ltcSrc, on, mem, l.target);
    l.target.setLtcActive(false);
    await followStep(ltcSrc, on, mem, l.target);
    expect(l.state().ltc.reading).toBe(false);

    const api = store({ backupConfig: { ...on, enabled: false } });
    const b = createBackup(deps(api, l.target));
    b.memory.ltc = true;
    b.memory.id = "m1";
    await b.saveBackupConfig({ enabled: true });
    await followStep(ltcSrc, on, b.memory, l.target);
    expect(l.state().ltc.reading).toBe(true);
  });
});

function store(init: Record<string, unknown>) {
  let s = { playingFolderId: null, backupConfig: null, backupStatus: null, ...init } as unknown as CoreState;
  const subs = new Set<(s: CoreState, p: CoreState) => void>();
  return {
    getState: () => s,
    setState: (p: Partial<CoreState>) => {
      const prev = s;
      s = { ...s, ...p };
      subs.forEach((l) => l(s, prev));
    },
    subscribe: (l: (s: CoreState, p: CoreState) => void) => (subs.add(l), () => void subs.delete(l)),
  };
}

function deps(api: ReturnType<typeof store>, follow: FollowTarget, bridgeOver: Record<string, unknown> = {}) {
  const listeners: Record<string, (p: unknown) => void> = {};
  const logs: string[] = [];
  const d = {
    api,
    bridge: {
      backupGetConfig: vi.fn(async () => null),
      backupSetConfig: vi.fn(async (c: unknown) => c),
      backupStatus: vi.fn(async () => null),
      backupApplied: vi.fn(async () => null),
      backupSetFolder: vi.fn(async () => null),
      onBackupEvent: vi.fn(async (n: string, cb: (p: unknown) => void) => ((listeners[n] = cb), () => undefined)),
      ...bridgeOver,
    },
    follow,
    log: (dir: string, m: string) => void logs.push(`${dir} ${m}`),
    resolveAudioUrls: vi.fn(async () => ({ urls: {} })),
    applySyncedShow: vi.fn(),
    forcePush: vi.fn(),
  };
  return Object.assign(d, { listeners, logs });
}

describe("backup module", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("settings: switching off clears the status at once; a refusal keeps the merged settings and logs a warning", async () => {
    const api = store({ backupConfig: on, backupStatus: alive() });
    const d = deps(api, local().target, { backupSetConfig: vi.fn(async () => Promise.reject(new Error("port in use"))) });
    await createBackup(d).saveBackupConfig({ enabled: false });
    expect(api.getState()).toMatchObject({ backupConfig: { ...on, enabled: false }, backupStatus: null });
    expect(d.logs).toEqual(["! port in use"]);
  });

  it("polls without overlap only while enabled, tells the playing folder, logs a takeover without a name", async () => {
    let answer: (v: unknown) => void = () => undefined;
    const api = store({ backupConfig: { ...on, enabled: false } });
    const d = deps(api, local().target, { backupStatus: vi.fn(() => new Promise((r) => (answer = r))) });
    const b = createBackup(d);
    b.startBackup();
    b.startBackup();
    await vi.advanceTimersByTimeAsync(POLL_MS * 2);
    expect(d.bridge.backupStatus).not.toHaveBeenCalled();
    api.setState({ backupConfig: on });
    await vi.advanceTimersByTimeAsync(POLL_MS * 4);
    expect(d.bridge.backupStatus).toHaveBeenCalledTimes(1);
    answer(alive());
    await vi.advanceTimersByTimeAsync(POLL_MS);
    expect(api.getState().backupStatus).toEqual(alive());
    expect(d.bridge.backupStatus).toHaveBeenCalledTimes(2);
    api.setState({ playingFolderId: "B" } as never);
    api.setState({ playingFolderId: "B" } as never);
    expect(d.bridge.backupSetFolder.mock.calls).toEqual([[null], ["B"]]);
    d.listeners["backup-takeover"]!({});
    expect(d.logs).toEqual(["! BACKUP: ? stopped sending — this machine took over (0 held-back messages sent)"]);
    expect(d.bridge.onBackupEvent).toHaveBeenCalledTimes(3);
  });

  const show = (project: unknown = { format: "kestrune-project" }) => ({ light: JSON.stringify({ project }), sh: "abc", from: "Main", songs: 1 });

  it.each([
    ["following: applied, pushed, reported and logged", on, show(), 1, ["· BACKUP: show received from Main (1 new songs)"]],
    ["Follow off: ignored", { ...on, follow: false }, show(), 0, []],
    ["backup off: ignored", { ...on, enabled: false }, show(), 0, []],
    ["a light that is no JSON: logged", on, { light: "not json" }, 0, ["! BACKUP: the show could not be applied — "]],
    ["a session without a project: ignored", on, { light: "{}" }, 0, []],
    ["a light that is no text: ignored", on, { light: 5 }, 0, []],
  ])("received show, %s", async (_n, config, payload, applied, logs) => {
    const api = store({ backupConfig: config });
    const d = deps(api, local().target);
    await createBackup(d).applyShow(payload);
    expect(d.applySyncedShow).toHaveBeenCalledTimes(applied);
    expect(d.forcePush).toHaveBeenCalledTimes(applied);
    expect(d.bridge.backupApplied).toHaveBeenCalledTimes(applied);
    if (applied) expect(d.bridge.backupApplied).toHaveBeenCalledWith("abc", "Main");
    expect(d.logs.map((l) => (l.startsWith("! BACKUP: the show") ? l.slice(0, l.indexOf("— ") + 2) : l))).toEqual(logs);
  });

  it("a show that comes while the window starts waits for the settings, then is applied once", async () => {
    const api = store({ backupConfig: null });
    let answer: (v: unknown) => void = () => undefined;
    const d = deps(api, local().target, { backupGetConfig: vi.fn(() => new Promise((r) => (answer = r))) });
    const b = createBackup(d);
    await b.listenForShows();
    d.listeners["backup-show"]!(show({ format: "kestrune-project", n: 1 }));
    d.listeners["backup-show"]!(show({ format: "kestrune-project", n: 2 }));
    b.startBackup();
    await vi.advanceTimersByTimeAsync(0);
    expect(d.applySyncedShow).not.toHaveBeenCalled();
    answer(on);
    await vi.waitFor(() => expect(d.bridge.backupApplied).toHaveBeenCalledTimes(1));
    expect(d.applySyncedShow.mock.calls.map((c) => (c[0] as { n: number }).n)).toEqual([2]);
    d.listeners["backup-show"]!(show({ format: "kestrune-project", n: 3 }));
    await vi.waitFor(() => expect(d.bridge.backupApplied).toHaveBeenCalledTimes(2));
    expect(d.bridge.onBackupEvent).toHaveBeenCalledTimes(3);
  });

  it("shows received while one is applied: the latest is applied after it, the ones between are skipped", async () => {
    const api = store({ backupConfig: on });
    const d = deps(api, local().target);
    const waits: (() => void)[] = [];
    d.resolveAudioUrls = vi.fn(() => new Promise<{ urls: Record<string, string> }>((r) => waits.push(() => r({ urls: {} }))));
    const b = createBackup(d);
    const done = b.applyShow(show({ format: "kestrune-project", n: 1 }));
    await b.applyShow(show({ format: "kestrune-project", n: 2 }));
    await b.applyShow(show({ format: "kestrune-project", n: 3 }));
    waits.shift()!();
    await vi.waitFor(() => expect(waits).toHaveLength(1));
    waits.shift()!();
    await done;
    expect(d.applySyncedShow.mock.calls.map((c) => (c[0] as { n: number }).n)).toEqual([1, 3]);
    expect(d.bridge.backupApplied).toHaveBeenCalledTimes(2);
    expect(b.memory.applying).toBe(false);
  });

  it("a show still being fetched when Follow is switched off does not replace the kept one", async () => {
    const api = store({ backupConfig: on });
    let resolve: (v: { urls: Record<string, string> }) => void = () => undefined;
    const d = deps(api, local().target);
    d.resolveAudioUrls = vi.fn(() => new Promise((r) => (resolve = r)));
    const b = createBackup(d);
    const done = b.applyShow(show());
    await b.saveBackupConfig({ follow: false });
    resolve({ urls: {} });
    await done;
    expect(d.applySyncedShow).not.toHaveBeenCalled();
    expect(d.bridge.backupApplied).not.toHaveBeenCalled();
    expect(b.memory.applying).toBe(false);
  });
});
