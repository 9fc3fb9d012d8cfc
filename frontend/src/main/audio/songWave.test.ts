import { describe, expect, it, vi } from "vitest";
import { columnsOf, createSongWaves, signedByte, waveColumn, waveSpan, type DecodedAudio, type SongWaveDeps } from "./songWave";

const decoded = (channels: number[][], sampleRate = 11025): DecodedAudio => ({
  sampleRate,
  numberOfChannels: channels.length,
  length: channels[0]!.length,
  getChannelData: (i) => Float32Array.from(channels[i]!),
});

function deps(over: Partial<SongWaveDeps> = {}) {
  return {
    audioWave: vi.fn(async () => null as Uint8Array | null),
    audioGet: vi.fn(async () => new Uint8Array([1, 2, 3])),
    fetchBytes: vi.fn(async () => new ArrayBuffer(4)),
    decode: vi.fn(async () => decoded([[0.5, -0.5]], 400)),
    yieldNow: vi.fn(async () => undefined),
    ...over,
  };
}

const stored = { id: "m1", dataUrl: "@@AUDIO:a7@@", duration: 3 };

describe("song waves", () => {
  it.each([
    [0, 0], [127, 127], [128, -128], [255, -1], [129, -127],
  ])("byte %i reads as %i", (b, v) => expect(signedByte(b)).toBe(v));

  // Three columns: (−64, 32, 51), (−128, 127, 255), (10, 20, 0).
  const three = Uint8Array.from([192, 32, 51, 128, 127, 255, 10, 20, 0]);
  it.each([
    ["one column", 0, 1, { min: -64 / 127, max: 32 / 127, rms: 51 / 255 }],
    ["the extremes over all", 0, 3, { min: -128 / 127, max: 1, rms: 1 }],
    ["a range past the end stops at the last column", 2, 9, { min: 10 / 127, max: 20 / 127, rms: 0 }],
    ["an empty range: min 1, max −1", 3, 5, { min: 1, max: -1, rms: 0 }],
  ])("a folded span: %s", (_, i0, i1, want) => expect(waveSpan(three, 3, i0, i1)).toEqual(want));

  it("asks audio_wave for the overview once for concurrent callers", async () => {
    const d = deps({ audioWave: vi.fn(async () => new Uint8Array([0x81, 0x7f, 255, 0, 0, 0])) });
    const w = createSongWaves(d);
    const [a, b] = await Promise.all([w.songWave(stored), w.songWave({ ...stored, id: "other" })]);
    expect(d.audioWave).toHaveBeenCalledTimes(1);
    expect(d.audioWave).toHaveBeenCalledWith("a7", 0, 3, 600);
    expect(a).toBe(b);
    expect(a).toMatchObject({ rate: 200, n: 2 });
    expect(waveColumn(a!.data, 0)).toEqual({ min: -1, max: 1, rms: 1 });
    expect(w.songWaveNow(stored)).toBe(a);
  });

  it.each([
    ["an empty answer", new Uint8Array(0)],
    ["an answer not in whole columns", new Uint8Array(4)],
    ["a failed command", "reject"],
  ])("decodes the song in the page after %s", async (_, answer) => {
    const d = deps({ audioWave: vi.fn(async () => (answer === "reject" ? Promise.reject(new Error("x")) : (answer as Uint8Array))) });
    const wave = await createSongWaves(d).songWave(stored);
    expect(d.audioGet).toHaveBeenCalledWith("a7");
    expect(wave).toMatchObject({ n: 1 });
  });

  it("decodes a song outside the store from its address, keyed by its id", async () => {
    const d = deps();
    const w = createSongWaves(d);
    await w.songWave({ id: "m2", dataUrl: "data:audio/wav;base64,AAAA", duration: 1 });
    expect(d.audioWave).not.toHaveBeenCalled();
    expect(d.fetchBytes).toHaveBeenCalledWith("data:audio/wav;base64,AAAA");
    expect(w.songWaveNow({ id: "m2" })).not.toBeNull();
    expect(await w.songWaveWindow({ id: "m2", dataUrl: "data:x" }, 0, 1, 10)).toBeNull();
  });

  it("leaves no entry after a failure, and the next call tries again", async () => {
    const decode = vi.fn().mockRejectedValueOnce(new Error("bad")).mockResolvedValue(decoded([[0.1]], 200));
    const d = deps({ decode });
    const w = createSongWaves(d);
    expect(await w.songWave(stored)).toBeNull();
    expect(w.songWaveNow(stored)).toBeNull();
    expect(await w.songWave(stored)).not.toBeNull();
    expect(decode).toHaveBeenCalledTimes(2);
  });

  it.each([
    ["no duration", { id: "m", duration: 0 }],
    ["no key", { duration: 3 }],
  ])("answers null at once for a song with %s", async (_, song) => {
    const d = deps();
    expect(await createSongWaves(d).songWave(song)).toBeNull();
    expect(d.audioGet).not.toHaveBeenCalled();
  });

  it("asks windows in whole columns and refuses broken answers", async () => {
    const audioWave = vi.fn(async (_id: string, _t0: number, _t1: number, cols: number) => new Uint8Array(cols === 3 ? 9 : 5));
    const w = createSongWaves(deps({ audioWave }));
    expect(await w.songWaveWindow(stored, 1, 2, 2.6)).toHaveLength(9);
    expect(await w.songWaveWindow(stored, 1, 2, 1.9)).toBeNull();
    expect(await w.songWaveWindow(stored, 1, 2, -4)).toBeNull();
    expect(audioWave).toHaveBeenLastCalledWith("a7", 1, 2, 1);
  });
});

describe("decoding into columns", () => {
  it("averages two channels, ignores a third, clamps and keeps a short last column", async () => {
    // 4 samples per column at 800 Hz; the third channel would drag everything to zero.
    const left = [1, 1, -1, -1, 0.5];
    const right = [1, 0, -1, -1, 0.5];
    const third = [-9, -9, -9, -9, -9];
    const data = await columnsOf(decoded([left, right, third], 800), async () => undefined);
    expect(data).toHaveLength(6);
    expect(waveColumn(data!, 0)).toEqual({ min: -1, max: 1, rms: expect.closeTo(Math.sqrt(3.25 / 4), 2) });
    expect(waveColumn(data!, 1).min).toBeCloseTo(64 / 127);
  });

  it("yields to the page every 20,000 columns", async () => {
    const yieldNow = vi.fn(async () => undefined);
    await columnsOf(decoded([new Array(45_000).fill(0.1)], 200), yieldNow);
    expect(yieldNow).toHaveBeenCalledTimes(2);
  });
});
