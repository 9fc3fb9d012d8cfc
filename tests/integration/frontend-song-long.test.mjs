// A 60-minute MP3 added as a song in Chromium against the real binary (the page decodes it itself: the back end
// analyses only WAV and AIFF), then placed on an audio lane until the timeline has its waveform: no task of the
// page's main thread takes over 200 ms of its CPU, as the browser's trace reports, and its JS heap stays under
// 150 MB. A task's CPU time, not its wall time: beside other tests on two cores a task of 60 ms was seen to take
// 385 ms of wall time, waiting for a core, while the page's pace below showed a slowdown of 1.5. The 200 ms are at
// the machine's quiet pace: the bound stretches by the slowdown a fixed piece of work timed in the page shows
// meanwhile (printed with the figures).
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { hostOrSkip, launchBrowser, longestMainThreadTask, mp3File, openMainPage, pageTrace, runAndExit } from "./frontend-browser.mjs";
import { importAndPlaceSong } from "./song-decode-page.mjs";

const dir = mkdtempSync(join(tmpdir(), "ksrn-song-long-"));
// ffmpeg comes with the project's set-up (tools/install-deps.sh): without it this test fails rather than skips.
const song = mp3File(join(dir, "set.mp3"), 60 * 60);
assert.ok(song, "ffmpeg is missing: run tools/install-deps.sh");
const host = await hostOrSkip();
const { browser, close } = await launchBrowser({ args: ["--enable-precise-memory-info"] });

const cases = [
  ["a 60-minute MP3 decodes and draws its waveform with no page task over 200 ms and a JS heap under 150 MB", async () => {
    const { page, errors } = await openMainPage(browser, host);
    // The machine's pace beside the page: a fixed piece of work timed every 250 ms in the page. On a machine busy
    // with other work every task of the page stretches alike; the bound is taken at the pace measured, relative
    // to the fastest run of that work, so the test measures the page's slicing, not the machine's queue.
    await page.evaluate(() => {
      const work = () => {
        const t0 = performance.now();
        let x = 0;
        for (let i = 0; i < 300_000; i++) x += Math.sin(i);
        window.paceSink = x;
        return performance.now() - t0;
      };
      window.pace = [];
      window.paceTimer = setInterval(() => window.pace.push(work()), 250);
    });
    const { events, result: r } = await pageTrace(page, "toplevel", () => importAndPlaceSong(page, song));
    const task = longestMainThreadTask(events);
    assert.ok(task, "no main-thread tasks in the trace");
    const pace = await page.evaluate(() => {
      clearInterval(window.paceTimer);
      return window.pace.slice().sort((a, b) => a - b);
    });
    const slowdown = Math.max(1, pace[Math.floor(pace.length * 0.9)] / pace[0]);
    const bound = 200 * slowdown;
    console.log(`# pace: fastest ${pace[0].toFixed(1)} ms, 90th percentile ${pace[Math.floor(pace.length * 0.9)].toFixed(1)} ms: task bound ${bound.toFixed(0)} ms`);
    console.log(`# decode (${r.decodeAudioData ? "decodeAudioData" : "WebCodecs"}, ${r.decoderOver200} over 200 ms inside it): longest task ${r.longest.toFixed(0)} ms, peak heap ${r.peakMb.toFixed(0)} MB, ${(r.ms / 1000).toFixed(1)} s; ` +
      `waveform: longest task ${r.placedLongest.toFixed(0)} ms, peak heap ${r.placedPeakMb.toFixed(0)} MB, ${(r.placedMs / 1000).toFixed(1)} s; ` +
      `the main thread's costliest task: ${task.cpu.toFixed(0)} ms of CPU in ${task.wall.toFixed(0)} ms`);
    assert.ok(Math.abs(r.duration - 3600) < 0.5, `the song's duration ${r.duration}`);
    assert.ok(r.columns > 0 && r.canvas, "the waveform drawn on the lane");
    assert.ok(task.cpu <= bound, `the costliest task while decoding and drawing: ${task.cpu.toFixed(0)} ms of CPU`);
    assert.ok(r.peakMb > 0 && r.peakMb < 150, `peak JS heap while decoding: ${r.peakMb.toFixed(0)} MB`);
    assert.ok(r.placedPeakMb < 150, `peak JS heap while drawing: ${r.placedPeakMb.toFixed(0)} MB`);
    assert.deepEqual(errors, []);
  }],
];

await runAndExit(cases, async () => {
  await close();
  await host.stop();
  host.cleanup();
  rmSync(dir, { recursive: true, force: true });
});
