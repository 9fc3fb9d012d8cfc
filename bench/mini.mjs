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

// How often the main window built and sent each document, and its longest build (ms), since
// `performance.clearMeasures()`: counted in the page, as the recorder may take a large push's request late.
const builds = (page) =>
  page.evaluate(() =>
    Object.fromEntries(["mini-state", "web-state"].map((n) => {
      const d = performance.getEntriesByName(`${n}-build`).map((e) => e.duration);
      const sent = performance.getEntriesByName(`${n}-push`).map((e) => e.detail);
      return [n, { count: d.length, longest: d.length ? Math.max(...d) : 0, pushes: sent.length, kib: sent.length ? Math.round(sent.reduce((a, b) => a + b, 0) / sent.length / 1024) : 0 }];
    })),
  );

async function measure(label, page, calls, mini) {
  const started = calls.length;
  await page.evaluate(() => window.__KSRN__.useStore.getState()._transport.playSmart());
  await until(() => page.evaluate(() => window.__KSRN__.useStore.getState().running), "playing");
  // past the ticks that send the start of playing itself, to each reader open
  const readers = (await page.evaluate(() => window.__KSRN__.useStore.getState().webRemoteRunning)) ? ["mini_set_state", "web_set_state"] : ["mini_set_state"];
  for (const name of readers)
    await until(() => calls.slice(started).some((c) => c.name === name && String(c.body?.json).includes('"running":true')), `the start pushed (${name})`);
  // and the changes that follow it within a tick or two
  await page.waitForTimeout(1000);
  await page.evaluate(() => performance.clearMeasures());
  const frames = mainFrames(page, PLAY_S * 1000);
  const m0 = await mini.evaluate(() => ({ polls: window.__mini.polls, draws: window.__mini.draws, at: performance.now() }));
  const mf = await frames;
  const m1 = await mini.evaluate(() => ({ polls: window.__mini.polls, draws: window.__mini.draws, at: performance.now(), gaps: window.__mini.gaps.slice() }));
  const built = await builds(page);
  await page.evaluate(() => window.__KSRN__.useStore.getState()._transport.stop?.());
  const secs = (m1.at - m0.at) / 1000;

  const g = m1.gaps.slice().sort((a, b) => a - b);
  const pct = (p) => (g.length ? g[Math.min(g.length - 1, Math.floor((p / 100) * g.length))] : NaN);
  console.log(`${label}, playing ${secs.toFixed(1)} s, 5,000 clips in the active folder:`);
  for (const what of ["mini", "web"]) {
    const b = built[`${what}-state`];
    console.log(`  ${what} state built ${(b.count / secs).toFixed(1)}/s (longest ${b.longest.toFixed(1)} ms), pushed ${(b.pushes / secs).toFixed(1)}/s (${b.kib} KiB each)`);
  }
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
