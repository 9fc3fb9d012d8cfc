import { beforeEach, describe, expect, it, vi } from "vitest";
import { FakeTimers } from "../osc/fakeTimers";
import { setDeps } from "../store/deps";
import { useStore } from "../store/store";
import type { CoreApi } from "../store/types";
import { createOscWait, playmodeOf, secondsOfAnswer } from "./oscWait";

setDeps({
  bridge: { tcSetFps: vi.fn(async () => undefined), tcSetOffset: vi.fn(async () => undefined), tcStop: vi.fn(async () => undefined), tcSeek: vi.fn(async () => undefined), miniToggle: vi.fn(async () => false), isDesktop: false },
});
const S = () => useStore.getState();

describe("answers", () => {
  it.each([
    [0.25, null],
    [0.0001, 60.48],
    [12.5, 12.5],
    ["12.5", 12.5],
    [0, null],
    [-3, null],
    [1e-7, null],
    [86401, null],
    ["NaN", null],
    ["1e400", null],
    ["12 s", null],
    [null, null],
  ])("duration %j gives %j seconds", (v, want) => expect(secondsOfAnswer(v)).toBe(want));

  it.each([
    ["Play Once & Clear", "once"],
    ["Bounce", "bounce"],
    ["Random", "random"],
    ["Play Once & Hold", "hold"],
    ["Loop", "loop"],
    ["Sideways", null],
    [4, "hold"],
    ["4", "hold"],
    [0.5, "random"],
    [0.25, "bounce"],
    [0, "loop"],
    [6, "once"],
    [0.3, null],
    [7, null],
    [-1, null],
    [Infinity, null],
    [{ value: 1 }, null],
  ])("play mode %j gives %j", (v, want) => expect(playmodeOf(v)).toBe(want));
});

// A fake Resolume: answers per address, or silence.
function setup(answers: Record<string, unknown> = {}, forwardingReady: () => Promise<unknown> = async () => undefined) {
  const timers = new FakeTimers();
  const sent: { host: string; port: number; address: string; args: unknown[] }[] = [];
  const wait = createOscWait({
    api: useStore as unknown as CoreApi,
    timers,
    forwardingReady,
    send: async (host, port, address, args) => {
      sent.push({ host, port, address, args });
      if (address in answers) timers.set(() => wait.feedOscWaiters({ address, args: [answers[address]], from: "res" }), 5);
    },
  });
  // Moves the clock in 5 ms steps, letting every promise chain run between the steps.
  const run = async (ms: number) => {
    for (let i = 0; i < ms / 5; i++) {
      timers.advance(5);
      await new Promise((r) => setImmediate(r));
    }
  };
  // Runs the clock until the promise settles (at most a simulated minute).
  const settle = async <T,>(p: Promise<T>): Promise<T> => {
    let done = false;
    void p.finally(() => (done = true));
    for (let i = 0; i < 12000 && !done; i++) await run(5);
    return p;
  };
  return { timers, sent, wait, run, settle };
}

function cueClips(address: string, n = 1) {
  useStore.setState({ resolumeInstances: [{ id: "o1", name: "A", host: "127.0.0.1", port: 7001, connected: true } as never, { id: "o2", name: "B", host: "127.0.0.1", port: 7002, connected: true } as never] });
  const track = S().folders[0]!.tracks.find((t) => t.kind === "video")!.id;
  const cue = S().addCue({ oscAddress: address });
  const ids = Array.from({ length: n }, (_, i) => S().placeClip(cue, track, i * 100)!);
  S().setClipsFollow(ids, true);
  return ids;
}

const DUR = "/composition/layers/2/clips/3/transport/position/behaviour/duration";
const MODE = "/composition/layers/2/clips/3/transport/position/behaviour/playmode";

beforeEach(() => S().newProject());

describe("queryOsc", () => {
  it("sends one '?' 60 ms later, counts itself while waiting, and answers null after 1.5 s", async () => {
    const { sent, wait, run } = setup();
    const p = wait.queryOsc("127.0.0.1", 7001, "/a");
    expect(S().oscQuerying).toBe(1);
    await run(55);
    expect(sent).toEqual([]);
    await run(10);
    expect(sent).toEqual([{ host: "127.0.0.1", port: 7001, address: "/a", args: [{ type: "string", value: "?" }] }]);
    await run(1500);
    expect(await p).toBe(null);
    expect(S().oscQuerying).toBe(0);
  });

  it("waits for forwarding to be on before asking, within its 1.5 s", async () => {
    let on: () => void = () => undefined;
    const ready = new Promise<void>((r) => (on = r));
    const { sent, wait, run } = setup({ "/a": "7" }, () => ready);
    const p = wait.queryOsc("127.0.0.1", 7001, "/a");
    await run(400);
    expect(sent).toEqual([]);
    on();
    await run(20);
    expect(sent.map((m) => m.address)).toEqual(["/a"]);
    expect((await p)?.args).toEqual(["7"]);
  });

  it("every question on the address gets the echo; other addresses are ignored", async () => {
    const { wait } = setup();
    const a = wait.queryOsc("h", 1, "/x");
    const b = wait.queryOsc("h", 2, "/x");
    wait.feedOscWaiters({ address: "/nobody", args: ["1"], from: "" });
    wait.feedOscWaiters({ address: "/x", args: ["7"], from: "" });
    expect((await a)?.args).toEqual(["7"]);
    expect((await b)?.args).toEqual(["7"]);
    expect(S().oscQuerying).toBe(0);
  });
});

describe("follow lengths and modes", () => {
  it("two clips of one cue share one question; the week fraction and the play mode land on both", async () => {
    const { sent, wait, run } = setup({ [DUR]: "0.0001", [MODE]: "Play Once & Clear" });
    const ids = cueClips("/composition/layers/2/clips/3/connect", 2);
    const done = wait.autoFollowSecs(ids);
    await run(400);
    await done;
    expect(sent.filter((m) => m.address === DUR)).toHaveLength(1);
    expect(ids.map((id) => [S().clips[id]!.followSecs, S().clips[id]!.followMode])).toEqual([[60.48, "once"], [60.48, "once"]]);
    expect(wait.cachedClipSecs("/composition/layers/2/clips/3/connect")).toBe(60.48);
  });

  it("with Resolume silent each ON output is asked in turn, and nothing is written", async () => {
    const { sent, wait, run } = setup();
    const ids = cueClips("/composition/layers/2/clips/3/connect");
    const done = wait.autoFollowSecs(ids);
    await run(3200);
    await done;
    expect(sent.filter((m) => m.address === DUR).map((m) => m.port)).toEqual([7001, 7002]);
    expect(S().clips[ids[0]!]!.followSecs).toBeUndefined();
    expect(wait.followMissing(S())).toEqual(ids);
  });

  it.each([
    ["group layers answer: only they, marked rel", { "/composition/groups/2/layers/1/clips/4/transport/position/behaviour/duration": 20, "/composition/layers/5/clips/4/transport/position/behaviour/duration": 10 }, [{ layer: 1, secs: 20, rel: true }]],
    ["only plain layers answer: those", { "/composition/layers/5/clips/4/transport/position/behaviour/duration": 10, "/composition/layers/3/clips/4/transport/position/behaviour/duration": 4 }, [{ layer: 3, secs: 4 }, { layer: 5, secs: 10 }]],
  ])("a group column: %s", async (_n, answers, want) => {
    const { sent, wait, settle } = setup(answers);
    const ids = cueClips("/composition/groups/2/columns/4/connect");
    await settle(wait.autoFollowSecs(ids));
    expect(sent.filter((m) => m.address.endsWith("/duration")).length).toBeGreaterThanOrEqual(64);
    expect(S().clips[ids[0]!]!.followClips).toEqual(want);
  });

  it("missing data is asked at most every 20 s without force", async () => {
    const { wait, settle, timers } = setup({ [DUR]: 12.5, [MODE]: 1 });
    const [id] = cueClips("/composition/layers/2/clips/3/connect");
    expect(await settle(wait.autoFollowMissing(false))).toBe(1);
    expect(S().clips[id!]).toMatchObject({ followSecs: 12.5, followMode: "bounce" });
    S().setClipFollowSecs(id!, 0);
    timers.advance(15000);
    expect(await wait.autoFollowMissing(false)).toBe(0);
    expect(S().clips[id!]!.followSecs).toBeUndefined();
    timers.advance(5000);
    expect(await settle(wait.autoFollowMissing(false))).toBe(1);
  });
});

describe("follow settings", () => {
  it("switching on by hand drops the recorder's automatic mark; lengths of 0 or empty remove followSecs", () => {
    const [id] = cueClips("/composition/layers/1/clips/1/connect");
    S().setClipsFollow([id!], false);
    useStore.setState({ clips: { ...S().clips, [id!]: { ...S().clips[id!]!, follow: true, followAuto: true } } });
    S().setClipsFollow([id!], true);
    expect(S().clips[id!]!.followAuto).toBeUndefined();
    S().setClipFollowSecs(id!, "12.34567", "bounce");
    expect([S().clips[id!]!.followSecs, S().clips[id!]!.followMode]).toEqual([12.346, "bounce"]);
    for (const v of [0, "", "abc", -2]) {
      S().setClipFollowSecs(id!, 5);
      S().setClipFollowSecs(id!, v);
      expect("followSecs" in S().clips[id!]!).toBe(false);
    }
    expect(S().clips[id!]!.followMode).toBe("bounce");
  });
});
