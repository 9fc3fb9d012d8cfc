import { describe, expect, it, vi } from "vitest";
import type { KsrnShell } from "../../shell/host";
import { CHUNK_BYTES, createBridge } from "./bridge";
import { PreviewClock } from "./previewClock";

type Handler = (args: any) => unknown;

function fakeShell(handlers: Record<string, Handler> = {}) {
  const calls: { name: string; args: any }[] = [];
  const listeners = new Map<string, (p: unknown) => void>();
  const shell: KsrnShell = {
    label: "main",
    invoke: async (name, args) => {
      calls.push({ name, args });
      const h = handlers[name];
      if (!h) throw `${name} is not available yet`;
      return h(args);
    },
    listen: (event, cb) => {
      listeners.set(event, cb);
      return () => listeners.delete(event);
    },
    window: {} as KsrnShell["window"],
    dialog: {} as KsrnShell["dialog"],
  };
  return { shell, calls, listeners };
}

function make(shell: KsrnShell | undefined, log = vi.fn()) {
  const sched = { request: vi.fn(() => 1), now: () => 0 };
  const clock = new PreviewClock(sched);
  const bridge = createBridge({ getShell: () => shell, sleep: async () => {}, clock, log });
  return { bridge, clock, log };
}

describe("argument shaping", () => {
  const ok = () => null;
  const cases: [string, (b: any) => Promise<unknown>, string, unknown][] = [
    ["tcSeek -5 is frame 0", (b) => b.tcSeek(-5), "tc_seek", { frame: 0, scrub: true }],
    ["tcSeek text 12.6 rounds", (b) => b.tcSeek("12.6"), "tc_seek", { frame: 13, scrub: true }],
    ["tcSeek scrub false", (b) => b.tcSeek(3, { scrub: false }), "tc_seek", { frame: 3, scrub: false }],
    ["tcSeek empty options scrubs", (b) => b.tcSeek(3, {}), "tc_seek", { frame: 3, scrub: true }],
    ["tcSetFps 0 is 30", (b) => b.tcSetFps(0), "tc_set_fps", { fps: 30 }],
    ["tcSetFps non-number is 30", (b) => b.tcSetFps("abc"), "tc_set_fps", { fps: 30 }],
    ["tcSetFps -3 is 1", (b) => b.tcSetFps(-3), "tc_set_fps", { fps: 1 }],
    ["tcSetOffset rounds, not below 0", (b) => b.tcSetOffset(-7.4), "tc_set_offset", { frames: 0 }],
    ["oscSend trims host, numeric port, default args", (b) => b.oscSend("  10.0.0.5 ", "7000", "/a"), "osc_send", { host: "10.0.0.5", port: 7000, address: "/a", args: [] }],
    ["miniToggle without argument toggles", (b) => b.miniToggle(), "mini_toggle", { show: null }],
    ["miniToggle 0 hides", (b) => b.miniToggle(0), "mini_toggle", { show: false }],
    ["scopeSet empty device", (b) => b.scopeSet(1, undefined, ""), "scope_set", { on: true, device: "", channel: "" }],
    ["backupSetFolder empty is null", (b) => b.backupSetFolder(""), "backup_set_folder", { folder: null }],
    ["bpmLinkState empty is {}", (b) => b.bpmLinkState(""), "bpm_link_state", { json: "{}" }],
    ["audioWave cols at least 1", (b) => b.audioWave("a1", 0, 1, 0.2), "audio_wave", { id: "a1", t0: 0, t1: 1, cols: 1 }],
    ["audioAnalyze default peaks", (b) => b.audioAnalyze("a1"), "audio_analyze", { id: "a1", peaks: 1600 }],
    ["oscDiscover lists", (b) => b.oscDiscover(["h", 5], ["7000"]), "osc_discover", { hosts: ["h", "5"], ports: [7000] }],
    ["sessionPutLight keep defaults to []", (b) => b.sessionPutLight("{}"), "session_put_light", { light: "{}", keep: [] }],
  ];
  it.each(cases)("%s", async (_name, act, cmd, args) => {
    const handlers: Record<string, Handler> = { [cmd]: ok };
    const { shell, calls } = fakeShell(handlers);
    const { bridge } = make(shell);
    await act(bridge);
    expect(calls).toEqual([{ name: cmd, args }]);
  });
});

describe("failure policy", () => {
  const neutral: [string, (b: any) => Promise<unknown>, unknown][] = [
    ["miniIsOpen", (b) => b.miniIsOpen(), false],
    ["pendingOpenPath", (b) => b.pendingOpenPath(), null],
    ["oscTargetsStatus", (b) => b.oscTargetsStatus(), []],
    ["midiList", (b) => b.midiList(), { ports: [], open: [] }],
    ["touchoscModified", (b) => b.touchoscModified("/x"), 0],
    ["touchoscPick", (b) => b.touchoscPick(), ""],
    ["scopeGet", (b) => b.scopeGet(), null],
    ["confirmQuit", (b) => b.confirmQuit(), false],
    ["audioWave", (b) => b.audioWave("a", 0, 1, 5), null],
    ["quitAck", (b) => b.quitAck(), undefined],
  ];
  it.each(neutral)("%s answers its neutral value when the command is not available", async (_n, act, value) => {
    const { shell } = fakeShell();
    const { bridge } = make(shell);
    await expect(act(bridge)).resolves.toEqual(value);
  });

  const propagating: [string, (b: any) => Promise<unknown>][] = [
    ["tcStart", (b) => b.tcStart()],
    ["oscSend", (b) => b.oscSend("h", 1, "/a", [])],
    ["ltcSetSchedule", (b) => b.ltcSetSchedule({})],
    ["saveProjectFile", (b) => b.saveProjectFile("/p", "{}")],
    ["miniToggle", (b) => b.miniToggle(true)],
    ["sessionGetLight", (b) => b.sessionGetLight()],
  ];
  it.each(propagating)("%s rejects with the back end's text", async (_n, act) => {
    const { shell } = fakeShell();
    const { bridge } = make(shell);
    await expect(act(bridge)).rejects.toThrow(/is not available yet$/);
  });

  it("confirmQuit answers true when the command succeeds", async () => {
    const { shell } = fakeShell({ confirm_quit: () => null });
    await expect(make(shell).bridge.confirmQuit()).resolves.toBe(true);
  });
});

describe("file dialogs", () => {
  const picks: [string, (b: any) => Promise<unknown>, string, unknown][] = [
    ["saveDialog", (b) => b.saveDialog("Gig.ksrn"), "save_dialog", { mode: "save", kind: "project", defaultName: "Gig.ksrn" }],
    ["openDialog", (b) => b.openDialog(), "open_dialog", { mode: "open", kind: "project" }],
    ["touchoscPick", (b) => b.touchoscPick(), "touchosc_pick", { mode: "open", kind: "tosc" }],
  ];
  it.each(picks)("%s asks the page's own dialog when the host wants one, else the host", async (_n, act, cmd, request) => {
    const host = fakeShell({ [cmd]: () => "/host/answer" });
    expect(await act(make(host.shell).bridge)).toBe("/host/answer");

    const page = fakeShell({ [cmd]: () => "/host/answer" });
    const listFolder = vi.fn(async (path: string) => (path === "/bad" ? Promise.reject("cannot open folder /bad") : { path, entries: [] }));
    page.shell.dialog = { inPage: true, listFolder } as unknown as KsrnShell["dialog"];
    const pickPath = vi.fn(async (_req: unknown, list: (p: string, e: string[]) => Promise<unknown>) => {
      expect(await list("/s", ["ksrn"])).toEqual({ path: "/s", entries: [] });
      await expect(list("/bad", [])).rejects.toThrow("cannot open folder /bad");
      return "/s/picked";
    });
    const bridge = createBridge({ getShell: () => page.shell, sleep: async () => {}, clock: new PreviewClock({ request: vi.fn(() => 1), now: () => 0 }), log: vi.fn(), pickPath });
    expect(await act(bridge)).toBe("/s/picked");
    expect(pickPath.mock.calls[0]![0]).toEqual(request);
    expect(listFolder).toHaveBeenCalledWith("/s", ["ksrn"]);
    expect(page.calls).toEqual([]);
  });
});

describe("clock command order", () => {
  it("a clock command with none before it in flight is on its way when the call returns; the next waits for its answer", () => {
    const { shell, calls } = fakeShell({ tc_start: () => null, tc_seek: () => null });
    const { bridge } = make(shell);
    void bridge.tcStart();
    void bridge.tcSeek(3);
    expect(calls.map((c) => c.name)).toEqual(["tc_start"]);
  });

  it("sends the clock commands one at a time in call order; a failure does not hold up the next", async () => {
    const pending: (() => void)[] = [];
    const held = () => new Promise((r) => pending.push(() => r(null)));
    const { shell, calls } = fakeShell({
      tc_seek: held,
      tc_stop: () => {
        throw "clock busy";
      },
      tc_set_fps: held,
      tc_set_offset: held,
      tc_start: held,
      osc_send: () => null,
    });
    const { bridge } = make(shell);
    const settle = () => new Promise((r) => setTimeout(r, 0));
    const clock = () => calls.map((c) => c.name).filter((n) => n.startsWith("tc_"));
    // What play sends without waiting: a seek, then the start; here a stop, a rate and an offset in between.
    const seek = bridge.tcSeek(0);
    const stop = bridge.tcStop();
    const fps = bridge.tcSetFps(25);
    const offset = bridge.tcSetOffset(0);
    const start = bridge.tcStart();
    void bridge.oscSend("h", 1, "/a", []);
    await settle();
    expect(clock()).toEqual(["tc_seek"]);
    expect(calls.some((c) => c.name === "osc_send")).toBe(true); // other commands do not wait for the clock's
    pending.shift()!();
    await seek;
    await expect(stop).rejects.toThrow("clock busy");
    await settle();
    expect(clock()).toEqual(["tc_seek", "tc_stop", "tc_set_fps"]);
    pending.shift()!();
    await fps;
    await settle();
    expect(clock()).toEqual(["tc_seek", "tc_stop", "tc_set_fps", "tc_set_offset"]);
    pending.shift()!();
    await offset;
    await settle();
    expect(clock().at(-1)).toBe("tc_start");
    pending.shift()!();
    await expect(start).resolves.toBeNull();
  });
});

describe("audio upload", () => {
  const song = new Uint8Array(20_000_000).map((_, i) => i % 251);
  it.each([
    ["bytes", song],
    ["a file, sent in slices of itself", new File([song], "set.mp3")],
  ])("sends 20,000,000 bytes given as %s in three blob chunks of at most 8 MiB, in order", async (_n, source) => {
    const bodies: Blob[] = [];
    const { shell, calls } = fakeShell({
      audio_begin: () => "u1",
      audio_chunk: (a) => {
        expect(a.headers).toEqual({ "x-upload": "u1" });
        bodies.push(a.body);
        return null;
      },
      audio_end: () => "a7",
    });
    const { bridge } = make(shell);
    await expect(bridge.audioPut(source, "")).resolves.toBe("a7");
    expect(bodies.every((b) => b instanceof Blob)).toBe(true);
    expect(bodies.map((b) => b.size)).toEqual([CHUNK_BYTES, CHUNK_BYTES, 3_222_784]);
    const sent = new Uint8Array(await new Blob(bodies).arrayBuffer());
    expect(sent.length === song.length && sent.every((v, i) => v === song[i])).toBe(true);
    expect(calls[0]).toEqual({ name: "audio_begin", args: { mime: "application/octet-stream", size: 20_000_000 } });
    expect(calls.at(-1)).toEqual({ name: "audio_end", args: { upload: "u1", size: 20_000_000 } });
  });

  it("aborts on a failing chunk and rejects with the chunk's error", async () => {
    let n = 0;
    const { shell, calls } = fakeShell({
      audio_begin: () => "u4",
      audio_chunk: () => {
        if (++n === 2) throw "unknown upload u4";
        return null;
      },
      audio_abort: () => null,
    });
    await expect(make(shell).bridge.audioPut(new Uint8Array(20_000_000), "audio/wav")).rejects.toThrow("unknown upload u4");
    expect(calls.map((c) => c.name)).toEqual(["audio_begin", "audio_chunk", "audio_chunk", "audio_abort"]);
  });

  it("sends no chunk for zero bytes", async () => {
    const { shell, calls } = fakeShell({ audio_begin: () => "u1", audio_end: () => "a1" });
    await make(shell).bridge.audioPut(new Uint8Array(0), "audio/wav");
    expect(calls.map((c) => c.name)).toEqual(["audio_begin", "audio_end"]);
  });

  it("audioGet of an unknown id answers null without audio_get", async () => {
    const { shell, calls } = fakeShell({ audio_info: () => null });
    await expect(make(shell).bridge.audioGet("zz")).resolves.toBeNull();
    expect(calls.map((c) => c.name)).toEqual(["audio_info"]);
  });

  it("audioWave wraps typed views over the same bytes", async () => {
    const buf = new Uint8Array([9, 1, 2, 3, 4, 5, 6]);
    const { shell } = fakeShell({ audio_wave: () => buf.subarray(1, 4) });
    const out = await make(shell).bridge.audioWave("a", 0, 1, 1);
    expect(Array.from(out!)).toEqual([1, 2, 3]);
  });
});

describe("events and readiness", () => {
  it("passes payloads and unsubscribes; onMiniWindow converts to boolean", async () => {
    const { shell, listeners } = fakeShell();
    const { bridge } = make(shell);
    const seen: unknown[] = [];
    const off = await bridge.onMiniWindow((v) => seen.push(v));
    listeners.get("mini-window")!(1);
    listeners.get("mini-window")!(0);
    expect(seen).toEqual([true, false]);
    off();
    expect(listeners.has("mini-window")).toBe(false);
  });

  it("binds on a later try when the host appears after load", async () => {
    const { shell, calls } = fakeShell({ mini_is_open: () => true });
    let present: KsrnShell | undefined;
    let tries = 0;
    const bridge = createBridge({
      getShell: () => present,
      sleep: async () => {
        if (++tries === 5) present = shell;
      },
      clock: new PreviewClock({ request: () => 1, now: () => 0 }),
      log: () => {},
    });
    await expect(bridge.miniIsOpen()).resolves.toBe(true);
    expect(bridge.isDesktop).toBe(true);
    expect(calls).toHaveLength(1);
  });

  it("gives up after 30 tries and runs the preview", async () => {
    let sleeps = 0;
    const bridge = createBridge({
      getShell: () => undefined,
      sleep: async () => void sleeps++,
      clock: new PreviewClock({ request: () => 1, now: () => 0 }),
      log: () => {},
    });
    expect(await bridge.whenReady()).toBe(false);
    expect(sleeps).toBe(30);
  });
});

describe("preview", () => {
  it("answers from the fallbacks", async () => {
    const { bridge, log } = make(undefined);
    await expect(bridge.oscSend(" h ", "9", "/x", [1, 2])).resolves.toBe(2);
    expect(log).toHaveBeenCalledWith("[mock OSC →]", "h:9", "/x", [1, 2]);
    await expect(bridge.ltcSetSchedule({})).rejects.toThrow(/desktop application/);
    await expect(bridge.readProjectFile("/x")).rejects.toThrow("not in desktop app");
    await expect(bridge.webListIps()).resolves.toEqual([{ name: "local", ip: "127.0.0.1" }]);
    await expect(bridge.autosaveFlush()).resolves.toBe(true);
    const cb = vi.fn();
    await bridge.onMiniWindow(cb);
    expect(cb).not.toHaveBeenCalled();
  });

  it("seeks its own clock and ticks in the timecode-tick shape", async () => {
    const { bridge } = make(undefined);
    const ticks: any[] = [];
    await bridge.onTick((p) => ticks.push(p));
    await bridge.tcSetFps(25);
    await bridge.tcSeek(90_010);
    expect(ticks).toEqual([
      { timecode: { hours: 1, minutes: 0, seconds: 0, frames: 10, fps: 25 }, total_frames: 90_010, running: false },
    ]);
  });

  it("counts frames from elapsed time while running", () => {
    let now = 0;
    const queue: (() => void)[] = [];
    const clock = new PreviewClock({ request: (cb) => queue.push(cb), now: () => now });
    clock.fps = 25;
    clock.start();
    now = 1000;
    queue.shift()!();
    expect(clock.frame).toBe(25);
    clock.stop();
    queue.shift()!();
    expect(queue).toHaveLength(0);
  });
});
