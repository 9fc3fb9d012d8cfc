import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setDeps } from "../store/deps";
import { useStore } from "../store/store";
import type { CoreApi } from "../store/types";
import { newClip, newCue } from "../store/records";
import { createNativePush } from "./nativePush";
import { createFiring, type OscSend } from "./firing";

setDeps({ bridge: { tcSetFps: async () => undefined, tcSetOffset: async () => undefined, tcStop: async () => undefined, tcSeek: async () => undefined, miniToggle: async () => false, isDesktop: false } });
const S = () => useStore.getState();
const api = useStore as unknown as CoreApi;

function rig(send: OscSend = async () => 1) {
  let now = 10_000;
  const f = createFiring(api, send, createNativePush(api, { isDesktop: false } as never), () => now);
  return { f, tick: (ms: number) => (now += ms) };
}

function cueWithClip(fields: Parameters<typeof newCue>[0], extra = {}) {
  const cue = newCue(fields);
  const folder = S().folders[0]!;
  const clip = { ...newClip(cue.id, folder.tracks[0]!.id, 0, 50, "", ""), folderId: folder.id, ...extra };
  useStore.setState({ cues: { ...S().cues, [cue.id]: cue }, clips: { ...S().clips, [clip.id]: clip } });
  return { cue, clip };
}

beforeEach(() => {
  vi.useFakeTimers();
  S().newProject();
  useStore.setState({ showOscMonitor: true, resolumeInstances: [{ id: "o", name: "o", host: "10.0.0.9", port: 7000, connected: true }] });
});
afterEach(() => vi.useRealTimers());

const lines = () => S().oscLog.map((l) => `${l.dir} ${l.msg}`);

describe("cue log", () => {
  it("mirrors an engine report with the backup and drop-out notes and follow names", () => {
    const { f } = rig();
    const { cue, clip } = cueWithClip({ name: "Intro", presetId: "clips" });
    f.mirrorNative({ ids: [clip.id], held: 2, paused: [`${clip.id}#g2`], resumed: [clip.id, "gone"] }, f.ltcNote({ gap: 3 }));
    vi.advanceTimersByTime(350);
    expect(lines()).toEqual([
      "▶ Intro: clip continues from the red bar",
      "⏸ Intro · Layer 2: clip paused at the red bar",
      `→ 10.0.0.9:7000  ${cue.oscAddress} 1  (after an LTC drop-out of 3 frames)  (standby — sent by the main machine)`,
    ]);
    expect(f.ltcNote({ gap: 2 })).toBe("");
  });

  it("logs skipped cues with their reason and keeps only warnings while the monitor is hidden", () => {
    const { f } = rig();
    useStore.setState({ showOscMonitor: false });
    f.fireCue({ ...newCue({ name: "Blank" }), oscAddress: "/composition/layers/*/clips/1/connect" });
    f.fireCue(newCue({ name: "Fine", presetId: "clips" }));
    vi.advanceTimersByTime(350);
    expect(lines()).toEqual(['! Cue "Blank" not sent — the OSC address is empty or invalid (set a concrete address such as /composition/layers/1/clips/1/connect)']);
  });

  it("logs one warning for two failed sends within 2 s", async () => {
    const { f, tick } = rig(async () => {
      throw new Error("OSC sender stopped");
    });
    f.fireCue(newCue({ presetId: "clips" }));
    await Promise.resolve();
    tick(500);
    f.fireCue(newCue({ presetId: "clips" }));
    await Promise.resolve();
    vi.advanceTimersByTime(350);
    expect(lines().filter((l) => l.startsWith("!"))).toEqual(["! OSC → 10.0.0.9:7000 /composition/layers/1/clips/1/connect: OSC sender stopped"]);
  });
});

describe("float values", () => {
  it("coalesces a float cue to its latest value every 33 ms", () => {
    const sent: unknown[] = [];
    const { f } = rig(async (_h, _p, _a, args) => void sent.push(args[0]!.value));
    const cue = newCue({ presetId: "layer_opacity" });
    f.fireCue({ ...cue, args: [{ type: "float", value: 0.2 }] });
    f.fireCue({ ...cue, args: [{ type: "float", value: 0.7 }] });
    expect(sent).toEqual([]);
    vi.advanceTimersByTime(33);
    expect(sent).toEqual([0.7]);
  });

  it("a keyframed clip passing its end sends the last keyframe's value once", () => {
    const sent: unknown[] = [];
    const { f, tick } = rig(async (_h, _p, _a, args) => void sent.push(args[0]!.value));
    const { clip } = cueWithClip({ presetId: "layer_opacity", mode: "float" }, { keyframes: [{ t: 0, v: 0 }, { t: 1, v: 1 }] });
    useStore.setState({ playingFolderId: clip.folderId, running: true });
    f.sendKeyframedOsc(25);
    tick(40);
    vi.advanceTimersByTime(40);
    f.sendKeyframedOsc(60);
    tick(40);
    vi.advanceTimersByTime(40);
    f.sendKeyframedOsc(70);
    vi.advanceTimersByTime(100);
    expect(sent).toEqual([0.5, 1]);
  });
});
