import { beforeEach, describe, expect, it, vi } from "vitest";
import { setDeps } from "../store/deps";
import { useStore } from "../store/store";
import type { CoreApi } from "../store/types";
import { newClip, newCue } from "../store/records";
import { createNativePush } from "../cues/nativePush";
import { createFiring } from "../cues/firing";
import { applyRemoteCommand, parseRemoteCommand } from "../remote/commands";
import { countersModel } from "./counters";
import { convertTimecode, createTransport } from "./transport";

const S = () => useStore.getState();
const api = useStore as unknown as CoreApi;

function rig() {
  const clock = {
    tcStart: vi.fn(async () => undefined),
    tcStop: vi.fn(async () => undefined),
    tcSeek: vi.fn(async () => undefined),
    tcSetFps: vi.fn(async () => undefined),
    tcSetOffset: vi.fn(async () => undefined),
    clockSeeks: () => clock.tcSeek.mock.calls.length,
    miniToggle: vi.fn(async () => false),
    isDesktop: false,
  };
  setDeps({ bridge: clock });
  const native = createNativePush(api, { isDesktop: false } as never);
  const fire = createFiring(api, async () => undefined, native);
  let t = 1_000_000;
  const tr = createTransport(api, clock, fire, native, { pushHistory: () => S().pushHistory(), _beginEdit: () => S()._beginEdit() }, (id) => S().setActiveFolder(id), () => t);
  S().registerTransport(tr.transport);
  return { clock, tr, advance: (ms: number) => (t += ms) };
}

beforeEach(() => {
  S().newProject();
});

describe("frame-rate change", () => {
  it("25 -> 30 moves a clip from 250 to 300 and an offset of 262 to 314", async () => {
    const { tr, clock } = rig();
    useStore.setState({ fps: 25 });
    const f = S().folders[0]!;
    const cue = newCue({ presetId: "clips" });
    const clip = { ...newClip(cue.id, f.tracks[0]!.id, 250, 50, "", ""), folderId: f.id };
    useStore.setState({ cues: { [cue.id]: cue }, clips: { [clip.id]: clip }, folders: [{ ...f, offsetFrames: 262 }], offsetFrames: 262 });
    await tr.setFps(30);
    expect([S().clips[clip.id]!.startFrame, S().clips[clip.id]!.durationFrames, S().folders[0]!.offsetFrames, S().offsetFrames, S().ltc.frames]).toEqual([300, 60, 314, 314, 30]);
    expect(clock.tcSetFps).toHaveBeenLastCalledWith(30);
    expect(clock.tcSetOffset).toHaveBeenLastCalledWith(314);
    clock.tcSeek.mockClear();
    await tr.setFps(29.97);
    expect([S().clips[clip.id]!.startFrame, S().fps]).toEqual([300, 29.97]);
    expect(clock.tcSetFps).toHaveBeenLastCalledWith(30);
    expect(clock.tcSeek).not.toHaveBeenCalled();
    S().undo();
    expect(S().clips[clip.id]!.startFrame).toBe(250);
    expect(convertTimecode(262, 25, 30)).toBe(314);
  });
});

describe("transport", () => {
  it("play seats offset, seeks, pushes and starts; ticks move the playhead; a stale tick after a seek is dropped", async () => {
    const { tr, clock, advance } = rig();
    await tr.transport.playSmart();
    expect(S().transportMode).toBe("playing");
    expect(clock.tcStart).toHaveBeenCalled();
    advance(100);
    tr.setCurrentFrame(40);
    expect(S().currentFrame).toBe(0);
    advance(500);
    tr.setCurrentFrame(40);
    expect(S().currentFrame).toBe(40);
    tr.transport.seek(500);
    advance(100);
    tr.setCurrentFrame(10);
    expect(S().currentFrame).toBe(500);
    await tr.transport.pause();
    expect([S().transportMode, S().running]).toEqual(["paused", false]);
  });

  it("play with the engine's install still to come leaves the clip under the playhead to the engine alone", async () => {
    const { clock } = rig();
    const sent: string[] = [];
    const installs: unknown[] = [];
    const native = createNativePush(api, {
      isDesktop: true,
      ltcSetSchedule: async (s: unknown) => void installs.push(s),
      ltcPatchSchedule: async () => undefined,
      ltcClearSchedule: async () => undefined,
    });
    const fire = createFiring(api, async (_h, _p, address) => void sent.push(String(address)), native);
    const t2 = createTransport(api, clock, fire, native, { pushHistory: () => S().pushHistory(), _beginEdit: () => S()._beginEdit() }, (id) => S().setActiveFolder(id), () => 1_000_000);
    const f = S().folders[0]!;
    const cue = newCue({ oscAddress: "/composition/layers/1/clips/1/connect" });
    const clip = { ...newClip(cue.id, f.tracks[0]!.id, 0, 10, "", ""), folderId: f.id };
    useStore.setState({ cues: { [cue.id]: cue }, clips: { [clip.id]: clip }, resolumeInstances: [{ id: "o", name: "Rx", host: "127.0.0.1", port: 7000, connected: true }] });
    expect(native.chase.on).toBe(false);  // nothing installed yet: the page would fire on its own
    await t2.transport.playSmart();
    expect(installs.length).toBe(1);
    expect(native.chase.on).toBe(true);
    expect(clock.tcStart).toHaveBeenCalled();
    // The engine fires frame 0 once its clock runs; the page firing it too would send it twice.
    expect(sent).toEqual([]);
  });

  // A transport whose engine installs through `install`; every clock call and install noted in `order`.
  function engineRig(install: (s: unknown) => Promise<void>) {
    const { clock } = rig();
    const order: string[] = [];
    const native = createNativePush(api, {
      isDesktop: true,
      ltcSetSchedule: async (s: unknown) => {
        order.push("install");
        await install(s);
      },
      ltcPatchSchedule: async () => undefined,
      ltcClearSchedule: async () => undefined,
    });
    clock.tcSeek.mockImplementation(async (...args: unknown[]) => void order.push(`seek ${String(args[0])}`));
    clock.tcStart.mockImplementation(async () => void order.push(`start, the store ${S().transportMode}`));
    const fire = createFiring(api, async () => undefined, native);
    const tr = createTransport(api, clock, fire, native, { pushHistory: () => S().pushHistory(), _beginEdit: () => S()._beginEdit() }, (id) => S().setActiveFolder(id), () => 1_000_000);
    return { tr, order };
  }

  it("play installs the playing state's schedule and starts the clock before the store shows it playing (the window's redraw comes after), seeking once", async () => {
    const installs: { preferred: string[]; internalFolder: string | null }[] = [];
    const { tr, order } = engineRig(async (s) => void installs.push(s as (typeof installs)[number]));
    const b = S().addFolder("B");
    await tr.transport.playFolder(b);
    expect(order).toEqual(["seek 0", "install", "start, the store stopped"]);
    expect([installs[0]!.preferred[0], installs[0]!.internalFolder]).toEqual([b, b]);
    expect([S().transportMode, S().running, S().playingFolderId, S().currentFrame]).toEqual(["playing", true, b, 0]);
  });

  it("a seek made while play waits for the engine's schedule is undone before the clock starts", async () => {
    let release = () => {};
    const { tr, order } = engineRig(() => new Promise<void>((r) => (release = r)));
    const playing = tr.transport.playSmart();
    await vi.waitFor(() => expect(order).toEqual(["seek 0", "install"]));
    tr.transport.seek(50);
    release();
    await playing;
    expect(order).toEqual(["seek 0", "install", "seek 50", "seek 0", "start, the store stopped"]);
    expect([S().transportMode, S().currentFrame]).toEqual(["playing", 0]);
  });

  it("seek in another folder while paused parks the paused folder", async () => {
    const { tr, clock, advance } = rig();
    const a = S().folders[0]!.id;
    await tr.transport.playSmart();
    advance(600);
    tr.setCurrentFrame(30);
    await tr.transport.pause();
    const b = S().addFolder("B");
    useStore.setState({ activeFolderId: b });
    S().setFolderOffset(b, 77);
    clock.tcSeek.mockClear();
    tr.transport.seek(12);
    expect([S().transportMode, S().playingFolderId, S().folderPlayheads[a], S().currentFrame, S().offsetFrames]).toEqual(["stopped", null, 30, 12, 77]);
    expect(clock.tcSeek).toHaveBeenCalledWith(12, { scrub: false });
  });

  it("stop forgets every playhead; nudge clamps at 0", async () => {
    const { tr } = rig();
    useStore.setState({ fps: 25 });
    tr.transport.seek(100);
    tr.transport.nudge(5);
    expect(S().currentFrame).toBe(225);
    tr.transport.nudge(-50);
    expect(S().currentFrame).toBe(0);
    await tr.transport.stop();
    expect(S().folderPlayheads).toEqual({});
  });

  it("a folder with a song stops at its end, paused", async () => {
    const { tr, advance } = rig();
    const f = S().folders[0]!;
    const song = { ...newClip(null, f.tracks[3]!.id, 0, 100, "", "", { isMusic: true }), folderId: f.id };
    useStore.setState({ clips: { [song.id]: song } });
    await tr.transport.playSmart();
    advance(600);
    tr.setCurrentFrame(120);
    expect([S().transportMode, S().currentFrame]).toEqual(["paused", 100]);
    await tr.transport.playSmart();
    expect(S().running).toBe(false);
  });
});

describe("counters", () => {
  it("adds the folder offset to the current timecode", () => {
    useStore.setState({ fps: 25 });
    S().setFolderOffset(S().folders[0]!.id, 90_000);
    const m = countersModel(S());
    expect([m.current.main, m.current.sep, m.current.frames, m.next.text]).toEqual(["01:00:00", ":", "00", "—:—:—:—"]);
  });

  it("the next cue and the time remaining follow the frame and every edit of the clips or cues", () => {
    useStore.setState({ fps: 25 });
    const f = S().folders[0]!;
    const lane = f.tracks[0]!.id;
    const cue = (name: string) => ({ ...newCue({ presetId: "clips" }), name });
    const [a, b, c] = [cue("A"), cue("B"), cue("C")];
    const at = (cueId: string | null, start: number, extra = {}) => ({ ...newClip(cueId, lane, start, 50, "", ""), folderId: f.id, ...extra });
    const clips = [at(c.id, 200), at(a.id, 0), at(b.id, 100), at(b.id, 100), at(a.id, 150, { hidden: true }), at(null, 300, { isMusic: true })];
    useStore.setState({ cues: { [a.id]: a, [b.id]: b, [c.id]: c }, clips: Object.fromEntries(clips.map((x) => [x.id, x])) });
    const shown = (frame: number) => {
      useStore.setState({ currentFrame: frame });
      const m = countersModel(S());
      return [m.next.name, m.next.text, m.remaining];
    };
    expect([0, 99, 100, 199, 250, 400].map(shown)).toEqual([
      ["B", "-00:00:04:00", "00:00:14:00"],
      ["B", "-00:00:00:01", "00:00:10:01"],
      ["C", "-00:00:04:00", "00:00:10:00"],
      ["C", "-00:00:00:01", "00:00:06:01"],
      [null, "—:—:—:—", "00:00:04:00"],
      [null, "—:—:—:—", "00:00:00:00"],
    ]);
    // a clip moved, then its cue deleted
    S().updateClip(clips[0]!.id, { startFrame: 120 });
    expect(shown(100)).toEqual(["C", "-00:00:00:20", "00:00:10:00"]);
    useStore.setState({ cues: { [a.id]: a, [b.id]: b } });
    expect(shown(100)).toEqual([null, "—:—:—:—", "00:00:10:00"]);
  });
});

describe("remote commands", () => {
  it.each([
    ["play", { kind: "play" }],
    ["ltc:toggle", { kind: "ltc", wish: "toggle" }],
    ["sel:abc", { kind: "sel", id: "abc" }],
    ["folder:abc", { kind: "folder", id: "abc" }],
    ["scrub:abc:-20", { kind: "scrub", id: "abc", frame: 0 }],
    ["jump:abc:xyz", { kind: "jump", id: "abc", frame: 0 }],
    ["jump:abc:500", { kind: "jump", id: "abc", frame: 500 }],
    ["dance", null],
    ["", null],
  ])("parses %j", (text, cmd) => expect(parseRemoteCommand(text)).toEqual(cmd));

  const target = (setLtcActive = vi.fn()) => ({
    getState: S,
    setState: (p: object) => useStore.setState(p),
    setActiveFolder: (id: string) => S().setActiveFolder(id),
    setFolderPlayhead: (id: string, f: number) => useStore.setState({ folderPlayheads: { ...S().folderPlayheads, [id]: f } }),
    setLtcActive,
  });

  it("jump to another folder while playing pauses, switches and resumes from the frame", async () => {
    const { tr, clock } = rig();
    const a = S().folders[0]!.id;
    const b = S().addFolder("B");
    S().setActiveFolder(a);
    await tr.transport.playSmart();
    clock.tcSeek.mockClear();
    await applyRemoteCommand(`jump:${b}:500`, target());
    expect([S().activeFolderId, S().playingFolderId, S().running, S().currentFrame]).toEqual([b, b, true, 500]);
    expect(clock.tcSeek).toHaveBeenCalledWith(500);
  });

  it("with LTC read, play is ignored, sel still works and ltc:toggle switches it off", async () => {
    rig();
    const b = S().addFolder("B");
    S().setActiveFolder(S().folders[0]!.id);
    useStore.setState({ ltc: { ...S().ltc, reading: true } });
    const setLtc = vi.fn();
    await applyRemoteCommand("play", target(setLtc));
    expect(S().running).toBe(false);
    await applyRemoteCommand(`sel:${b}`, target(setLtc));
    expect(S().activeFolderId).toBe(b);
    await applyRemoteCommand("ltc:on", target(setLtc));
    expect(setLtc).not.toHaveBeenCalled();
    await applyRemoteCommand("ltc:toggle", target(setLtc));
    expect(setLtc).toHaveBeenCalledWith(false);
  });
});
