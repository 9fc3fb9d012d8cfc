// The body of bench/first_go.sh: figures only, nothing asserted. A show of a trigger clip at frame 0 (25 fps) and
// GO_CLIPS (3,000) later ones is opened in a fresh main window; Space is pressed (GO) and an independent receiver
// (kernel receive stamps) times the clip's message from the press; then stop and GO again, GO_LATER (5) times.
// GO_SESSIONS (3) fresh hosts and windows, in each of the two hosts: the browser host in Chromium (Playwright's
// key press), then the desktop host (the shell harness, whose page script builds the show and stops each GO)
// under its own Xvfb, pressed as a user would through the X server. With KSRN_BIN_BEFORE (browser) and
// KSRN_HARNESS_BEFORE (desktop: a copy of an earlier build's tests/ksrn_shell_harness with that build's
// libkestrune-desktop.so beside it) set, the same runs are made on those binaries first and all columns are printed
// side by side. GO_LOAD names the load the script runs under, for the title. With GO_TRACE=1, the first session
// of each host also prints the host requests of its first and its last GO on the page's clock from the key press
// (sent, answered), to see where a GO's time goes.
import { mkdirSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { HARNESS, appEnv, mainPageScript, startApp, startXvfb } from "../tests/integration/desktop-host.mjs";
import { freePort, launchBrowser, openMainPage, showOfClips, showOfClipsInPage, startHost, until } from "../tests/integration/frontend-browser.mjs";
import { readRecorded, sleep, startUdpRecorder, tempDir } from "../tests/integration/host.mjs";
import { percentile } from "./percentile.mjs";
import { columnsOf, printColumns } from "./columns.mjs";

const FPS = 25;
const LATER = Number(process.env.GO_LATER || 5);
const SESSIONS = Number(process.env.GO_SESSIONS || 3);
const ADDRESS = "/composition/layers/1/clips/1/connect";
// Later clips that make the schedule large, as a real show's is: one every 4 frames from 10 s on.
const MORE = Number(process.env.GO_CLIPS || 3000);
const TRACE = process.env.GO_TRACE === "1";
const SETTLE = Number(process.env.GO_SETTLE || 1500);
const more = Array.from({ length: MORE }, (_, n) => [`/composition/layers/${2 + (n % 8)}/clips/${1 + (n % 50)}/connect`, 250 + 4 * n, 2, "trigger"]);
const clips = [[ADDRESS, 0, 2, "trigger"], ...more];

const traceLines = (calls) =>
  calls.map((c) => `    ${c.name.padEnd(24)} sent ${c.sent.toFixed(1).padStart(7)}  answered ${c.answered === null ? "      -" : c.answered.toFixed(1).padStart(7)}`);

// The page's host requests since the last clear, from the key press: name, sent, first byte of the answer.
const requestsSincePress = (page) =>
  page.evaluate(() => {
    const press = window.__goPress ?? 0;
    return performance
      .getEntriesByType("resource")
      .filter((e) => e.name.includes("/invoke/"))
      .map((e) => ({ name: e.name.split("/").pop(), sent: e.requestStart - press, answered: e.responseStart - press }));
  });

// Times the GOs of one fresh window: `press()` presses Space and answers its wall time (ms), `stop(k)` stops
// the k-th GO (0 the first) once its cue is in and answers its host requests when traced.
async function goes(log, press, stop, trace) {
  let taken = readRecorded(log).end;
  const go = async (k) => {
    const t0 = await press();
    let at = null;
    await until(() => {
      const { datagrams } = readRecorded(log, taken);
      at = datagrams.find((d) => d.address === ADDRESS && d.int === 1)?.at ?? null;
      return at !== null;
    }, "the clip's message", 10000);
    await sleep(300);
    const calls = await stop(k);
    const { datagrams, end } = readRecorded(log, taken);
    taken = end;
    const label = k === 0 ? "first" : k === LATER ? "last" : "";
    if (trace && label) console.log(`  ${label} GO (pressed at ${(t0 / 1000).toFixed(3)} s), ${(at - t0).toFixed(1)} ms to its cue; requests (ms from the key press):\n${traceLines(calls).join("\n")}`);
    return { ms: at - t0, n: datagrams.filter((d) => d.address === ADDRESS && d.int === 1).length };
  };
  const first = await go(0);
  const later = [];
  let doubled = first.n - 1;
  for (let k = 1; k <= LATER; k++) {
    await sleep(800);
    taken = readRecorded(log).end;
    const r = await go(k);
    later.push(r.ms);
    doubled += r.n - 1;
  }
  return { first: first.ms, later, doubled };
}

// One fresh browser host and page.
async function browserSession(bin, log, port, trace) {
  process.env.KSRN_BIN = bin;
  const host = await startHost();
  const { browser, close } = await launchBrowser();
  try {
    const { page } = await openMainPage(browser, host);
    await showOfClips(page, { port, clips, fps: FPS });
    await sleep(1500);
    if (trace) await page.evaluate(() => addEventListener("keydown", () => (window.__goPress = performance.now()), true));
    const press = async () => {
      await page.mouse.click(5, 5);
      if (trace) await page.evaluate(() => performance.clearResourceTimings());
      const t0 = Date.now();
      await page.keyboard.press("Space");
      return t0;
    };
    const stop = async () => {
      const calls = trace ? await requestsSincePress(page) : [];
      await page.evaluate(() => window.__KSRN__.useStore.getState()._transport.stop());
      return calls;
    };
    return await goes(log, press, stop, trace);
  } finally {
    await close();
    await host.stop();
    host.cleanup();
  }
}

// Before the page's scripts: every host request with when it was sent and answered, from the last key press on.
const EARLY = String.raw`
  window.__goCalls = [];
  window.__goPress = 0;
  addEventListener("keydown", function () { window.__goPress = performance.now(); window.__goCalls = []; }, true);
  var ownFetch = window.fetch.bind(window);
  window.fetch = function (input, init) {
    var m = /\/__ksrn\/invoke\/([^/?]+)$/.exec(String(input));
    if (!m) return ownFetch(input, init);
    var call = { name: m[1], sent: performance.now() - window.__goPress, answered: null };
    window.__goCalls.push(call);
    return ownFetch(input, init).then(function (res) { call.answered = performance.now() - window.__goPress; return res; });
  };
`;

// On the main page of the desktop host: once start-up is over the show is built and installed; each GO is stopped
// once the clock is 12 frames in (its frame-0 cue long sent), then "stopped" is reported with its number and
// host requests.
const desktopBody = (port) => String.raw`
    var pause = function (ms) { return new Promise(function (r) { setTimeout(r, ms); }); };
    (async function () {
      var booted = function () { return window.__goCalls.some(function (c) { return c.name === "autosave_boot_ok" && c.answered !== null; }); };
      while (!(window.__KSRN__ && window.__KSRN__.useStore && booted())) await pause(100);
      await (${showOfClipsInPage})(${JSON.stringify({ port, clips, fps: FPS })});
      await pause(${SETTLE});
      var S = window.__KSRN__.useStore;
      document.activeElement && document.activeElement.blur();
      report("ready", true);
      for (var n = 0; ; n++) {
        while (!(S.getState().transportMode === "playing" && S.getState().currentFrame >= 12)) await pause(20);
        var calls = window.__goCalls.slice();
        await S.getState()._transport.stop();
        document.activeElement && document.activeElement.blur();
        report("stopped", { n: n, calls: calls });
      }
    })().catch(function (e) { report("ready", { error: String(e) + " at " + (e && e.stack) }); });
`;

// One fresh desktop host (the shell harness) on `display`; an earlier build's copy of the harness runs with the
// desktop module copied beside it.
async function desktopSession(harness, log, port, trace, display) {
  const module = harness === HARNESS ? {} : { KSRN_TEST_DESKTOP_MODULE: join(dirname(harness), "libkestrune-desktop.so") };
  const data = tempDir("ksrn-firstgo-desktop-");
  const script = join(data, "go.js");
  writeFileSync(script, mainPageScript(await freePort("udp"), desktopBody(port), EARLY));
  mkdirSync(join(data, "home"));
  const app = startApp(harness, ["--page-script", script], { ...appEnv(display, data), HOME: join(data, "home"), ...module });
  try {
    // A cold WebKit start that builds a show of 3,001 clips under 2 busy loops per core takes minutes.
    const ready = (await app.report("ready", "main", () => true, 300000)).value;
    if (ready !== true) throw new Error(`the desktop page did not build the show: ${JSON.stringify(ready)}`);
    const [win] = app.windows();
    const press = async () => app.key(win.id, "space");
    const stop = async (k) => (await app.report("stopped", "main", (v) => v.n === k)).value.calls;
    return await goes(log, press, stop, trace);
  } finally {
    app.kill();
    await app.exited;
  }
}

// One receiver for every session: each reads what arrived after its own start.
const log = join(tempDir("ksrn-firstgo-"), "received.txt");
const port = await startUdpRecorder(log);

// SESSIONS fresh sessions of one host on one binary: the first GO's median against the later ones'.
async function figures(session) {
  const firsts = [];
  const later = [];
  let doubled = 0;
  for (let k = 0; k < SESSIONS; k++) {
    const r = await session(log, port, TRACE && k === 0);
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

const HOSTS = (process.env.GO_HOSTS || "browser,desktop").split(",");
const x = await startXvfb();
try {
  const columns = [];
  if (HOSTS.includes("browser")) columns.push(...(await columnsOf((bin) => figures((log, port, trace) => browserSession(bin, log, port, trace)), { prefix: "browser" })));
  if (HOSTS.includes("desktop"))
    columns.push(...(await columnsOf((bin) => figures((log, port, trace) => desktopSession(bin, log, port, trace, x.display)), {
      prefix: "desktop", now: HARNESS, before: process.env.KSRN_HARNESS_BEFORE })));
  printColumns(`first GO after opening a show, a trigger clip at frame 0 and ${MORE} later ones, ${FPS} fps, ${process.env.GO_LOAD || "no load added"}:`, columns, 48);
} finally {
  x.stop();
}
process.exit(0);
