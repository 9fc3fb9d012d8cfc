// Song waveforms for the timeline: an overview of each song at 200 columns per second, computed once per song
// and shared by all its clips, from the back end's audio_wave or, failing that, decoded in the page (an MP3 frame
// by frame through WebCodecs where the web view offers it, as decodeMp3.ts does for the song's peaks, else through
// the offline context); and windows of a song at any resolution for zoomed views.
//
// SongWave.data holds 3 bytes per column: the minimum and the maximum as signed bytes (value × 127, a byte above
// 127 reads as byte − 256) and the RMS as an unsigned byte (value × 255).
import { audioRefId } from "./audioRefs";
import { codecLayout, decodeMp3Frames, scanLength, type CodecEnv } from "./decodeMp3";
import type { Mp3Layout } from "./mp3Frames";
import { SCAN_RATE } from "./songScan";

export const WAVE_RATE = 200;
// The rate the page decodes a song at for its peaks too: the frame fold below reckons lengths the same way.
export const DECODE_SAMPLE_RATE = SCAN_RATE;
const YIELD_EVERY = 20_000;

export interface SongWave {
  rate: number;
  n: number;
  data: Uint8Array;
}

export interface SongLike {
  id?: string | null;
  dataUrl?: string | null;
  url?: string | null;
  duration?: number | null;
}

export interface DecodedAudio {
  sampleRate: number;
  numberOfChannels: number;
  length: number;
  getChannelData(channel: number): Float32Array;
}

export interface SongWaveDeps {
  audioWave(id: string, t0: number, t1: number, cols: number): Promise<Uint8Array | null>;
  audioGet(id: string): Promise<Uint8Array | ArrayBuffer | null>;
  fetchBytes(url: string): Promise<ArrayBuffer>;
  // Decodes at 11025 Hz.
  decode(bytes: ArrayBuffer): Promise<DecodedAudio>;
  // The page's WebCodecs decoder, tried first for an MP3; none, or a failure, leaves the song to decode().
  codecs?(): CodecEnv;
  yieldNow(): Promise<void>;
}

export const signedByte = (b: number) => (b > 127 ? b - 256 : b);

// Column c of a wave as values: min and max in −1..1, rms in 0..1.
export function waveColumn(data: Uint8Array, c: number): { min: number; max: number; rms: number } {
  const i = c * 3;
  return { min: signedByte(data[i]!) / 127, max: signedByte(data[i + 1]!) / 127, rms: data[i + 2]! / 255 };
}

// Columns i0 up to i1 (at most n) of a wave folded into one: the least minimum (at most 1), the greatest maximum
// (at least −1) and the greatest RMS. Read as bytes: a zoomed-out song canvas folds a hundred columns per pixel.
export function waveSpan(data: Uint8Array, n: number, i0: number, i1: number): { min: number; max: number; rms: number } {
  let lo = 127;
  let hi = -127;
  let rms = 0;
  const end = Math.min(i1, n) * 3;
  for (let i = i0 * 3; i < end; i += 3) {
    const a = signedByte(data[i]!);
    const b = signedByte(data[i + 1]!);
    if (a < lo) lo = a;
    if (b > hi) hi = b;
    if (data[i + 2]! > rms) rms = data[i + 2]!;
  }
  return { min: lo / 127, max: hi / 127, rms: rms / 255 };
}

const storeId = (song: SongLike) => audioRefId(song.dataUrl);
export const songKey = (song: SongLike): string | null => storeId(song) ?? (song.id ? String(song.id) : null);

// A wave answer is whole columns or nothing.
const wholeColumns = (b: Uint8Array | null | undefined): Uint8Array | null => (b && b.length > 0 && b.length % 3 === 0 ? b : null);

const toArrayBuffer = (b: Uint8Array | ArrayBuffer): ArrayBuffer =>
  b instanceof ArrayBuffer ? b : (b.buffer.slice(b.byteOffset, b.byteOffset + b.byteLength) as ArrayBuffer);

// Column c of a wave from the extremes and the mean square of its samples.
function putColumn(out: Uint8Array, c: number, min: number, max: number, meanSquare: number) {
  out[c * 3] = Math.round(Math.max(-1, min) * 127) & 0xff;
  out[c * 3 + 1] = Math.round(Math.min(1, max) * 127) & 0xff;
  out[c * 3 + 2] = Math.round(Math.min(1, Math.sqrt(meanSquare)) * 255);
}

export async function columnsOf(audio: DecodedAudio, yieldNow: () => Promise<void>): Promise<Uint8Array | null> {
  const channels = Math.min(2, audio.numberOfChannels);
  if (channels < 1 || audio.length < 1) return null;
  const chans = Array.from({ length: channels }, (_, i) => audio.getChannelData(i));
  const per = audio.sampleRate / WAVE_RATE;
  const n = Math.ceil(audio.length / per);
  const out = new Uint8Array(n * 3);
  for (let c = 0; c < n; c++) {
    if (c > 0 && c % YIELD_EVERY === 0) await yieldNow();
    const s0 = Math.floor(c * per);
    const s1 = Math.min(audio.length, Math.floor((c + 1) * per));
    if (s1 <= s0) continue;
    let min = Infinity;
    let max = -Infinity;
    let sq = 0;
    for (let s = s0; s < s1; s++) {
      let v = 0;
      for (const ch of chans) v += ch[s]!;
      v /= channels;
      if (v < min) min = v;
      if (v > max) max = v;
      sq += v * v;
    }
    putColumn(out, c, min, max, sq / (s1 - s0));
  }
  return out;
}

// Folds decoded frames, as they come, into the columns columnsOf makes of the song decoded at 11025 Hz: song
// sample s (after the decoder's leading samples) lies at ⌊s / ratio⌋ there, and column c holds the samples from
// ⌊c · per⌋ up to ⌊(c + 1) · per⌋. Every sample at the song's own rate counts where the offline context keeps a
// smoothed fraction of them, so a column's extremes may differ from that path's by the resampler's smoothing.
export function columnFolder(layout: Pick<Mp3Layout, "sampleRate" | "skip" | "samples">) {
  const ratio = layout.sampleRate / DECODE_SAMPLE_RATE;
  const length = scanLength(layout.samples, layout.sampleRate);
  const per = DECODE_SAMPLE_RATE / WAVE_RATE;
  const out = new Uint8Array(Math.ceil(length / per) * 3);
  let decoded = 0;
  let col = 0;
  let end = Math.floor(per);
  let min = Infinity;
  let max = -Infinity;
  let sq = 0;
  let count = 0;
  const close = () => {
    if (count) putColumn(out, col, min, max, sq / count);
    [min, max, sq, count] = [Infinity, -Infinity, 0, 0];
  };
  return {
    // One frame's samples, channel by channel (the first two are averaged).
    add(channels: Float32Array[], frames: number) {
      const a = channels[0]!;
      const b = channels.length > 1 ? channels[1]! : null;
      for (let k = Math.max(0, layout.skip - decoded); k < frames; k++) {
        const at = Math.floor((decoded + k - layout.skip) / ratio);
        if (at >= length) break;
        while (at >= end) {
          close();
          col++;
          end = Math.floor((col + 1) * per);
        }
        const v = b ? (a[k]! + b[k]!) / 2 : a[k]!;
        if (v < min) min = v;
        if (v > max) max = v;
        sq += v * v;
        count++;
      }
      decoded += frames;
    },
    columns(): Uint8Array | null {
      close();
      return out.length ? out : null;
    },
  };
}

export function createSongWaves(deps: SongWaveDeps) {
  const cache = new Map<string, SongWave | Promise<SongWave | null>>();

  async function bytesOf(song: SongLike, id: string | null): Promise<ArrayBuffer | null> {
    // The page's own blob of the song first: the web view reads a blob off the page's thread, whereas the store's
    // answer and a data URL reach the page as base64 it decodes in tasks of a few hundred milliseconds for an
    // hour's MP3. A blob address already released leaves the store or the data URL.
    if (song.url?.startsWith("blob:")) {
      try {
        return await deps.fetchBytes(song.url);
      } catch {
        // read below
      }
    }
    if (id) {
      const b = await deps.audioGet(id);
      return b ? toArrayBuffer(b) : null;
    }
    const url = song.dataUrl || song.url;
    return url ? deps.fetchBytes(url) : null;
  }

  async function compute(song: SongLike, duration: number): Promise<Uint8Array | null> {
    const cols = Math.max(1, Math.round(duration * WAVE_RATE));
    const id = storeId(song);
    if (id) {
      const answer = wholeColumns(await deps.audioWave(id, 0, cols / WAVE_RATE, cols).catch(() => null));
      if (answer) return answer;
    }
    const bytes = await bytesOf(song, id);
    if (!bytes) return null;
    return (await viaCodecs(bytes)) ?? columnsOf(await deps.decode(bytes), deps.yieldNow);
  }

  // The offline context hands an hour's samples back to the page in one task of a second or two; the decoder
  // answers a frame at a time off the page's thread, and the page gets a turn between batches of frames.
  async function viaCodecs(bytes: ArrayBuffer): Promise<Uint8Array | null> {
    const env = deps.codecs?.();
    const song = new Uint8Array(bytes);
    const layout = env ? codecLayout(song, env) : null;
    if (!env || !layout) return null;
    const fold = columnFolder(layout);
    try {
      await decodeMp3Frames(song, layout, env, fold.add);
      return fold.columns();
    } catch {
      return null;
    }
  }

  function songWave(song: SongLike): Promise<SongWave | null> {
    const key = songKey(song);
    const duration = Number(song.duration);
    if (!key || !(duration > 0)) return Promise.resolve(null);
    const hit = cache.get(key);
    if (hit) return hit instanceof Promise ? hit : Promise.resolve(hit);
    const run = compute(song, duration)
      .catch(() => null)
      .then((data) => {
        if (!data) {
          cache.delete(key);
          return null;
        }
        const wave: SongWave = { rate: WAVE_RATE, n: data.length / 3, data };
        cache.set(key, wave);
        return wave;
      });
    cache.set(key, run);
    return run;
  }

  function songWaveNow(song: SongLike): SongWave | null {
    const key = songKey(song);
    const hit = key ? cache.get(key) : undefined;
    return hit && !(hit instanceof Promise) ? hit : null;
  }

  async function songWaveWindow(song: SongLike, t0: number, t1: number, columns: number): Promise<Uint8Array | null> {
    const id = storeId(song);
    if (!id) return null;
    const cols = Math.max(1, Math.round(columns));
    return wholeColumns(await deps.audioWave(id, t0, t1, cols).catch(() => null));
  }

  return { songWave, songWaveNow, songWaveWindow };
}
