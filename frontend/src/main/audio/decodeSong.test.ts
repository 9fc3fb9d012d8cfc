import { describe, expect, it, vi } from "vitest";
import { arraySource, decodeSong, peaksOf, type DecodeEnv } from "./decodeSong";
import { YIELD_EVERY_SAMPLES } from "./songScan";

const buffer = (duration: number, ...chans: number[][]) => ({ duration, numberOfChannels: chans.length, getChannelData: (i: number) => Float32Array.from(chans[i]!) });
type Answer = "promise" | "callback" | "reject" | "callback-fail" | "throw";

// A context class whose decoder answers in the given way and records how it was made and what it was given.
function fakeContext(how: Answer, made: unknown[][], given: ArrayBuffer[], closed = { n: 0 }) {
  return class {
    constructor(...args: unknown[]) {
      made.push(args);
    }
    decodeAudioData(data: ArrayBuffer, ok?: (b: unknown) => void, fail?: (e: unknown) => void) {
      given.push(data);
      const b = buffer(3, [0.5, -0.25]);
      if (how === "throw") throw new Error("bad");
      if (how === "callback") return void setTimeout(() => ok!(b), 0);
      if (how === "callback-fail") return void setTimeout(() => fail!(null), 0);
      return how === "promise" ? Promise.resolve(b) : Promise.reject(new DOMException("EncodingError"));
    }
    close() {
      closed.n++;
      return Promise.reject(new Error("already closed"));
    }
  };
}

function env(offline: Answer | null, online: Answer | null) {
  const made = { offline: [] as unknown[][], online: [] as unknown[][] };
  const given: ArrayBuffer[] = [];
  const closed = { n: 0 };
  const e: DecodeEnv = {
    Offline: offline ? (fakeContext(offline, made.offline, given) as never) : undefined,
    Online: online ? (fakeContext(online, made.online, given, closed) as never) : undefined,
    yieldNow: async () => undefined,
  };
  return { e, made, given, closed };
}

describe("decoding a song in the page", () => {
  it.each([
    ["the offline context answers by promise", "promise", "promise", 1, 0],
    ["the offline context answers by callback only", "callback", "promise", 1, 0],
    ["the offline context fails: the ordinary one decodes", "reject", "promise", 1, 1],
    ["the offline decoder fails by callback: the ordinary one answers by callback", "callback-fail", "callback", 1, 1],
    ["the offline decoder throws: the ordinary one decodes", "throw", "promise", 1, 1],
    ["no offline context: the ordinary one decodes", null, "promise", 0, 1],
  ] as const)("%s", async (_n, offline, online, offlineMade, onlineMade) => {
    const { e, made, closed } = env(offline, online);
    const got = await decodeSong(Uint8Array.from([1, 2, 3]), e);
    expect(got.duration).toBe(3);
    expect(got.peaks.slice(0, 3)).toEqual([0.5, 0.25, 0]);
    expect([made.offline.length, made.online.length, closed.n]).toEqual([offlineMade, onlineMade, onlineMade]);
    if (offlineMade) expect(made.offline[0]).toEqual([1, 1, 11025]);
  });

  it.each([
    ["both fail", "reject", "callback-fail"],
    ["the offline one fails and there is no ordinary one", "reject", null],
    ["there is no context at all", null, null],
  ] as const)("fails with the decode message when %s", async (_n, offline, online) => {
    await expect(decodeSong(Uint8Array.from([1]), env(offline, online).e)).rejects.toThrow("Could not decode the audio");
  });

  it("gives up after the offline context when there are no bytes", async () => {
    const { e, made } = env("reject", "promise");
    await expect(decodeSong(new Uint8Array(0), e)).rejects.toThrow();
    expect(made.online).toHaveLength(0);
  });

  it("reads a buffer that can copy out a stretch one slice at a time, never its whole channels", async () => {
    const frames = 16_000;
    const chans = [Float32Array.from({ length: frames }, (_, i) => Math.sin(i / 7) * (i / frames)), Float32Array.from({ length: frames }, (_, i) => (i === 12_345 ? -0.9 : 0.1))];
    const reads: number[] = [];
    const buf = {
      duration: 4,
      numberOfChannels: 3,
      length: frames,
      getChannelData: () => {
        throw new Error("the whole channel was asked for");
      },
      copyFromChannel: (dest: Float32Array, c: number, start: number) => {
        reads.push(dest.length);
        dest.set(chans[c]!.subarray(start, start + dest.length));
      },
    };
    const e: DecodeEnv = { Offline: class { decodeAudioData = async () => buf; } as never, yieldNow: async () => undefined };
    const got = await decodeSong(Uint8Array.from([1]), e);
    expect(got.peaks).toEqual(await peaksOf(arraySource(chans), async () => undefined));
    expect(got.peaks[Math.floor(12_345 / 10)]).toBe(0.9);
    expect(Math.max(...reads)).toBe(10);
    expect(reads).toHaveLength(3200);
  });

  it("hands the offline decoder a copy of a song under 64 MiB, the caller's bytes untouched", async () => {
    const { e, given } = env("promise", null);
    const bytes = Uint8Array.from([7, 8, 9]);
    await decodeSong(bytes, e);
    expect([given[0] === bytes.buffer, new Uint8Array(given[0]!)]).toEqual([false, Uint8Array.from([7, 8, 9])]);
  });
});

describe("peak scan", () => {
  it("gives 1000 one-frame slices and 600 zeros for a 1000-frame song, three decimals, at most 1", async () => {
    const ch = Float32Array.from({ length: 1000 }, (_, i) => (i % 2 ? -0.5 : 0.25));
    const p = await peaksOf(arraySource([ch, new Float32Array(1000).fill(2)]), async () => undefined);
    expect(p).toHaveLength(1600);
    expect(p.slice(0, 3)).toEqual([1, 1, 1]);
    expect(p.slice(1000).every((v) => v === 0)).toBe(true);
    expect(await peaksOf(arraySource([Float32Array.from([0.12345])]), async () => undefined, 2)).toEqual([0.123, 0]);
  });

  it.each([
    ["one channel just under the step", 1, YIELD_EVERY_SAMPLES - 1600, 0],
    ["one channel of exactly one step", 1, YIELD_EVERY_SAMPLES, 1],
    ["two channels count both", 2, YIELD_EVERY_SAMPLES, 2],
    ["a third channel is not examined", 3, YIELD_EVERY_SAMPLES, 2],
  ])("yields every 4,000,000 samples examined: %s", async (_n, channels, frames, yields) => {
    const ch = new Float32Array(frames);
    const yieldNow = vi.fn(async () => undefined);
    await peaksOf(arraySource(Array.from({ length: channels }, () => ch)), yieldNow);
    expect(yieldNow).toHaveBeenCalledTimes(yields);
  });
});
