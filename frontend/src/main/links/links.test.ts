import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { CueReport } from "../cues/firing";
import type { Cue, Folder, OscOutput } from "../store/records";
import { startBpmLink, startLanternixLink, type LinkDeps } from "./links";
import { createPadLights, lightMs } from "./padLights";
import { bpmShowState, cachedShowCues, showCues, type ShowSource } from "./showState";

const cue = (id: string, over: Partial<Cue> = {}): Cue =>
  ({ id, name: id, oscAddress: "/composition/columns/1/connect", mode: "trigger", color: "#ffffff", args: [], enabled: true, isFolder: false, ...over }) as Cue;
const folder = (id: string, children: string[]): Folder => ({ id, name: id, isFolder: true, color: "", offsetFrames: 0, children, tracks: [] });
const out: OscOutput = { id: "o1", name: "Resolume", host: "127.0.0.1", port: 7000, connected: true };

function show(over: Partial<ShowSource> = {}): ShowSource {
  return {
    fps: 25, projectName: "Gig", activeFolderId: "f1", playingFolderId: null, midiRec: { armed: false, midi: true, osc: false }, ltc: { reading: false },
    folders: [folder("f1", ["a"])], clips: {}, cues: { a: cue("a") }, musicLibrary: [], resolumeInstances: [out], ...over,
  };
}

describe("show state for the tempo sibling", () => {
  it("has its keys in order and lists the first 3000 of 3500 cues in table order", () => {
    const cues = Object.fromEntries(Array.from({ length: 3500 }, (_, i) => [`c${i}`, cue(`c${i}`)]));
    const st = bpmShowState(show({ cues, fps: 0 }));
    expect(Object.keys(st)).toEqual(["app", "fps", "project", "activeFolderId", "playingFolderId", "rec", "ltc", "folders", "music", "cues", "outs"]);
    expect(st.cues.length).toBe(3000);
    expect((st.cues as { id: string }[]).map((c) => c.id)).toEqual(Object.keys(cues).slice(0, 3000));
    expect(st.fps).toBe(30);
  });

  it("gives each cue its folder, key and messages; hold cues an up message; null where nothing would be sent", () => {
    const cues = {
      t: cue("t", { midiKey: "n:1:40" }),
      h: cue("h", { mode: "hold", oscAddress: "/composition/layers/1/clips/2/connect", upArgs: [{ type: "int", value: 3 }] }),
      d: cue("d", { mode: "hold", enabled: false }),
      x: cue("x", { oscAddress: "" }),
      f: { id: "f", isFolder: true } as unknown as Cue,
    };
    const target = [{ host: "127.0.0.1", port: 7000 }];
    const list = showCues(cues, [folder("f1", ["t", "h"])], [out]);
    expect(list.map((c) => [c.id, c.folderId, c.midiKey, c.enabled])).toEqual([["t", "f1", "n:1:40", true], ["h", "f1", null, true], ["d", null, null, false], ["x", null, null, true]]);
    expect(list[0]!.down).toEqual({ address: "/composition/columns/1/connect", args: [{ type: "int", value: 1 }], targets: target });
    expect(list[0]!.up).toBeNull();
    expect(list[1]!.up).toEqual({ address: "/composition/layers/1/clips/2/connect", args: [{ type: "int", value: 3 }], targets: target });
    expect(list[2]!.up!.args).toEqual([{ type: "int", value: 0 }]);
    expect(list[3]!.down).toBeNull();
    expect(showCues(cues, [], [{ ...out, connected: false }])[0]!.down).toBeNull();
  });

  it("lists songs by folder and start with their audio ids, falling back to the library song", () => {
    const clips = {
      s2: { id: "s2", folderId: "f2", isMusic: true, musicId: "m1", startFrame: 5, durationFrames: 50, name: "", audioData: null } as never,
      s1: { id: "s1", folderId: "f2", isMusic: true, musicId: null, startFrame: 0, durationFrames: 10, name: "Intro", audioData: "@@AUDIO:a12@@", audioMime: "audio/wav", audioDuration: 4 } as never,
      s0: { id: "s0", folderId: "f1", isMusic: true, startFrame: 100, durationFrames: 10, name: "X" } as never,
      c: { id: "c", folderId: "f1", isMusic: false, startFrame: 0, durationFrames: 10 } as never,
    };
    const music = bpmShowState(show({ clips, musicLibrary: [{ id: "m1", name: "Song", duration: 90, size: 1, dataUrl: "@@AUDIO:b7@@", mime: "audio/mpeg" }] })).music;
    expect(music.map((m) => [m.id, m.name, m.audio, m.mime, m.audioDuration])).toEqual([
      ["s0", "X", null, "", 0],
      ["s1", "Intro", "a12", "audio/wav", 4],
      ["s2", "Song", "b7", "audio/mpeg", 90],
    ]);
  });

  it("rebuilds the cue list only when cues, folders or outputs are other ones, reusing unchanged cues' entries", () => {
    const of = cachedShowCues();
    const s = show({ cues: { a: cue("a"), b: cue("b") } });
    const first = of(s);
    expect(of({ ...s, clips: {}, fps: 50 })).toBe(first);
    const renamed = of({ ...s, cues: { ...s.cues, b: cue("b", { name: "B2" }) } });
    expect(renamed[0]).toBe(first[0]);
    expect(renamed[1]!.name).toBe("B2");
    const off = of({ ...s, resolumeInstances: [{ ...out, connected: false }] });
    expect([off[0] === first[0], off[0]!.down]).toEqual([false, null]);
  });
});

describe("pad lights", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it.each([
    [2, 30, 150],
    [300, 30, 10_000],
    [undefined, 25, 1000],
    [50, 0, 1666.6666666666667],
  ])("a clip of %s frames at %s fps lights %s ms", (frames, fps, ms) => expect(lightMs(frames, fps)).toBe(ms));

  function lights() {
    const calls: string[] = [];
    const l = createPadLights({
      light: (k, on, sent) => {
        calls.push(`${k} ${on ? "on" : "off"}`);
        sent?.();
      },
      dark: () => calls.push("dark"),
    });
    const clips = {
      a: { plKey: "n:1:36", durationFrames: 2 },
      h: { plKey: "n:1:37", durationFrames: 300 },
      k: { plKey: "cc:1:7", durationFrames: 30 },
      n: { durationFrames: 30 },
    };
    const fire = (r: CueReport) => l.report(r, { fps: 30, clips }, (key) => key !== "cc:1:7");
    return { l, calls, fire };
  }

  it("a fired clip flashes for its length, a hold stays lit from down to up, others never light", () => {
    const { l, calls, fire } = lights();
    fire({ ids: ["a#g1", "k", "n", "gone"], down: ["h"] });
    expect(calls).toEqual(["n:1:36 on", "n:1:37 on"]);
    vi.advanceTimersByTime(149);
    expect(calls.length).toBe(2);
    vi.advanceTimersByTime(1);
    expect(calls).toEqual(["n:1:36 on", "n:1:37 on", "n:1:36 off"]);
    vi.advanceTimersByTime(60_000);
    expect(l.lit()).toEqual(["n:1:37"]);
    fire({ up: ["h", "a"] });
    expect(calls.slice(3)).toEqual(["n:1:37 off"]);
  });

  it("a light is cut to ten minutes; lighting again replaces the timer", () => {
    const { l, calls } = lights();
    l.on("n:1:1", 10_000_000);
    vi.advanceTimersByTime(599_999);
    expect(l.lit()).toEqual(["n:1:1"]);
    l.on("n:1:1", 1000);
    vi.advanceTimersByTime(1000);
    expect(calls).toEqual(["n:1:1 on", "n:1:1 on", "n:1:1 off"]);
  });

  it("all dark sends one dark only while pads are lit; a drop tells the sibling nothing", () => {
    const { l, calls } = lights();
    l.allDark();
    l.on("n:1:1", 0);
    l.on("n:1:2", 500);
    l.allDark();
    vi.advanceTimersByTime(1000);
    l.on("n:1:3", 500);
    l.drop();
    vi.advanceTimersByTime(1000);
    expect(calls).toEqual(["n:1:1 on", "n:1:2 on", "dark", "n:1:3 on"]);
  });
});

// A store of the link slices and the show, with a zustand-like subscribe.
function fakeDeps() {
  let state = {
    ...show(),
    running: false,
    bpmLink: { connected: false, app: "", ver: "", presses: 0 },
    padLink: { connected: false, app: "", ver: "", layout: "", controller: "", pads: 0, presses: 0 },
  };
  const subs: ((s: typeof state, p: typeof state) => void)[] = [];
  const handlers: Record<string, (p: unknown) => void> = {};
  const sent: unknown[][] = [];
  const answers: Record<string, unknown> = { bpmLinkStatus: null, padLinkStatus: null, padLinkPads: null };
  const call = (name: string) => (...args: unknown[]) => {
    sent.push([name, ...args]);
    return Promise.resolve(answers[name]);
  };
  const listen = (name: string) => (cb: (p: unknown) => void) => {
    handlers[name] = cb;
    return Promise.resolve();
  };
  let padCount = 0;
  const reports = new Map<string, unknown>();
  const deps = {
    store: {
      getState: () => state,
      setState: (patch: object) => {
        const prev = state;
        state = { ...state, ...patch };
        for (const fn of subs) fn(state, prev);
      },
      subscribe: (fn: (s: typeof state, p: typeof state) => void) => {
        subs.push(fn);
        return () => undefined;
      },
    },
    bridge: {
      bpmLinkState: call("bpmLinkState"), bpmLinkStatus: call("bpmLinkStatus"), padLinkStatus: call("padLinkStatus"), padLinkPads: call("padLinkPads"),
      lanternix: call("lanternix"), padDark: call("padDark"),
      onBpmLink: listen("bpm-link"), onBpmPads: listen("bpm-pads"), onPadLink: listen("lanternix-link"), onPadPads: listen("lanternix-pads"),
    },
    pads: {
      setBpmPads: vi.fn(),
      setLanternixPads: vi.fn(() => void (padCount = 1)),
      lanternixCount: () => padCount,
      lanternixLamp: () => true,
    },
    onReport: (name: string, fn?: unknown) => (fn ? reports.set(name, fn) : reports.delete(name)),
  };
  const named = (name: string) => sent.filter((c) => c[0] === name);
  return { deps: deps as unknown as LinkDeps, store: deps.store, handlers, answers, named, reports, pads: deps.pads };
}

describe("tempo link", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("pushes at once when linked, debounces edits to one push 120 ms after the first, and sends no unchanged text", async () => {
    const f = fakeDeps();
    startBpmLink(f.deps);
    f.store.setState({ cues: { a: cue("a", { name: "x" }) } });
    expect(f.named("bpmLinkState").length).toBe(0);
    f.handlers["bpm-link"]!({ connected: true, app: "Pulsdrift", ver: "1.4" });
    expect(f.store.getState().bpmLink).toEqual({ connected: true, app: "Pulsdrift", ver: "1.4", presses: 0 });
    expect(f.named("bpmLinkState").length).toBe(1);
    for (const name of ["r1", "r2", "r3"]) {
      f.store.setState({ cues: { a: cue("a", { name }) } });
      vi.advanceTimersByTime(30);
    }
    vi.advanceTimersByTime(29);
    expect(f.named("bpmLinkState").length).toBe(1);
    vi.advanceTimersByTime(1);
    expect(f.named("bpmLinkState").length).toBe(2);
    expect(JSON.parse(f.named("bpmLinkState")[1]![1] as string).cues[0].name).toBe("r3");
    f.store.setState({ clips: {} });
    vi.advanceTimersByTime(200);
    expect(f.named("bpmLinkState").length).toBe(2);
  });

  it("arming pushes at once, cancelling a pending push", () => {
    const f = fakeDeps();
    startBpmLink(f.deps);
    f.handlers["bpm-link"]!({ connected: true });
    f.store.setState({ fps: 50 });
    f.store.setState({ midiRec: { ...f.store.getState().midiRec, armed: true } });
    const pushes = f.named("bpmLinkState");
    expect(pushes.length).toBe(2);
    expect(JSON.parse(pushes[1]![1] as string)).toMatchObject({ fps: 50, rec: { armed: true } });
    vi.advanceTimersByTime(500);
    expect(f.named("bpmLinkState").length).toBe(2);
  });

  it("a poll applies its answer only when the link state differs; pads go to the recorder, a throwing handler to the console", async () => {
    const f = fakeDeps();
    f.answers.bpmLinkStatus = { connected: true, app: "Pulsdrift", ver: "1", presses: 3 };
    startBpmLink(f.deps);
    await vi.advanceTimersByTimeAsync(0);
    expect(f.store.getState().bpmLink.presses).toBe(3);
    f.answers.bpmLinkStatus = { connected: true, app: "Pulsdrift", ver: "1", presses: 9 };
    await vi.advanceTimersByTimeAsync(1500);
    expect(f.store.getState().bpmLink.presses).toBe(3);
    f.handlers["bpm-pads"]!([{ key: "n:1:1" }]);
    expect(f.pads.setBpmPads).toHaveBeenCalledWith([{ key: "n:1:1" }]);
    const err = vi.spyOn(console, "error").mockImplementation(() => undefined);
    f.pads.setBpmPads.mockImplementation(() => {
      throw new Error("bad");
    });
    f.handlers["bpm-pads"]!({});
    expect(err).toHaveBeenCalled();
    err.mockRestore();
  });
});

describe("pad-light link", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("sends a pad's dark a whole flash after its light was answered: the sibling has the light only then", async () => {
    const f = fakeDeps();
    let answer = () => undefined as unknown;
    const order: string[] = [];
    f.deps.bridge.lanternix = (key, on) => {
      order.push(`${key} ${on}`);
      return on ? new Promise((r) => (answer = () => r(null))) : Promise.resolve();
    };
    const { lights } = startLanternixLink(f.deps);
    lights.on("n:1:36", 150);
    await vi.advanceTimersByTimeAsync(1000);
    expect(order).toEqual(["n:1:36 true"]);
    answer();
    await vi.advanceTimersByTimeAsync(149);
    expect(order).toEqual(["n:1:36 true"]);
    await vi.advanceTimersByTimeAsync(1);
    expect(order).toEqual(["n:1:36 true", "n:1:36 false"]);
  });

  it("a light that waited behind an unanswered call still shows its whole flash once it goes out", async () => {
    const f = fakeDeps();
    let answer = () => undefined as unknown;
    const order: string[] = [];
    f.deps.bridge.lanternix = (key, on) => {
      order.push(`${Date.now()} ${key} ${on}`);
      return key === "n:1:1" ? new Promise((r) => (answer = () => r(null))) : Promise.resolve();
    };
    const { lights } = startLanternixLink(f.deps);
    const t0 = Date.now();
    lights.on("n:1:1", 0);
    lights.on("n:1:36", 150);
    await vi.advanceTimersByTimeAsync(400);
    answer();
    await vi.advanceTimersByTimeAsync(149);
    expect(order).toEqual([`${t0} n:1:1 true`, `${t0 + 400} n:1:36 true`]);
    await vi.advanceTimersByTimeAsync(1);
    expect(order.at(-1)).toBe(`${t0 + 550} n:1:36 false`);
  });

  it("coming up registers the report listener and fetches pads; a new layout refreshes the store; going down drops it all", async () => {
    const f = fakeDeps();
    f.answers.padLinkPads = { pads: [{ key: "n:1:36" }] };
    const { lights } = startLanternixLink(f.deps);
    f.handlers["lanternix-link"]!({ connected: true, app: "Lanternix", ver: "2.1", layout: "Desk", pads: 1 });
    await vi.advanceTimersByTimeAsync(0);
    expect(f.reports.has("lanternix")).toBe(true);
    expect(f.pads.setLanternixPads).toHaveBeenCalledWith({ pads: [{ key: "n:1:36" }] });
    f.answers.padLinkStatus = { connected: true, app: "Lanternix", ver: "2.1", layout: "Stage", pads: 1 };
    await vi.advanceTimersByTimeAsync(1500);
    expect(f.store.getState().padLink.layout).toBe("Stage");
    lights.on("n:1:36", 0);
    f.store.setState({ running: true });
    f.store.setState({ running: false });
    f.store.setState({ running: true });
    f.store.setState({ running: false });
    await vi.advanceTimersByTimeAsync(0);
    expect(f.named("padDark").length).toBe(1);
    expect(f.named("lanternix")).toEqual([["lanternix", "n:1:36", true]]);
    lights.on("n:1:36", 0);
    f.handlers["lanternix-link"]!({ connected: false });
    expect([f.reports.has("lanternix"), lights.lit()]).toEqual([false, []]);
  });
});
