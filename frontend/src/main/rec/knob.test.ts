import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Clip } from "../store/records";
import { useStore } from "../store/store";
import type { CoreApi } from "../store/types";
import { noHooks } from "./context";
import { createKnobs } from "./knob";
import { createMidiRec } from "./recorder";
import { punch, punchGuard, unpunch, type PunchState } from "./knobPunch";
import {
  EPS, corr, earlyPick, isBusy, learnSample, mappedPts, normValue, pickParam, resolumePts, scoreParams, takeKeyframes, thin,
  type KnobPt, type LearnEntry, type TakeView,
} from "./knobRules";

const FPS = 25;
const OPACITY = "/composition/layers/1/video/opacity";

// A take whose points are the given values at the given times (ms), frames on a 25 fps show from frame 0.
function takeOf(values: number[], times: number[], learn: Record<string, LearnEntry> = {}, extra: Partial<TakeView> = {}): TakeView {
  const pts: KnobPt[] = values.map((n, i) => ({ f: (times[i]! / 1000) * FPS, n, at: times[i]! }));
  return { start: 0, pts, t0: times[0]!, firstF: 0, before: new Map(), prevN: null, learn: new Map(Object.entries(learn)), ...extra };
}
const entry = (samples: { at: number; v: number }[], extra: Partial<LearnEntry> = {}): LearnEntry => ({
  n: samples.length, from: "127.0.0.1:7001", busy: false, samples: samples.map((s) => ({ ...s, f: (s.at / 1000) * FPS })), ...extra,
});

// A fader moved from 0 to 127 over 2 s, one message per step.
const STEPS = Array.from({ length: 128 }, (_, i) => i);
const faderTimes = STEPS.map((i) => (i * 2000) / 127);
const faderValues = STEPS.map((i) => i / 127);

describe("the lag fit", () => {
  it("maps a fader echoed 25 ms later through the line with lag 25 ms, within 1.6 steps", () => {
    const echo = entry(faderTimes.map((at, i) => ({ at: at + 25, v: faderValues[i]! })));
    const take = takeOf(faderValues, faderTimes, { [OPACITY]: echo });
    const fit = mappedPts(take, OPACITY)!;
    expect(fit.lag).toBe(25);
    expect(fit.err).toBeLessThanOrEqual(1.6 * fit.step + 0.0001);
    expect(fit.slope).toBeCloseTo(1, 6);
    expect(fit.pts[0]!.n).toBeCloseTo(0, 6);
    expect(fit.pts[fit.pts.length - 1]!.n).toBeCloseTo(1, 6);
  });

  it.each([
    ["fewer than 3 samples", faderValues, [{ at: 30, v: 0 }, { at: 2025, v: 1 }]],
    ["a take that does not move", faderValues.map(() => 0.5), faderTimes.map((at) => ({ at: at + 25, v: 0.5 }))],
    ["samples older than the newest point", faderValues, faderTimes.slice(0, 60).map((at, i) => ({ at: at + 25, v: faderValues[i]! }))],
    ["feedback that does not follow the control", faderValues, faderTimes.map((at, i) => ({ at: at + 25, v: (i * 37) % 11 / 10 }))],
  ])("gives no fit for %s", (_what, values, samples) => {
    expect(mappedPts(takeOf(values, faderTimes, { [OPACITY]: entry(samples) }), OPACITY)).toBeNull();
  });

  it("takes the slope from the key's previous take when the value before is known", () => {
    // The control went from 0.2 (end of the last take) to 0.8; Resolume's parameter from 0.1 to 0.4: slope 0.5.
    const values = [0.2, 0.4, 0.6, 0.8];
    const times = [0, 100, 200, 300];
    const samples = values.map((n, i) => ({ at: times[i]! + 25, v: 0.1 + (n - 0.2) * 0.5 }));
    const take = takeOf(values, times, { [OPACITY]: entry(samples) }, { prevN: 0.2, before: new Map([[OPACITY, 0.1]]) });
    expect(mappedPts(take, OPACITY)!.slope).toBeCloseTo(0.5, 9);
  });
});

describe("thinning", () => {
  const ramp = Array.from({ length: 50 }, (_, i) => ({ f: i, n: i / 49 }));
  it.each([
    ["a straight ramp keeps its two ends", ramp, EPS, [0, 49]],
    ["a bend survives", [...ramp.slice(0, 25).map((p) => ({ f: p.f, n: p.f / 24 })), ...ramp.slice(25).map((p) => ({ f: p.f, n: 1 }))], EPS, [0, 24, 49]],
    ["a bump below the tolerance goes", [{ f: 0, n: 0.5 }, { f: 5, n: 0.5 + 0.8 / 127 }, { f: 10, n: 0.5 }], EPS, [0, 10]],
    ["a bump above the tolerance stays", [{ f: 0, n: 0.5 }, { f: 5, n: 0.5 + 1 / 127 }, { f: 10, n: 0.5 }], EPS, [0, 5, 10]],
    ["a smaller tolerance keeps the bump", [{ f: 0, n: 0.5 }, { f: 5, n: 0.5 + 0.8 / 127 }, { f: 10, n: 0.5 }], 0.9 * (0.5 / 127), [0, 5, 10]],
  ])("%s", (_what, pts, eps, frames) => {
    expect(thin(pts, eps).map((p) => p.f)).toEqual(frames);
  });
});

describe("correlation and the parameter scores", () => {
  it.each([
    ["a constant series", [0.3, 0.3, 0.3, 0.3], [0, 1, 2, 3], 0],
    ["variance below 1e-9", [0.3, 0.30001, 0.3, 0.30001], [0, 1, 2, 3], 0],
    ["one pair", [1], [2], 0],
    ["a line", [0, 1, 2, 3], [1, 3, 5, 7], 1],
    ["a falling line", [0, 1, 2, 3], [3, 2, 1, 0], -1],
  ])("corr of %s", (_what, x, y, r) => expect(corr(x, y)).toBeCloseTo(r, 9));

  it.each([
    ["prev change 100 ms before the take's start", { time: 1010, prevMs: 110 }, true],
    ["prev change exactly 40 ms before", { time: 1010, prevMs: 50 }, false],
    ["prev change after the start", { time: 1010, prevMs: 5 }, false],
    ["a previous change more than 1 s ago", { time: 1010, prevMs: 1500 }, false],
    ["no previous change", { time: 1010, prevMs: null }, false],
  ])("busy: %s → %s", (_what, sample, busy) => expect(isBusy(sample, 1000)).toBe(busy));

  const times = Array.from({ length: 20 }, (_, i) => i * 50);
  const values = times.map((_, i) => i / 19);
  const follows = (n: number) => entry(times.slice(0, n).map((at, i) => ({ at: at + 10, v: values[i]! })));

  it.each([
    ["a busy parameter with 3 samples following closely", 3, null],
    ["a busy parameter with 4 samples following closely", 4, OPACITY],
  ])("%s is picked: %s", (_what, n, picked) => {
    const take = takeOf(values, times, { [OPACITY]: { ...follows(n), busy: true } });
    expect(pickParam(take)).toBe(picked);
  });

  it("a busy parameter that does not follow is not picked, a calm one always is", () => {
    const noise = entry(times.map((at, i) => ({ at: at + 10, v: i % 2 })), { busy: true });
    expect(pickParam(takeOf(values, times, { [OPACITY]: noise }))).toBeNull();
    expect(pickParam(takeOf(values, times, { [OPACITY]: { ...noise, busy: false } }))).toBe(OPACITY);
  });

  it("two candidates correlating 0.9 and 0.7 give no early pick; the end takes the better one", () => {
    // The ramp plus an alternating disturbance of the size that gives the wanted correlation.
    const around = (r: number) => {
      const mean = values.reduce((a, v) => a + v, 0) / values.length;
      const vx = values.reduce((a, v) => a + (v - mean) ** 2, 0) / values.length;
      const a = Math.sqrt(vx * (1 / r ** 2 - 1));
      return entry(times.map((at, i) => ({ at: at + 10, v: values[i]! + (i % 2 ? a : -a) })));
    };
    const take = takeOf(values, times, { "/composition/layers/2/video/opacity": around(0.7), [OPACITY]: around(0.9) });
    const scores = scoreParams(take);
    expect(scores.map((s) => [s.address, Number(s.r.toFixed(1))])).toEqual([[OPACITY, 0.9], ["/composition/layers/2/video/opacity", 0.7]]);
    expect(earlyPick(take, new Set())).toBeNull();
    expect(pickParam(take)).toBe(OPACITY);
  });

  it("early pick: one candidate is taken, a 'selected' alias or one picked by another take is not", () => {
    const one = takeOf(values, times, { [OPACITY]: follows(2) });
    expect(earlyPick(one, new Set())).toBe(OPACITY);
    expect(earlyPick(one, new Set([OPACITY]))).toBeNull();
    expect(earlyPick(takeOf(values, times, { "/composition/layers/selected/video/opacity": follows(8) }), new Set())).toBeNull();
    const clear = takeOf(values, times, { [OPACITY]: follows(8), "/composition/master": entry(times.slice(0, 8).map((at, i) => ({ at, v: i % 2 }))) });
    expect(earlyPick(clear, new Set())).toBe(OPACITY);
  });

  it("a take that does not move scores its samples by how steadily they run one way", () => {
    const still = takeOf(times.map(() => 0.5), times, {
      "/a": entry(times.map((at, i) => ({ at, v: i / 40 }))),
      "/b": entry(times.slice(0, 19).map((at, i) => ({ at, v: i % 2 }))),
    });
    expect(scoreParams(still).map((s) => [s.address, s.r])).toEqual([["/a", 1], ["/b", 0]]);
  });
});

describe("samples and keyframes from bad input", () => {
  it("learns finite samples only, clamped, in time order, and counts them all", () => {
    const take = { start: 100, t0: 1000, stopped: false, learn: new Map<string, LearnEntry>() };
    const s = (time: number, value: number, frame = 110) => ({ address: OPACITY, from: "r", time, frame, running: true, value, prevMs: null });
    for (const x of [s(1010, 0.2), s(1030, NaN), s(1050, 1.7), s(1020, -3), s(Infinity, 0.5), s(1060, 0.4, NaN)]) learnSample(take, x, FPS);
    const e = take.learn.get(OPACITY)!;
    expect(e.n).toBe(6);
    expect(e.samples.map((p) => [p.at, p.v])).toEqual([[1010, 0.2], [1020, 0], [1050, 1]]);
  });

  it("a stopped take places samples on its own clock", () => {
    const take = { start: 100, t0: 1000, stopped: true, learn: new Map<string, LearnEntry>() };
    learnSample(take, { address: OPACITY, from: "r", time: 1400, frame: 0, running: false, value: 0.5, prevMs: null }, FPS);
    expect(take.learn.get(OPACITY)!.samples[0]!.f).toBe(110);
  });

  it("keyframes hold no non-finite value and stay in 0..1 of the place", () => {
    const pts = [{ f: 10, n: 0.2 }, { f: 12, n: NaN }, { f: 15, n: 2 }, { f: Infinity, n: 0.4 }];
    const { length, keyframes } = takeKeyframes(10, 15, pts, (n) => n * 360);
    expect(length).toBe(5);
    expect(keyframes).toEqual([{ t: 0, v: 72 }, { t: 1, v: 360 }]);
  });

  it("a curve that starts late gets keyframes at both ends; lengths round up", () => {
    const { length, keyframes } = takeKeyframes(10, 12.5, [{ f: 11, n: 0.5 }, { f: 12.5, n: 0.25 }], (n) => n);
    expect(length).toBe(3);
    expect(keyframes).toEqual([{ t: 0, v: 0.5 }, { t: 0.333333, v: 0.5 }, { t: 0.833333, v: 0.25 }, { t: 1, v: 0.25 }]);
  });

  it.each([
    [{ kind: "cc", val: 127, fine: null }, 1],
    [{ kind: "cc", val: 0, fine: 5000 }, 0],
    [{ kind: "pb", val: 64, fine: 16383 }, 1],
    [{ kind: "pb", val: 64, fine: 8192 }, 8192 / 16383],
    [{ kind: "pb", val: 127, fine: 99999 }, 1],
    [{ kind: "pb", val: 64, fine: null }, 64 / 127],
  ])("normalised value of %o is %d", (ev, n) => expect(normValue(ev)).toBeCloseTo(n, 9));

  it("Resolume's points start with the value the parameter had before the take", () => {
    const take = takeOf([0, 1], [0, 400], { [OPACITY]: entry([{ at: 100, v: 0.5 }, { at: 100, v: 0.6 }, { at: 300, v: 0.9 }]) }, { before: new Map([[OPACITY, 0.25]]) });
    expect(resolumePts(take, OPACITY).map((p) => [p.f, p.n])).toEqual([[0, 0.25], [2.5, 0.6], [7.5, 0.9]]);
  });
});

describe("punch-in", () => {
  const clip = (id: string, start: number, len: number, extra: Partial<Clip> = {}): Clip => ({
    id, folderId: "F", track: "R1", cueId: "K", name: "k", color: "#fff", startFrame: start, durationFrames: len, isMusic: false, ...extra,
  });
  const first = clip("A", 100, 100, { keyframes: [{ t: 0, v: 0 }, { t: 0.5, v: 1 }, { t: 1, v: 0 }] });
  const span = { cueId: "K", folderId: "F", track: "R1", own: new Set(["T"]) };
  const apply = (clips: Record<string, Clip>, r: { put: Clip[]; drop: string[] }) => {
    const next = { ...clips };
    for (const c of r.put) next[c.id] = c;
    for (const id of r.drop) delete next[id];
    return next;
  };

  it("the guard is ceil(0.62 × fps) frames", () => {
    expect([punchGuard(25), punchGuard(30), punchGuard(24)]).toEqual([16, 19, 15]);
  });

  it("a second take over part of a first leaves a part before and a part after, and undo restores the first", () => {
    const others = { A: first, B: clip("B", 120, 50, { track: "R2" }), C: clip("C", 120, 50, { cueId: "other" }), T: clip("T", 130, 10) };
    const state: PunchState = { punched: new Map(), after: new Map() };
    let ids = 0;
    const newId = () => `P${++ids}`;
    // Running: the guard of 5 frames keeps [140, 145) free as well.
    let clips = apply(others, punch(others, { ...span, start: 130, end: 140, guard: 5 }, state, newId));
    expect(clips.A).toMatchObject({ startFrame: 100, durationFrames: 30, keyframes: [{ t: 0, v: 0 }, { t: 1, v: 0.6 }] });
    expect(clips.P1).toMatchObject({ startFrame: 145, durationFrames: 55, keyframes: [{ t: 0, v: 0.9 }, { t: 0.090909, v: 1 }, { t: 1, v: 0 }] });
    expect([clips.B, clips.C]).toEqual([others.B, others.C]);
    // The take grows and then ends (guard 0): the same part after, moved.
    clips = apply(clips, punch(clips, { ...span, start: 130, end: 160, guard: 0 }, state, newId));
    expect(clips.P1).toMatchObject({ startFrame: 160, durationFrames: 40, keyframes: [{ t: 0, v: 0.8 }, { t: 1, v: 0 }] });
    expect(ids).toBe(1);
    clips = apply(clips, unpunch(state));
    expect(clips.A).toEqual(first);
    expect(clips.P1).toBeUndefined();
  });

  it.each([
    ["a clip starting under the take becomes its part after", clip("A", 135, 30), { A: [145, 20] }],
    ["a clip inside the take and its guard is removed", clip("A", 132, 5), {}],
    ["a clip ending under the take keeps its part before", clip("A", 110, 25), { A: [110, 20] }],
  ])("%s", (_what, c, parts) => {
    const state: PunchState = { punched: new Map(), after: new Map() };
    const clips = apply({ A: c }, punch({ A: c }, { ...span, start: 130, end: 140, guard: 5 }, state, () => "N"));
    expect(Object.fromEntries(Object.values(clips).map((x) => [x.id, [x.startFrame, x.durationFrames]]))).toEqual(parts);
    expect(apply(clips, unpunch(state))).toEqual({ A: c });
  });
});

describe("knob takes on an injected clock", () => {
  const S = () => useStore.getState();
  let pushes = 0;
  function recorder() {
    const bridge = {
      midiSetEnabled: async () => undefined, recOscSet: async () => undefined, midiList: async () => ({ ports: [], open: [] }), resolumeMidiMap: async () => null,
      schedPrefire: async () => undefined, onMidiIn: async () => () => undefined, onRecOsc: async () => () => undefined,
    };
    const hooks = noHooks();
    const rec = createMidiRec({
      api: useStore as unknown as CoreApi, bridge: bridge as never, fireCue: () => undefined, native: { push: () => void pushes++, addPrefire: () => 0 }, fired: new Set(),
      autoFollowSecs: () => undefined, cachedClipSecs: () => null, pushHistory: () => S().pushHistory(), setActiveFolder: (id) => S().setActiveFolder(id),
      storage: { get: () => null, set: () => undefined }, now: () => Date.now(), wall: () => Date.now(),
      senders: { accepts: () => true, refuse: () => undefined },
    }, hooks);
    Object.assign(hooks, createKnobs(rec.ctx).hooks);
    rec.setRecArmed(true);
    return rec;
  }
  const cc = (rec: ReturnType<typeof recorder>, val: number, pos: number) =>
    rec.recMidi({ kind: "cc", ch: 1, num: 7, val, port: "Fader", frame: Math.floor(pos), pos, t_ms: Date.now(), running: true });
  // A move of the key: `values` at 5 ms apart (200 messages a second), frames advancing with the clock at 25 fps.
  function move(rec: ReturnType<typeof recorder>, from: number, values: number[]) {
    const t0 = Date.now();
    for (const v of values) {
      cc(rec, v, from + ((Date.now() - t0) / 1000) * FPS);
      vi.advanceTimersByTime(5);
    }
  }
  const takeClips = () => Object.values(S().clips).sort((a, b) => a.startFrame - b.startFrame);

  beforeEach(() => {
    vi.useFakeTimers();
    S().newProject();
    useStore.setState({ fps: FPS, running: true, playingFolderId: S().activeFolderId, currentFrame: 100 });
    pushes = 0;
  });
  afterEach(() => vi.useRealTimers());

  it("redraws a dense move at most every 50 ms and ends it 500 ms after the last message, thinned", () => {
    const rec = recorder();
    let writes = 0;
    const off = useStore.subscribe((s, p) => void (s.clips !== p.clips && writes++));
    move(rec, 100, Array.from({ length: 200 }, (_, i) => Math.round((i / 199) * 127)));
    expect(writes).toBeLessThanOrEqual(1 + 1000 / 50 + 1);
    expect(takeClips()[0]!.keyframes!.length).toBeGreaterThan(100);
    vi.advanceTimersByTime(490);
    expect(takeClips()[0]!.rec).toBeUndefined();
    vi.advanceTimersByTime(20);
    off();
    const [clip] = takeClips();
    expect([clip!.startFrame, clip!.durationFrames]).toEqual([100, 25]);
    expect(clip!.keyframes!.length).toBeLessThanOrEqual(4);
    expect(clip!.rec).toEqual({ float: { address: "", n: 0, from: null, to: null, fromResolume: false } });
    expect(S().cues[clip!.cueId!]!.mode).toBe("float");
    rec.setRecArmed(false);
  });

  it("a second take over part of the first cuts it into a part before and a part after, and tells the schedule", () => {
    const rec = recorder();
    move(rec, 100, Array.from({ length: 200 }, (_, i) => Math.round((i / 199) * 127)));
    vi.advanceTimersByTime(600);
    move(rec, 105, Array(40).fill(64));
    vi.advanceTimersByTime(600);
    // The ramp from 0 to 1 over frames 100 to 125, cut at 105 and 110 by the take holding 64/127.
    const spans = takeClips().map((c) => [c.startFrame, c.durationFrames, ...[c.keyframes![0]!.v, c.keyframes!.at(-1)!.v].map((v) => Math.round(v * 100) / 100)]);
    expect(spans).toEqual([[100, 5, 0, 0.2], [105, 5, 0.5, 0.5], [110, 15, 0.4, 1]]);
    expect(pushes).toBeGreaterThan(0);
    rec.setRecArmed(false);
  });

  it("a press that was a knob's first message leaves its learn group: the parameter Resolume reports goes to the float cue", () => {
    useStore.setState({ showOscMonitor: true, oscLog: [] });
    const rec = recorder();
    cc(rec, 127, 100);
    expect(rec.ctx.learn.groupCues().length).toBe(1);
    vi.advanceTimersByTime(20);
    cc(rec, 126, 100.5);
    expect(rec.ctx.learn.groupCues()).toEqual([]);
    for (const v of [0.99, 0.98]) {
      vi.advanceTimersByTime(10);
      rec.recOsc({ address: OPACITY, kind: "param", value: v, vtype: "float", t_ms: Date.now(), from: "127.0.0.1:7001", prev_ms: null });
    }
    vi.advanceTimersByTime(1000);
    const cues = Object.values(S().cues);
    expect(cues.map((c) => [c.mode, c.oscAddress, c.midiLearn])).toEqual([["float", OPACITY, { kind: "float", address: OPACITY }]]);
    expect(S().oscLog.filter((l) => l.msg.includes("learned from Resolume")).length).toBe(1);
    rec.setRecArmed(false);
  });

  it("a pad pressed while a knob moves does not take the knob's parameter", () => {
    const rec = recorder();
    const param = (value: number) => rec.recOsc({ address: OPACITY, kind: "param", value, vtype: "float", t_ms: Date.now(), from: "127.0.0.1:7001", prev_ms: null });
    const note = (kind: string) => rec.recMidi({ kind, ch: 1, num: 60, val: kind === "on" ? 100 : 0, port: "Pads", frame: 100, pos: 100.2, t_ms: Date.now(), running: true });
    cc(rec, 10, 100);
    note("on");
    vi.advanceTimersByTime(20);
    param(0.08);
    cc(rec, 12, 100.5);
    vi.advanceTimersByTime(20);
    param(0.09);
    note("off");
    vi.advanceTimersByTime(1500);
    const byKey = Object.fromEntries(Object.values(S().cues).map((c) => [c.midiKey, c.oscAddress ?? ""]));
    expect(byKey).toEqual({ "cc:1:7": OPACITY, "n:1:60": "" });
    rec.setRecArmed(false);
  });

  it.each([
    // The move reaches frame 112.375; a new take cuts into the first.
    ["the show jumping back more than 3 frames", { pos: 105.5 }, 3],
    ["the show moving back less than 3 frames", { pos: 109.5 }, 1],
    ["the show stopping", { running: false }, 2],
  ])("a take ends (and a new one starts) on %s", (_what, f, takes) => {
    const rec = recorder();
    move(rec, 100, Array.from({ length: 100 }, (_, i) => i));
    rec.recMidi({ kind: "cc", ch: 1, num: 7, val: 100, port: "Fader", frame: 105, pos: 105, t_ms: Date.now(), running: true, ...f });
    vi.advanceTimersByTime(600);
    expect(takeClips().length).toBe(takes);
    expect(takeClips().every((c) => c.rec)).toBe(true);
    rec.setRecArmed(false);
  });

  it("a knob resting at 0 touched without moving leaves no clip and no cue", () => {
    const rec = recorder();
    move(rec, 100, [0, 0, 0]);
    vi.advanceTimersByTime(600);
    expect([Object.keys(S().clips).length, Object.keys(S().cues).length, S().midiRecInfo.count]).toEqual([0, 0, 0]);
    rec.setRecArmed(false);
  });
});
