import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setDeps } from "../store/deps";
import { useStore } from "../store/store";
import type { CoreApi } from "../store/types";
import { createNativePush } from "../cues/nativePush";
import { createFiring } from "../cues/firing";
import { createLtcDrive, RATE_CHANGE_COAST_MS } from "./drive";
import { createLtcInput, createNativeLtcReader, type Reader } from "./readers";
import { channelNumber, chooseLtcFolder, compensationMs, createFrameGate, dropFrameLabel, ltcConfig, pumpStep } from "./rules";
import { createLtcDecoder } from "./webReader";
import { ltcSignal } from "./testSignal";

const S = () => useStore.getState();
const api = useStore as unknown as CoreApi;

describe("rules", () => {
  it.each([
    ["Input channel 2", 2],
    ["Stereo (3+4)", 3],
    ["Left", 1],
    ["", 1],
    [undefined, 1],
  ])("channel label %s reads channel %i", (label, n) => expect(channelNumber(label)).toBe(n));

  it("builds the reader configuration with all eight keys", () => {
    expect(ltcConfig("Stage", "", 29.97)).toEqual({
      audio_output: "", audio_input: "Stage", channel: "Input channel 1", frames: 30, multitrack_enable: true, osc_input_port: 0, osc_output_port: 0, osc_output_ip: "",
    });
  });

  it.each([
    [{ delayMs: 4000, videoMs: 2000 }, 5000],
    [{ delayMs: -6000 }, -5000],
    [{ delayMs: "x", videoMs: 40 }, 40],
    [{}, 0],
  ])("compensation of %o is %i ms", (ltc, ms) => expect(compensationMs(ltc)).toBe(ms));

  const F = (id: string, offsetFrames: unknown) => ({ id, offsetFrames });
  it.each([
    ["all at 0: the playing folder", [F("a", 0), F("b", 0)], "b", "a", 500, "b"],
    ["all at 0: the active folder without a playing one", [F("a", 0), F("b", 0)], null, "b", 500, "b"],
    ["all at 0: the first folder", [F("a", 0), F("b", 0)], null, null, 500, "a"],
    ["LTC past the second offset", [F("a", 0), F("b", 3600)], "a", "a", 4000, "b"],
    ["LTC before the second offset", [F("a", 0), F("b", 3600)], "b", "b", 3000, "a"],
    ["before every offset: the earliest", [F("a", 9000), F("b", 3600)], null, null, 100, "b"],
    ["equal offsets: the playing one wins", [F("a", 100), F("b", 100), F("c", 0)], "b", null, 500, "b"],
    ["blank and boolean offsets read 0", [F("a", ""), F("b", true), F("c", 50)], null, null, 10, "a"],
  ])("%s", (_name, folders, playing, active, whole, want) => expect(chooseLtcFolder(folders, playing, active, whole)?.id).toBe(want));

  it("holds back a jump until a second frame confirms it, and passes a resume", () => {
    const g = createFrameGate();
    expect(g.check(1000, 0, 25)).toBe("drop");
    expect(g.check(1001, 40, 25)).toBe("ok");
    expect(g.check(1002, 80, 25)).toBe("ok");
    expect(g.check(5000, 120, 25)).toBe("drop");
    expect(g.check(5001, 160, 25)).toBe("jump");
    expect(g.check(5001, 200, 25)).toBe("ok");
    expect(g.check(5004, 450, 25)).toBe("resume");
  });

  it("skips the first two labels of a minute at 30 fps drop frame, except every tenth minute", () => {
    expect(dropFrameLabel(1800, 0, true, 30)).toBe(1799);
    expect(dropFrameLabel(1801, 0, true, 30)).toBe(1799);
    expect(dropFrameLabel(1802, 0, true, 30)).toBe(1802);
    expect(dropFrameLabel(18000, 0, true, 30)).toBe(18000);
    expect(dropFrameLabel(1800, 0, false, 30)).toBe(1800);
    expect(dropFrameLabel(1500, 300, true, 30)).toBe(1499);
  });

  it.each([
    ["first frame lands with catch-up", 100, null, false, false, { reset: true, fire: { from: 100, to: 100, land: true, catchFrom: 25 }, last: 100 }],
    ["early frames catch from the start", 40, null, false, false, { reset: true, fire: { from: 40, to: 40, land: true, catchFrom: -1 }, last: 40 }],
    ["running forward crosses", 105, 100, false, false, { reset: false, fire: { from: 100, to: 105 }, last: 105 }],
    ["a reported jump lands", 300, 100, true, false, { reset: false, fire: { from: 300, to: 300, land: true, catchFrom: 225 }, last: 300 }],
    ["a resume resets and lands", 102, 100, false, true, { reset: true, fire: { from: 102, to: 102, land: true, catchFrom: 100 }, last: 102 }],
    ["going back resets", 50, 100, false, false, { reset: true, fire: { from: 50, to: 50, land: true, catchFrom: -1 }, last: 50 }],
    ["the same frame does nothing", 100, 100, false, false, { reset: false, fire: null, last: 100 }],
    ["before the folder reconciles holds", -5, 100, false, false, { reset: true, fire: null, reconcile: true, last: -1 }],
  ])("pump: %s", (_n, s, last, jump, resume, want) => expect(pumpStep(s, last, 25, jump, resume)).toMatchObject(want));
});

describe("page reader's decoder", () => {
  it("reads the last whole frame of a buffer and its drop flag (the last frame waits for the next edge)", () => {
    const dec = createLtcDecoder();
    const sig = ltcSignal({ h: 10, m: 0, s: 0, f: 5 }, 6, 30, 48000, true);
    const got = dec.decode(Float32Array.from(sig));
    expect(got).toMatchObject({ h: 10, m: 0, s: 0, f: 9, drop: true });
  });

  it("finds nothing in silence and nothing from a spoiled sync word", () => {
    const dec = createLtcDecoder();
    expect(dec.decode(new Float32Array(4096))).toBeNull();
    const sig = ltcSignal({ h: 1, m: 2, s: 3, f: 4 }, 3, 25, 48000).map((x) => x * 0.01);
    expect(dec.decode(Float32Array.from(sig))).toBeNull();
  });
});

// Every label of a run of frames fed as the script processor hands them: the decoder answers per buffer the last
// frame whose word completed in it. A word completes on the first edge of the next frame, so the last frame of
// the signal is never read.
describe("page reader's decoder across buffers", () => {
  const BUFFER = 2048;
  const RATE = 48000;
  const label = (n: number, fps: number, start: { h: number; m: number; s: number; f: number }) => {
    const total = ((start.h * 60 + start.m) * 60 + start.s) * fps + start.f + n;
    return { h: Math.floor(total / (3600 * fps)), m: Math.floor(total / (60 * fps)) % 60, s: Math.floor(total / fps) % 60, f: total % fps };
  };
  function feed(sig: ArrayLike<number>) {
    const dec = createLtcDecoder();
    const out: (ReturnType<typeof dec.decode> | null)[] = [];
    const all = Float32Array.from(sig as number[]);
    for (let at = 0; at < all.length; at += BUFFER) out.push(dec.decode(all.subarray(at, at + BUFFER)));
    return out;
  }

  it.each([
    [25, false, { h: 0, m: 59, s: 58, f: 0 }],
    [30, true, { h: 10, m: 0, s: 58, f: 3 }],
  ])("at %i fps (drop flag %s) reads the right label in every buffer after the first, in order", (fps, drop, start) => {
    const frames = 100;
    const perFrame = 80 * Math.round(RATE / fps / 80);
    const got = feed(ltcSignal(start, frames, fps, RATE, drop));
    const first = got.findIndex((g) => g !== null);
    expect(first).toBeGreaterThanOrEqual(0);
    expect(first * BUFFER).toBeLessThan(3 * perFrame);
    const seen: number[] = [];
    got.forEach((g, b) => {
      // Frame n completes at the start of frame n + 1.
      let want: number | null = null;
      for (let n = 0; n + 1 < frames; n++) if ((n + 1) * perFrame >= b * BUFFER && (n + 1) * perFrame < (b + 1) * BUFFER) want = n;
      if (b < first) return;
      if (want === null) return expect(g).toBeNull();
      expect(g).toMatchObject({ ...label(want, fps, start), drop });
      seen.push(want);
    });
    // Every frame from the first read on is the last of its buffer unless a later one completed in the same buffer.
    expect(seen).toEqual([...new Set(seen)].sort((a, b) => a - b));
    expect(seen.at(-1)).toBe(frames - 2);
  });

  const noisy = (sig: number[], amp: number, seed = 1) => {
    let x = seed;
    return sig.map((v) => {
      x = (x * 1103515245 + 12345) % 2147483648;
      return v + ((x / 2147483648) * 2 - 1) * amp;
    });
  };
  const valid = (g: { h: number; m: number; s: number; f: number }) => g.h <= 23 && g.m <= 59 && g.s <= 59 && g.f <= 29;

  it.each([
    ["reversed", () => ltcSignal({ h: 1, m: 0, s: 0, f: 0 }, 60, 25, RATE).reverse(), 0],
    ["white noise", () => noisy(new Array(RATE).fill(0), 0.9), 0],
    ["silence", () => new Array(RATE).fill(0), 0],
  ])("%s gives no frames and no failure", (_n, make, want) => {
    expect(feed(make()).filter((g) => g !== null)).toHaveLength(want);
  });

  it("under noise reads only true labels, in order", () => {
    const start = { h: 2, m: 30, s: 0, f: 0 };
    const got = feed(noisy(ltcSignal(start, 80, 25, RATE), 0.2)).filter((g) => g !== null);
    expect(got.length).toBeGreaterThan(40);
    const counts = got.map((g) => ((g!.h * 60 + g!.m) * 60 + g!.s) * 25 + g!.f - 2 * 90000 - 30 * 1500);
    expect(counts.every((c, i) => c >= 0 && c < 80 && (i === 0 || c > counts[i - 1]!))).toBe(true);
  });

  it("a splice reads both sides' labels, and the gate holds the first frame after it back until a second confirms it", () => {
    const a = ltcSignal({ h: 0, m: 0, s: 10, f: 0 }, 40, 25, RATE).slice(0, 39 * 1920 + 700);
    const b = ltcSignal({ h: 5, m: 0, s: 0, f: 0 }, 40, 25, RATE).slice(1100);
    const got = feed([...a, ...b]).filter((g) => g !== null).map((g) => ((g!.h * 60 + g!.m) * 60 + g!.s) * 25 + g!.f);
    expect(got.every((c) => (c >= 250 && c < 290) || (c >= 450000 && c < 450040))).toBe(true);
    const after = got.findIndex((c) => c >= 450000);
    expect(after).toBeGreaterThan(10);
    const gate = createFrameGate();
    const verdicts = got.map((c, i) => gate.check(c, i * 42.7, 25));
    expect(verdicts[after]).toBe("drop");
    expect(verdicts[after + 1]).toBe("jump");
    expect(verdicts.slice(after + 2).every((v) => v === "ok")).toBe(true);
  });

  it("a lightly noisy run gives only valid words", () => {
    const sig = Float32Array.from(noisy(ltcSignal({ h: 23, m: 59, s: 0, f: 0 }, 200, 30, RATE), 0.05));
    const dec = createLtcDecoder();
    for (let at = 0; at < sig.length; at += BUFFER) {
      const g = dec.decode(sig.subarray(at, at + BUFFER));
      if (g) expect(valid(g)).toBe(true);
    }
  });
});

// A fake back end for the drive: commands recorded in order, events delivered through `emit`.
function rig({ desktop = true, startRead }: { desktop?: boolean; startRead?: (cfg: unknown) => Promise<unknown> } = {}) {
  const calls: [string, unknown][] = [];
  const listeners = new Map<string, Set<(p: unknown) => void>>();
  const rec = (name: string) => vi.fn(async (arg?: unknown) => void calls.push([name, arg]));
  const on = (event: string) => async (cb: (p: unknown) => void) => {
    if (!listeners.has(event)) listeners.set(event, new Set());
    listeners.get(event)!.add(cb);
    return () => listeners.get(event)!.delete(cb);
  };
  const bridge = {
    tcStart: rec("tc_start"), tcStop: rec("tc_stop"), tcSeek: rec("tc_seek"), tcSetFps: rec("tc_set_fps"), tcSetOffset: rec("tc_set_offset"),
    ltcSetComp: rec("ltc_set_comp"), ltcStop: rec("ltc_stop"),
    ltcStartRead: vi.fn(async (cfg: unknown) => {
      calls.push(["ltc_start_read", cfg]);
      return startRead ? startRead(cfg) : { session: 7, device: "Stage", channels: 2 };
    }),
    ltcSetSchedule: vi.fn(async () => 1), ltcPatchSchedule: vi.fn(async () => 1), ltcClearSchedule: vi.fn(async () => undefined),
    onLtcCues: on("ltc-cues"), onLtcFrame: on("ltc-frame"), onLtcStop: on("ltc-stop"), onLtcStatus: on("ltc-status"),
    isDesktop: desktop,
    whenReady: async () => desktop,
    miniToggle: async () => false,
  };
  setDeps({ bridge });
  const native = createNativePush(api, bridge as never);
  const fire = createFiring(api, async () => undefined, native);
  const web: Reader = { start: vi.fn(async () => Promise.reject(new Error("Audio input not available"))), stop: vi.fn(async () => undefined) };
  const dialogs: string[] = [];
  let now = 1000;
  let frameCallback: ((p: number) => void) | null = null;
  const drive = createLtcDrive({
    api, bridge: bridge as never, input: createLtcInput(createNativeLtcReader(bridge as never), web, () => desktop), fire, native,
    clearAnchors: () => undefined, showError: (title, message) => void dialogs.push(`${title}|${message}`),
    findInputDevice: async () => "", now: () => now,
    animationFrame: (cb) => {
      frameCallback = cb;
      return () => (frameCallback = null);
    },
  });
  const emit = (event: string, p: unknown) => listeners.get(event)?.forEach((cb) => cb(p));
  // One animation frame whose timestamp is `p` (when the browser began the frame, before its callbacks ran).
  const paint = (p: number) => frameCallback?.(p);
  return { calls, bridge, drive, dialogs, emit, native, paint, advance: (ms: number) => (now += ms) };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe("LTC drive", () => {
  beforeEach(() => S().newProject());
  afterEach(() => vi.useRealTimers());

  it("switching on while playing stops the transport and the clock before the reader starts", async () => {
    const { calls, drive } = rig();
    useStore.setState({ running: true, transportMode: "playing" });
    await drive.setLtcActive(true);
    const names = calls.map((c) => c[0]);
    expect(names.indexOf("tc_stop")).toBeGreaterThanOrEqual(0);
    expect(names.indexOf("tc_stop")).toBeLessThan(names.indexOf("ltc_start_read"));
    expect([S().running, S().transportMode, S().ltc.reading]).toEqual([false, "stopped", true]);
    expect(S().ltcInfo).toMatchObject({ source: "native", device: "Stage", channel: 1, channels: 2 });
    await drive.setLtcActive(false);
  });

  it("a frame past a later folder's offset makes it playing and active and sends its offset", async () => {
    const { calls, drive, emit } = rig();
    const a = S().folders[0]!.id;
    const b = S().addFolder("Late");
    S().setFolderOffset(b, 3600);
    S().setActiveFolder(a);
    await drive.setLtcActive(true);
    calls.length = 0;
    emit("ltc-frame", { session: 7, frames: 3999, pos: 4000, jump: false, resume: false, held: false });
    expect([S().playingFolderId, S().activeFolderId, S().offsetFrames, S().ltc.locked]).toEqual([b, b, 3600, true]);
    expect(calls).toContainEqual(["tc_set_offset", 3600]);
    expect(drive.state.rel).toBe(400);
    await drive.setLtcActive(false);
  });

  it("ignores the events of another reader session", async () => {
    const { drive, emit } = rig();
    await drive.setLtcActive(true);
    emit("ltc-frame", { session: 6, frames: 99, pos: 100, jump: false });
    expect([S().ltc.locked, drive.state.target]).toEqual([false, null]);
    emit("ltc-frame", { session: 7, frames: 99, pos: 100, jump: false });
    expect([S().ltc.locked, drive.state.target]).toEqual([true, 100]);
    emit("ltc-status", { session: 7, locked: false, level: 0.2 });
    expect([S().ltc.locked, S().ltcInfo.level]).toEqual([false, 0.2]);
    await drive.setLtcActive(false);
  });

  // A busy page can take a frame of timecode after the browser began the animation frame that paints it: the
  // counter then shows the frame taken, never one before it.
  it.each([
    ["painted as the frame is taken", 0, 100],
    ["painted half a frame later", 17, 100],
    ["painted two frames later: at most one frame ahead", 70, 101],
    ["an animation frame begun 80 ms before the frame was taken", -80, 100],
  ])("CURRENT from timecode %s", async (_, paintedAfter, shown) => {
    const { drive, emit, paint } = rig();
    await drive.setLtcActive(true);
    emit("ltc-frame", { session: 7, frames: 99, pos: 100, jump: false });
    paint(1000 + paintedAfter);
    expect(S().currentFrame).toBe(shown);
    await drive.setLtcActive(false);
  });

  // Frames of the stopped 30 fps reader still reach the page after the stop, even while the restart at 25 fps
  // waits for its answer: none of them may set the converted show's position.
  it("a rate change runs the counter on at the new rate from the converted position until the restarted reader's first frame", async () => {
    let answer: (v: unknown) => void = () => undefined;
    const sessions = [Promise.resolve({ session: 7 }), new Promise((r) => (answer = r))];
    const { drive, emit, paint, advance } = rig({ startRead: () => sessions.shift()! });
    useStore.setState({ fps: 30 });
    await drive.setLtcActive(true);
    const frame = (session: number, pos: number) => emit("ltc-frame", { session, frames: pos - 1, pos, jump: false });
    frame(7, 108600);
    paint(1000);
    expect(S().currentFrame).toBe(108600);
    await drive.holdForRateChange();
    useStore.setState({ fps: 25, currentFrame: 90500 }); // the transport's conversion
    frame(7, 108603);
    paint(1040);
    const restarted = drive.setLtcActive(true);
    await flush();
    expect(S().currentFrame).toBe(90500);
    frame(7, 108606);
    advance(100);
    paint(1100);
    expect([S().currentFrame, drive.state.target]).toEqual([90501, null]);
    // A restart that brings nothing leaves the counter where the run-on ends.
    advance(RATE_CHANGE_COAST_MS + 400);
    paint(1500 + RATE_CHANGE_COAST_MS);
    expect(S().currentFrame).toBe(90500 + Math.floor(((RATE_CHANGE_COAST_MS - 40) * 25) / 1000));
    answer({ session: 8 });
    await restarted;
    frame(8, 90510);
    paint(1520 + RATE_CHANGE_COAST_MS);
    expect(S().currentFrame).toBe(90510);
    await drive.setLtcActive(false);
  });

  it("a rate change while the timecode stands still holds the counter on the converted position", async () => {
    const { drive, emit, paint, advance } = rig();
    useStore.setState({ fps: 30 });
    await drive.setLtcActive(true);
    emit("ltc-frame", { session: 7, frames: 99, pos: 100, jump: false });
    emit("ltc-frame", { session: 7, frames: 99, pos: 100, jump: false });
    await drive.holdForRateChange();
    useStore.setState({ fps: 25, currentFrame: 83 });
    await drive.setLtcActive(true);
    advance(500);
    paint(1500);
    expect(S().currentFrame).toBe(83);
    await drive.setLtcActive(false);
  });

  it("a repeated position holds the drive", async () => {
    const { drive, emit } = rig();
    await drive.setLtcActive(true);
    emit("ltc-frame", { session: 7, frames: 99, pos: 100, jump: false });
    expect(drive.state.held).toBe(false);
    emit("ltc-frame", { session: 7, frames: 99, pos: 100, jump: false });
    expect(drive.state.held).toBe(true);
    await drive.setLtcActive(false);
  });

  it("a failed start reports once and switches LTC off; an overtaken start stays silent", async () => {
    let n = 0;
    const { drive, dialogs } = rig({ startRead: async () => Promise.reject(new Error(`no input ${++n}`)) });
    await drive.setLtcActive(true);
    expect(S().ltc.reading).toBe(false);
    expect(S().ltcInfo.error).toMatch(/no input 1 \(WebAudio fallback: Audio input not available\)/);
    expect(dialogs).toHaveLength(1);
    expect(dialogs[0]).toMatch(/^Could not start LTC\|no input 1.*Edit ▸ LTC/s);
    dialogs.length = 0;
    const first = drive.setLtcActive(true);
    const second = drive.setLtcActive(true);
    await Promise.all([first, second]);
    expect(dialogs).toHaveLength(1);
  });

  it("switching off stores the playhead, clears the playing folder and installs the internal schedule", async () => {
    const { bridge, drive, emit } = rig();
    const a = S().folders[0]!.id;
    await drive.setLtcActive(true);
    emit("ltc-frame", { session: 7, frames: 249, pos: 250, jump: false });
    useStore.setState({ currentFrame: 250 });
    bridge.ltcSetSchedule.mockClear();
    await drive.setLtcActive(false);
    expect([S().ltc.reading, S().playingFolderId, S().folderPlayheads[a], S().transportMode]).toEqual([false, null, 250, "stopped"]);
    const installed = [...bridge.ltcSetSchedule.mock.calls, ...bridge.ltcPatchSchedule.mock.calls].at(-1) as unknown[];
    expect(JSON.stringify(installed)).toContain('"mode":"internal"');
  });

  it("sends the delay compensation when it changes, clamped", async () => {
    const { calls, drive } = rig();
    const off = drive.watchCompensation();
    await flush();
    S().updateLtc({ delayMs: 4000, videoMs: 2000 });
    S().updateLtc({ delayMs: 4500 });
    S().updateLtc({ delayMs: 100 });
    off();
    expect(calls.filter((c) => c[0] === "ltc_set_comp").map((c) => c[1])).toEqual([0, 5000, 2100]);
  });
});
