// Decoding a song in the page when the back end could not analyse it (compressed formats). An hour-long set
// decoded at the device's rate holds hundreds of megabytes of samples and a peak scan that never lets go freezes
// the window, so the song is decoded at 11025 Hz into a one-frame offline context first (the decoder resamples to
// the context's rate), an ordinary context only when that fails, and the peak scan yields as it goes.
import { t } from "../../shared/texts/lang";

export const PEAK_COUNT = 1600;
export const YIELD_EVERY_SAMPLES = 4_000_000;
const COPY_BELOW_BYTES = 67_108_864;

interface Decoded {
  duration: number;
  numberOfChannels: number;
  getChannelData(i: number): ArrayLike<number>;
}
type Decode = (data: ArrayBuffer, ok?: (b: Decoded) => void, fail?: (e: unknown) => void) => Promise<Decoded> | void;
interface DecodeContext {
  decodeAudioData: Decode;
}

export interface DecodeEnv {
  Offline?: new (channels: number, length: number, rate: number) => DecodeContext;
  Online?: new () => DecodeContext & { close(): Promise<void> };
  yieldNow(): Promise<void>;
}

export function pageDecodeEnv(): DecodeEnv {
  const g = globalThis as unknown as { OfflineAudioContext?: DecodeEnv["Offline"]; AudioContext?: DecodeEnv["Online"] };
  return { Offline: g.OfflineAudioContext, Online: g.AudioContext, yieldNow: () => new Promise((r) => setTimeout(r, 0)) };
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
export async function peaksOf(channels: ArrayLike<number>[], yieldNow: () => Promise<void>, count = PEAK_COUNT): Promise<number[]> {
  const chans = channels.slice(0, 2);
  const frames = chans[0]?.length ?? 0;
  const slice = Math.max(1, Math.floor(frames / count));
  const out: number[] = [];
  let examined = 0;
  let nextYield = YIELD_EVERY_SAMPLES;
  for (let i = 0; i < count; i++) {
    const start = i * slice;
    const end = Math.min(frames, start + slice);
    let peak = 0;
    for (const ch of chans) for (let f = start; f < end; f++) peak = Math.max(peak, Math.abs(ch[f]!));
    out.push(Math.round(Math.min(1, peak) * 1000) / 1000);
    examined += Math.max(0, end - start) * chans.length;
    while (examined >= nextYield) {
      nextYield += YIELD_EVERY_SAMPLES;
      await yieldNow();
    }
  }
  return out;
}

async function summary(buf: Decoded, env: DecodeEnv): Promise<{ duration: number; peaks: number[] }> {
  const chans = Array.from({ length: Math.min(2, buf.numberOfChannels) }, (_, i) => buf.getChannelData(i));
  return { duration: buf.duration, peaks: await peaksOf(chans, env.yieldNow) };
}

export async function decodeSong(bytes: Uint8Array, env: DecodeEnv = pageDecodeEnv()): Promise<{ duration: number; peaks: number[] }> {
  if (env.Offline) {
    try {
      // A large song is handed over itself rather than copied; the decoder then takes its bytes, and the ordinary
      // context below has nothing left to try.
      const data = bytes.length < COPY_BELOW_BYTES ? bytes.slice().buffer : (bytes.buffer as ArrayBuffer);
      return await summary(await decodeWith(new env.Offline(1, 1, 11025), data), env);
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
