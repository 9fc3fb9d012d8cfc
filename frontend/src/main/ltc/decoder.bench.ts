// Speed of the page reader's decoder: ten minutes of 25 fps LTC at 48 kHz fed in the script processor's
// 2,048-sample buffers. Prints samples per second against real time and the heap before and after a pass (the
// decoder allocates nothing per sample, so the heap should not grow with the length). Asserts nothing.
import { bench, describe } from "vitest";
import { ltcSignal } from "./testSignal";
import { createLtcDecoder } from "./webReader";

const RATE = 48000;
const SECONDS = 600;
const BUFFER = 2048;

// Ten seconds of signal tiled to ten minutes: the labels repeat, the decoder's work per sample does not change.
const tile = Float32Array.from(ltcSignal({ h: 1, m: 0, s: 0, f: 0 }, 250, 25, RATE));
const audio = new Float32Array(RATE * SECONDS);
for (let at = 0; at < audio.length; at += tile.length) audio.set(tile.subarray(0, Math.min(tile.length, audio.length - at)), at);

function pass(): number {
  const dec = createLtcDecoder();
  let frames = 0;
  for (let at = 0; at < audio.length; at += BUFFER) if (dec.decode(audio.subarray(at, at + BUFFER))) frames++;
  return frames;
}

const mb = (n: number) => (n / 1048576).toFixed(1);
const gc = (globalThis as { gc?: () => void }).gc;
gc?.();
const heapBefore = process.memoryUsage().heapUsed;
const t0 = performance.now();
const frames = pass();
const seconds = (performance.now() - t0) / 1000;
const heapAfter = process.memoryUsage().heapUsed;
console.log(
  `page decoder: ${SECONDS} s of audio in ${seconds.toFixed(2)} s = ${(audio.length / seconds / 1e6).toFixed(1)} M samples/s, ` +
    `${(SECONDS / seconds).toFixed(0)}× real time, ${frames} buffers with a frame; heap ${mb(heapBefore)} MB before, ${mb(heapAfter)} MB after${gc ? "" : " (no forced collection)"}`,
);

describe("page decoder", () => {
  bench("10 minutes of 48 kHz LTC in 2,048-sample buffers", () => void pass(), { iterations: 3, time: 0 });
});
