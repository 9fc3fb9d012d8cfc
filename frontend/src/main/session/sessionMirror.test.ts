import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setDeps } from "../store/deps";
import { edits } from "../store/editSeq";
import { useStore } from "../store/store";
import { createSessionMirror, type MirrorDeps } from "./sessionMirror";

const tc = { tcSetFps: async () => undefined, tcSetOffset: async () => undefined, tcStop: async () => undefined, tcSeek: async () => undefined, miniToggle: async () => false, isDesktop: false };
setDeps({ bridge: tc });
const S = () => useStore.getState();

function fakeBridge(over: Record<string, unknown> = {}) {
  const base = {
    sessionPutLight: vi.fn(async () => null),
    sessionGetLight: vi.fn(async () => null as string | null),
    autosavePutState: vi.fn(async () => null),
    autosaveLoad: vi.fn(async () => null as unknown),
    autosaveLoadState: vi.fn(async () => null as string | null),
    autosaveFlush: vi.fn(async () => true),
    webStart: vi.fn(async () => "http://x"),
  };
  return Object.assign(base, over) as typeof base;
}

function mirror(bridge = fakeBridge(), extra: Partial<MirrorDeps> = {}) {
  const seekTo = vi.fn();
  const m = createSessionMirror({
    bridge: bridge as unknown as MirrorDeps["bridge"],
    store: useStore,
    editSeq: () => edits.seq,
    resolveAudioUrls: async () => ({ urls: {}, missing: [] }),
    now: () => Date.now(),
    storedWebPort: () => 4040,
    seekTo,
    setLtcActive: vi.fn(),
    ...extra,
  });
  return { m, bridge, seekTo };
}

const lightOf = (project: object, more: object = {}) => JSON.stringify({ v: 3, at: 1, path: null, dirty: false, discarded: false, project, ...more });
const doc = (name: string) => ({ __format: "kestrune-project", projectName: name });

beforeEach(() => {
  vi.useFakeTimers();
  S().newProject();
});
afterEach(() => vi.useRealTimers());

describe("light pushes", () => {
  it("two edits 600 ms apart give one push 1000 ms after the second", async () => {
    const { m, bridge } = mirror();
    await m.restoreSessionFromMirror();
    m.startSessionMirror();
    await vi.advanceTimersByTimeAsync(1000);
    bridge.sessionPutLight.mockClear();
    useStore.setState({ projectName: "A" });
    await vi.advanceTimersByTimeAsync(600);
    useStore.setState({ projectName: "B" });
    await vi.advanceTimersByTimeAsync(999);
    expect(bridge.sessionPutLight).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(bridge.sessionPutLight).toHaveBeenCalledTimes(1);
    const [light, keep] = bridge.sessionPutLight.mock.calls[0] as unknown as [string, string[]];
    const parsed = JSON.parse(light);
    expect(Object.keys(parsed)).toEqual(["v", "at", "path", "dirty", "discarded", "project"]);
    expect([parsed.v, parsed.dirty, parsed.project.projectName]).toEqual([3, true, "B"]);
    expect(keep).toEqual([]);
  });

  it("stopping the transport schedules a push; a failed push is repeated by the next edit; an unchanged one is skipped", async () => {
    const bridge = fakeBridge();
    const { m } = mirror(bridge);
    await m.restoreSessionFromMirror();
    m.startSessionMirror();
    await vi.advanceTimersByTimeAsync(1000);
    expect(bridge.sessionPutLight).toHaveBeenCalledTimes(1);
    useStore.setState({ running: true });
    await vi.advanceTimersByTimeAsync(3000);
    useStore.setState({ running: false });
    await vi.advanceTimersByTimeAsync(1000);
    expect(bridge.sessionPutLight).toHaveBeenCalledTimes(1);
    bridge.sessionPutLight.mockRejectedValueOnce(new Error("down"));
    useStore.setState({ projectName: "X" });
    await vi.advanceTimersByTimeAsync(1000);
    useStore.setState({ projectName: "Y" });
    await vi.advanceTimersByTimeAsync(1000);
    expect(bridge.sessionPutLight).toHaveBeenCalledTimes(3);
  });

  it("flushSession pushes at once, then asks the writer to finish", async () => {
    const bridge = fakeBridge();
    const { m } = mirror(bridge);
    await m.restoreSessionFromMirror();
    m.startSessionMirror();
    m.markDiscarded();
    m.forcePush();
    await m.flushSession();
    const last = bridge.sessionPutLight.mock.calls.at(-1) as unknown as [string];
    expect(JSON.parse(last[0]).discarded).toBe(true);
    expect(bridge.autosaveFlush).toHaveBeenCalled();
  });
});

describe("interface state", () => {
  it("playhead moves go out at most every 3 s; a folder switch within 400 ms", async () => {
    const bridge = fakeBridge();
    const { m } = mirror(bridge);
    await m.restoreSessionFromMirror();
    m.startSessionMirror();
    await vi.advanceTimersByTimeAsync(10);
    expect(bridge.autosavePutState).toHaveBeenCalledTimes(1);
    for (let i = 1; i <= 10; i++) {
      useStore.setState({ currentFrame: i * 10 });
      await vi.advanceTimersByTimeAsync(500);
    }
    const afterMoves = bridge.autosavePutState.mock.calls.length;
    expect(afterMoves).toBeGreaterThanOrEqual(2);
    expect(afterMoves).toBeLessThanOrEqual(3);
    const b = S().addFolder("B");
    S().setActiveFolder(S().folders[0]!.id);
    bridge.autosavePutState.mockClear();
    S().setActiveFolder(b);
    await vi.advanceTimersByTimeAsync(400);
    expect(bridge.autosavePutState).toHaveBeenCalledTimes(1);
    const st = JSON.parse((bridge.autosavePutState.mock.calls[0] as unknown as [string])[0]);
    expect(Object.keys(st).slice(0, 4)).toEqual(["v", "at", "ltc", "web"]);
    expect(st.activeFolderId).toBe(b);
  });

  it("applies a saved state: ignores unknown folders, does not seek to 0, restarts the web remote on a valid port", async () => {
    const bridge = fakeBridge();
    const { m, seekTo } = mirror(bridge);
    const f = S().folders[0]!.id;
    await m.applySavedState({ activeFolderId: "gone", fps: S().fps, folderPlayheads: { [f]: 0, gone: 5 }, frame: 0, zoom: 8, web: true, webPort: 70000 });
    expect(seekTo).not.toHaveBeenCalled();
    expect(S().folderPlayheads).toEqual({ [f]: 0 });
    expect(S().zoom).toBe(8);
    expect(bridge.webStart).toHaveBeenCalledWith(4040);
    expect([S().webRemoteRunning, S().webRemotePort]).toEqual([true, 4040]);
    await m.applySavedState({ fps: S().fps, folderPlayheads: { [f]: 250.4 } });
    expect(seekTo).toHaveBeenCalledWith(250);
  });

  it("saved frames carry their rate: a state written at 25 fps restores into a 30 fps show at the same time; one without a rate moves no playhead", async () => {
    const bridge = fakeBridge();
    const { m, seekTo } = mirror(bridge);
    await m.restoreSessionFromMirror();
    m.startSessionMirror();
    await vi.advanceTimersByTimeAsync(10);
    const f = S().folders[0]!.id;
    // 01:00:20:10 at 25 fps, as the state of a show whose rate went to 25 and was not saved.
    const at25 = (3600 + 20) * 25 + 10;
    useStore.setState({ fps: 25, currentFrame: at25, folderPlayheads: { [f]: at25 } });
    await vi.advanceTimersByTimeAsync(3100);
    const st = JSON.parse((bridge.autosavePutState.mock.calls.at(-1) as unknown as [string])[0]);
    expect([st.fps, st.frame, st.folderPlayheads[f]]).toEqual([25, at25, at25]);

    useStore.setState({ fps: 30, currentFrame: 0, folderPlayheads: { [f]: 0 } });
    await m.applySavedState(st);
    const at30 = (3600 + 20) * 30 + 12;
    expect(S().folderPlayheads[f]).toBe(at30);
    expect(seekTo).toHaveBeenLastCalledWith(at30);

    seekTo.mockClear();
    useStore.setState({ folderPlayheads: { [f]: 0 } });
    const { fps: _unknown, ...old } = st;
    await m.applySavedState(old);
    expect(S().folderPlayheads[f]).toBe(0);
    expect(seekTo).not.toHaveBeenCalled();
  });
});

describe("restore", () => {
  it("restores from memory with its dirty flag and path", async () => {
    const bridge = fakeBridge({ sessionGetLight: vi.fn(async () => lightOf(doc("Live"), { dirty: true, path: "/shows/live.ksrn" })) });
    const { m } = mirror(bridge);
    const r = await m.restoreSessionFromMirror();
    expect(r).toEqual({ restored: true, source: "ram", path: "/shows/live.ksrn", dirty: true, missing: [] });
    expect([S().projectName, S().dirty, m.getSessionPath()]).toEqual(["Live", true, "/shows/live.ksrn"]);
    await expect(m.restoreSessionFromMirror()).resolves.toEqual({ restored: false });
  });

  it.each([
    ["a discarded session reopens the last file", { discarded: true, path: "/a.ksrn" }, { restored: false, reopen: "/a.ksrn", discarded: true }],
    ["a clean saved session reopens its file with the autosave as fall-back", { path: "/b.ksrn" }, { restored: false, reopen: "/b.ksrn", missing: ["a3"] }],
    ["a dirty session is restored from disk", { dirty: true, path: "/c.ksrn" }, { restored: true, source: "disk", path: "/c.ksrn", dirty: true, missing: ["a3"] }],
  ])("%s", async (_n, more, expected) => {
    const bridge = fakeBridge({ autosaveLoad: vi.fn(async () => ({ light: lightOf(doc("Disk"), more), missing: ["a3"], at: 1, fromPrev: false })) });
    const { m } = mirror(bridge);
    const r = await m.restoreSessionFromMirror();
    expect(r).toMatchObject(expected);
  });

  it("falls back from an unreadable memory copy to the autosave folder", async () => {
    const bridge = fakeBridge({
      sessionGetLight: vi.fn(async () => "{not json"),
      autosaveLoad: vi.fn(async () => ({ light: lightOf({ __format: "nope" }, { dirty: true }), missing: [] })),
    });
    const { m } = mirror(bridge);
    await expect(m.restoreSessionFromMirror()).resolves.toEqual({ restored: false });
  });
});
