// The browser half of bench/mini.sh: figures only, nothing asserted.
import { freePort, launchBrowser, loadClipShow, openMainPage, startHost, until } from "../tests/integration/frontend-browser.mjs";
import { pageFrames } from "./pageFrames.mjs";

const PLAY_S = Number(process.env.MINI_PLAY_SECONDS || 10);
const host = await startHost();
const { browser, close } = await launchBrowser();

// The main window's frame count and the sum of its long tasks over `ms`.
const mainFrames = async (page, ms) => {
  const f = await pageFrames(page, ms);
  return { frames: f.gaps.length, long: f.long.reduce((a, b) => a + b, 0) };
};

// How often the main window built each document, and the longest build (ms), since `performance.clearMeasures()`.
const builds = (page) =>
  page.evaluate(() =>
    Object.fromEntries(["mini-state-build", "web-state-build"].map((n) => {
      const d = performance.getEntriesByName(n).map((e) => e.duration);
      return [n, { count: d.length, longest: d.length ? Math.max(...d) : 0 }];
    })),
  );

async function measure(label, page, calls, mini) {
  const started = calls.length;
  await page.evaluate(() => window.__KSRN__.useStore.getState()._transport.playSmart());
  await until(() => page.evaluate(() => window.__KSRN__.useStore.getState().running), "playing");
  // past the tick that sends the start of playing itself
  await until(() => calls.slice(started).some((c) => c.name === "mini_set_state" && String(c.body?.json).includes('"running":true')), "the start pushed");
  // and the changes that follow it within a tick or two
  await page.waitForTimeout(1000);
  await page.evaluate(() => performance.clearMeasures());
  const from = calls.length;
  const frames = mainFrames(page, PLAY_S * 1000);
  const m0 = await mini.evaluate(() => ({ polls: window.__mini.polls, draws: window.__mini.draws, at: performance.now() }));
  const mf = await frames;
  const m1 = await mini.evaluate(() => ({ polls: window.__mini.polls, draws: window.__mini.draws, at: performance.now(), gaps: window.__mini.gaps.slice() }));
  const built = await builds(page);
  await page.evaluate(() => window.__KSRN__.useStore.getState()._transport.stop?.());
  const secs = (m1.at - m0.at) / 1000;
  const pushes = (name) => calls.slice(from).filter((c) => c.name === name);
  const size = (list) => (list.length ? Math.round(list.reduce((a, c) => a + String(c.body?.json ?? "").length, 0) / list.length / 1024) : 0);
  const [mp, wp] = [pushes("mini_set_state"), pushes("web_set_state")];
  const g = m1.gaps.slice().sort((a, b) => a - b);
  const pct = (p) => (g.length ? g[Math.min(g.length - 1, Math.floor((p / 100) * g.length))] : NaN);
  console.log(`${label}, playing ${secs.toFixed(1)} s, 5,000 clips in the active folder:`);
  const [mb, wb] = [built["mini-state-build"], built["web-state-build"]];
  console.log(`  mini state built ${(mb.count / secs).toFixed(1)}/s (longest ${mb.longest.toFixed(1)} ms), pushed ${(mp.length / secs).toFixed(1)}/s (${size(mp)} KiB each)`);
  console.log(`  web state built ${(wb.count / secs).toFixed(1)}/s (longest ${wb.longest.toFixed(1)} ms), pushed ${(wp.length / secs).toFixed(1)}/s (${size(wp)} KiB each)`);
  console.log(`  main window: ${(mf.frames / PLAY_S).toFixed(1)} frames/s, long tasks ${Math.round(mf.long)} ms`);
  console.log(`  mini page: polls ${((m1.polls - m0.polls) / secs).toFixed(1)}/s, canvas redraws ${((m1.draws - m0.draws) / secs).toFixed(1)}/s, frame interval median ${pct(50).toFixed(1)} ms, p99 ${pct(99).toFixed(1)} ms`);
}

try {
  const { page, calls } = await openMainPage(browser, host);
  await loadClipShow(page, { clips: 5000, len: 20, lanes: 4, folders: 3 });
  // A window of its own, as the browser host's mini window is: beside a second page of its own context, headless
  // chromium gave the main page about 2.5 animation frames per second, which the main window's figures then showed.
  const mini = await (await browser.newContext()).newPage();
  await mini.setViewportSize({ width: 1000, height: 560 });
  await mini.goto(host.url.replace("/#", "/mini.html#"));
  await until(() => mini.evaluate(() => (window.__mini?.doc?.folders?.[0]?.clips?.length ?? 0) === 5000), "the mini page has the show", 60000);
  await measure("mini window open", page, calls, mini);
  const port = await freePort();
  await page.evaluate(async (port) => {
    await window.__KSRN__.bridge.webStart(port);
    window.__KSRN__.useStore.setState({ webRemoteRunning: true });
  }, port);
  await measure("mini window open and the web remote running", page, calls, mini);
} finally {
  await close();
  await host.stop();
  host.cleanup();
}
