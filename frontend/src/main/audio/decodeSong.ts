// Decoding a song in the page when the back end could not analyse it (compressed formats). An hour-long set
// decoded at the device's rate holds hundreds of megabytes of samples and a peak scan that never lets go freezes
// the window, so the song is decoded at 11025 Hz into a one-frame offline context (the decoder resamples to the
// context's rate), an ordinary context only when that fails, and the peak scan yields as it goes. An MP3 goes
// through WebCodecs frame by frame before either, where the web view offers it (decodeMp3.ts).
import type { KsrnShell } from "../../shell/host";
import { t } from "../../shared/texts/lang";
import { codecLayout, decodeMp3, type CodecEnv } from "./decodeMp3";
import { PEAK_COUNT, SCAN_RATE, YIELD_EVERY_SAMPLES } from "./songScan";

const COPY_BELOW_BYTES = 67_108_864;

interface Decoded {
  duration: number;
  numberOfChannels: number;
  length?: number;
  getChannelData(i: number): ArrayLike<number>;
  copyFromChannel?(dest: Float32Array, channel: number, start: number): void;
}

// The samples of a decoded song, read a stretch at a time.
export interface ChannelSource {
  channels: number;
  frames: number;
  // Frames start .. start + dest.length of a channel into dest.
  read(channel: number, start: number, dest: Float32Array): void;
}

export function arraySource(chans: ArrayLike<number>[]): ChannelSource {
  return {
    channels: chans.length,
    frames: chans[0]?.length ?? 0,
    read: (c, start, dest) => {
      const ch = chans[c]!;
      for (let i = 0; i < dest.length; i++) dest[i] = ch[start + i]!;
    },
  };
}

// The first two channels of a decoded song. Where the buffer can copy out a stretch, the scan reads it that way:
// the whole channel as one array would put an hour's samples (160 MB at 11025 Hz) on the page's heap at once.
function bufferSource(buf: Decoded): ChannelSource {
  const channels = Math.min(2, buf.numberOfChannels);
  if (typeof buf.copyFromChannel === "function" && typeof buf.length === "number")
    return { channels, frames: buf.length, read: (c, start, dest) => buf.copyFromChannel!(dest, c, start) };
  return arraySource(Array.from({ length: channels }, (_, i) => buf.getChannelData(i)));
}
type Decode = (data: ArrayBuffer, ok?: (b: Decoded) => void, fail?: (e: unknown) => void) => Promise<Decoded> | void;
interface DecodeContext {
  decodeAudioData: Decode;
}

export interface DecodeEnv extends CodecEnv {
  Offline?: new (channels: number, length: number, rate: number) => DecodeContext;
  Online?: new () => DecodeContext & { close(): Promise<void> };
}

export function pageDecodeEnv(): DecodeEnv {
  const g = globalThis as unknown as Pick<DecodeEnv, "AudioDecoder" | "EncodedAudioChunk"> & {
    OfflineAudioContext?: DecodeEnv["Offline"];
    AudioContext?: DecodeEnv["Online"];
    __KSRN_SHELL__?: Pick<KsrnShell, "webCodecsAudio">;
  };
  const codecs = g.__KSRN_SHELL__?.webCodecsAudio !== false;
  return {
    AudioDecoder: codecs ? g.AudioDecoder : undefined,
    EncodedAudioChunk: codecs ? g.EncodedAudioChunk : undefined,
    Offline: g.OfflineAudioContext,
    Online: g.AudioContext,
    yieldNow: () => new Promise((r) => setTimeout(r, 0)),
  };
}

// Older decoders answer only through their callbacks, newer ones through their promise as well: whichever settles
// first decides.
function decodeWith(ctx: DecodeContext, data: ArrayBuffer): Promise<Decoded> {
  return new Promise((resolve, reject) => {
    let settled = false;
    const ok = (b: Decoded) => {
      if (settled) return;
      settled = true;
      if (b && typeof b.getChannelData === "function") resolve(b);
      else reject(new Error(t("engine.decodeFailed")));
    };
    const fail = (e: unknown) => {
      if (settled) return;
      settled = true;
      reject(e instanceof Error ? e : new Error(t("engine.decodeFailed")));
    };
    try {
      const p = ctx.decodeAudioData(data, ok, fail);
      if (p && typeof p.then === "function") p.then(ok, fail);
    } catch (e) {
      fail(e);
    }
  });
}

// Peak overview: the loudest absolute sample of each slice over the first two channels, three decimals; after
// every 4,000,000 samples examined the scan gives the page a turn.
export async function peaksOf(source: ChannelSource, yieldNow: () => Promise<void>, count = PEAK_COUNT): Promise<number[]> {
  const channels = Math.min(2, source.channels);
  const frames = source.frames;
  const slice = Math.max(1, Math.floor(frames / count));
  const scratch = new Float32Array(Math.min(slice, frames));
  const out: number[] = [];
  let examined = 0;
  let nextYield = YIELD_EVERY_SAMPLES;
  for (let i = 0; i < count; i++) {
    const start = i * slice;
    const end = Math.min(frames, start + slice);
    let peak = 0;
    if (end > start) {
      const part = scratch.subarray(0, end - start);
      for (let c = 0; c < channels; c++) {
        source.read(c, start, part);
        for (let f = 0; f < part.length; f++) peak = Math.max(peak, Math.abs(part[f]!));
      }
    }
    out.push(Math.round(Math.min(1, peak) * 1000) / 1000);
    examined += Math.max(0, end - start) * channels;
    while (examined >= nextYield) {
      nextYield += YIELD_EVERY_SAMPLES;
      await yieldNow();
    }
  }
  return out;
}

async function summary(buf: Decoded, env: DecodeEnv): Promise<{ duration: number; peaks: number[] }> {
  return { duration: buf.duration, peaks: await peaksOf(bufferSource(buf), env.yieldNow) };
}

export async function decodeSong(bytes: Uint8Array, env: DecodeEnv = pageDecodeEnv()): Promise<{ duration: number; peaks: number[] }> {
  // An MP3 goes frame by frame through the web view's WebCodecs decoder where it has one: the offline context
  // below hands a long song's samples back in one task that holds the page for over a second per hour of music.
  // Any failure there leaves the song to the contexts.
  const layout = codecLayout(bytes, env);
  if (layout) {
    try {
      return await decodeMp3(bytes, layout, env);
    } catch {
      // decoded below
    }
  }
  if (env.Offline) {
    try {
      // A large song is handed over itself rather than copied; the decoder then takes its bytes, and the ordinary
      // context below has nothing left to try.
      const data = bytes.length < COPY_BELOW_BYTES ? bytes.slice().buffer : (bytes.buffer as ArrayBuffer);
      return await summary(await decodeWith(new env.Offline(1, 1, SCAN_RATE), data), env);
    } catch {
      if (!bytes.length) throw new Error(t("engine.decodeFailed"));
    }
  }
  if (!env.Online) throw new Error(t("engine.decodeFailed"));
  const ctx = new env.Online();
  try {
    return await summary(await decodeWith(ctx, bytes.slice().buffer), env);
  } catch {
    throw new Error(t("engine.decodeFailed"));
  } finally {
    ctx.close().catch(() => undefined);
  }
}
