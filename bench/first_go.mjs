// The body of bench/first_go.sh: figures only, nothing asserted. A show of a trigger clip at frame 0 (25 fps) and
// GO_CLIPS (3,000) later ones is opened in a fresh page; Space is pressed (GO) and an independent receiver
// (kernel receive stamps) times the clip's message from the press; then stop and GO again, GO_LATER (5) times.
// GO_SESSIONS (3) fresh hosts and pages. With KSRN_BIN_BEFORE set, the same run is made on that binary first and
// both columns are printed side by side. With GO_TRACE=1, the first session also prints the host requests of its
// first and its last GO on the page's clock from the key press (sent, answered), to see where a GO's time goes.
import { join } from "node:path";
import { launchBrowser, openMainPage, showOfClips, startHost, until } from "../tests/integration/frontend-browser.mjs";
import { readRecorded, sleep, startUdpRecorder, tempDir } from "../tests/integration/host.mjs";
import { percentile } from "./percentile.mjs";
import { beforeAndAfter } from "./columns.mjs";

const FPS = 25;
const LATER = Number(process.env.GO_LATER || 5);
const SESSIONS = Number(process.env.GO_SESSIONS || 3);
const ADDRESS = "/composition/layers/1/clips/1/connect";
// Later clips that make the schedule large, as a real show's is: one every 4 frames from 10 s on.
const MORE = Number(process.env.GO_CLIPS || 3000);
const TRACE = process.env.GO_TRACE === "1";
const more = Array.from({ length: MORE }, (_, n) => [`/composition/layers/${2 + (n % 8)}/clips/${1 + (n % 50)}/connect`, 250 + 4 * n, 2, "trigger"]);

// One fresh host and page: the first GO after opening the show, then LATER more.
// The page's host requests since the last clear, from the key press: name, sent, first byte of the answer.
const requestsSincePress = (page) =>
  page.evaluate(() => {
    const press = window.__goPress ?? 0;
    return performance
      .getEntriesByType("resource")
      .filter((e) => e.name.includes("/invoke/"))
      .map((e) => `    ${e.name.split("/").pop().padEnd(24)} sent ${(e.requestStart - press).toFixed(1).padStart(7)}  answered ${(e.responseStart - press).toFixed(1).padStart(7)}`);
  });

async function session(bin, trace) {
  process.env.KSRN_BIN = bin;
  const log = join(tempDir("ksrn-firstgo-"), "received.txt");
  const port = await startUdpRecorder(log);
  const host = await startHost();
  const { browser, close } = await launchBrowser();
  try {
    const { page } = await openMainPage(browser, host);
    await showOfClips(page, { port, clips: [[ADDRESS, 0, 2, "trigger"], ...more], fps: FPS });
    await sleep(1500);
    if (trace) await page.evaluate(() => addEventListener("keydown", () => (window.__goPress = performance.now()), true));
    let taken = readRecorded(log).end;
    const go = async (label) => {
      await page.mouse.click(5, 5);
      if (trace) await page.evaluate(() => performance.clearResourceTimings());
      const t0 = Date.now();
      await page.keyboard.press("Space");
      let at = null;
      await until(() => {
        const { datagrams } = readRecorded(log, taken);
        at = datagrams.find((d) => d.address === ADDRESS && d.int === 1)?.at ?? null;
        return at !== null;
      }, "the clip's message", 10000);
      await sleep(300);
      const { datagrams, end } = readRecorded(log, taken);
      taken = end;
      if (trace && label) console.log(`  ${label} GO, ${(at - t0).toFixed(1)} ms to its cue; requests (ms from the key press):\n${(await requestsSincePress(page)).join("\n")}`);
      return { ms: at - t0, n: datagrams.filter((d) => d.address === ADDRESS && d.int === 1).length };
    };
    const first = await go("first");
    const later = [];
    let doubled = first.n - 1;
    for (let k = 0; k < LATER; k++) {
      await page.evaluate(() => window.__KSRN__.useStore.getState()._transport.stop());
      await sleep(800);
      taken = readRecorded(log).end;
      const r = await go(k === LATER - 1 ? "last" : "");
      later.push(r.ms);
      doubled += r.n - 1;
    }
    return { first: first.ms, later, doubled };
  } finally {
    await close();
    await host.stop();
    host.cleanup();
  }
}

async function run(bin) {
  const firsts = [];
  const later = [];
  let doubled = 0;
  for (let k = 0; k < SESSIONS; k++) {
    const r = await session(bin, TRACE && k === 0);
    firsts.push(r.first);
    later.push(...r.later);
    doubled += r.doubled;
  }
  const first = percentile(firsts, 50);
  const med = percentile(later, 50);
  return {
    [`first GO to its cue, median of ${SESSIONS} (ms)`]: first.toFixed(1),
    [`later GOs to their cue, median of ${SESSIONS * LATER} (ms)`]: med.toFixed(1),
    "first minus later (frames), goal <= 2": ((first - med) / (1000 / FPS)).toFixed(2),
    "cues doubled": doubled,
  };
}

await beforeAndAfter(run, `first GO after opening a show, browser host, a trigger clip at frame 0 and ${MORE} later ones, ${FPS} fps:`, 48);
process.exit(0);
