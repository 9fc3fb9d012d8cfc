// The body of bench/song_decode.sh: figures only, nothing asserted.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { launchBrowser, mp3File, openMainPage, startHost } from "../tests/integration/frontend-browser.mjs";

const minutes = Number(process.env.SONG_MINUTES || 60);
const dir = mkdtempSync(join(tmpdir(), "ksrn-bench-song-"));
const song = mp3File(join(dir, "set.mp3"), minutes * 60);
if (!song) {
  console.log("song decode: skipped, no ffmpeg");
  rmSync(dir, { recursive: true, force: true });
  process.exit(0);
}
const host = await startHost();
const { browser, close } = await launchBrowser({ args: ["--enable-precise-memory-info"] });
try {
  const { page } = await openMainPage(browser, host);
  // The song reaches the page through a route, which is dropped before the import: a route carries every request
  // of the page through this process, the upload's chunks included, and would time that instead of the page.
  await page.route("**/bench-song.mp3", (route) => route.fulfill({ path: song, contentType: "audio/mpeg" }));
  await page.evaluate(async () => (window.benchSong = await (await fetch("/bench-song.mp3")).blob()));
  await page.unrouteAll();
  const r = await page.evaluate(async () => {
    const tasks = [];
    const seen = new PerformanceObserver((list) => tasks.push(...list.getEntries().map((e) => ({ at: e.startTime, ms: e.duration }))));
    seen.observe({ entryTypes: ["longtask"] });
    // The spans during which the web view's own decoder ran: a long task that starts inside one is the decoder's.
    const spans = [];
    const decode = OfflineAudioContext.prototype.decodeAudioData;
    OfflineAudioContext.prototype.decodeAudioData = function (...args) {
      const span = { from: performance.now(), to: Infinity };
      spans.push(span);
      const p = decode.apply(this, args);
      p.then(() => (span.to = performance.now()), () => (span.to = performance.now()));
      return p;
    };
    const heap = () => performance.memory?.usedJSHeapSize ?? 0;
    let peak = heap();
    const sampler = setInterval(() => (peak = Math.max(peak, heap())), 50);
    const blob = window.benchSong;
    const t0 = performance.now();
    const a = await window.__KSRN__.audioStore.importAudioFile(new File([blob], "set.mp3", { type: "audio/mpeg" }));
    const ms = performance.now() - t0;
    await new Promise((r) => setTimeout(r, 200));
    clearInterval(sampler);
    seen.disconnect();
    OfflineAudioContext.prototype.decodeAudioData = decode;
    const inDecoder = (t) => spans.some((s) => t.at >= s.from && t.at <= s.to);
    const ours = tasks.filter((t) => !inDecoder(t)).map((t) => t.ms);
    const decoder = tasks.filter(inDecoder).map((t) => t.ms);
    const over = (list) => list.filter((d) => d > 200).length;
    return {
      ms,
      decodeMs: spans.reduce((sum, s) => sum + (s.to - s.from), 0),
      duration: a.duration,
      peaks: a.peaks.length,
      longest: Math.max(0, ...ours, ...decoder),
      over200: over(ours) + over(decoder),
      oursLongest: Math.max(0, ...ours),
      oursOver200: over(ours),
      decoderLongest: Math.max(0, ...decoder),
      decoderOver200: over(decoder),
      peakMb: peak / 1048576,
    };
  });
  const ms = (v) => `${v.toFixed(0)} ms`;
  console.log(
    `song decode, ${minutes} min MP3: ${(r.ms / 1000).toFixed(1)} s (the web view's decoder ${(r.decodeMs / 1000).toFixed(1)} s), ` +
      `duration ${r.duration.toFixed(1)} s, ${r.peaks} peaks\n` +
      `  longest task ${ms(r.longest)}, tasks over 200 ms ${r.over200} (goal: none over 200 ms)\n` +
      `    outside the decoder: longest ${ms(r.oursLongest)}, over 200 ms ${r.oursOver200}\n` +
      `    inside the web view's decodeAudioData: longest ${ms(r.decoderLongest)}, over 200 ms ${r.decoderOver200}\n` +
      `  peak JS heap ${r.peakMb.toFixed(0)} MB (goal: under 150 MB)`,
  );
} finally {
  await close();
  await host.stop();
  host.cleanup();
  rmSync(dir, { recursive: true, force: true });
}
