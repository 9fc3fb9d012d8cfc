// MP3 files and a WebCodecs decoder made up for the audio tests: frames with real headers and silent bodies, and a
// decoder that answers each chunk with a frame of a ramp.
import type { CodecEnv } from "./decodeMp3";

// A frame header: MPEG version (1, 2 or 2.5), layer III unless told, bitrate and rate indices, mono or stereo.
export function frame({ version = 1, layer = 3, bitrate = 5, rate = 0, mono = true, pad = 0 } = {}): Uint8Array {
  const v = version === 1 ? 3 : version === 2 ? 2 : 0;
  const h = [0xff, 0xe0 | (v << 3) | ((4 - layer) << 1) | 1, (bitrate << 4) | (rate << 2) | (pad << 1), mono ? 0xc0 : 0];
  const spf = version === 1 ? 1152 : 576;
  const rates = [44100, 48000, 32000].map((r) => r / (version === 1 ? 1 : version === 2 ? 2 : 4));
  const kbps = (version === 1 ? [0, 32, 40, 48, 56, 64, 80, 96, 112, 128] : [0, 8, 16, 24, 32, 40, 48, 56, 64, 80])[bitrate]!;
  const size = Math.floor(((spf / 8) * kbps * 1000) / rates[rate]!) + pad;
  const f = new Uint8Array(Math.max(64, size)); // a free-format frame states no size
  f.set(h);
  return f;
}
export const ascii = (s: string) => Uint8Array.from(s, (c) => c.charCodeAt(0));
export const join = (...parts: Uint8Array[]) => {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  parts.reduce((at, p) => (out.set(p, at), at + p.length), 0);
  return out;
};
// The first frame as a Xing/Info frame of an MPEG-1 mono stream: frame count, and a LAME tag with delay and padding.
export function infoFrame({ id = "Info", frames, encoder = "LAME", delay = 576, padding = 1000 }: { id?: string; frames?: number; encoder?: string; delay?: number; padding?: number }) {
  const f = frame();
  let p = 4 + 17;
  f.set(ascii(id), p);
  f.set([0, 0, 0, frames === undefined ? 0 : 1], p + 4);
  p += 8;
  if (frames !== undefined) {
    f.set([frames >>> 24, (frames >> 16) & 255, (frames >> 8) & 255, frames & 255], p);
    p += 4;
  }
  f.set(ascii(encoder + "3.100"), p);
  const v = (delay << 12) | padding;
  f.set([v >> 16, (v >> 8) & 255, v & 255], p + 21);
  return f;
}
export const frames = (n: number, opts?: Parameters<typeof frame>[0]) => join(...Array.from({ length: n }, () => frame(opts)));
// A WebCodecs decoder over a song that is a ramp: each chunk answers one frame, frame i holding samples from
// i * spf on, in a later task. `how` makes it fail in one way.
export type How = "ok" | "unsupported" | "error" | "short" | "throws";
export function fakeCodec(how: How, spf: number, seen: { made: number; chunks: number; configs: unknown[] }): Required<Pick<CodecEnv, "AudioDecoder" | "EncodedAudioChunk">> {
  class Decoder {
    state = "unconfigured";
    decodeQueueSize = 0;
    private n = 0;
    constructor(private init: { output: (f: unknown) => void; error: (e: unknown) => void }) {
      seen.made++;
    }
    static async isConfigSupported(c: unknown) {
      seen.configs.push(c);
      return { supported: how !== "unsupported" };
    }
    configure() {
      if (how === "throws") throw new DOMException("NotSupportedError");
      this.state = "configured";
    }
    decode() {
      const i = this.n++;
      seen.chunks++;
      this.decodeQueueSize++;
      setTimeout(() => {
        this.decodeQueueSize--;
        if (how === "error" && i === 2) return this.init.error(new DOMException("EncodingError"));
        if (how === "short" && i > 0) return;
        this.init.output({
          numberOfFrames: spf,
          numberOfChannels: 1,
          allocationSize: () => spf * 4,
          copyTo: (dest: Float32Array) => dest.forEach((_, k) => (dest[k] = ((i * spf + k) % 1000) / 1000)),
          close: () => undefined,
        });
      }, 0);
    }
    flush() {
      return new Promise<void>((r) => setTimeout(r, 1));
    }
    close() {
      this.state = "closed";
    }
  }
  class Chunk {
    constructor(public init: unknown) {}
  }
  return { AudioDecoder: Decoder as never, EncodedAudioChunk: Chunk as never };
}
