// The body of bench/ltc_drive.sh: figures only, nothing asserted.
import { join } from "node:path";
import { launchBrowser, openMainPage, startHost, until } from "../tests/integration/frontend-browser.mjs";

const fx = join(process.env.KSRN_BUILD_DIR, "fixtures", "timecode");
const host = await startHost({ env: { KSRN_TEST_AUDIO_INPUTS: `Quiet=${join(fx, "silent.wav")};Clean=${join(fx, "clean25.wav")}` } });
const { browser, close } = await launchBrowser();
try {
  const { page } = await openMainPage(browser, host);
  await page.evaluate(async () => {
    const { useStore, ltc, transport } = window.__KSRN__;
    await transport.setFps(25);
    useStore.getState().updateLtc({ audioInput: "Clean", channel: "Input channel 1" });
    await ltc.setLtcActive(true);
  });
  await until(() => page.evaluate(() => window.__KSRN__.useStore.getState().ltc.locked), "the lock", 8000);
  // clean25.wav holds 4 s of timecode: measure 2.5 s of the lock.
  const f = await page.evaluate(async () => {
    performance.clearMeasures("ksrn-ltc-display");
    performance.clearMarks("ksrn-ltc-frame");
    const t0 = performance.now();
    await new Promise((r) => setTimeout(r, 2500));
    const span = (performance.now() - t0) / 1000;
    const ticks = performance.getEntriesByName("ksrn-ltc-display").map((e) => e.duration).sort((a, b) => a - b);
    const updates = performance.getEntriesByName("ksrn-ltc-frame").map((e) => e.startTime);
    const gaps = updates.slice(1).map((t, i) => t - updates[i]);
    return { span, ticks, updates: updates.length, minGap: gaps.length ? Math.min(...gaps) : NaN };
  });
  const q = (p) => f.ticks[Math.min(f.ticks.length - 1, Math.floor(p * f.ticks.length))];
  const mean = f.ticks.reduce((a, b) => a + b, 0) / f.ticks.length;
  console.log(`LTC display loop while locked: ${f.ticks.length} animation frames in ${f.span.toFixed(2)} s; per frame mean ${mean.toFixed(3)} ms, p95 ${q(0.95).toFixed(3)} ms, max ${f.ticks.at(-1).toFixed(3)} ms`);
  console.log(`currentFrame updates: ${(f.updates / f.span).toFixed(1)} per second (25 fps timecode), shortest gap ${f.minGap.toFixed(1)} ms`);
} finally {
  await close();
  await host.stop();
  host.cleanup();
}
