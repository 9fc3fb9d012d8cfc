// The frames of an MPEG audio layer III file, found by walking its frame headers, and the song's exact length in
// samples as the web view's own decoder reckons it: the frame holding a Xing/Info tag is not audio, and a LAME
// tag's encoder delay and padding (plus the decoder's own delay of 529 samples) are cut from both ends. Anything
// this walk cannot account for byte by byte (another layer, free format, a change of rate or channels, stray
// bytes) answers null, and the song is decoded the ordinary way.

export interface Mp3Layout {
  sampleRate: number;
  channels: number;
  samplesPerFrame: number;
  // Byte offset and size of each audio frame, in order.
  offsets: Uint32Array;
  sizes: Uint16Array;
  // Decoded samples to drop before the song starts, and the song's length in samples.
  skip: number;
  samples: number;
}

// The decoder's own delay, which the encoder's stated delay does not include.
export const DECODER_DELAY = 529;

const BITRATES_V1 = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320];
const BITRATES_V2 = [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160];
const RATES = [44100, 48000, 32000];

interface Header {
  sampleRate: number;
  channels: number;
  samplesPerFrame: number;
  size: number;
  sideInfo: number;
}

function header(b: Uint8Array, at: number): Header | null {
  if (at + 4 > b.length || b[at] !== 0xff || (b[at + 1]! & 0xe0) !== 0xe0) return null;
  const version = (b[at + 1]! >> 3) & 3; // 0: MPEG 2.5, 2: MPEG 2, 3: MPEG 1
  const layer = (b[at + 1]! >> 1) & 3; // 1: layer III
  const bitrateIndex = b[at + 2]! >> 4;
  const rateIndex = (b[at + 2]! >> 2) & 3;
  if (version === 1 || layer !== 1 || bitrateIndex === 0 || bitrateIndex === 15 || rateIndex === 3) return null;
  const v1 = version === 3;
  const sampleRate = RATES[rateIndex]! / (v1 ? 1 : version === 2 ? 2 : 4);
  const padding = (b[at + 2]! >> 1) & 1;
  const mono = b[at + 3]! >> 6 === 3;
  const bitrate = (v1 ? BITRATES_V1 : BITRATES_V2)[bitrateIndex]! * 1000;
  const samplesPerFrame = v1 ? 1152 : 576;
  return {
    sampleRate,
    channels: mono ? 1 : 2,
    samplesPerFrame,
    size: Math.floor(((samplesPerFrame / 8) * bitrate) / sampleRate) + padding,
    sideInfo: v1 ? (mono ? 17 : 32) : mono ? 9 : 17,
  };
}

const text = (b: Uint8Array, at: number, n: number) => String.fromCharCode(...b.subarray(at, at + n));
const u32 = (b: Uint8Array, at: number) => ((b[at]! << 24) | (b[at + 1]! << 16) | (b[at + 2]! << 8) | b[at + 3]!) >>> 0;

// Where the audio starts: after an ID3v2 tag (its size is stored seven bits a byte; a footer adds ten bytes).
function audioStart(b: Uint8Array): number {
  if (b.length < 10 || text(b, 0, 3) !== "ID3") return 0;
  const size = ((b[6]! & 0x7f) << 21) | ((b[7]! & 0x7f) << 14) | ((b[8]! & 0x7f) << 7) | (b[9]! & 0x7f);
  return 10 + size + (b[5]! & 0x10 ? 10 : 0);
}

// A Xing/Info tag in the first frame: its frame count, and the encoder's delay and padding when a LAME tag
// follows it. A VBRI tag is left to the ordinary decoder.
function infoTag(b: Uint8Array, at: number, h: Header): { frames?: number; delay?: number; padding?: number } | null | "vbri" {
  if (text(b, at + 36, 4) === "VBRI") return "vbri";
  let p = at + 4 + h.sideInfo;
  const id = text(b, p, 4);
  if (id !== "Xing" && id !== "Info") return null;
  const flags = u32(b, p + 4);
  p += 8;
  let frames: number | undefined;
  if (flags & 1) {
    frames = u32(b, p);
    p += 4;
  }
  if (flags & 2) p += 4;
  if (flags & 4) p += 100;
  if (flags & 8) p += 4;
  const encoder = text(b, p, 4);
  if (encoder !== "LAME" && encoder !== "Lavf" && encoder !== "Lavc") return { frames };
  // Version (9), tag revision, low-pass, peak (4), two gains (2 + 2), flags, bitrate: then 12 + 12 bits.
  const d = p + 21;
  const v = (b[d]! << 16) | (b[d + 1]! << 8) | b[d + 2]!;
  return { frames, delay: v >> 12, padding: v & 0xfff };
}

export function mp3Layout(b: Uint8Array): Mp3Layout | null {
  let at = audioStart(b);
  const first = header(b, at);
  if (!first || at + first.size > b.length) return null;
  const tag = infoTag(b, at, first);
  if (tag === "vbri") return null;
  if (tag) at += first.size;
  const offsets: number[] = [];
  const sizes: number[] = [];
  while (at < b.length) {
    const h = header(b, at);
    if (!h) break;
    if (h.sampleRate !== first.sampleRate || h.channels !== first.channels || at + h.size > b.length) return null;
    offsets.push(at);
    sizes.push(h.size);
    at += h.size;
  }
  // Only an ID3v1 tag may follow the last frame.
  const rest = b.length - at;
  if (rest !== 0 && !(rest === 128 && text(b, at, 3) === "TAG")) return null;
  if (!offsets.length || (tag?.frames !== undefined && tag.frames !== offsets.length)) return null;
  const trim = tag?.delay !== undefined ? { skip: tag.delay + DECODER_DELAY, cut: tag.delay + tag.padding! } : { skip: 0, cut: 0 };
  const samples = offsets.length * first.samplesPerFrame - trim.cut;
  if (samples <= 0) return null;
  return {
    sampleRate: first.sampleRate,
    channels: first.channels,
    samplesPerFrame: first.samplesPerFrame,
    offsets: Uint32Array.from(offsets),
    sizes: Uint16Array.from(sizes),
    skip: trim.skip,
    samples,
  };
}
