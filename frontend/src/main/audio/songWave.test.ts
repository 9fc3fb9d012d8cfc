import { describe, expect, it, vi } from "vitest";
import { scanLength } from "./decodeMp3";
import { ascii, fakeCodec, frames, infoFrame, join } from "./mp3Fixtures";
import { columnFolder, columnsOf, createSongWaves, signedByte, waveColumn, waveSpan, type DecodedAudio, type SongWaveDeps } from "./songWave";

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

  it.each([
    ["a stored song with its blob address: the blob", { ...stored, url: "blob:b" }, ["blob:b"], 0],
    ["a stored song whose blob address was released: the store", { ...stored, url: "blob:gone" }, ["blob:gone"], 1],
    ["a blob address and a data URL: the blob", { id: "m3", duration: 1, url: "blob:b", dataUrl: "data:x" }, ["blob:b"], 0],
    ["a released blob address and a data URL: the data URL", { id: "m3", duration: 1, url: "blob:gone", dataUrl: "data:x" }, ["blob:gone", "data:x"], 0],
  ])("reads the bytes of %s", async (_n, song, fetched, fromStore) => {
    const fetchBytes = vi.fn(async (u: string) => (u === "blob:gone" ? Promise.reject(new TypeError("Failed to fetch")) : new ArrayBuffer(4)));
    const d = deps({ fetchBytes });
    expect(await createSongWaves(d).songWave(song)).not.toBeNull();
    expect([fetchBytes.mock.calls.map((c) => c[0]), vi.mocked(d.audioGet).mock.calls.length]).toEqual([fetched, fromStore]);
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

describe("an MP3 decoded frame by frame into columns", () => {
  // A song of `seconds` at `rate`, decoded the two ways: at 11025 Hz as the offline context answers it (the signal
  // taken at 11025 Hz), and at its own rate in frames of `spf`, after `skip` leading samples of the decoder's own.
  async function bothWays(signal: (t: number, ch: number) => number, { rate = 44100, channels = 1, seconds = 0.3, skip = 0, spf = 1152 }) {
    const samples = Math.round(seconds * rate);
    const length = scanLength(samples, rate);
    const at11k = Array.from({ length: channels }, (_, ch) => Array.from({ length }, (_, j) => signal(j / 11025, ch)));
    const today = await columnsOf(decoded(at11k, 11025), async () => undefined);
    const fold = columnFolder({ sampleRate: rate, skip, samples });
    const native = Array.from({ length: channels }, (_, ch) => Float32Array.from({ length: skip + samples + spf }, (_, i) => (i < skip ? 0.99 : signal((i - skip) / rate, ch))));
    for (let at = 0; at < skip + samples; at += spf) fold.add(native.map((c) => c.subarray(at, at + spf)), spf);
    return { today: today!, frames: fold.columns()! };
  }
  const sine = (hz: number, a = 0.8) => (t: number) => a * Math.sin(2 * Math.PI * hz * t);
  // Each value held for four samples at 44.1 kHz: taking every fourth sample loses nothing. Elsewhere a column's
  // bytes may differ by up to 3 (about 1 % of full scale, mostly the RMS over a few cycles taken at other instants).
  const steps = (t: number) => (Math.floor(t * 11025 + 1e-6) % 37) / 40 - 0.4;

  it.each([
    ["held steps at 44.1 kHz, mono: the same bytes", 0, steps, {}],
    ["a 440 Hz sine at 44.1 kHz after 1105 leading samples", 3, sine(440), { skip: 1105 }],
    ["two channels averaged, 48 kHz", 3, (t: number, ch: number) => sine(220, 0.6)(t) + (ch ? 0.3 : -0.1), { rate: 48000, channels: 2 }],
    ["a swell at 22.05 kHz in frames of 576", 3, (t: number) => sine(330, t * 3)(t), { rate: 22050, spf: 576, seconds: 0.31 }],
  ] as const)("%s (bytes within %i)", async (_n, tolerance, signal, opts) => {
    const { today, frames } = await bothWays(signal, opts);
    expect(frames.length).toBe(today.length);
    const value = (b: Uint8Array, i: number) => (i % 3 === 2 ? b[i]! : signedByte(b[i]!));
    const worst = [0, 1, 2].map((k) => Math.max(...Array.from({ length: frames.length / 3 }, (_, c) => Math.abs(value(frames, c * 3 + k) - value(today, c * 3 + k)))));
    expect(Math.max(...worst)).toBeLessThanOrEqual(tolerance);
  });
});

describe("the waveform of an MP3 decoded in the page", () => {
  // Eight frames of a ramp after an Info frame (576 + 529 leading samples, 1000 cut at the end).
  const mp3 = join(infoFrame({ frames: 8 }), frames(8));
  const columnsOfMp3 = Math.ceil(scanLength(8 * 1152 - 1576, 44100) / (11025 / 200));
  const bytes = (b: Uint8Array) => async () => b.slice().buffer;

  it.each([
    ["WebCodecs decodes the MP3: the offline context is not asked", "ok", mp3, "codec"],
    ["WebCodecs does not offer MP3: the offline context decodes", "unsupported", mp3, "offline"],
    ["the decoder fails on a frame: the offline context decodes", "error", mp3, "offline"],
    ["the decoder answers too few samples: the offline context decodes", "short", mp3, "offline"],
    ["a song that is not an MP3: no decoder made, the offline context decodes", "ok", join(ascii("RIFF"), new Uint8Array(60)), "offline"],
    ["no WebCodecs in the page (the desktop window): the offline context decodes", "none", mp3, "offline"],
  ] as const)("%s", async (_n, how, song, by) => {
    const seen = { made: 0, chunks: 0, configs: [] as unknown[] };
    let turns = 0;
    const codecs = { ...(how === "none" ? {} : fakeCodec(how, 1152, seen)), yieldNow: () => (turns++, new Promise<void>((r) => setTimeout(r, 0))) };
    const d = deps({ audioGet: vi.fn(bytes(song)), codecs: () => codecs });
    const wave = await createSongWaves(d).songWave(stored);
    expect(d.decode).toHaveBeenCalledTimes(by === "offline" ? 1 : 0);
    if (by === "offline") {
      // The offline context gets the song's bytes whole, whatever the decoder did with them.
      expect(new Uint8Array(vi.mocked(d.decode).mock.calls[0]![0] as ArrayBuffer)).toEqual(song);
      return expect(wave).toMatchObject({ n: 1 });
    }
    expect([seen.made, seen.chunks, turns > 0]).toEqual([1, 8, true]);
    expect(wave!.n).toBe(columnsOfMp3);
    // The ramp climbs to 0.999 across the song.
    expect(Math.max(...Array.from({ length: wave!.n }, (_, c) => waveColumn(wave!.data, c).max))).toBeCloseTo(1, 1);
  });

  it("asks no decoder when audio_wave answers", async () => {
    const seen = { made: 0, chunks: 0, configs: [] as unknown[] };
    const d = deps({ audioWave: vi.fn(async () => new Uint8Array(3)), audioGet: vi.fn(bytes(mp3)), codecs: () => ({ ...fakeCodec("ok", 1152, seen), yieldNow: async () => undefined }) });
    expect(await createSongWaves(d).songWave(stored)).toMatchObject({ n: 1 });
    expect([seen.made, vi.mocked(d.audioGet).mock.calls.length, vi.mocked(d.decode).mock.calls.length]).toEqual([0, 0, 0]);
  });
});
