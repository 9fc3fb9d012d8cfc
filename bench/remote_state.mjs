// The browser half of bench/remote_state.sh: figures only, nothing asserted. An active folder of 5,000 clips plays
// while the web remote runs and one phone page polls it; prints the main window's animation-frame interval (median,
// p99) and long tasks, how often it built the web state (and its longest build), how often and how much of it it
// pushed, and the phone page's requests, frames, longest task and element count. With KSRN_BIN_BEFORE set, the same
// run is made on that binary first and both columns are printed side by side.
import { freePort, launchBrowser, loadClipShow, openMainPage, startHost, until } from "../tests/integration/frontend-browser.mjs";
import { pageFrames } from "./pageFrames.mjs";
import { percentile } from "./percentile.mjs";
import { beforeAndAfter } from "./columns.mjs";

const PLAY_S = Number(process.env.REMOTE_PLAY_SECONDS || 30);

async function run(bin) {
  process.env.KSRN_BIN = bin;
  const host = await startHost();
  const { browser, close } = await launchBrowser();
  try {
    const { page, calls } = await openMainPage(browser, host);
    await loadClipShow(page, { clips: 5000, len: 20, lanes: 4, folders: 3 });
    const port = await freePort();
    const key = await page.evaluate(async (port) => {
      const { bridge, useStore } = window.__KSRN__;
      await bridge.webStart(port);
      useStore.setState({ webRemoteRunning: true });
      return (await bridge.webDiag()).key;
    }, port);
    const phoneContext = await browser.newContext({ viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true });
    const phone = await phoneContext.newPage();
    let polls = 0;
    phone.on("request", (r) => /\/(state|clock)\?/.test(r.url()) && polls++);
    await phone.goto(`http://127.0.0.1:${port}/#k=${key}`);
    await until(() => calls.some((c) => c.name === "web_set_state" && String(c.body?.json).length > 100000), "the show reached the remote", 60000);
    await page.waitForTimeout(1000);

    const started = calls.length;
    await page.evaluate(() => window.__KSRN__.useStore.getState()._transport.playSmart());
    await until(() => page.evaluate(() => window.__KSRN__.useStore.getState().running), "playing");
    // Past the tick that sends the start of playing itself; a binary that does not time its builds shows "-".
    await until(() => calls.slice(started).some((c) => c.name === "web_set_state" && String(c.body?.json).includes('"running":true')), "the start pushed");
    // and the changes that follow it within a tick or two
    await page.waitForTimeout(1000);
    const timed = await page.evaluate(() => {
      const any = performance.getEntriesByName("web-state-build").length > 0;
      performance.clearMeasures();
      return any;
    });
    const from = calls.length;
    const polls0 = polls;
    const [f, pf] = await Promise.all([pageFrames(page, PLAY_S * 1000), pageFrames(phone, PLAY_S * 1000)]);
    await page.evaluate(() => window.__KSRN__.useStore.getState()._transport.stop?.());
    // Counted in the page where it times them (the recorder may take a large push's request late), else recorded.
    const { built, sent } = await page.evaluate(() => ({
      built: performance.getEntriesByName("web-state-build").map((e) => e.duration),
      sent: performance.getEntriesByName("web-state-push").map((e) => e.detail),
    }));
    const pushed = timed ? sent : calls.slice(from).filter((c) => c.name === "web_set_state").map((c) => String(c.body?.json ?? "").length);
    const bytes = pushed.reduce((a, n) => a + n, 0);
    return {
      "frame interval median (ms)": percentile(f.gaps, 50).toFixed(1),
      "frame interval p99 (ms), goal < 34": percentile(f.gaps, 99).toFixed(1),
      "long tasks (count)": f.long.length,
      "longest task (ms), goal < 50": f.long.length ? Math.round(Math.max(...f.long)) : 0,
      "web state builds per second": timed ? (built.length / f.secs).toFixed(2) : "-",
      "web state longest build (ms)": timed ? (built.length ? Math.max(...built).toFixed(1) : 0) : "-",
      "web state pushes per second": (pushed.length / f.secs).toFixed(2),
      "web state bytes pushed per second": Math.round(bytes / f.secs),
      "phone requests per second": ((polls - polls0) / f.secs).toFixed(1),
      "phone page frames per second": (pf.gaps.length / pf.secs).toFixed(1),
      "phone page longest task (ms)": pf.long.length ? Math.round(Math.max(...pf.long)) : 0,
      "phone page elements": await phone.evaluate(() => document.getElementsByTagName("*").length),
    };
  } finally {
    await close();
    await host.stop();
    host.cleanup();
  }
}

await beforeAndAfter(run, `web remote running, one phone polling, 5,000 clips in the active folder, playing ${PLAY_S} s:`, 40);
