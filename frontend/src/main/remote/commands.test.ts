import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setDeps } from "../store/deps";
import { useStore } from "../store/store";
import { createRemoteCommandSource } from "./commands";

setDeps({ bridge: { tcSetFps: async () => undefined, tcSetOffset: async () => undefined, tcStop: async () => undefined, tcSeek: async () => undefined, miniToggle: async () => false, isDesktop: false } });
const S = () => useStore.getState();

beforeEach(() => {
  vi.useFakeTimers();
  S().newProject();
});
afterEach(() => vi.useRealTimers());

describe("remote command sources", () => {
  it("listen and poll only while the web remote runs or the mini window is open; polled commands apply in order", async () => {
    const applied: string[] = [];
    const transport = { playSmart: vi.fn(async () => void applied.push("play")), pause: vi.fn(async () => void applied.push("pause")), stop: vi.fn(async () => void applied.push("stop")), seek: vi.fn(), nudge: vi.fn(), playFolder: vi.fn(), resume: vi.fn() };
    S().registerTransport(transport);
    let listener: ((t: string) => void) | null = null;
    const off = vi.fn();
    const bridge = {
      onWebRemoteCmd: vi.fn(async (cb: (t: string) => void) => ((listener = cb), off)),
      webPollCommands: vi.fn(async () => ["stop", "play", "pause"]),
    };
    const target = { getState: S, setState: (p: object) => useStore.setState(p), subscribe: (l: never) => useStore.subscribe(l), setActiveFolder: vi.fn(), setFolderPlayhead: vi.fn(), setLtcActive: vi.fn() };
    const unsub = createRemoteCommandSource(target, bridge);
    await vi.advanceTimersByTimeAsync(3000);
    expect(bridge.onWebRemoteCmd).not.toHaveBeenCalled();
    S().setMiniOpen(true);
    await vi.advanceTimersByTimeAsync(1500);
    expect(applied).toEqual(["stop", "play", "pause"]);
    listener!("play");
    await vi.advanceTimersByTimeAsync(0);
    expect(applied.at(-1)).toBe("play");
    S().setMiniOpen(false);
    await vi.advanceTimersByTimeAsync(0);
    expect(off).toHaveBeenCalled();
    unsub();
  });
});
