// The window's audio store on the page's bridge and blob addresses.
import { bridge } from "../bridge";
import { toBytes } from "../bridge/shape";
import { bytesOf, createAudioStore } from "./audioStore";
import { createSongWaves, DECODE_SAMPLE_RATE } from "./songWave";
import { pageDecodeEnv } from "./decodeSong";

export const audioStore = createAudioStore(bridge, {
  create: (bytes, mime) => URL.createObjectURL(bytes instanceof Blob ? bytes : new Blob([bytes], { type: mime })),
  revoke: (url) => URL.revokeObjectURL(url),
});

// A data URL decoded into a blob address of its MIME type ("audio/mpeg" when it names none).
export function blobFromDataUrl(dataUrl: string): string | null {
  const comma = dataUrl.indexOf(",");
  if (comma < 0) return null;
  const head = dataUrl.slice(5, comma);
  const mime = head.split(";")[0] || "audio/mpeg";
  const bin = atob(dataUrl.slice(comma + 1));
  const bytes = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
  return URL.createObjectURL(new Blob([bytes], { type: mime }));
}

// The page's song waveforms: audio_wave first, else an MP3 through the page's WebCodecs decoder, else the song
// decoded by the web view at 11025 Hz.
export const { songWave, songWaveNow, songWaveWindow } = createSongWaves({
  audioWave: (id, t0, t1, cols) => bridge.audioWave(id, t0, t1, cols),
  audioGet: async (id) => toBytes((await bridge.audioGet(id))?.bytes),
  // Read a piece at a time: one read of an hour's song comes back to the page in a task of 300 ms.
  fetchBytes: async (url) => (await bytesOf(await (await fetch(url)).blob())).buffer as ArrayBuffer,
  decode: (bytes) => new OfflineAudioContext(1, 1, DECODE_SAMPLE_RATE).decodeAudioData(bytes),
  codecs: pageDecodeEnv,
  yieldNow: () => new Promise((resolve) => setTimeout(resolve, 0)),
});
