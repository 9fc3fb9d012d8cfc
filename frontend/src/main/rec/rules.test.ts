import { describe, expect, it } from "vitest";
import { normToAddress, sampleArg } from "./args";
import { midiKey, midiKeyLabel, padColor, recColor, REC_COLORS } from "./keys";
import { laneFix, newLaneName, pickLane } from "./lanes";
import { answers, pickPadParam, pickTrigger, trigScore, type ParamSample } from "./learnRules";
import { decideMode, pianoByState, type ModeInputs } from "./modeRules";
import { readRecPrefs, recPrefsText } from "./prefs";
import { ccIsKnob, createDupFilter, createEventClock } from "./routing";
import type { Clip, Track } from "../store/records";
import type { MidiRecInfo, MidiRecState } from "../store/state";
import { midiChip, nextPad, recStatus } from "./recBar";

describe("keys and labels", () => {
  it.each([
    [{ kind: "on", ch: 1, num: 60 }, "n:1:60", "MIDI C4 (60) · ch1"],
    [{ kind: "off", ch: 2, num: 61 }, "n:2:61", "MIDI C#4 (61) · ch2"],
    [{ kind: "on", ch: 1, num: 0 }, "n:1:0", "MIDI C-1 (0) · ch1"],
    [{ kind: "cc", ch: 1, num: 7 }, "cc:1:7", "MIDI CC7 · ch1"],
    [{ kind: "pc", ch: 16, num: 3 }, "pc:16:3", "MIDI PC3 · ch16"],
    [{ kind: "pb", ch: 4, num: 99 }, "pb:4:0", "MIDI Pitch Bend · ch4"],
  ])("%o is %s, %s", (ev, key, label) => {
    expect(midiKey(ev)).toBe(key);
    expect(midiKeyLabel(key)).toBe(label);
  });

  it.each([
    ["cc:1:7@Launch.0", "MIDI CC7 · ch1 · Launch · 1"],
    ["n:1:36@1", "MIDI C2 (36) · ch1 · 2"],
    ["n:1:36@Launch A 1.2", "MIDI C2 (36) · ch1 · Launch A 1 · 3"],
  ])("sub-key %s reads %s", (key, label) => expect(midiKeyLabel(key)).toBe(label));

  it("gives recorded cues the first colour no keyed cue uses, then repeats", () => {
    expect(recColor([{ midiKey: "n:1:1", color: "#3DFFA0" }, { color: "#ff7a1a" }])).toBe("#ff7a1a");
    const all = REC_COLORS.map((color, i) => ({ midiKey: `n:1:${i}`, color }));
    expect(recColor([...all, { midiKey: "x", color: "#000000" }])).toBe(REC_COLORS[1]);
  });

  it.each([
    ["n:1:0", "var(--neon-green)"],
    ["cc:1:0", "var(--neon-pink)"],
    ["pc:1:3", "var(--neon-green)"],
  ])("pad colour of %s", (key, c) => expect(padColor(key)).toBe(c));
});

describe("stored preferences", () => {
  it.each([
    ["nothing stored", null, { midi: true, osc: true, fire: false, shown: true, pad: "auto", follow: false, replace: true }],
    ["unreadable", "{oops", { midi: true, osc: true, fire: false, shown: true, pad: "auto", follow: false, replace: true }],
    ["follow without fv", '{"follow":true}', { follow: false }],
    ["follow with fv 2", '{"follow":true,"fv":2}', { follow: true }],
    ["switches off", '{"midi":false,"osc":false,"shown":false,"replace":false,"fire":true}', { midi: false, osc: false, shown: false, replace: false, fire: true }],
    ["odd values", '{"midi":0,"fire":"yes","pad":"loud","replace":null}', { midi: true, fire: false, pad: "auto", replace: true }],
    ["a list", "[1,2]", { midi: true, pad: "auto" }],
    ["pad hold", '{"pad":"hold"}', { pad: "hold" }],
  ])("%s", (_n, stored, want) => expect(readRecPrefs(stored)).toMatchObject(want));

  it("reads back what it writes", () => {
    const p = { midi: false, osc: true, fire: true, shown: false, pad: "trigger" as const, follow: true, replace: false };
    expect(readRecPrefs(recPrefsText(p))).toEqual(p);
    expect(JSON.parse(recPrefsText(p)).fv).toBe(2);
  });
});

describe("the duplicate filter", () => {
  const ev = (kind: string, val: number, port: string, t_ms?: number) => ({ kind, ch: 1, num: 64, val, port, t_ms });
  it.each([
    ["note-on from two ports within 30 ms", [ev("on", 100, "A", 0), ev("on", 100, "B", 10)], [true, false]],
    ["note-on from two ports 40 ms apart", [ev("on", 100, "A", 0), ev("on", 100, "B", 40)], [true, true]],
    ["note-on bouncing on one port within 8 ms", [ev("on", 100, "A", 0), ev("on", 100, "A", 5)], [true, false]],
    ["note-on again on one port after 20 ms", [ev("on", 100, "A", 0), ev("on", 100, "A", 20)], [true, true]],
    ["cc repeating on one port within 8 ms", [ev("cc", 64, "A", 0), ev("cc", 64, "A", 3)], [true, true]],
    ["cc from two ports", [ev("cc", 64, "A", 0), ev("cc", 64, "B", 3)], [true, false]],
    ["different values", [ev("on", 100, "A", 0), ev("on", 99, "B", 1)], [true, true]],
  ])("%s", (_n, events, want) => {
    const f = createDupFilter();
    expect(events.map((e) => f.accept(e, 0))).toEqual(want);
  });

  it("uses the page clock without a stamp and stays bounded", () => {
    const f = createDupFilter();
    expect(f.accept(ev("on", 1, "A"), 100)).toBe(true);
    expect(f.accept(ev("on", 1, "B"), 110)).toBe(false);
    for (let i = 0; i < 500; i++) f.accept({ kind: "cc", ch: 1, num: i % 128, val: i, port: "A", t_ms: 1000 }, 0);
    expect(f.size()).toBeLessThanOrEqual(64);
  });
});

describe("event clock", () => {
  it("keeps stamps as they are, carries the page clock over by the earliest arrival, and orders press ids", () => {
    let now = 1000;
    let wall = 50;
    const c = createEventClock(() => now, () => wall);
    expect(c.backNow()).toBe(1000);
    expect(c.eventTime(400)).toBe(400);
    expect(c.backNow()).toBe(400);
    now = 1100;
    expect(c.eventTime(450)).toBe(450);
    expect(c.backNow()).toBe(500);
    expect(c.eventTime(520)).toBe(520);
    expect(c.backNow()).toBe(520);
    expect(c.eventTime(undefined)).toBe(520);
    expect([c.nextPid(), c.nextPid()]).toEqual([50, 51]);
    wall = 900;
    expect(c.nextPid()).toBe(900);
  });
});

describe("the cc button-or-knob decision", () => {
  it.each([
    ["127 then 0: the first presses", { v: 127, knobRuns: false, held: null, cueMode: null }, false],
    ["127 then 0: the 0 releases", { v: 0, knobRuns: false, held: { fresh: true, val: 127 }, cueMode: "trigger" }, false],
    ["127 then 126 is a knob", { v: 126, knobRuns: false, held: { fresh: true, val: 127 }, cueMode: "trigger" }, true],
    ["the press value again is a knob", { v: 127, knobRuns: false, held: { fresh: true, val: 127 }, cueMode: "trigger" }, true],
    ["a running knob take", { v: 127, knobRuns: true, held: null, cueMode: null }, true],
    ["a key of a float cue", { v: 127, knobRuns: false, held: null, cueMode: "float" }, true],
    ["a key of a trigger cue sending 64", { v: 64, knobRuns: false, held: null, cueMode: "trigger" }, false],
    ["a new key sending 64", { v: 64, knobRuns: false, held: null, cueMode: null }, true],
    ["a new key sending 0", { v: 0, knobRuns: false, held: null, cueMode: null }, true],
  ])("%s", (_n, ctx, want) => expect(ccIsKnob(ctx)).toBe(want));
});

describe("lanes", () => {
  const lane = (i: number, locked = false): Track => ({ id: `r${i}`, name: `R${i}`, kind: "rec", locked });
  const clip = (id: string, track: string, start: number, len: number, cueId = "other"): Clip =>
    ({ id, track, startFrame: start, durationFrames: len, cueId, isMusic: false }) as Clip;

  it("lands on the first unlocked lane when all 48 are busy", () => {
    const tracks = [lane(1, true), ...Array.from({ length: 47 }, (_, i) => lane(i + 2))];
    const clips = tracks.map((t) => clip(`c${t.id}`, t.id, 0, 100));
    expect(pickLane(tracks, clips, 50, 25, "fresh")).toEqual({ track: "r2" });
    expect(pickLane(tracks, clips, 50, 25)).toEqual({ track: "r2" });
  });

  it.each([
    ["no lane yet", [], [], "cue", { newLane: true }],
    ["the lane with most of the cue's clips", [lane(1), lane(2)], [clip("a", "r1", 0, 5, "cue"), clip("b", "r2", 10, 5, "cue"), clip("c", "r2", 20, 5, "cue")], "cue", { track: "r2" }],
    ["an empty lane for a new cue", [lane(1), lane(2)], [clip("a", "r1", 0, 5)], "cue", { track: "r2" }],
    ["a free lane without cue", [lane(1), lane(2)], [clip("a", "r1", 40, 50)], null, { track: "r2" }],
    ["a lane free at that time", [lane(1), lane(2)], [clip("a", "r1", 0, 10)], null, { track: "r1" }],
    ["locked lanes are skipped", [lane(1, true)], [], null, { newLane: true }],
  ])("%s", (_n, tracks, clips, cue, want) => expect(pickLane(tracks as Track[], clips as Clip[], 50, 25, cue as string | null)).toEqual(want));

  it("names new lanes past taken names", () => {
    expect(newLaneName([lane(1), { ...lane(9), name: "R2" }])).toBe("R3");
    expect(newLaneName([{ id: "v", name: "V1", kind: "video", locked: false }])).toBe("R1");
  });

  it("moves a clip off a lane where another cue's clip overlaps it", () => {
    const tracks = [lane(1), lane(2)];
    const a = clip("a", "r1", 0, 50, "x");
    const b = clip("b", "r1", 20, 10, "y");
    expect(laneFix(tracks, [a, b], b)).toEqual({ track: "r2" });
    expect(laneFix(tracks, [a, { ...b, cueId: "x" }], { ...b, cueId: "x" })).toBeNull();
  });
});

describe("the mode decision", () => {
  const base: ModeInputs = { auto: true, forced: false, cueMode: "trigger", param: false, verdict: null, mapClip: false, heldMs: 0, heldFrames: 0, fps: 25, siblingFloat: false };
  const A = "/composition/layers/1/clips/3/connect";
  it.each([
    ["held 600 ms without feedback", { heldMs: 600, heldFrames: 15 }, { piano: true, rule: "time", length: 15 }],
    ["held 300 ms without feedback", { heldMs: 300, heldFrames: 8 }, { piano: false, rule: "time", length: 25 }],
    ["state 1 at the release, held 100 ms", { heldMs: 100, heldFrames: 6, verdict: pianoByState(A, { value: 1, time: 970 }, 900, 1000) }, { piano: true, rule: "state", length: 6 }],
    ["state staying 3, held 2 s", { heldMs: 2000, heldFrames: 50, verdict: pianoByState(A, { value: 3, time: 905 }, 900, 2900) }, { piano: false, rule: "state", length: 25 }],
    ["a mapped clip without verdict", { heldMs: 2000, heldFrames: 50, mapClip: true }, { piano: false, rule: "time", length: 25 }],
    ["a forced hold pad", { auto: false, forced: true, cueMode: "hold", heldFrames: 9 }, { piano: false, rule: "pad", length: 9 }],
    ["a cue that had the key", { auto: false, heldMs: 900, heldFrames: 22 }, { piano: false, rule: "cue", length: 25 }],
  ])("%s", (_n, f, want) => expect(decideMode({ ...base, ...f })).toEqual(want));

  it.each([
    ["a state 31 ms before the release", { value: 1, time: 969 }, "trigger"],
    ["a state older than the press", { value: 1, time: 700 }, null],
    ["no state", undefined, null],
  ])("reads %s", (_n, st, want) => expect(pianoByState(A, st, 900, 1000)).toBe(want));
  it("gives no verdict for addresses other than triggers", () => expect(pianoByState("/composition/layers/1/video/opacity", { value: 0, time: 1000 }, 900, 1000)).toBeNull());
});

describe("learning rules", () => {
  it.each([
    ["/composition/columns/3/connect", 0],
    ["/composition/groups/1/columns/3/connect", 1],
    ["/composition/layers/1/clips/3/connect", 2],
    ["/composition/layers/1/connectnextclip", 10],
    ["/composition/tempocontroller/tempotap", 10],
    ["/composition/layers/1/clear/connect", 5],
    ["/composition/layers/selected/clips/1/connect", 105],
  ])("trigScore %s is %i", (a, s) => expect(trigScore(a)).toBe(s));

  it("picks column 3 over clip 3 of layer 1, and the earlier of equals", () => {
    const clip = { address: "/composition/layers/1/clips/3/connect", at: 1 };
    const col = { address: "/composition/columns/3/connect", at: 2 };
    expect(pickTrigger([clip, col])).toBe(col);
    const other = { address: "/composition/layers/2/clips/1/connect", at: 3 };
    expect(pickTrigger([clip, other])).toBe(clip);
  });

  it("lets the connected clip of one layer win", () => {
    const a = { address: "/composition/layers/3/clips/5/connect", at: 1 };
    const b = { address: "/composition/layers/3/clips/6/connect", at: 2 };
    expect(pickTrigger([a, b], (x) => (x === b.address ? 10 : -Infinity))).toBe(b);
    expect(pickTrigger([a, b], () => -Infinity)).toBe(a);
  });

  it.each([
    ["/composition/columns/3/connect", "/Composition/Columns/3/connect", true],
    ["/composition/columns/3/connect", "/composition/layers/1/clips/3/connect", true],
    ["/composition/columns/3/connect", "/composition/layers/1/clips/4/connect", false],
    ["/composition/groups/2/columns/3/connect", "/composition/layers/5/clips/3/connect", true],
    ["/composition/layers/2/connectnextclip", "/composition/layers/2/clips/7/connect", true],
    ["/composition/layers/2/connectnextclip", "/composition/layers/3/clips/7/connect", false],
    ["/composition/connectnextcolumn", "/composition/columns/9/connect", true],
    ["/composition/connectprevcolumn", "/composition/layers/1/clips/2/connect", true],
    ["/composition/connectnextcolumn", "/composition/layers/1/video/opacity", false],
    ["/composition/layers/1/clips/3/connect", "/composition/columns/3/connect", false],
  ])("%s is answered by %s: %s", (sent, inc, want) => expect(answers(sent, inc)).toBe(want));

  const s = (address: string, time: number): ParamSample => ({ address, from: "x", time, value: 0.5, type: "float" });
  it("skips a parameter moving six times and picks the one closest to the press", () => {
    const busy = Array.from({ length: 6 }, (_, i) => s("/composition/layers/1/video/opacity", 1000 + i * 20));
    expect(pickPadParam(busy, 1000)).toBeNull();
    const near = s("/composition/layers/2/video/opacity", 1050);
    const far = s("/composition/layers/3/video/opacity", 1400);
    expect(pickPadParam([...busy, far, near], 1000)).toBe(near);
    expect(pickPadParam([s("/composition/selectedlayer/video/opacity", 1000)], 1000)).toBeNull();
    expect(pickPadParam([s("/composition/layers/2/video/opacity", 1500)], 1000)).toBeNull();
  });
});

describe("argument of a sample", () => {
  it.each([
    [{ value: 2.6, type: "int" }, "/composition/layers/1/clips/1/connect", { type: "int", value: 3 }],
    [{ value: 0.5, type: "bool" }, "/composition/layers/1/bypassed", { type: "bool", value: true }],
    [{ value: 0.25, type: "float" }, "/composition/layers/1/video/opacity", { type: "float", value: 0.25 }],
    [{ value: 0.123456, type: "float" }, "/composition/unknown/thing", { type: "float", value: 0.1235 }],
  ])("%o on %s", (sample, address, want) => expect(sampleArg(sample, address)).toEqual(want));

  it("converts to the address's range", () => expect(normToAddress("/composition/tempocontroller/tempo", 0.5)).toBe(260));
});

describe("the REC bar's MIDI chip and status", () => {
  const T = (key: string, p?: Record<string, unknown>) => `${key}${p ? JSON.stringify(p) : ""}`;
  const r = (f: Partial<MidiRecState> = {}): MidiRecState => ({ armed: true, midi: true, osc: true, fire: false, shown: true, pad: "auto", follow: false, replace: true, ...f });
  const info = (f: Partial<MidiRecInfo> = {}): MidiRecInfo => ({ ports: [], open: [], last: "", count: 0, map: null, ...f });

  it.each([
    ["armed, two open", r(), info({ ports: ["A", "B"], open: ["A", "B"] }), { label: "MIDI (2)", warn: false, title: "A · B" }],
    ["armed, one busy", r(), info({ ports: ["A", "B"], open: ["A"] }), { label: "MIDI (1/2)", warn: true, title: 'A\nmidirec.busy{"ports":"B"}' }],
    ["armed, nothing", r(), info(), { label: "MIDI (0)", warn: false, title: "midirec.noMidi" }],
    ["not armed", r({ armed: false }), info({ ports: ["A"], open: [] }), { label: "MIDI", warn: false, title: "midirec.noMidi" }],
  ])("%s", (_n, rec, inf, want) => expect(midiChip(rec, inf, T)).toEqual(want));

  it.each([
    ["armed, waiting", r(), info(), null, "midirec.waiting"],
    ["armed, after a clip", r(), info({ count: 3, last: "x" }), null, "3 · x"],
    ["off after a take", r({ armed: false }), info({ count: 4 }), null, 'midirec.logDone{"n":4}'],
    ["off, nothing recorded", r({ armed: false }), info(), null, ""],
    ["a follower", r({ armed: false }), info({ count: 4 }), "Main", 'midirec.follower{"name":"Main"}'],
  ])("status %s", (_n, rec, inf, follower, want) => expect(recStatus(rec, inf, follower, T)).toBe(want));

  it("cycles the pad mode", () => expect([nextPad("auto"), nextPad("trigger"), nextPad("hold")]).toEqual(["trigger", "hold", "auto"]));
});
