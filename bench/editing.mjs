// The body of bench/editing.sh: figures only, nothing asserted.
import { launchBrowser, loadClipShow, openMainPage, startHost } from "../tests/integration/frontend-browser.mjs";
import { laneAt } from "../tests/integration/editing-page.mjs";
import { percentile as pct } from "./percentile.mjs";

const host = await startHost();
const { browser, close } = await launchBrowser();
const ms = (v) => `${v.toFixed(1)} ms`;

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
  console.log(
    `drag in 5,000 clips: ${i} pointer moves, ${r.frames} frames, store updates per frame ${(r.updates / r.frames).toFixed(2)}, ` +
      `clip renders per frame ${r.clips === null ? "n/a" : (r.clips / r.frames).toFixed(2)}, lane renders per frame ${r.lanes === null ? "n/a" : (r.lanes / r.frames).toFixed(2)}, ` +
      `interval median ${ms(pct(r.gaps, 50))}, p99 ${ms(pct(r.gaps, 99))}`,
  );
  await p.context().close();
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
  // under it, one at frame 0 the playhead) and sweeps up and back over both video lanes to frame 0.
  await p.mouse.move(audio.x + 2000 * zoom + 20, audio.y + audio.h / 2);
  await p.mouse.down();
  await p.mouse.move(audio.x + 0.2, top.y + 2, { steps: 10 });
  await p.waitForSelector(".tl-marquee");
  // The listener is in place before the release is sent, so it cannot miss it. What the figure holds is mostly
  // the layout of 2,000 new clip elements: selected clips leave the lane canvas to be drawn as elements.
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
  await p.mouse.up();
  const r = await p.evaluate(() => window.__band);
  console.log(`rubber band over 2,000 clips at zoom ${zoom.toFixed(3)}: ${r.n} selected, release to selection shown ${ms(r.ms)}`);
  await p.context().close();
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
  const visible = await p.evaluate(() => {
    const box = document.querySelector(".cue-list-box").getBoundingClientRect();
    return [...document.querySelectorAll(".cue-card")].filter((c) => { const b = c.getBoundingClientRect(); return b.bottom > box.top && b.top < box.bottom; }).length;
  });
  const after = await p.$$eval(".cue-card", (els) => els.length);
  console.log(`cue list of 5,000 cues: cards in the page ${cards} at the top, ${after} at the end (${visible} visible), scroll frames ${r.frames}, interval median ${ms(pct(r.gaps, 50))}, p99 ${ms(pct(r.gaps, 99))}`);
  await p.context().close();
}

try {
  await dragBench();
  await bandBench();
  await cueListBench();
} finally {
  await close();
  await host.stop();
  host.cleanup();
}
