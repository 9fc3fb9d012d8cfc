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
  await page.route("**/bench-song.mp3", (route) => route.fulfill({ path: song, contentType: "audio/mpeg" }));
  const r = await page.evaluate(async () => {
    const tasks = [];
    const seen = new PerformanceObserver((list) => tasks.push(...list.getEntries().map((e) => e.duration)));
    seen.observe({ entryTypes: ["longtask"] });
    const heap = () => performance.memory?.usedJSHeapSize ?? 0;
    let peak = heap();
    const sampler = setInterval(() => (peak = Math.max(peak, heap())), 50);
    const blob = await (await fetch("/bench-song.mp3")).blob();
    const t0 = performance.now();
    const a = await window.__KSRN__.audioStore.importAudioFile(new File([blob], "set.mp3", { type: "audio/mpeg" }));
    const ms = performance.now() - t0;
    await new Promise((r) => setTimeout(r, 200));
    clearInterval(sampler);
    seen.disconnect();
    return { ms, duration: a.duration, peaks: a.peaks.length, longest: Math.max(0, ...tasks), over200: tasks.filter((d) => d > 200).length, peakMb: peak / 1048576 };
  });
  console.log(
    `song decode, ${minutes} min MP3: ${(r.ms / 1000).toFixed(1)} s, duration ${r.duration.toFixed(1)} s, ${r.peaks} peaks, ` +
      `longest task ${r.longest.toFixed(0)} ms, tasks over 200 ms ${r.over200}, peak JS heap ${r.peakMb.toFixed(0)} MB`,
  );
} finally {
  await close();
  await host.stop();
  host.cleanup();
  rmSync(dir, { recursive: true, force: true });
}
