// A page's animation-frame intervals and long tasks over `ms`: {gaps (ms), long (task durations, ms), secs}.
export const pageFrames = (page, ms) =>
  page.evaluate(async (ms) => {
    const gaps = [];
    const long = [];
    const obs = new PerformanceObserver((l) => l.getEntries().forEach((e) => long.push(e.duration)));
    obs.observe({ type: "longtask" });
    const start = performance.now();
    let last = start;
    while (performance.now() - start < ms) {
      const t = await new Promise((r) => requestAnimationFrame(r));
      gaps.push(t - last);
      last = t;
    }
    obs.disconnect();
    return { gaps, long, secs: (performance.now() - start) / 1000 };
  }, ms);
