import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { t } from "../../shared/texts/lang";
import { pushLog } from "../store/log";
import { useStore } from "../store/store";
import type { Clip, Cue } from "../store/records";
import type { CoreApi } from "../store/types";
import { createClean } from "./clean";
import type { BpmPad } from "./padsBpm";
import { noHooks } from "./context";
import { replaceHooks } from "./replaceHooks";
import { testRecorder } from "./testRecorder";

const S = () => useStore.getState();
const clips = () => Object.values(S().clips).sort((a, b) => a.startFrame - b.startFrame);
const starts = () => clips().map((c) => c.startFrame);
const logs = () => S().oscLog.map((l) => l.msg);

function recorder() {
  const hooks = noHooks();
  const rec = testRecorder({ hooks });
  const muted = new Set<string>();
  const forget = vi.fn(async (_ids: string[]) => undefined);
  const plug = replaceHooks(rec.ctx, {
    native: { muteClips: (ids) => ids.forEach((id) => muted.add(id)), unmuteClips: (ids) => ids.forEach((id) => muted.delete(id)), push: () => undefined },
    schedForget: forget,
    show: async () => "cancel",
    padOf: () => null,
  });
  Object.assign(hooks, plug.hooks);
  return { rec, muted, forget, plug };
}

const pc = (frame: number, f: Record<string, unknown> = {}) => ({ kind: "pc", ch: 1, num: 3, val: 100, port: "Pads", frame, pos: frame, t_ms: Date.now(), running: true, ...f });
const note = (kind: string, num: number, f: Record<string, unknown> = {}) => ({ kind, ch: 1, num, val: kind === "off" ? 0 : 100, port: "Pads", frame: 0, pos: 0, t_ms: Date.now(), running: false, ...f });

// The playhead moves as the show plays: in steps the replace ticker sees (never a jump).
function playTo(frame: number) {
  while (S().currentFrame < frame) {
    useStore.setState({ currentFrame: Math.min(frame, S().currentFrame + 20) });
    vi.advanceTimersByTime(100);
  }
}

describe("replace pass", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    S().newProject();
    useStore.setState({ fps: 25, running: true, playingFolderId: S().activeFolderId, currentFrame: 250, showOscMonitor: true, midiRec: { ...S().midiRec, replace: true } });
  });
  afterEach(() => {
    vi.runOnlyPendingTimers();
    vi.useRealTimers();
  });

  // A first pass records the key at 10 s and 20 s; the second pass starts at 12 s and presses at 15 s.
  function secondPass(r: ReturnType<typeof recorder>, opts: { hold?: boolean } = {}) {
    r.rec.setRecArmed(true);
    r.rec.recMidi(pc(250));
    vi.advanceTimersByTime(200);
    useStore.setState({ currentFrame: 500 });
    r.rec.recMidi(pc(500));
    r.rec.setRecArmed(false);
    if (opts.hold) {
      const [first] = clips();
      useStore.setState({ cues: { ...S().cues, [first!.cueId!]: { ...S().cues[first!.cueId!]!, mode: "hold" } }, clips: { ...S().clips, [first!.id]: { ...first!, durationFrames: 200 } } });
    }
    const [at10, at20] = clips();
    useStore.setState({ currentFrame: 300 });
    r.rec.setRecArmed(true);
    playTo(375);
    r.rec.recMidi(pc(375));
    return { at10: at10!, at20: at20! };
  }

  it("silences the later old clip at the press and deletes it once the playhead passes it", () => {
    const r = recorder();
    const { at20 } = secondPass(r);
    expect([...r.muted]).toEqual([at20.id]);
    expect(r.plug.hooks.silenced(at20.id)).toBe(true);
    expect(starts()).toEqual([250, 375, 500]);
    playTo(499);
    expect(S().clips[at20.id]).toBeDefined();
    playTo(520);
    expect(starts()).toEqual([250, 375]);
    expect(r.muted.size).toBe(0);
    vi.advanceTimersByTime(400);
    expect(logs()).toContain(t("midirec.logReplace", { name: S().cues[at20.cueId!]!.name, n: 1 }));
    r.rec.setRecArmed(false);
    // The whole second take, replacement included, is one undo step.
    S().undo();
    expect(starts()).toEqual([250, 500]);
  });

  it.each([
    ["disarming before the playhead gets there gives it back", (r: ReturnType<typeof recorder>) => r.rec.setRecArmed(false)],
    ["a jump back of the show gives it back", () => useStore.setState({ currentFrame: 200 })],
    ["a jump forward of more than 3 s gives it back", () => useStore.setState({ currentFrame: 460 })],
    ["another playing folder gives it back", () => useStore.setState({ playingFolderId: S().addFolder?.("B") ?? "elsewhere" })],
  ])("%s", (_n, act) => {
    const r = recorder();
    const { at20 } = secondPass(r);
    playTo(380);
    act(r);
    vi.advanceTimersByTime(100);
    expect(r.muted.size).toBe(0);
    expect(r.plug.hooks.silenced(at20.id)).toBe(false);
    useStore.setState({ currentFrame: 520, playingFolderId: at20.folderId });
    vi.advanceTimersByTime(300);
    expect(S().clips[at20.id]).toBeDefined();
    r.rec.setRecArmed(false);
  });

  it("drops a press of a key this pass already recorded within a frame, and takes it again after a jump", () => {
    const r = recorder();
    r.rec.setRecArmed(true);
    r.rec.recMidi(pc(250));
    vi.advanceTimersByTime(200);
    r.rec.recMidi(pc(251));
    expect(starts()).toEqual([250]);
    useStore.setState({ currentFrame: 100 });
    vi.advanceTimersByTime(200);
    r.rec.recMidi(pc(250));
    expect(starts()).toEqual([250, 250]);
    r.rec.setRecArmed(false);
  });

  it("keeps every old clip in Overdub", () => {
    const r = recorder();
    r.rec.setRecPrefs({ replace: false });
    secondPass(r);
    playTo(520);
    expect(starts()).toEqual([250, 375, 500]);
    expect(r.muted.size).toBe(0);
    r.rec.setRecArmed(false);
  });

  it("cuts a sounding hold at the press after the engine forgot it, and silences it meanwhile", async () => {
    const r = recorder();
    let answer: () => void = () => undefined;
    r.forget.mockImplementation(() => new Promise<undefined>((res) => (answer = () => res(undefined))));
    const { at10, at20 } = secondPass(r, { hold: true });
    expect(r.forget).toHaveBeenCalledWith([at10.id]);
    expect(r.muted.has(at10.id)).toBe(true);
    expect(S().clips[at10.id]!.durationFrames).toBe(200);
    answer();
    await vi.advanceTimersByTimeAsync(0);
    expect(S().clips[at10.id]!.durationFrames).toBe(125);
    expect(r.muted.has(at20.id)).toBe(true);
    await vi.advanceTimersByTimeAsync(1500);
    expect([...r.muted]).toEqual([at20.id]);
    r.rec.setRecArmed(false);
  });

  it("replaces all the same when the engine cannot forget", async () => {
    const r = recorder();
    r.forget.mockRejectedValue(new Error("no engine"));
    const { at10 } = secondPass(r, { hold: true });
    await vi.advanceTimersByTimeAsync(0);
    expect(S().clips[at10.id]!.durationFrames).toBe(125);
    r.rec.setRecArmed(false);
  });
});

describe("parking with the show stopped", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    S().newProject();
    const folder = S().activeFolderId!;
    const cues = Object.fromEntries(
      [36, 37, 38, 39].map((n, i) => {
        const address = n === 39 ? "/composition/layers/3/clips/1/connect" : `/composition/layers/2/clips/${i + 1}/connect`;
        return [`k${n}`, { id: `k${n}`, name: `Pad ${n}`, oscAddress: address, mode: "trigger", args: [], midiKey: `n:1:${n}`, recMade: true } as unknown as Cue];
      }),
    );
    useStore.setState({ fps: 25, running: false, currentFrame: 100, showOscMonitor: true, cues: { ...S().cues, ...cues }, folders: S().folders.map((f) => (f.id === folder ? { ...f, children: [...f.children, ...Object.keys(cues)] } : f)) });
  });
  afterEach(() => {
    vi.runOnlyPendingTimers();
    vi.useRealTimers();
  });

  const press = (r: ReturnType<typeof recorder>, n: number) => {
    r.rec.recMidi(note("on", n));
    vi.advanceTimersByTime(100);
    r.rec.recMidi(note("off", n));
  };

  it("keeps only the last press of a layer at one frame, with one line per removed clip", () => {
    const r = recorder();
    r.rec.setRecArmed(true);
    for (const n of [36, 37, 38, 39]) press(r, n);
    vi.advanceTimersByTime(4000);
    expect(clips().map((c) => c.cueId).sort()).toEqual(["k38", "k39"]);
    const parked = [36, 37].map((n) => t("midirec.logParked", { tc: "00:00:04:00", name: `Pad ${n}` }));
    expect(logs().filter((l) => parked.includes(l)).sort()).toEqual(parked);
    expect(S().midiRecInfo.count).toBe(2);
    r.rec.setRecArmed(false);
  });

  it("parks a press again when a later one lands on the layer within the parking times", () => {
    const r = recorder();
    r.rec.setRecArmed(true);
    press(r, 36);
    vi.advanceTimersByTime(300);
    press(r, 37);
    vi.advanceTimersByTime(4000);
    expect(clips().map((c) => c.cueId)).toEqual(["k37"]);
    r.rec.setRecArmed(false);
  });
});

describe("clean-up", () => {
  const COL = "/composition/columns/3/connect";
  beforeEach(() => {
    vi.useFakeTimers();
    S().newProject();
    useStore.setState({ fps: 30, showOscMonitor: true });
  });
  afterEach(() => {
    vi.runOnlyPendingTimers();
    vi.useRealTimers();
  });

  function show(list: Partial<Clip>[], cues: Partial<Cue>[]) {
    const folder = S().activeFolderId!;
    const track = S().tracks[0]!.id;
    const cueMap = Object.fromEntries(cues.map((c) => [c.id!, { name: c.id, oscAddress: COL, mode: "trigger", args: [], ...c } as Cue]));
    const clipMap = Object.fromEntries(list.map((c) => [c.id!, { folderId: folder, track, name: c.id, color: "", durationFrames: 30, isMusic: false, recd: true, ...c } as Clip]));
    useStore.setState({ cues: { ...S().cues, ...cueMap }, clips: clipMap, folders: S().folders.map((f) => (f.id === folder ? { ...f, children: [...f.children, ...Object.keys(cueMap)] } : f)) });
  }
  const clean = (answer = "ok") => {
    const shown: { kind?: string; title?: string; message?: string; buttons?: { id: string; label: string }[] }[] = [];
    const c = createClean({
      api: useStore as unknown as CoreApi,
      pushHistory: () => S().pushHistory(),
      padOf: (k) => (k === "n:1:40" ? ({ key: k, name: "Drop", address: null, cueId: null } as BpmPad) : null),
      keep: () => new Set(),
      log: (m, text) => pushLog(useStore as unknown as CoreApi, m, text),
      show: async (d) => {
        shown.push(d);
        return answer;
      },
    });
    return { c, shown };
  };

  it("asks about a cue recorded twice at one frame, removes the later clip as one undo step and logs it", async () => {
    show([{ id: "a", cueId: "key", startFrame: 100, rec: { press: {} }, recPress: 1 }, { id: "b", cueId: "key", startFrame: 100, rec: { press: {} }, recPress: 2 }], [{ id: "key", midiKey: "n:1:36", recMade: true }]);
    const { c, shown } = clean();
    const undo = S()._history.length;
    expect(await c.openCleanDialog()).toBe(1);
    expect(shown).toEqual([{ kind: "warn", title: t("midirec.cleanTitle"), message: t("midirec.cleanAsk", { n: 1 }), buttons: [{ id: "ok", label: t("midirec.cleanGo", { n: 1 }), primary: true }, { id: "cancel", label: t("dialogs.cancel") }] }]);
    expect(Object.keys(S().clips)).toEqual(["a"]);
    expect(S()._history.length).toBe(undo + 1);
    vi.advanceTimersByTime(400);
    expect(S().oscLog[0]?.msg).toBe(t("midirec.cleanDone", { n: 1 }));
    S().undo();
    expect(Object.keys(S().clips).sort()).toEqual(["a", "b"]);
  });

  it("joins the three findings in one question and cleans all three kinds", async () => {
    show(
      [{ id: "a", cueId: "key", startFrame: 100, rec: { press: {} } }, { id: "b", cueId: "key", startFrame: 101, rec: { press: {} } }],
      [{ id: "key", midiKey: "n:1:36", recMade: true }, { id: "gone", midiKey: "n:1:37", recMade: true }, { id: "wrong", midiKey: "n:1:40", midiLearn: { kind: "event" }, oscAddress: "/composition/tempocontroller/resync" }],
    );
    const { c, shown } = clean();
    // "wrong" has no clip either: an orphan as well as wrongly learned; removing it comes first.
    expect(await c.openCleanDialog()).toBe(3);
    expect(shown[0]!.message).toBe([t("midirec.cleanAsk", { n: 1 }), t("midirec.cleanWrong", { m: 1 }), t("midirec.cleanOrphans", { k: 2 })].join("\n\n"));
    expect(Object.keys(S().clips)).toEqual(["a"]);
    expect(S().cues.gone).toBeUndefined();
  });

  it.each([
    ["wrongly learned cues only", { id: "wrong", midiKey: "n:1:40", midiLearn: { kind: "param" }, oscAddress: "/composition/layers/7/direction", mode: "float" }, "midirec.cleanFix", { m: 1 }],
    ["orphans only", { id: "gone", recMade: true }, "midirec.cleanOrphansGo", { k: 1 }],
  ] as const)("labels the button by what is found: %s", async (_n, extra, key, params) => {
    show([{ id: "x", cueId: "key", startFrame: 5 }, ...(extra.id === "wrong" ? [{ id: "w", cueId: "wrong", startFrame: 9 }] : [])], [{ id: "key", midiKey: "n:1:36", recMade: true }, { ...extra } as Partial<Cue>]);
    const { c, shown } = clean("cancel");
    const before = { ...S().cues };
    expect(await c.openCleanDialog()).toBe(0);
    expect(shown[0]!.buttons![0]!.label).toBe(t(key, params));
    expect(S().cues).toEqual(before);
    if (key === "midirec.cleanFix") {
      expect(clean().c.cleanDupes()).toBe(1);
      expect(S().cues.wrong).toMatchObject({ name: "Drop", oscAddress: "", mode: "trigger", midiLearn: { kind: "bpm", midiOnly: true } });
    }
  });

  it("only informs when there is nothing to clean, without an undo step", async () => {
    show([{ id: "a", cueId: "key", startFrame: 100, rec: { press: {} } }, { id: "b", cueId: "key", startFrame: 102, rec: { press: {} } }], [{ id: "key", midiKey: "n:1:36", recMade: true }]);
    const { c, shown } = clean();
    const undo = S()._history.length;
    expect(await c.openCleanDialog()).toBe(0);
    expect(shown).toEqual([{ kind: "info", title: t("midirec.cleanTitle"), message: t("midirec.cleanNone") }]);
    expect(S()._history.length).toBe(undo);
    expect(c.cleanDupes()).toBe(0);
    expect(S()._history.length).toBe(undo);
  });

  it("unlinks a cue from its key as one undo step, keeping everything else", () => {
    show([], [{ id: "key", midiKey: "n:1:36", recMade: true, color: "#ff0000" }]);
    const { c } = clean();
    const undo = S()._history.length;
    c.clearMidiKey("key");
    c.clearMidiKey("missing");
    expect(S().cues.key).toMatchObject({ id: "key", name: "key", oscAddress: COL, recMade: true, color: "#ff0000" });
    expect("midiKey" in S().cues.key!).toBe(false);
    expect(S()._history.length).toBe(undo + 1);
    S().undo();
    expect(S().cues.key!.midiKey).toBe("n:1:36");
  });
});
