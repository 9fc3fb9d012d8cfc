import { describe, expect, it } from "vitest";
import { peakFolder, scanLength } from "./decodeMp3";
import { arraySource, decodeSong, pageDecodeEnv, peaksOf, type DecodeEnv } from "./decodeSong";
import { DECODER_DELAY, mp3Layout } from "./mp3Frames";
import { ascii, fakeCodec, frame, frames, infoFrame, join } from "./mp3Fixtures";

const id3v2 = join(ascii("ID3"), Uint8Array.from([4, 0, 0, 0, 0, 1, 2]), new Uint8Array(130)); // 130 bytes of tag
const id3v1 = join(ascii("TAG"), new Uint8Array(125));

describe("the frames of an MP3 file", () => {
  it.each([
    ["plain frames: every frame is sound", frames(5), { sampleRate: 44100, channels: 1, count: 5, first: 0, skip: 0, samples: 5 * 1152 }],
    ["an ID3v2 tag before and an ID3v1 tag after", join(id3v2, frames(5), id3v1), { count: 5, first: 140, skip: 0, samples: 5 * 1152 }],
    ["an Info frame with a LAME tag: not sound, delay and padding cut", join(infoFrame({ frames: 5 }), frames(5)), { count: 5, first: 208, skip: 576 + DECODER_DELAY, samples: 5 * 1152 - 1576 }],
    ["a Xing frame without a frame count", join(infoFrame({ id: "Xing" }), frames(4)), { count: 4, skip: 576 + DECODER_DELAY, samples: 4 * 1152 - 1576 }],
    ["an Info frame of another encoder: nothing cut", join(infoFrame({ frames: 3, encoder: "GOGO" }), frames(3)), { count: 3, skip: 0, samples: 3 * 1152 }],
    ["MPEG-2 stereo at 24 kHz: 576 samples a frame", frames(3, { version: 2, rate: 1, mono: false }), { sampleRate: 24000, channels: 2, count: 3, samples: 3 * 576 }],
    ["MPEG-2.5 at 8 kHz, padded frames", frames(2, { version: 2.5, rate: 2, pad: 1 }), { sampleRate: 8000, count: 2, samples: 2 * 576 }],
  ])("%s", (_n, bytes, want) => {
    const l = mp3Layout(bytes)!;
    expect({ sampleRate: l.sampleRate, channels: l.channels, count: l.offsets.length, first: l.offsets[0], skip: l.skip, samples: l.samples }).toMatchObject(want);
    expect(l.offsets.every((at, i) => i === 0 || at === l.offsets[i - 1]! + l.sizes[i - 1]!)).toBe(true);
  });

  it.each([
    ["no frame at all (a WAV file)", join(ascii("RIFF"), new Uint8Array(60))],
    ["layer II frames", frames(3, { layer: 2 })],
    ["free-format frames", frames(3, { bitrate: 0 })],
    ["a change of rate", join(frames(2), frames(2, { rate: 1 }))],
    ["a change from mono to stereo", join(frames(2), frames(2, { mono: false }))],
    ["stray bytes between frames", join(frames(2), Uint8Array.from([0, 1]), frames(2))],
    ["a last frame cut short", frames(3).subarray(0, 3 * frame().length - 10)],
    ["an Info frame counting other frames than the file holds", join(infoFrame({ frames: 6 }), frames(5))],
    ["a VBRI frame", (() => { const f = frame(); f.set(ascii("VBRI"), 36); return join(f, frames(3)); })()],
    ["a LAME tag cutting more than the song", join(infoFrame({ frames: 1, delay: 1000, padding: 1000 }), frames(1))],
  ])("leaves to the ordinary decoder: %s", (_n, bytes) => {
    expect(mp3Layout(bytes)).toBeNull();
  });
});

describe("peaks folded frame by frame", () => {
  // A song's samples at a rate, fed in frames after `skip` leading samples, against the scan of the same song
  // resampled by picking every ratio-th sample (enough here: the folder only decides which slice a sample is in).
  it.each([
    ["at 11025 Hz, a partial frame at the end", 11025, 0, 3 * 11025 + 17, 1152],
    ["at 11025 Hz after 1105 leading samples", 11025, 1105, 1600 * 7 + 3, 1152],
    ["under 1600 samples: one per slice, the rest zeros", 11025, 529, 1000, 576],
  ])("%s", async (_n, rate, skip, samples, spf) => {
    const song = Float32Array.from({ length: samples }, (_, i) => Math.sin(i * 0.37) * ((i % 977) / 977));
    const fold = peakFolder({ sampleRate: rate, skip, samples });
    const decoded = new Float32Array(skip + samples + spf);
    decoded.set(song, skip);
    decoded.fill(0.99, skip + samples);
    for (let at = 0; at < skip + samples; at += spf) fold.add([decoded.subarray(at, at + spf)], spf);
    expect(fold.length).toBe(samples);
    expect(fold.peaks()).toEqual(await peaksOf(arraySource([song]), async () => undefined));
  });

  it.each([
    [44100, 158_760_000, 39_690_000],
    [44100, 13230, 3307],
    [48000, 81600, 18742],
    [22050, 28665, 14332],
  ])("a song of %i Hz and %i samples is %i samples long at 11025 Hz, as the web view resamples it", (rate, samples, want) => {
    expect(scanLength(samples, rate)).toBe(want);
  });

  it("a loud sample lands in the slice of its place at 11025 Hz", () => {
    const fold = peakFolder({ sampleRate: 44100, skip: 0, samples: 44100 * 16 });
    const decoded = new Float32Array(44100 * 16);
    decoded[4 * 11025 * 3] = -0.5; // the first sample of second 3: slice 300 of 1600 over 16 s
    fold.add([decoded], decoded.length);
    const p = fold.peaks();
    expect([p[299], p[300], p[301]]).toEqual([0, 0.5, 0]);
  });
});

describe("decoding an MP3 song", () => {
  const song = join(infoFrame({ frames: 8 }), frames(8));
  const songSamples = 8 * 1152 - 1576;
  const offline = (made: { n: number }) =>
    class {
      constructor() {
        made.n++;
      }
      decodeAudioData = async () => ({ duration: 9, numberOfChannels: 1, getChannelData: () => Float32Array.from([0.25]) });
    };

  it.each([
    ["WebCodecs decodes an MP3 it offers: no context is made", "ok", song, "codec"],
    ["WebCodecs does not offer MP3: the offline context decodes", "unsupported", song, "offline"],
    ["the decoder fails on a frame: the offline context decodes", "error", song, "offline"],
    ["the decoder answers fewer samples than the song holds: the offline context decodes", "short", song, "offline"],
    ["the decoder refuses its configuration: the offline context decodes", "throws", song, "offline"],
    ["a file that is not an MP3 goes to the offline context, no decoder made", "ok", join(ascii("RIFF"), new Uint8Array(60)), "offline"],
  ] as const)("%s", async (_n, how, bytes, by) => {
    const seen = { made: 0, chunks: 0, configs: [] as unknown[] };
    const made = { n: 0 };
    let yields = 0;
    const e: DecodeEnv = { ...fakeCodec(how, 1152, seen), Offline: offline(made) as never, yieldNow: () => (yields++, new Promise((r) => setTimeout(r, 0))) };
    const got = await decodeSong(bytes, e);
    expect(made.n).toBe(by === "offline" ? 1 : 0);
    if (by === "offline") return expect(got.duration).toBe(9);
    expect(seen.configs).toEqual([{ codec: "mp3", sampleRate: 44100, numberOfChannels: 1 }]);
    expect(seen.chunks).toBe(8);
    expect(yields).toBeGreaterThan(0);
    expect(got.duration).toBe(scanLength(songSamples, 44100) / 11025);
    // The ramp's samples after the decoder's leading ones, at 11025 Hz: the loudest of each slice.
    expect(Math.max(...got.peaks)).toBe(0.999);
  });

  it("without a WebCodecs decoder the contexts decode as before", async () => {
    const made = { n: 0 };
    const got = await decodeSong(song, { Offline: offline(made) as never, yieldNow: async () => undefined });
    expect([made.n, got.duration]).toEqual([1, 9]);
  });

  it("gives the page a turn after every 4,000,000 samples' worth of frames", async () => {
    const many = frames(3473 * 2 + 1);
    const seen = { made: 0, chunks: 0, configs: [] as unknown[] };
    const queued: number[] = [];
    const codec = fakeCodec("ok", 1152, seen);
    const e: DecodeEnv = { ...codec, yieldNow: () => (queued.push(seen.chunks), new Promise((r) => setTimeout(r, 0))) };
    await decodeSong(many, e);
    // 3473 frames of 1152 samples are the first batch past 4,000,000 samples.
    expect([...new Set(queued)]).toEqual([3473, 6946, 6947]);
  });
});

describe("the page's decoders", () => {
  it.each([
    ["a page without a host shell", undefined, true],
    ["a host that offers WebCodecs audio (the browser host)", { webCodecsAudio: true }, true],
    ["the desktop window, whose web view ends its process reading a decoded frame", { webCodecsAudio: false }, false],
  ])("%s: WebCodecs used: %s", (_n, shell, used) => {
    const g = globalThis as Record<string, unknown>;
    const saved = [g.__KSRN_SHELL__, g.AudioDecoder, g.EncodedAudioChunk];
    Object.assign(g, { __KSRN_SHELL__: shell, AudioDecoder: class {}, EncodedAudioChunk: class {} });
    try {
      const e = pageDecodeEnv();
      expect([!!e.AudioDecoder, !!e.EncodedAudioChunk]).toEqual([used, used]);
    } finally {
      [g.__KSRN_SHELL__, g.AudioDecoder, g.EncodedAudioChunk] = saved;
    }
  });
});
