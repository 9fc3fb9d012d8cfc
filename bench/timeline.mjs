// The body of bench/timeline.sh: figures only, nothing asserted.
import { launchBrowser, loadClipShow, openCountedPage, startHost } from "../tests/integration/frontend-browser.mjs";
import { percentile as pct } from "./percentile.mjs";

const PLAY_S = Number(process.env.TL_PLAY_SECONDS || 30);
const host = await startHost();
const { browser, close } = await launchBrowser();


// Frame intervals and long tasks over `ms` while `action` runs in the page.
async function frames(page, ms, action) {
  return page.evaluate(
    async ({ ms, action }) => {
      const gaps = [];
      const long = [];
      const obs = new PerformanceObserver((l) => l.getEntries().forEach((e) => long.push(e.duration)));
      try {
        obs.observe({ type: "longtask", buffered: false });
      } catch {
        /* no long task entries */
      }
      const rdt0 = window.__rdt ? { commits: window.__rdt.commits, clip: window.__rdt.by.ClipView || 0, lane: window.__rdt.by.Lane || 0 } : null;
      const start = performance.now();
      let last = start;
      // The page's policy forbids evaluating text, so the actions are named.
      if (action === "play") window.__KSRN__.useStore.getState()._transport.playSmart();
      if (action === "scroll") {
        const el = document.querySelector(".timeline-scroll");
        const end = el.scrollWidth - el.clientWidth;
        const step = () => {
          const f = Math.min(1, (performance.now() - start) / (ms - 500));
          el.scrollLeft = f * end;
          if (f < 1) requestAnimationFrame(step);
        };
        requestAnimationFrame(step);
      }
      while (performance.now() - start < ms) {
        const t = await new Promise((r) => requestAnimationFrame(r));
        gaps.push(t - last);
        last = t;
      }
      obs.disconnect();
      const secs = (performance.now() - start) / 1000;
      const r = window.__rdt;
      const renders = rdt0 && r ? { commits: (r.commits - rdt0.commits) / secs, clips: ((r.by.ClipView || 0) - rdt0.clip) / secs, lanes: ((r.by.Lane || 0) - rdt0.lane) / secs } : null;
      return { gaps, long, renders };
    },
    { ms, action },
  );
}

function report(name, r) {
  const g = r.gaps.slice(1);
  console.log(
    `${name}: frames ${g.length}, interval median ${pct(g, 50).toFixed(1)} ms, p99 ${pct(g, 99).toFixed(1)} ms, over 50 ms ${g.filter((x) => x > 50).length}, long tasks ${r.long.length} (${r.long.reduce((a, b) => a + b, 0).toFixed(0)} ms)` +
      (r.renders ? `, commits/s ${r.renders.commits.toFixed(1)}, clip renders/s ${r.renders.clips.toFixed(1)}, lane renders/s ${r.renders.lanes.toFixed(1)}` : ""),
  );
}

async function bench(label, show, zoom) {
  const page = await openCountedPage(browser, host, '[data-testid="timeline"] .tl-inner');
  await page.evaluate((z) => window.__KSRN__.useStore.getState().setZoom(z), zoom);
  const t0 = Date.now();
  const first = frames(page, 3000);
  await loadClipShow(page, show);
  report(`${label} first render (load at +${Date.now() - t0} ms)`, await first);
  report(`${label} playing ${PLAY_S} s with following`, await frames(page, PLAY_S * 1000, "play"));
  await page.evaluate(() => window.__KSRN__.useStore.getState()._transport.stop());
  await page.hover(".tl-lanes");
  const zoomStep = frames(page, 1500);
  await page.keyboard.down("Control");
  await page.mouse.wheel(0, -100);
  await page.keyboard.up("Control");
  report(`${label} one Ctrl+wheel zoom step`, await zoomStep);
  report(
    `${label} scroll from start to end`,
    await frames(page, 5000, "scroll"),
  );
  await page.context().close();
}

try {
  await bench("5,000 clips, four lanes, zoom 4", { clips: 5000, len: 30, lanes: 4 }, 4);
  await bench("20,000 short clips, lean", { clips: 20_000, len: 3, lanes: 4 }, 0.5);
} finally {
  await close();
  await host.stop();
  host.cleanup();
}
