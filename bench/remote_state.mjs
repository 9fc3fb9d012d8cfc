// The browser half of bench/remote_state.sh: figures only, nothing asserted. An active folder of 5,000 clips plays
// while the web remote runs and one phone polls it. A phone is a device of its own: here it is a poller outside the
// browser that asks for /clock and /state as the remote page does (each again 200 ms and 500 ms after its answer),
// and the main window's animation-frame interval (median, p99) and long tasks are measured against it, those from
// the press of play on too, and the wall and CPU time of the task that takes the playing state in; then how often the main window built the web state (and its longest build), how often
// and how much of it it pushed. A second stretch opens the remote page itself in the same headless browser and
// prints its requests, the bytes its polls take off the network, frames, longest task and element count, and the main window's p99 beside it: the two pages
// then share the browser's one compositor and raster threads, which a real phone does not. With KSRN_BIN_BEFORE set,
// the same run is made on that binary first and both columns are printed side by side.
import { freePort, launchBrowser, loadClipShow, openMainPage, startHost, until } from "../tests/integration/frontend-browser.mjs";
import { pageFrames } from "./pageFrames.mjs";
import { percentile } from "./percentile.mjs";
import { beforeAndAfter } from "./columns.mjs";
import { taskOfMark } from "./taskOfMark.mjs";

const PLAY_S = Number(process.env.REMOTE_PLAY_SECONDS || 30);
const PHONE_PAGE_S = Number(process.env.REMOTE_PHONE_PAGE_SECONDS || 10);

// The remote page's two polls, from outside the browser: answers and bytes counted until stopped.
function outsidePhone(port, key) {
  const counts = { requests: 0, bytes: 0 };
  let on = true;
  const poll = async (path, pause) => {
    while (on) {
      try {
        const res = await fetch(`http://127.0.0.1:${port}${path}?k=${encodeURIComponent(key)}`, { cache: "no-store" });
        counts.bytes += (await res.text()).length;
        counts.requests++;
      } catch {
        // the server may be stopping
      }
      await new Promise((r) => setTimeout(r, pause));
    }
  };
  const loops = [poll("/clock", 200), poll("/state", 500)];
  return {
    counts,
    async stop() {
      on = false;
      await Promise.all(loops);
    },
  };
}

async function run(bin) {
  process.env.KSRN_BIN = bin;
  const host = await startHost();
  const { browser, close } = await launchBrowser();
  let phone = null;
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
    phone = outsidePhone(port, key);
    await until(() => calls.some((c) => c.name === "web_set_state" && String(c.body?.json).length > 100000), "the show reached the remote", 60000);
    await page.waitForTimeout(1000);

    // Long tasks from the press of play on, the start's own build and push among them; the task that takes the
    // playing state in by a mark set in it.
    await page.evaluate(() => {
      const long = [];
      new PerformanceObserver((l) => l.getEntries().forEach((e) => long.push(e.duration))).observe({ type: "longtask" });
      window.__benchStartTasks = long;
      const off = window.__KSRN__.useStore.subscribe((s) => {
        if (!s.running) return;
        performance.mark("playing-state");
        off();
      });
    });
    const startTask = await taskOfMark(page, "playing-state", async () => {
      const started = calls.length;
      await page.evaluate(() => window.__KSRN__.useStore.getState()._transport.playSmart());
      await until(() => page.evaluate(() => window.__KSRN__.useStore.getState().running), "playing");
      // Past the tick that sends the start of playing itself; a binary that does not time its builds shows "-".
      await until(() => calls.slice(started).some((c) => c.name === "web_set_state" && String(c.body?.json ?? c.body?.head).includes('"running":true')), "the start pushed");
      // and the changes that follow it within a tick or two
      await page.waitForTimeout(1000);
    });
    const atStart = await page.evaluate(() => window.__benchStartTasks.slice());
    const timed = await page.evaluate(() => {
      const any = performance.getEntriesByName("web-state-build").length > 0;
      performance.clearMeasures();
      return any;
    });
    const from = calls.length;
    const polled = { ...phone.counts };
    const f = await pageFrames(page, PLAY_S * 1000);
    const secs = f.secs;
    const requests = (phone.counts.requests - polled.requests) / secs;
    const received = (phone.counts.bytes - polled.bytes) / secs;
    await phone.stop();
    phone = null;
    // Counted in the page where it times them (the recorder may take a large push's request late), else recorded.
    const { built, sent } = await page.evaluate(() => ({
      built: performance.getEntriesByName("web-state-build").map((e) => e.duration),
      sent: performance.getEntriesByName("web-state-push").map((e) => e.detail),
    }));
    const pushed = timed ? sent : calls.slice(from).filter((c) => c.name === "web_set_state").map((c) => String(c.body?.json ?? "").length);
    const bytes = pushed.reduce((a, n) => a + n, 0);

    // The remote page in the same browser, still playing.
    const phoneContext = await browser.newContext({ viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true });
    const phonePage = await phoneContext.newPage();
    let polls = 0;
    phonePage.on("request", (r) => /\/(state|clock)\?/.test(r.url()) && polls++);
    // What the page's polls take off the network, as the browser counts it (heads and bodies): a revalidated
    // copy costs a head.
    let pageBytes = 0;
    const pollIds = new Set();
    const cdp = await phoneContext.newCDPSession(phonePage);
    await cdp.send("Network.enable");
    cdp.on("Network.requestWillBeSent", (e) => /\/(state|clock)\?/.test(e.request.url) && pollIds.add(e.requestId));
    cdp.on("Network.loadingFinished", (e) => pollIds.has(e.requestId) && (pageBytes += e.encodedDataLength));
    await phonePage.goto(`http://127.0.0.1:${port}/#k=${key}`);
    await phonePage.waitForTimeout(2000);
    const polls0 = polls;
    const pageBytes0 = pageBytes;
    const [g, pf] = await Promise.all([pageFrames(page, PHONE_PAGE_S * 1000), pageFrames(phonePage, PHONE_PAGE_S * 1000)]);
    await page.evaluate(() => window.__KSRN__.useStore.getState()._transport.stop?.());
    return {
      "frame interval median (ms)": percentile(f.gaps, 50).toFixed(1),
      "frame interval p99 (ms), goal < 34": percentile(f.gaps, 99).toFixed(1),
      "long tasks (count)": f.long.length,
      "longest task (ms), goal < 50": f.long.length ? Math.round(Math.max(...f.long)) : 0,
      "longest task from the press of play (ms)": atStart.length ? Math.round(Math.max(...atStart)) : 0,
      "the press of play's task, wall / CPU (ms)": startTask ? `${startTask.wall.toFixed(1)} / ${startTask.cpu.toFixed(1)}` : "-",
      "web state builds per second": timed ? (built.length / secs).toFixed(2) : "-",
      "web state longest build (ms)": timed ? (built.length ? Math.max(...built).toFixed(1) : 0) : "-",
      "web state pushes per second": (pushed.length / secs).toFixed(2),
      "web state bytes pushed per second": Math.round(bytes / secs),
      "phone requests per second (outside poller)": requests.toFixed(1),
      "phone bytes received per second": Math.round(received),
      [`remote page in the same browser, ${PHONE_PAGE_S} s:`]: "",
      "  main window frame interval p99 (ms)": percentile(g.gaps, 99).toFixed(1),
      "  main window longest task (ms)": g.long.length ? Math.round(Math.max(...g.long)) : 0,
      "  remote page requests per second": ((polls - polls0) / pf.secs).toFixed(1),
      "  remote page bytes received per second (/state and /clock)": Math.round((pageBytes - pageBytes0) / pf.secs),
      "  remote page frames per second": (pf.gaps.length / pf.secs).toFixed(1),
      "  remote page longest task (ms)": pf.long.length ? Math.round(Math.max(...pf.long)) : 0,
      "  remote page elements": await phonePage.evaluate(() => document.getElementsByTagName("*").length),
    };
  } finally {
    await phone?.stop();
    await close();
    await host.stop();
    host.cleanup();
  }
}

await beforeAndAfter(run, `web remote running, one phone polling, 5,000 clips in the active folder, playing ${PLAY_S} s:`, 48);
