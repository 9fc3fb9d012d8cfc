import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useStore } from "../store/store";
import { testRecorder } from "./testRecorder";

const S = () => useStore.getState();

const recorder = (fireCue: (cue: unknown) => void = () => undefined) => testRecorder({ fireCue });

const note = (kind: string, num: number, frame: number, f: Record<string, unknown> = {}) => ({ kind, ch: 1, num, val: kind === "off" ? 0 : 100, port: "Pads", frame, pos: frame, t_ms: Date.now(), running: true, ...f });
const clips = () => Object.values(S().clips);

describe("the recorder on an injected clock", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    S().newProject();
    useStore.setState({ fps: 25, running: true, playingFolderId: S().activeFolderId, currentFrame: 100 });
  });
  afterEach(() => vi.useRealTimers());

  it("records a held press as a Piano clip of its held length, as one undo step", () => {
    const rec = recorder();
    rec.setRecArmed(true);
    const undoBefore = S()._history.length;
    rec.recMidi(note("on", 60, 100));
    vi.advanceTimersByTime(600);
    useStore.setState({ currentFrame: 115 });
    rec.recMidi(note("off", 60, 115));
    vi.advanceTimersByTime(300);
    const [clip] = clips();
    const cue = S().cues[clip!.cueId!]!;
    expect([cue.name, cue.mode, clip!.startFrame, clip!.durationFrames, (clip!.rec as { rule: string }).rule]).toEqual(["MIDI C4 (60) · ch1", "hold", 100, 15, "time"]);
    rec.setRecArmed(false);
    expect(S()._history.length).toBe(undoBefore + 1);
  });

  it.each([
    ["channel 0", { ch: 0 }],
    ["value 200", { val: 200 }],
    ["no number", { num: undefined }],
    ["an unknown kind", { kind: "sysex" }],
    ["a fractional channel", { ch: 1.5 }],
  ])("ignores an event with %s", (_n, f) => {
    const rec = recorder();
    rec.setRecArmed(true);
    rec.recMidi({ ...note("on", 60, 100), ...f });
    rec.recMidi(null);
    rec.recMidi("x");
    expect(clips()).toEqual([]);
    rec.setRecArmed(false);
  });

  it.each([
    [200, 2],
    [20, 1],
  ])("a key pressed again %i ms later by the back end's stamps, both handled at once, gives %i clips", (gap, n) => {
    const rec = recorder();
    rec.setRecArmed(true);
    const t = Date.now();
    rec.recMidi(note("on", 60, 100, { t_ms: t }));
    rec.recMidi(note("on", 60, 105, { t_ms: t + gap }));
    expect(clips().length).toBe(n);
    rec.setRecArmed(false);
  });

  it("records an event without a time stamp on the page's clock", () => {
    const rec = recorder();
    rec.setRecArmed(true);
    rec.recMidi({ ...note("pc", 3, 100), t_ms: undefined });
    expect(clips().length).toBe(1);
    rec.setRecArmed(false);
  });

  it("writes an exception of one event to the console and handles the next", () => {
    const err = vi.spyOn(console, "error").mockImplementation(() => undefined);
    let n = 0;
    const rec = recorder(() => {
      if (!n++) throw new Error("output gone");
    });
    rec.setRecArmed(true);
    rec.setRecPrefs({ fire: true });
    rec.recMidi(note("pc", 1, 100));
    rec.recMidi(note("pc", 2, 101));
    expect(err).toHaveBeenCalledTimes(1);
    expect(clips().length).toBe(2);
    rec.setRecPrefs({ fire: false });
    rec.setRecArmed(false);
    err.mockRestore();
  });

  it("keeps its lists bounded under floods of Resolume reports", () => {
    const rec = recorder();
    rec.setRecArmed(true);
    rec.setRecPrefs({ osc: false });
    for (let i = 0; i < 5000; i++) rec.recOsc({ address: `/composition/layers/${i}/clips/1/connect`, kind: "trigger", value: 1, t_ms: Date.now(), from: "10.0.0.9:7000", own: [] });
    for (let i = 0; i < 10000; i++) rec.recOsc({ address: `/composition/layers/1/p${i % 50}`, kind: "param", value: Math.random(), vtype: "float", t_ms: Date.now(), from: "10.0.0.9:7000" });
    for (let i = 0; i < 6000; i++) rec.recOsc({ address: `/composition/layers/${i}/clips/1/connected`, kind: "state", value: 3, t_ms: Date.now() });
    for (let i = 0; i < 500; i++) rec.ctx.learn.expectAnswers(`/composition/columns/${i}/connect`);
    const sizes = rec.sizes();
    expect(sizes.pending).toBeLessThanOrEqual(256);
    expect(sizes.samples).toBeLessThanOrEqual(2000);
    expect(sizes.states).toBeLessThanOrEqual(2001);
    expect(sizes.stateHist).toBeLessThanOrEqual(4000);
    expect(sizes.trigHist).toBeLessThanOrEqual(3000);
    expect(sizes.expected).toBeLessThanOrEqual(300);
    vi.advanceTimersByTime(400);
    expect(rec.sizes().pending).toBe(0);
    expect(clips()).toEqual([]);
    rec.setRecArmed(false);
  });
});
