import { afterEach, describe, expect, it, vi } from "vitest";
import { newClip, newCue, newFolder, newTrack } from "../store/records";
import { initialDocument, initialUi } from "../store/state";
import type { CoreApi, CoreState } from "../store/types";
import { peakText, transportFields, webBodyInputs, webStateBody, type WebStateEnv } from "./webState";
import { createWebStatePush, pushChannel, stampedSend } from "./webStatePush";

// The document as the remote page reads it: the transport head, then the show.
const buildWebState = (s: CoreState, e: WebStateEnv) => ({ ...transportFields(s), ...webStateBody(s, e) });

const CSS: Record<string, string> = { "--orange": "#ff8800", "--accent-rgb": "255,136,0", "--neon-green": "#27e36a" };
const env = { lang: "en", i18n: { pageTitle: "Kestrune Remote" }, css: (p: string) => CSS[p] ?? "", skin: null, fallbackText: (k: string) => (k === "app.remoteCueFallback" ? "Cue" : "Clip"), theme: "t" };

// One folder with a video lane, an audio lane and a recording track, a cue clip, a music clip, a hidden clip and
// a clip on the recording track.
function show(): CoreState {
  const s = { ...initialDocument(), ...initialUi() } as CoreState;
  const f = { ...newFolder("Song"), color: "var(--neon-green)", tracks: [newTrack("V1"), newTrack("A1", "audio"), newTrack("REC", "rec")] };
  const cue = { ...newCue({ color: "var(--orange)" }), name: "", id: "cue1" };
  const at = (id: string, c: ReturnType<typeof newClip>) => ({ ...c, id, folderId: f.id });
  const clips = {
    late: at("late", newClip(cue.id, f.tracks[0]!.id, 300, 0, "#112233", "Late")),
    song: at("song", { ...newClip(null, f.tracks[1]!.id, 10, 900, "var(--x)", "Song", { isMusic: true, peaks: Array.from({ length: 2000 }, (_, i) => (i % 100) / 99), audioDuration: 30 }), audioOffset: -2 }),
    hidden: at("hidden", { ...newClip(cue.id, f.tracks[0]!.id, 20, 10, "#000000", "H"), hidden: true }),
    rec: at("rec", newClip(cue.id, f.tracks[2]!.id, 5, 10, "#000000", "R")),
  };
  return { ...s, folders: [f], activeFolderId: f.id, cues: { [cue.id]: cue }, clips, fps: 29.97, folderPlayheads: { [f.id]: 42 } };
}

describe("web remote state document", () => {
  it("lists the show with the keys in order, lanes and clips without recording tracks, visible cues by start", () => {
    const doc = buildWebState(show(), env);
    expect(Object.keys(doc)).toEqual(["fps", "off", "mode", "running", "ltc", "playing", "active", "accent", "accentRgb", "skin", "folders", "lang", "i18n"]);
    expect([doc.fps, doc.off, doc.mode, doc.running, doc.ltc, doc.playing, doc.accent, doc.accentRgb, doc.skin]).toEqual([30, 0, "stopped", false, { on: false, locked: false }, null, "#ff8800", "255,136,0", "dark"]);
    const f = doc.folders[0]!;
    expect(Object.keys(f)).toEqual(["id", "name", "offset", "color", "ph", "lanes", "cues", "clips"]);
    expect([f.color, f.ph, f.lanes]).toEqual(["#27e36a", 42, [{ n: "V1", k: "v" }, { n: "A1", k: "a" }]]);
    expect(f.cues).toEqual([
      { id: "rec", cueId: "cue1", name: "R", color: "#3dffa0", start: 5, end: 15 },
      { id: "late", cueId: "cue1", name: "Late", color: "#3dffa0", start: 300, end: 301 },
    ]);
    expect(f.clips.map((c) => [c.start, c.name, c.color, c.music, c.ln])).toEqual([
      [10, "Song", "#3dffa0", true, 1],
      [300, "Late", "#3dffa0", false, 0],
    ]);
    const song = f.clips[0]!;
    expect([(song.pk as string).length, (song.wp as string).length, song.ao, song.ad]).toEqual([160, 900, 0, 30]);
    expect(f.clips[1]).not.toHaveProperty("ao");
    expect(doc.i18n).toEqual({ pageTitle: "Kestrune Remote" });
  });

  it.each([
    ["a hex colour", "#abcdef", "#abcdef"],
    ["a known property", "var(--neon-green)", "#27e36a"],
    ["an unknown property", "var(--nope)", "#ff8800"],
    ["nothing", "", "#ff8800"],
  ])("a folder coloured with %s shows %s", (_what, color, shown) => {
    const s = show();
    expect(buildWebState({ ...s, folders: [{ ...s.folders[0]!, color }] }, env).folders[0]!.color).toBe(shown);
  });

  it("falls back to the theme defaults and the fallback names", () => {
    const s = show();
    const cue = { ...s.cues.cue1!, name: "", color: "#ff0000" };
    const clips = { late: { ...s.clips.late!, name: "" } };
    const doc = buildWebState({ ...s, cues: { cue1: cue }, clips }, { ...env, css: () => "", skin: "light" });
    expect([doc.accent, doc.accentRgb, doc.skin]).toEqual(["#4d8bff", "77,139,255", "light"]);
    expect(doc.folders[0]!.cues[0]).toMatchObject({ name: "Cue", color: "#ff0000" });
    expect(doc.folders[0]!.clips[0]).toMatchObject({ name: "Clip", color: "#ff0000" });
  });

  it("after each kind of change it equals a document built from nothing, though it re-uses what did not change", async () => {
    const s = { ...show(), folders: [...show().folders, { ...newFolder("Encore"), tracks: [newTrack("V1")] }] };
    const f = s.folders[0]!;
    const late = s.clips.late!;
    const steps: [string, (p: CoreState) => CoreState, WebStateEnv?][] = [
      ["the show", (p) => p],
      ["a playhead tick", (p) => ({ ...p, folderPlayheads: { [f.id]: 43 } })],
      ["a moved clip", (p) => ({ ...p, clips: { ...p.clips, late: { ...late, startFrame: 0 } } })],
      ["a clip moved to the other folder", (p) => ({ ...p, clips: { ...p.clips, late: { ...late, folderId: s.folders[1]!.id, track: s.folders[1]!.tracks![0]!.id } } })],
      ["a renamed cue", (p) => ({ ...p, cues: { cue1: { ...p.cues.cue1!, name: "Drop" } } })],
      ["a lane removed", (p) => ({ ...p, folders: [{ ...p.folders[0]!, tracks: p.folders[0]!.tracks!.slice(1) }, p.folders[1]!] })],
      ["a hidden clip shown", (p) => ({ ...p, clips: { ...p.clips, hidden: { ...p.clips.hidden!, hidden: false } } })],
      ["other fallback names", (p) => p, { ...env, fallbackText: (k: string) => `<${k}>` }],
      ["a folder removed", (p) => ({ ...p, folders: [p.folders[1]!] })],
    ];
    let now: CoreState = s;
    for (const [what, step, e = env] of steps) {
      now = step(now);
      const kept = buildWebState(now, e);
      vi.resetModules();
      const m = await import("./webState");
      const fresh = { ...m.transportFields(now), ...m.webStateBody(now, e) };
      expect(kept, what).toEqual(fresh);
    }
    const tick = { ...now, folderPlayheads: { [now.folders[0]!.id]: 7 } };
    expect(buildWebState(tick, env).folders[0]!.clips).toBe(buildWebState(now, env).folders[0]!.clips);
  });

  it("while running, a tick of the playing folder's playhead is no change; another folder's playhead is", () => {
    const s = show();
    const a = s.folders[0]!.id;
    const at = (running: boolean, heads: Record<string, number>) => webBodyInputs({ ...s, running, playingFolderId: a, folderPlayheads: heads }, 0, "t");
    const same = (x: unknown[], y: unknown[]) => x.every((v, i) => Object.is(v, y[i]));
    const none = at(true, { b: 5 });
    const first = at(true, { [a]: 10, b: 5 });
    expect(same(none, first)).toBe(true);
    expect(same(first, at(true, { [a]: 11, b: 5 }))).toBe(true);
    // stopping there leaves a playhead the document never had
    expect(same(first, at(false, { [a]: 11, b: 5 }))).toBe(false);
    expect(same(first, at(true, { [a]: 12, b: 6 }))).toBe(false);
    const stopped = at(false, { [a]: 12, b: 6 });
    expect(same(stopped, at(false, { [a]: 13, b: 6 }))).toBe(false);
  });

  it.each([
    [[], 160, null],
    [[0.5, -1, 1, 2], 160, "80ff"],
    [Array(80).fill(1), 160, "f".repeat(80)],
    [Array(80).fill(0.2), 900, "3".repeat(80)],
    [[0, 0, 1, 0], 2, "0f"],
  ])("peaks %j in %i buckets read %j", (peaks, b, text) => expect(peakText(peaks, b)).toBe(text));
});

describe("web remote state push", () => {
  afterEach(() => vi.useRealTimers());

  function harness() {
    let state = show();
    const listeners = new Set<(s: CoreState, p: CoreState) => void>();
    const api: CoreApi = {
      getState: () => state,
      setState: (p) => {
        const prev = state;
        state = { ...state, ...p };
        listeners.forEach((l) => l(state, prev));
      },
      subscribe: (l) => (listeners.add(l), () => listeners.delete(l)),
    };
    // the whole documents pushed
    const pushed: string[] = [];
    const webSetState = vi.fn(async (whole: string | null, _head: string) => void (whole !== null && pushed.push(whole)));
    const minis: string[] = [];
    const miniSetState = async (json: string) => void minis.push(json);
    const miniEnv = { lang: "en", css: env.css, recFollow: false, ack: 0 };
    const webEnv = { ...env, textsRevision: 0 };
    return { api, pushed, minis, miniEnv, webEnv, webSetState, stop: createWebStatePush(api, { webSetState, env: () => webEnv, miniSetState, miniEnv: () => miniEnv }) };
  }

  it("pushes while the server runs, only on a change that alters the document", async () => {
    vi.useFakeTimers();
    const h = harness();
    await vi.advanceTimersByTimeAsync(1000);
    expect(h.pushed).toHaveLength(0);
    h.api.setState({ webRemoteRunning: true });
    await vi.advanceTimersByTimeAsync(400);
    expect(h.pushed).toHaveLength(1);
    h.api.setState({ zoom: 9, selectedClipIds: ["late"] });
    await vi.advanceTimersByTimeAsync(1200);
    expect(h.pushed).toHaveLength(1);
    h.api.setState({ folderPlayheads: { ...h.api.getState().folderPlayheads } });
    await vi.advanceTimersByTimeAsync(400);
    expect(h.pushed).toHaveLength(1);
    const cue = h.api.getState().cues.cue1!;
    h.api.setState({ cues: { cue1: { ...cue, name: "Drop" } } });
    await vi.advanceTimersByTimeAsync(1200);
    expect(h.pushed).toHaveLength(2);
    expect(JSON.parse(h.pushed[1]!).folders[0].cues[0].name).toBe("Drop");
    const clip = h.api.getState().clips.late!;
    h.api.setState({ clips: { ...h.api.getState().clips, late: { ...clip, hidden: true } } });
    await vi.advanceTimersByTimeAsync(400);
    expect(JSON.parse(h.pushed[2]!).folders[0].cues.map((c: { id: string }) => c.id)).toEqual(["rec"]);
    h.stop();
  });

  it("the start and stop of playing send the transport head alone; a changed show goes with its head", async () => {
    vi.useFakeTimers();
    const h = harness();
    h.api.setState({ webRemoteRunning: true });
    await vi.advanceTimersByTimeAsync(400);
    const f = h.api.getState().folders[0]!.id;
    h.api.setState({ running: true, playingFolderId: f, transportMode: "playing", folderPlayheads: { [f]: 50 } });
    await vi.advanceTimersByTimeAsync(400);
    h.api.setState({ folderPlayheads: { [f]: 60 } });
    await vi.advanceTimersByTimeAsync(400);
    h.api.setState({ running: false, transportMode: "paused", folderPlayheads: { [f]: 70 } });
    await vi.advanceTimersByTimeAsync(400);
    const cue = h.api.getState().cues.cue1!;
    h.api.setState({ cues: { cue1: { ...cue, name: "Drop" } } });
    await vi.advanceTimersByTimeAsync(400);
    // the show, the head, the show with the stopped playhead, the renamed cue
    expect(h.webSetState.mock.calls.map(([whole]) => (whole === null ? "head" : "show"))).toEqual(["show", "head", "show", "show"]);
    const read = h.webSetState.mock.calls.map(([whole, head]) => (whole === null ? JSON.parse(head) : JSON.parse(whole)));
    expect(read.map((d) => [d.running, d.mode, d.playing])).toEqual([
      [false, "stopped", null],
      [true, "playing", f],
      [false, "paused", f],
      [false, "paused", f],
    ]);
    // a whole document opens with its head's members
    for (const [whole, head] of h.webSetState.mock.calls.filter(([whole]) => whole !== null)) expect(whole!.startsWith(head.slice(0, -1) + ",")).toBe(true);
    expect(h.webSetState.mock.calls[1]![1].length).toBeLessThan(200);
    expect(read[2].folders[0].ph).toBe(70);
    h.stop();
  });

  it("a head the back end refused is followed by the whole document", async () => {
    vi.useFakeTimers();
    const h = harness();
    h.api.setState({ webRemoteRunning: true });
    await vi.advanceTimersByTimeAsync(400);
    h.webSetState.mockRejectedValueOnce(new Error("no web state whose head could be replaced"));
    h.api.setState({ running: true });
    await vi.advanceTimersByTimeAsync(800);
    expect(h.webSetState.mock.calls.map(([whole, head]) => [whole === null ? "head" : "show", JSON.parse(head).running])).toEqual([
      ["show", false],
      ["head", true],
      ["show", true],
    ]);
    expect(JSON.parse(h.pushed[1]!).running).toBe(true);
    h.stop();
  });

  it("publishes a language's texts when its dictionary arrives after the switch's tick, with the show unchanged", async () => {
    vi.useFakeTimers();
    const h = harness();
    h.api.setState({ webRemoteRunning: true });
    await vi.advanceTimersByTimeAsync(400);
    Object.assign(h.webEnv, { lang: "fr", textsRevision: 1 });
    await vi.advanceTimersByTimeAsync(400);
    Object.assign(h.webEnv, { i18n: { pageTitle: "Télécommande Kestrune" }, textsRevision: 2 });
    await vi.advanceTimersByTimeAsync(1200);
    const sent = h.pushed.map((json) => JSON.parse(json)).map((d) => [d.lang, d.i18n.pageTitle]);
    expect(sent).toEqual([
      ["en", "Kestrune Remote"],
      ["fr", "Kestrune Remote"],
      ["fr", "Télécommande Kestrune"],
    ]);
    h.stop();
  });

  it("ticks every 100 ms with the mini window open, stops with the server and re-sends on a new start", async () => {
    vi.useFakeTimers();
    const h = harness();
    h.api.setState({ webRemoteRunning: true, miniOpen: true });
    await vi.advanceTimersByTimeAsync(100);
    expect(h.pushed).toHaveLength(1);
    h.api.setState({ webRemoteRunning: false });
    h.api.setState({ running: true });
    await vi.advanceTimersByTimeAsync(1000);
    expect(h.pushed).toHaveLength(1);
    h.api.setState({ running: false, webRemoteRunning: true, miniOpen: false });
    await vi.advanceTimersByTimeAsync(400);
    expect(h.pushed).toHaveLength(2);
    expect(h.pushed[1]).toBe(h.pushed[0]);
    h.stop();
  });

  it("with the server stopped, an open mini window gets its document every 100 ms on change only, complete after each opening", async () => {
    vi.useFakeTimers();
    const h = harness();
    h.api.setState({ miniOpen: true });
    await vi.advanceTimersByTimeAsync(100);
    expect([h.minis.length, h.pushed.length]).toEqual([1, 0]);
    await vi.advanceTimersByTimeAsync(500);
    expect(h.minis).toHaveLength(1);
    h.api.setState({ selectedClipIds: ["late"] });
    await vi.advanceTimersByTimeAsync(100);
    expect(JSON.parse(h.minis[1]!).sel).toEqual(["late"]);
    h.miniEnv.ack = 4;
    await vi.advanceTimersByTimeAsync(100);
    expect(JSON.parse(h.minis[2]!).ack).toBe(4);
    h.api.setState({ miniOpen: false });
    await vi.advanceTimersByTimeAsync(1000);
    h.api.setState({ miniOpen: true });
    await vi.advanceTimersByTimeAsync(100);
    expect(h.minis).toHaveLength(4);
    expect(h.minis[3]).toBe(h.minis[2]);
    expect(h.pushed).toHaveLength(0);
    h.stop();
  });

  it("a failed push is sent again on the next tick, with nothing changed in the show", async () => {
    vi.useFakeTimers();
    const h = harness();
    h.webSetState.mockRejectedValueOnce(new Error("down"));
    h.api.setState({ webRemoteRunning: true });
    await vi.advanceTimersByTimeAsync(400);
    expect(h.webSetState).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(400);
    expect(h.webSetState).toHaveBeenCalledTimes(2);
    expect(h.webSetState.mock.calls[1]![0]).toBe(h.webSetState.mock.calls[0]![0]);
    await vi.advanceTimersByTimeAsync(1200);
    expect(h.webSetState).toHaveBeenCalledTimes(2);
    h.stop();
  });
});

describe("state push rule", () => {
  // A script of ticks and answers: a letter is a tick whose document reads that text, "." a tick with nothing
  // changed, and "ok", "fail", "refuse" settle the oldest push on its way.
  it.each([
    ["a change is sent once", ["A", "ok", ".", "."], ["A"]],
    ["a failed push is sent again on the next tick", ["A", "fail", ".", "ok", ".", "."], ["A", "A"]],
    ["a refused push is sent again on the next tick", ["A", "refuse", ".", "refuse", ".", "ok", "."], ["A", "A", "A"]],
    ["one push on its way at a time; the newest text follows it", ["A", "B", "C", "ok", ".", "ok", "."], ["A", "C"]],
    ["a document back to the text on its way is not sent again", ["A", "B", "A", "ok", "."], ["A"]],
    ["a push that fails after a newer change is followed by the newest", ["A", "B", "fail", ".", "ok", "."], ["A", "B"]],
    ["a refused push whose text is no longer wanted is not sent again", ["A", "B", "refuse", ".", "ok", "."], ["A", "B"]],
  ])("%s", async (_name, script, sent) => {
    const onItsWay: { text: string; settle: (answer: "ok" | "fail" | "refuse") => void }[] = [];
    const texts: string[] = [];
    const ch = pushChannel(
      (text) =>
        new Promise<boolean>((resolve, reject) => {
          texts.push(text);
          onItsWay.push({ text, settle: (a) => (a === "fail" ? reject(new Error("down")) : resolve(a === "ok")) });
        }),
    );
    let doc = "";
    for (const step of script) {
      if (step === "ok" || step === "fail" || step === "refuse") {
        onItsWay.shift()!.settle(step);
        await new Promise((r) => setTimeout(r, 0));
        continue;
      }
      if (step !== ".") doc = step;
      ch.push([doc], () => doc);
    }
    expect(texts).toEqual(sent);
  });

  // The back end's rule: a stamp not above the held one is dropped; the answer is the stamp held afterwards.
  it.each([
    ["stamps raised per push, each taken", 0, [1, 2, 3], [true, true, true]],
    ["a page loaded anew starts above the stamp it is told of", 57, [1, 58, 59], [false, true, true]],
  ])("%s", async (_name, held0, stamps, taken) => {
    let held = held0;
    const seen: number[] = [];
    const send = stampedSend(async (_json, stamp) => {
      seen.push(stamp);
      if (stamp > held) held = stamp;
      return held;
    });
    const answers = [];
    for (let i = 0; i < stamps.length; i++) answers.push(await send("{}"));
    expect([seen, answers]).toEqual([stamps, taken]);
  });

  it("a text the back end ignores (no stamp in the answer) counts as taken; a failure stays a failure", async () => {
    expect(await stampedSend(async () => null)("{}")).toBe(true);
    await expect(stampedSend(() => Promise.reject(new Error("down")))("{}")).rejects.toThrow("down");
  });
});
