// The body of bench/editing.sh: figures only, nothing asserted. With KSRN_BIN_BEFORE set, the same runs are made
// on that binary first and both columns are printed side by side.
import { launchBrowser, loadClipShow, openMainPage, startHost, wavBytes } from "../tests/integration/frontend-browser.mjs";
import { laneAt } from "../tests/integration/editing-page.mjs";
import { percentile as pct } from "./percentile.mjs";
import { beforeAndAfter } from "./columns.mjs";
import { browserCpuMs } from "./browserCpu.mjs";

const ms = (v) => v.toFixed(1);
let browser;
let host;

// With BENCH_PROFILE set to a folder, the timed step of a case is recorded there as a CPU profile.
async function profStart(p) {
  if (!process.env.BENCH_PROFILE) return null;
  const cdp = await p.context().newCDPSession(p);
  await cdp.send("Profiler.enable");
  await cdp.send("Profiler.setSamplingInterval", { interval: 200 });
  await cdp.send("Profiler.start");
  return cdp;
}
async function profStop(cdp, name) {
  if (!cdp) return;
  const { profile } = await cdp.send("Profiler.stop");
  const { writeFileSync } = await import("node:fs");
  writeFileSync(`${process.env.BENCH_PROFILE}/${name}.cpuprofile`, JSON.stringify(profile));
}

async function page() {
  const { page } = await openMainPage(browser, host);
  await page.evaluate(() => localStorage.setItem("ksrn.rdt", "1"));
  await page.reload();
  await page.waitForSelector('[data-testid="timeline"] .tl-inner');
  await page.waitForTimeout(1000);
  await page.evaluate(() => document.querySelectorAll(".app-dialog button").forEach((b) => b.click()));
  return page;
}

// Counts store updates, renders and frame intervals in the page until stopped.
const startCounting = (p) =>
  p.evaluate(() => {
    const w = window;
    const r = w.__rdt;
    const c = { updates: 0, gaps: [], last: performance.now(), on: true, rdt0: r ? { clip: r.by.ClipView || 0, lane: r.by.Lane || 0 } : null };
    c.off = w.__KSRN__.useStore.subscribe(() => c.updates++);
    const loop = (t) => {
      if (!c.on) return;
      c.gaps.push(t - c.last);
      c.last = t;
      requestAnimationFrame(loop);
    };
    requestAnimationFrame(loop);
    w.__benchCount = c;
  });
const stopCounting = (p) =>
  p.evaluate(() => {
    const c = window.__benchCount;
    c.on = false;
    c.off();
    const r = window.__rdt;
    const g = c.gaps.slice(1);
    return { updates: c.updates, frames: g.length, gaps: g, clips: r && c.rdt0 ? (r.by.ClipView || 0) - c.rdt0.clip : null, lanes: r && c.rdt0 ? (r.by.Lane || 0) - c.rdt0.lane : null };
  });

async function dragBench() {
  const p = await page();
  await loadClipShow(p, { clips: 5000, len: 30, lanes: 4 });
  await p.evaluate(() => window.__KSRN__.useStore.getState().setZoom(4));
  const clip = await p.waitForSelector('.clip[data-clip-id="c0000004"]');
  const b = await clip.boundingBox();
  const y = b.y + b.height / 2;
  await p.mouse.move(b.x + b.width / 2, y);
  await p.mouse.down();
  await startCounting(p);
  const t0 = Date.now();
  let i = 0;
  // Pointer moves faster than frames, as a real mouse gives them.
  while (Date.now() - t0 < 2000) await p.mouse.move(b.x + b.width / 2 + (++i % 400), y);
  const r = await stopCounting(p);
  await p.mouse.up();
  await p.context().close();
  return {
    "drag in 5,000 clips: pointer moves": i,
    "  frames": r.frames,
    "  store updates per frame": (r.updates / r.frames).toFixed(2),
    "  clip renders per frame": r.clips === null ? "n/a" : (r.clips / r.frames).toFixed(2),
    "  lane renders per frame": r.lanes === null ? "n/a" : (r.lanes / r.frames).toFixed(2),
    "  frame interval median (ms)": ms(pct(r.gaps, 50)),
    "  frame interval p99 (ms)": ms(pct(r.gaps, 99)),
  };
}

async function bandBench() {
  const p = await page();
  // Two lanes of 1,000 clips of 2 frames, so that the audio lane below them stays above the bottom dock; the zoom
  // puts all 2,000 frames in the width the right column leaves visible.
  await loadClipShow(p, { clips: 2000, len: 2, lanes: 2 });
  const tracks = await p.evaluate(() => window.__KSRN__.useStore.getState().folders[0].tracks);
  const right = (await (await p.waitForSelector('[data-testid="right-col"]')).boundingBox()).x;
  const x0 = (await laneAt(p, tracks[0].id)).x;
  const zoom = (right - x0 - 40) / 2000;
  await p.evaluate((z) => window.__KSRN__.useStore.getState().setZoom(z), zoom);
  await p.waitForSelector('[data-testid="lean-canvas"]');
  const top = await laneAt(p, tracks.find((t) => t.kind === "video").id);
  const audio = await laneAt(p, tracks.find((t) => t.kind === "audio").id);
  // The band starts on the empty audio lane past the last clip (a press on a video lane's canvas grabs the clip
  // under it, one at frame 0 the playhead) and sweeps up and back over both video lanes to frame 0. Five bands,
  // the selection cleared between them.
  const times = [];
  let n = 0;
  for (let k = 0; k < BANDS; k++) {
    await p.evaluate(() => window.__KSRN__.useStore.getState().setSelectedClipIds([]));
    await p.waitForTimeout(500);
    await p.mouse.move(audio.x + 2000 * zoom + 20, audio.y + audio.h / 2);
    await p.mouse.down();
    await p.mouse.move(audio.x + 0.2, top.y + 2, { steps: 10 });
    await p.waitForSelector(".tl-marquee");
    // The listener is in place before the release is sent, so it cannot miss it.
    await p.evaluate(() => {
      const { useStore } = window.__KSRN__;
      window.__band = new Promise((resolve) => {
        window.addEventListener("pointerup", () => {
          const t0 = performance.now();
          const off = useStore.subscribe((s) => {
            if (!s.selectedClipIds.length) return;
            off();
            requestAnimationFrame(() => resolve({ ms: performance.now() - t0, n: s.selectedClipIds.length }));
          });
        }, { once: true, capture: true });
      });
    });
    const prof = k === 0 ? await profStart(p) : null;
    await p.mouse.up();
    const r = await p.evaluate(() => window.__band);
    await profStop(prof, "band");
    times.push(r.ms);
    n = r.n;
  }
  await p.context().close();
  return {
    "rubber band over 2,000 clips: selected": n,
    [`  release to selection shown, median of ${BANDS} (ms), goal < 100`]: ms(pct(times, 50)),
    "  release to selection shown, slowest (ms)": ms(Math.max(...times)),
  };
}

async function cueListBench() {
  const p = await page();
  await p.evaluate(() => {
    const { useStore } = window.__KSRN__;
    const s = useStore.getState();
    const doc = s.exportProject();
    const f0 = doc.folders[0];
    doc.cues = {};
    f0.children = [];
    for (let i = 0; i < 5000; i++) {
      const id = `q${String(i).padStart(7, "0")}`;
      doc.cues[id] = { id, name: `Cue ${i + 1}`, presetId: "clips", protocol: "OSC", oscAddress: `/composition/layers/1/clips/${(i % 9) + 1}/connect`, mode: "trigger", host: "127.0.0.1", port: 7000, color: "#ff7a1a", args: [], enabled: true, triggerFrame: 0, durationFrames: 90, isFolder: false };
      f0.children.push(id);
    }
    doc.clips = {};
    s.importProject(doc);
  });
  await p.waitForSelector('[data-testid="cue-card"]');
  await p.waitForTimeout(500);
  const cards = await p.$$eval(".cue-card", (els) => els.length);
  // The renderer main thread's CPU time: on a busy machine a frame is missed when this does not fit in the share
  // of a core the page gets, so it tells more than the intervals on a quiet one.
  const cdp = await p.context().newCDPSession(p);
  await cdp.send("Performance.enable");
  const threadMs = async () => (await cdp.send("Performance.getMetrics")).metrics.find((m) => m.name === "ThreadTime").value * 1000;
  const cpu0 = await threadMs();
  const all0 = browserCpuMs();
  await startCounting(p);
  await p.evaluate(
    () =>
      new Promise((resolve) => {
        const el = document.querySelector(".cue-list-box");
        const start = performance.now();
        const end = el.scrollHeight - el.clientHeight;
        const step = () => {
          const f = Math.min(1, (performance.now() - start) / 4000);
          el.scrollTop = f * end;
          if (f < 1) requestAnimationFrame(step);
          else resolve();
        };
        requestAnimationFrame(step);
      }),
  );
  const r = await stopCounting(p);
  const all = browserCpuMs() - all0;
  const cpu = (await threadMs()) - cpu0;
  const visible = await p.evaluate(() => {
    const box = document.querySelector(".cue-list-box").getBoundingClientRect();
    return [...document.querySelectorAll(".cue-card")].filter((c) => { const b = c.getBoundingClientRect(); return b.bottom > box.top && b.top < box.bottom; }).length;
  });
  const after = await p.$$eval(".cue-card", (els) => els.length);
  await p.context().close();
  return {
    "cue list of 5,000 cues: cards at the top": cards,
    "  cards at the end": after,
    "  cards visible": visible,
    "  scroll frames": r.frames,
    "  scroll interval median (ms)": ms(pct(r.gaps, 50)),
    "  scroll interval p99 (ms)": ms(pct(r.gaps, 99)),
    "  main thread CPU per frame (ms)": ms(cpu / r.frames),
    // What competes for the cores under load: the compositor, raster and display threads too.
    "  whole browser CPU per frame (ms)": ms(all / r.frames),
  };
}

// 20 songs of 10 minutes end to end on the audio lane, with their overviews computed; one Ctrl+wheel step out over
// the lanes, timed from the wheel event to the first animation frame after the zoom reached the store.
async function zoomBench() {
  const p = await page();
  await p.evaluate(
    async ({ b64 }) => {
      const { useStore } = window.__KSRN__;
      const s = () => useStore.getState();
      s().newProject();
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const url = URL.createObjectURL(new Blob([bytes], { type: "audio/wav" }));
      const ids = Array.from({ length: 20 }, (_, k) => s().addMusic({ name: `Song ${k}`, duration: 600, url, mime: "audio/wav", notes: [] }));
      const a1 = s().tracks.find((t) => t.kind === "audio").id;
      const fps = s().fps;
      for (let i = 0; i < 20; i++) s().placeMusicClip({ musicId: ids[i] }, a1, i * 600 * fps);
      s().setZoom(0.1);
    },
    { b64: zoomSong.toString("base64") },
  );
  // The overviews are decoded in the page one song after the other.
  await p.waitForTimeout(Number(process.env.ZOOM_SETTLE_MS || 15000));
  const box = await (await p.waitForSelector('[data-testid="timeline"] .tl-lanes')).boundingBox();
  await p.mouse.move(box.x + 400, box.y + 20);
  await p.evaluate(() => {
    const { useStore } = window.__KSRN__;
    // Long animation frames from the wheel on say how much of it was script and how much style and layout.
    const frames = [];
    const obs = new PerformanceObserver((l) => frames.push(...l.getEntries()));
    obs.observe({ type: "long-animation-frame" });
    window.__zoomStep = new Promise((resolve) => {
      window.addEventListener("wheel", () => {
        const t0 = performance.now();
        const z0 = useStore.getState().zoom;
        const off = useStore.subscribe((s) => {
          if (s.zoom === z0) return;
          off();
          requestAnimationFrame(() => {
            const ms = performance.now() - t0;
            setTimeout(() => {
              obs.disconnect();
              const mine = frames.filter((f) => f.startTime + f.duration >= t0 && f.startTime <= t0 + ms);
              const script = mine.reduce((a, f) => a + f.scripts.reduce((b, x) => b + x.duration, 0), 0);
              const layout = mine.reduce((a, f) => a + (f.styleAndLayoutStart ? f.startTime + f.duration - f.styleAndLayoutStart : 0), 0);
              resolve({ ms, from: z0, to: s.zoom, script, layout });
            }, 100);
          });
        });
      }, { once: true, capture: true });
    });
  });
  const prof = await profStart(p);
  await p.keyboard.down("Control");
  await p.mouse.wheel(0, 100);
  await p.keyboard.up("Control");
  const r = await p.evaluate(() => window.__zoomStep);
  await profStop(prof, "zoom");
  await p.context().close();
  return {
    "zoom step, 20 songs of 10 minutes: zoom": `${r.from.toFixed(3)}→${r.to.toFixed(3)}`,
    "  wheel to next frame (ms), goal < 50": ms(r.ms),
    "  of which scripts in long frames (ms)": ms(r.script),
    "  of which style, layout and paint in long frames (ms)": ms(r.layout),
  };
}

const zoomSong = wavBytes(600);
const BANDS = 5;
const all = { drag: dragBench, band: bandBench, cues: cueListBench, zoom: zoomBench };
const chosen = (process.env.EDITING_BENCHES || Object.keys(all).join(",")).split(",");

async function run(bin) {
  process.env.KSRN_BIN = bin;
  host = await startHost();
  const b = await launchBrowser();
  browser = b.browser;
  try {
    const rows = {};
    for (const name of chosen) Object.assign(rows, await all[name]());
    return rows;
  } finally {
    await b.close();
    await host.stop();
    host.cleanup();
  }
}

await beforeAndAfter(run, null, 60);
