// The body of bench/song_decode.sh: figures only, nothing asserted.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { launchBrowser, mp3File, openMainPage, startHost } from "../tests/integration/frontend-browser.mjs";
import { importAndPlaceSong } from "../tests/integration/song-decode-page.mjs";
import { beforeAndAfter } from "./columns.mjs";

const minutes = Number(process.env.SONG_MINUTES || 60);
const dir = mkdtempSync(join(tmpdir(), "ksrn-bench-song-"));
const song = mp3File(join(dir, "set.mp3"), minutes * 60);
if (!song) {
  console.log("song decode: skipped, no ffmpeg");
  rmSync(dir, { recursive: true, force: true });
  process.exit(0);
}
async function run(bin) {
  process.env.KSRN_BIN = bin;
  const host = await startHost();
  const { browser, close } = await launchBrowser({ args: ["--enable-precise-memory-info"] });
  try {
    const { page } = await openMainPage(browser, host);
    const r = await importAndPlaceSong(page, song);
    return {
      "decoded by": r.decodeAudioData ? "decodeAudioData" : "WebCodecs",
      "song's duration (s)": r.duration.toFixed(4),
      "peaks": r.peaks,
      "longest task (ms), goal <= 200": r.longest.toFixed(0),
      "tasks over 200 ms, goal 0": r.over200,
      "  of them inside decodeAudioData": r.decoderOver200,
      "peak JS heap (MB), goal < 150": r.peakMb.toFixed(0),
      "upload and decode (s)": (r.ms / 1000).toFixed(1),
      "placed on a lane: waveform columns": r.columns,
      "  longest task (ms), goal <= 200": r.placedLongest.toFixed(0),
      "  tasks over 200 ms, goal 0": r.placedOver200,
      "  peak JS heap (MB), goal < 150": r.placedPeakMb.toFixed(0),
      "  until the waveform is ready (s)": (r.placedMs / 1000).toFixed(1),
    };
  } finally {
    await close();
    await host.stop();
    host.cleanup();
  }
}

try {
  await beforeAndAfter(run, `song decode, a ${minutes}-minute 44.1 kHz MP3 added in Chromium (browser host):`, 40);
} finally {
  rmSync(dir, { recursive: true, force: true });
}
