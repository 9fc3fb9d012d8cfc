// An MP3 song decoded frame by frame through the web view's WebCodecs decoder. The web view's decodeAudioData
// hands an hour's samples back to the page in one go (over a second of the page's own thread for a 60-minute
// set), whereas this decoder works off the page's thread and answers a frame at a time: the page only folds each
// frame into the peak overview, in tasks of a millisecond, and never holds the song's samples. Duration and peaks
// are those of the song decoded at 11025 Hz, as the ordinary path answers them.
import { mp3Layout, type Mp3Layout } from "./mp3Frames";
import { PEAK_COUNT, SCAN_RATE, YIELD_EVERY_SAMPLES } from "./songScan";

// The decoded song's length at 11025 Hz, reckoned as the web view's own resampler does.
export const scanLength = (samples: number, rate: number) => Math.floor(samples / (rate / SCAN_RATE));

interface Frames {
  numberOfFrames: number;
  numberOfChannels: number;
  allocationSize(o: { planeIndex: number; format: "f32-planar" }): number;
  copyTo(dest: Float32Array, o: { planeIndex: number; format: "f32-planar" }): void;
  close(): void;
}
interface Config {
  codec: "mp3";
  sampleRate: number;
  numberOfChannels: number;
}
export interface CodecDecoder {
  readonly decodeQueueSize: number;
  configure(c: Config): void;
  decode(chunk: unknown): void;
  flush(): Promise<void>;
  close(): void;
  readonly state: string;
}
export interface CodecEnv {
  AudioDecoder?: {
    new (init: { output: (f: Frames) => void; error: (e: unknown) => void }): CodecDecoder;
    isConfigSupported(c: Config): Promise<{ supported?: boolean }>;
  };
  EncodedAudioChunk?: new (init: { type: "key"; timestamp: number; data: Uint8Array }) => unknown;
  yieldNow(): Promise<void>;
}

// Folds decoded frames into the peak overview of the song at 11025 Hz: song sample s (after the decoder's leading
// samples are dropped) lies at ⌊s / ratio⌋ there, in slice ⌊that / slice length⌋, as the ordinary scan slices it.
export function peakFolder(layout: Pick<Mp3Layout, "sampleRate" | "skip" | "samples">, count = PEAK_COUNT) {
  const ratio = layout.sampleRate / SCAN_RATE;
  const length = scanLength(layout.samples, layout.sampleRate);
  const slice = Math.max(1, Math.floor(length / count));
  const peaks = new Float64Array(count);
  let decoded = 0;
  return {
    length,
    // One frame's samples, channel by channel (the first two at most).
    add(channels: Float32Array[], frames: number) {
      const from = Math.max(0, layout.skip - decoded);
      for (const ch of channels.slice(0, 2)) {
        for (let k = from; k < frames; k++) {
          const at = Math.floor((decoded + k - layout.skip) / ratio);
          if (at >= length) break;
          const i = Math.floor(at / slice);
          if (i >= count) break;
          const v = Math.abs(ch[k]!);
          if (v > peaks[i]!) peaks[i] = v;
        }
      }
      decoded += frames;
    },
    peaks: () => Array.from(peaks, (p) => Math.round(Math.min(1, p) * 1000) / 1000),
  };
}

// The layout of a song the web view's WebCodecs decoder can take: an MP3 whose frames this walk accounts for, where
// the page has the decoder at all; else null, and the song is decoded the ordinary way.
export const codecLayout = (bytes: Uint8Array, env: CodecEnv): Mp3Layout | null =>
  env.AudioDecoder && env.EncodedAudioChunk ? mp3Layout(bytes) : null;

// Decodes the song frame by frame, handing each frame's samples (the first two channels) to `add` as it comes.
// Throws where the decoder refuses the song, fails on a frame or answers fewer samples than the song holds.
export async function decodeMp3Frames(bytes: Uint8Array, layout: Mp3Layout, env: CodecEnv, add: (channels: Float32Array[], frames: number) => void): Promise<void> {
  const { AudioDecoder: Decoder, EncodedAudioChunk: Chunk } = env;
  if (!Decoder || !Chunk) throw new Error("no WebCodecs decoder");
  const config: Config = { codec: "mp3", sampleRate: layout.sampleRate, numberOfChannels: layout.channels };
  if (!(await Decoder.isConfigSupported(config)).supported) throw new Error("MP3 is not offered");
  const scratch: Float32Array[] = [];
  let decoded = 0;
  let failure: unknown = null;
  const decoder = new Decoder({
    output: (f) => {
      try {
        const channels = Math.min(2, f.numberOfChannels);
        for (let c = 0; c < channels; c++) {
          const n = f.allocationSize({ planeIndex: c, format: "f32-planar" }) / 4;
          if (!scratch[c] || scratch[c]!.length < n) scratch[c] = new Float32Array(n);
          f.copyTo(scratch[c]!, { planeIndex: c, format: "f32-planar" });
        }
        add(scratch.slice(0, channels), f.numberOfFrames);
        decoded += f.numberOfFrames;
      } catch (e) {
        failure ??= e;
      } finally {
        f.close();
      }
    },
    error: (e) => (failure ??= e),
  });
  try {
    decoder.configure(config);
    // The frames go in in batches of 4,000,000 samples, each followed by a turn for the page while the
    // decoder works through them.
    const batch = Math.max(1, Math.ceil(YIELD_EVERY_SAMPLES / (layout.samplesPerFrame * Math.min(2, layout.channels))));
    const usPerFrame = (layout.samplesPerFrame * 1e6) / layout.sampleRate;
    for (let i = 0; i < layout.offsets.length && !failure; ) {
      for (const end = Math.min(layout.offsets.length, i + batch); i < end; i++) {
        const at = layout.offsets[i]!;
        decoder.decode(new Chunk({ type: "key", timestamp: Math.round(i * usPerFrame), data: bytes.subarray(at, at + layout.sizes[i]!) }));
      }
      do await env.yieldNow();
      while (decoder.decodeQueueSize > batch / 2 && !failure);
    }
    if (!failure) await decoder.flush();
  } finally {
    if (decoder.state !== "closed") decoder.close();
  }
  if (failure) throw failure instanceof Error ? failure : new Error(String(failure));
  // A decoder that answered fewer samples than the song holds has not decoded it.
  if (decoded < layout.skip + layout.samples) throw new Error(`the decoder answered ${decoded} samples`);
}

export async function decodeMp3(bytes: Uint8Array, layout: Mp3Layout, env: CodecEnv): Promise<{ duration: number; peaks: number[] }> {
  const fold = peakFolder(layout);
  await decodeMp3Frames(bytes, layout, env, fold.add);
  return { duration: fold.length / SCAN_RATE, peaks: fold.peaks() };
}
