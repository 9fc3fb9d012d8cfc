import { describe, expect, it } from "vitest";
import type { HostSongs } from "../../shell/host";
import { createSongPlayback, outputByName, type OutputDevice, type SongElement } from "./songPlayback";

// A fake clock with timers, a small store and audio elements whose position runs with the clock while playing,
// after standing still for `stillMs` at each start and each move.
function rig(opts: { playError?: string; outputs?: OutputDevice[]; heldStarts?: (() => void)[]; host?: HostSongs; stillMs?: number } = {}) {
  let now = 0;
  const timers: { at: number; every: number; fn: () => void; live: boolean }[] = [];
  const logs: string[] = [];
  const els: FakeEl[] = [];
  class FakeEl implements SongElement {
    src = "";
    paused = true;
    ended = false;
    duration = 60;
    playbackRate = 1;
    volume = 0;
    muted = true;
    preload = "";
    sink = "";
    host: { song: string; device: string } | null = null;
    writes = 0;
    loads = 0;
    plays = 0;
    private t = 0;
    private since = 0;
    private on = new Map<string, ((e: Event) => void)[]>();
    get currentTime() {
      return this.paused ? this.t : this.t + Math.max(0, now - this.since - (opts.stillMs ?? 0)) / 1000;
    }
    set currentTime(v: number) {
      this.t = v;
      this.since = now;
      this.writes++;
    }
    play() {
      this.plays++;
      if (opts.playError) return Promise.reject(Object.assign(new Error("refused"), { name: opts.playError }));
      const go = () => {
        this.t = this.currentTime;
        this.since = now;
        this.paused = false;
      };
      if (!opts.heldStarts) return Promise.resolve(go());
      return new Promise<void>((resolve) => opts.heldStarts!.push(() => resolve(go())));
    }
    pause() {
      this.t = this.currentTime;
      this.paused = true;
    }
    load() {
      this.loads++;
    }
    removeAttribute() {
      this.src = "";
    }
    addEventListener(type: string, fn: (e: Event) => void) {
      this.on.set(type, [...(this.on.get(type) ?? []), fn]);
    }
    fire(type: string) {
      for (const fn of this.on.get(type) ?? []) fn(new Event(type));
    }
    async setSinkId(id: string) {
      this.sink = id;
    }
  }
  const clip = (id: string, folderId = "f1", startFrame = 0) => ({ id, folderId, track: "a", cueId: null, name: id, color: "", startFrame, durationFrames: 1800, isMusic: true, musicId: "s", audioUrl: `blob:${id}`, audioDuration: 60 });
  let state = {
    clips: { c1: clip("c1") } as Record<string, ReturnType<typeof clip>>,
    transportMode: "stopped",
    running: false,
    playingFolderId: null as string | null,
    activeFolderId: "f1",
    currentFrame: 0,
    fps: 30,
    ltc: { reading: false, outputDeviceId: "", audioOutput: "" },
    musicLibrary: [{ id: "s", dataUrl: "@@AUDIO:a7@@" }],
  };
  let live = 0;
  const listeners = new Set<(s: typeof state, old: typeof state) => void>();
  const set = (p: Partial<typeof state>) => {
    const old = state;
    state = { ...state, ...p };
    listeners.forEach((l) => l(state, old));
  };
  let press: () => void = () => undefined;
  const pb = createSongPlayback({
    api: { getState: () => state as never, subscribe: (l) => (listeners.add(l as never), () => listeners.delete(l as never)) },
    liveFrame: () => live,
    makeElement: () => {
      const el = new FakeEl();
      els.push(el);
      return el;
    },
    now: () => now,
    later: (fn, ms) => {
      const tm = { at: now + ms, every: 0, fn, live: true };
      timers.push(tm);
      return () => (tm.live = false);
    },
    every: (fn, ms) => {
      const tm = { at: now + ms, every: ms, fn, live: true };
      timers.push(tm);
      return () => (tm.live = false);
    },
    log: (_d, m) => logs.push(m),
    listOutputs: opts.outputs ? async () => opts.outputs! : null,
    hostSongs: async () => opts.host ?? null,
    makeHostElement: (_songs, _clip, song, device) => {
      const el = new FakeEl();
      el.host = { song, device };
      els.push(el);
      return el;
    },
    onPress: (fn) => ((press = fn), () => undefined),
    audioContext: { resume: () => undefined, close: () => undefined },
    debug: false,
  });
  const flush = async () => {
    for (let i = 0; i < 5; i++) await Promise.resolve();
  };
  // Runs the clock in 10 ms steps; while playing the transport reports its frame every 33 ms.
  const advance = async (ms: number, frameAt?: (now: number) => number) => {
    const end = now + ms;
    while (now < end) {
      now += 10;
      for (const tm of timers) if (tm.live && tm.at <= now) {
        tm.fn();
        if (tm.every) tm.at += tm.every;
        else tm.live = false;
      }
      if (frameAt && now % 33 < 10) {
        live = frameAt(now);
        set({ currentFrame: live });
      }
      await flush();
    }
  };
  const play = () => set({ transportMode: "playing", running: true, playingFolderId: "f1" });
  return { pb, els, logs, set, play, advance, flush, clip, get now() { return now; }, press: () => press(), state: () => state };
}

const steady = (offset = 0, from = 0) => (now: number) => Math.floor(((now - from) / 1000) * 30) + offset;

describe("song playback", () => {
  it("starts in place, follows a 2 s jump within 400 ms and leaves a steady 1 s drift alone", async () => {
    const r = rig();
    r.play();
    await r.advance(1000, steady());
    const el = r.els[0]!;
    expect(el.paused).toBe(false);
    expect(Math.abs(el.currentTime - r.now / 1000)).toBeLessThan(0.1);
    const jumpAt = r.now;
    await r.advance(400, steady(60));
    expect(Math.abs(el.currentTime - r.now / 1000 - 2)).toBeLessThan(0.08);
    expect(r.now - jumpAt).toBeLessThanOrEqual(400);

    await r.advance(500, steady(60));
    el.currentTime += 1;
    const writes = el.writes;
    await r.advance(3000, steady(60));
    expect(el.writes).toBe(writes);
  });

  it("an element that stands still 300 ms at each start and move ends up at the clip position", async () => {
    const r = rig({ stillMs: 300 });
    r.play();
    await r.advance(2000, steady());
    const el = r.els[0]!;
    expect(Math.abs(el.currentTime - r.now / 1000)).toBeLessThan(0.1);
    expect(el.writes).toBeLessThanOrEqual(3);
  });

  it("corrects a steady drift of 1.3 s at the next 500 ms check", async () => {
    const r = rig();
    r.play();
    await r.advance(2000, steady());
    const el = r.els[0]!;
    el.currentTime += 1.3;
    const before = el.writes;
    await r.advance(600, steady());
    expect(el.writes).toBe(before + 1);
    expect(Math.abs(el.currentTime - r.now / 1000)).toBeLessThan(0.1);
  });

  it("parks while stopped: scrubbing moves the element at most every 120 ms, then play starts it in place", async () => {
    const r = rig();
    await r.advance(20);
    const el = r.els[0]!;
    const before = el.writes;
    for (let i = 1; i <= 100; i++) {
      r.set({ currentFrame: 3 * i });
      await r.advance(10);
    }
    expect(el.writes - before).toBeLessThanOrEqual(Math.ceil(1000 / 120) + 1);
    await r.advance(200);
    expect(el.currentTime).toBeCloseTo(10, 1);
    expect(el.paused).toBe(true);
  });

  it("parks at a seek made just after the stop, with no store change after it", async () => {
    const r = rig();
    r.play();
    await r.advance(1000, steady());
    r.set({ transportMode: "stopped", running: false, playingFolderId: null, currentFrame: 0 });
    await r.advance(10);
    r.set({ currentFrame: 90 });
    await r.advance(300);
    expect(r.els[0]!.paused).toBe(true);
    expect(r.els[0]!.currentTime).toBeCloseTo(3, 2);
  });

  it("pauses an element whose start came through after the transport stopped", async () => {
    const held: (() => void)[] = [];
    const r = rig({ heldStarts: held });
    r.play();
    await r.advance(200, steady());
    r.set({ transportMode: "stopped", running: false, playingFolderId: null, currentFrame: 6 });
    await r.advance(200);
    held.forEach((go) => go());
    await r.flush();
    expect(r.els[0]!.paused).toBe(true);
  });

  it("keeps a music clip of another folder paused", async () => {
    const r = rig();
    r.set({ clips: { c1: r.clip("c1"), c2: r.clip("c2", "f2") } });
    r.play();
    await r.advance(1000, steady());
    expect(r.els.map((e) => e.paused)).toEqual([false, true]);
  });

  it("reloads a failing address once after 700 ms, then logs it once", async () => {
    const r = rig();
    await r.advance(20);
    const el = r.els[0]!;
    el.fire("error");
    await r.advance(690);
    expect(el.loads).toBe(0);
    await r.advance(20);
    expect([el.loads, el.src]).toEqual([1, "blob:c1"]);
    el.fire("error");
    el.fire("error");
    expect(r.logs).toEqual(['Cannot load music "c1" — re-import the audio file (Add Music).']);
  });

  it("a refused start is logged once, retried 1000 ms apart, and tried at once on the next press", async () => {
    const r = rig({ playError: "NotAllowedError" });
    r.play();
    await r.advance(2500, steady());
    const el = r.els[0]!;
    expect(el.plays).toBe(3);
    expect(r.logs).toEqual(["Audio start blocked by the WebView (NotAllowedError) — click once in the app and playback will start."]);
    r.press();
    await r.flush();
    expect(el.plays).toBe(4);
  });

  it("sends new elements and existing ones to the output chosen by name", async () => {
    const r = rig({ outputs: [{ deviceId: "a", label: "" }, { deviceId: "b", label: "USB Audio (2- Vendor)" }] });
    r.set({ ltc: { reading: false, outputDeviceId: "", audioOutput: "USB Audio (2- Vendor)" } });
    await r.advance(20);
    expect(r.els[0]!.sink).toBe("b");
  });

  const host = {} as HostSongs;
  const ltc = (audioOutput: string, outputDeviceId = "") => ({ ltc: { reading: false, outputDeviceId, audioOutput } });
  it.each([
    ["the web view lists the output: its own element on it", { outputs: [{ deviceId: "b", label: "Booth" }], host }, "Booth", { sink: "b", host: null }],
    ["the web view lists no such output: the host plays it", { outputs: [], host }, "Booth", { sink: "", host: { song: "a7", device: "Booth" } }],
    ["the web view cannot choose at all: the host plays it", { host }, "Booth", { sink: "", host: { song: "a7", device: "Booth" } }],
    ["no output chosen: the page's default", { outputs: [], host }, "", { sink: "default", host: null }],
    ["a host without players: the page's default", { outputs: [] }, "Booth", { sink: "default", host: null }],
  ])("%s", async (_n, opts, name, want) => {
    const r = rig(opts);
    r.set(ltc(name));
    await r.advance(20);
    const live = r.els.filter((e) => e.src);
    expect(live).toHaveLength(1);
    expect({ sink: live[0]!.sink, host: live[0]!.host }).toEqual(want);
  });

  it("moves a playing song between the host's outputs and back to the web view's, one element at a time", async () => {
    const r = rig({ outputs: [{ deviceId: "w", label: "Web Out" }], host });
    r.set(ltc("Stage"));
    r.play();
    await r.advance(500, steady());
    const stage = r.els.at(-1)!;
    expect(stage.host?.device).toBe("Stage");
    expect(stage.paused).toBe(false);
    r.set(ltc("Booth"));
    await r.advance(200, steady(0, 0));
    const booth = r.els.at(-1)!;
    expect(stage.src).toBe("");
    expect(stage.paused).toBe(true);
    expect(booth.host?.device).toBe("Booth");
    expect(booth.paused).toBe(false);
    expect(Math.abs(booth.currentTime - r.state().currentFrame / 30)).toBeLessThan(0.1);
    r.set(ltc("Web Out"));
    await r.advance(200, steady(0, 0));
    expect(booth.src).toBe("");
    expect(r.els.filter((e) => e.src).map((e) => [e.host, e.sink])).toEqual([[null, "w"]]);
  });
});

describe("output by name", () => {
  it.each([
    ["exact label", [{ deviceId: "x", label: "Speakers (Realtek)" }], "Speakers (Realtek)", "x"],
    ["label head inside the name", [{ deviceId: "x", label: "Speakers (Realtek(R) Audio)" }], "Speakers (2- Realtek)", "x"],
    ["empty labels never match", [{ deviceId: "x", label: "" }], "Speakers", null],
    ["a label empty before the parenthesis never matches", [{ deviceId: "x", label: " (hidden)" }], "Speakers", null],
    ["no name", [{ deviceId: "x", label: "Speakers" }], "", null],
  ])("%s", (_n, outputs, name, want) => {
    expect(outputByName(outputs, name)).toBe(want);
  });
});
