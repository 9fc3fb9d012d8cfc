// Shared by the front-end browser tests: the real binary in browser-host mode on a free loopback port with a
// known token and a fresh data folder, and Debian's chromium driven by playwright-core.
import { execFileSync, spawn } from "node:child_process";
import { createSocket } from "node:dgram";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { createServer as createHttpServer } from "node:http";
import { createRequire } from "node:module";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { extname, join } from "node:path";
import { request } from "./host.mjs";

const require = createRequire((process.env.NODE_PATH || join(process.env.KSRN_SOURCE_DIR || ".", "frontend/node_modules")) + "/");
export const { chromium } = require("playwright-core");

// A free loopback port; "udp" asks for a datagram port (the OSC input's kind).
export function freePort(kind = "tcp") {
  if (kind === "udp")
    return new Promise((resolve, reject) => {
      const s = createSocket("udp4");
      s.once("error", reject);
      s.bind(0, "127.0.0.1", () => {
        const { port } = s.address();
        s.close(() => resolve(port));
      });
    });
  return new Promise((resolve, reject) => {
    const s = createServer();
    s.once("error", reject);
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

export const TOKEN = "frontendtesttoken0123456789abcdef";

// Starts `kestrune --serve PORT` followed by `args`; `dataDir` keeps the autosave folder across restarts when given. Without a
// port the host binds a free one itself and prints its address: a port picked here and handed over could be
// taken meanwhile by a test running beside this one, and with the shared token this test's page would drive
// that test's host.
export async function startHost({ dataDir, env = {}, port, args = [] } = {}) {
  const bin = process.env.KSRN_BIN;
  if (!bin) throw new Error("KSRN_BIN is not set");
  const home = dataDir ?? mkdtempSync(join(tmpdir(), "ksrn-fe-"));
  const child = spawn(bin, ["--serve", String(port ?? 0), ...args], {
    env: { ...process.env, XDG_DATA_HOME: home, HOME: home, KSRN_SERVE_TOKEN: TOKEN, ...env },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  child.stderr.on("data", (d) => (output += d));
  port = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`host did not listen: ${output}`)), 15000);
    child.stdout.on("data", (d) => {
      output += d;
      const m = /^http:\/\/127\.0\.0\.1:(\d+)\//m.exec(output);
      if (m) {
        clearTimeout(timer);
        resolve(Number(m[1]));
      }
    });
    child.once("exit", () => {
      clearTimeout(timer);
      // the last output may still be on its way
      setTimeout(() => reject(new Error(`host exited: ${output}`)), 100);
    });
  });
  const url = `http://127.0.0.1:${port}/#k=${TOKEN}`;
  return {
    url,
    port,
    home,
    child,
    // Calls a command as the main window would; resolves with the answer's text, whatever its status.
    async invoke(name, body = {}) {
      const res = await request(`http://127.0.0.1:${port}`, `/__ksrn/invoke/${name}`, {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Ksrn-Token": TOKEN, "X-Ksrn-Label": "main" },
        body: JSON.stringify(body),
      });
      return res.text;
    },
    output: () => output,
    async stop(signal = "SIGKILL") {
      // A process ended by a signal has no exit code: it has gone all the same.
      if (child.exitCode === null && child.signalCode === null) {
        child.kill(signal);
        await new Promise((r) => child.once("exit", r));
      }
    },
    cleanup() {
      if (!dataDir) rmSync(home, { recursive: true, force: true });
    },
  };
}

// The built front end served as plain files on a loopback port, as a page opened without the program: the
// preview without a back end.
export async function serveDist() {
  const dist = join(process.env.KSRN_SOURCE_DIR || ".", "frontend/dist");
  if (!existsSync(join(dist, "index.html"))) throw new Error("front end not built");
  const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".woff2": "font/woff2", ".svg": "image/svg+xml" };
  const server = createHttpServer((req, res) => {
    const path = join(dist, decodeURIComponent(new URL(req.url, "http://x").pathname));
    if (!path.startsWith(dist) || !existsSync(path) || path.endsWith("/")) return res.writeHead(404).end();
    res.writeHead(200, { "Content-Type": types[extname(path)] ?? "application/octet-stream" }).end(readFileSync(path));
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  return { url: `http://127.0.0.1:${server.address().port}/index.html?debug`, close: () => server.close() };
}

// playwright-core gives every launch a fresh profile folder of its own (it refuses --user-data-dir here).
// Until the program answers what a test needs (the browser host, then the named commands of its neighbours),
// the test says so and is reported as skipped (exit 77), never as passed; under CI, and as root, where
// everything is built, the same cause fails it.
export async function hostOrSkip(options) {
  try {
    return await startHost(options);
  } catch (e) {
    if (/host not built yet/.test(String(e))) skip("the browser host is not built yet");
    throw e;
  }
}

export async function requireCommands(host, names) {
  for (const name of names) {
    if (/is not available yet/.test(await host.invoke(name))) {
      await host.stop();
      host.cleanup();
      skip(`${name} is not available yet`);
    }
  }
}

function skip(why) {
  if (process.env.CI === "true" || process.getuid?.() === 0) {
    console.error(`FAIL: ${why}`);
    process.exit(1);
  }
  console.log(`# skipped: ${why}`);
  process.exit(77);
}

export const DEFAULT_OSC_IN = 7000;

// Every main page listens for OSC on its project's input port, 7000 by default, and binds it exclusively: two
// pages of tests running side by side would show each other the listener failure dialog. So every context of
// these tests gives its pages an input port of their own, written into the project's first input as the store is
// made (the debug global is set before the window mounts and starts its listener); a page without the debug
// global cannot be seeded, and its request to listen on the default port is answered in the page without
// reaching the host (a fetch wrapper: routing in Playwright would carry every request of the page through this
// process). `context.oscInPort` is that port. Runs in the page before its own scripts (the desktop tests hand its
// source to their page scripts).
export function isolateOscInputInPage({ port, defaultPort }) {
  let debug;
  Object.defineProperty(window, "__KSRN__", {
    configurable: true,
    get: () => debug,
    set: (v) => {
      debug = v;
      try {
        const s = v?.useStore;
        const ins = s?.getState().oscInputs;
        if (!Array.isArray(ins) || !ins.length) return;
        s.setState({ oscInputs: [{ ...ins[0], port }, ...ins.slice(1)] });
        s.setState({ dirty: false });
      } catch {
        /* not the main page's store */
      }
    },
  });
  const fetch = window.fetch.bind(window);
  window.fetch = (input, init) => {
    if (String(input).endsWith("/__ksrn/invoke/osc_start_listener") && typeof init?.body === "string" && JSON.parse(init.body)?.port === defaultPort)
      return Promise.resolve(new Response("null", { headers: { "Content-Type": "application/json" } }));
    return fetch(input, init);
  };
}

async function isolateOscInput(context) {
  const port = await freePort("udp");
  context.oscInPort = port;
  await context.addInitScript(isolateOscInputInPage, { port, defaultPort: DEFAULT_OSC_IN });
  return context;
}

// `args` go to Chromium after the common ones (fake media devices, for instance).
export async function launchBrowser({ args = [] } = {}) {
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run", ...args],
  });
  const newContext = browser.newContext.bind(browser);
  browser.newContext = async (options) => isolateOscInput(await newContext(options));
  return { browser, close: () => browser.close() };
}

// The main window with the debug global, once its start-up sequence has finished; `calls` records its commands,
// `assets` the files it fetched, `errors` its uncaught errors. `init` runs in the page before its own scripts;
// `options` go to the new context (a locale, another viewport); without `settled` it answers once the frame shows,
// before a start-up step that waits for the user (a dialog) has finished.
export async function openMainPage(browser, host, { init, settled = true, options = {} } = {}) {
  const context = await browser.newContext({ viewport: { width: 1600, height: 1000 }, ...options });
  if (init) await context.addInitScript(init.fn, init.arg);
  const page = await context.newPage();
  const calls = recordInvokes(page);
  const assets = recordAssets(page);
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.goto(host.url.replace("/#", "/?debug#"));
  await page.waitForSelector('[data-testid="app"]');
  if (settled) await until(() => calls.find((c) => c.name === "autosave_boot_ok"), "start-up", 15000);
  return { context, page, calls, assets, errors, oscInPort: context.oscInPort };
}

// The items of one menu of the menu bar ("file", "window", ...), opening the menu when it is closed. Another
// open menu is closed first: while one is open, the pointer passing over a label opens that menu, and the
// click then closes it again.
export async function menuItems(page, id) {
  if (!(await page.locator(`.menu.open[data-menu="${id}"]`).count())) {
    const other = page.locator(".menu.open .menu-label");
    if (await other.count()) await other.click();
    await page.locator(`[data-menu="${id}"] .menu-label`).click();
  }
  return page.locator(`.menu.open[data-menu="${id}"] .menu-item`);
}

// The main page reloaded with the render counter on (window.__rdt), once `selector` shows; the session notice the
// reload brings is closed, since it would catch pointer and wheel events.
export async function openCountedPage(browser, host, selector) {
  const { page } = await openMainPage(browser, host);
  await page.evaluate(() => localStorage.setItem("ksrn.rdt", "1"));
  await page.reload();
  await page.waitForSelector(selector);
  await page.waitForTimeout(1000);
  await page.evaluate(() => document.querySelectorAll(".app-dialog button").forEach((b) => b.click()));
  return page;
}

// A new project at `fps` whose one output is the OSC receiver on `port`, with `clips` ([address, start frame,
// length, mode]) on its video track, installed in the engine. Runs in the page (the desktop pages get its source).
export function showOfClipsInPage({ port, clips, fps = 25 }) {
  const { useStore, native } = window.__KSRN__;
  useStore.getState().newProject();
  useStore.setState({ fps, resolumeInstances: [{ id: "out1", name: "Rx", host: "127.0.0.1", port, connected: true }] });
  const track = useStore.getState().tracks.find((t) => t.kind === "video").id;
  for (const [address, start, len, mode] of clips) {
    const cue = useStore.getState().addCue({ oscAddress: address, mode, durationFrames: len });
    const clip = useStore.getState().placeClip(cue, track, start);
    useStore.getState().updateClip(clip, { durationFrames: len });
  }
  useStore.getState().commitClip();
  return native.push();
}

export const showOfClips = (page, show) => page.evaluate(showOfClipsInPage, show);

// The script chunks of the built front end that the main page does not load at start: fetched on demand only.
export function lazyChunks() {
  const dist = join(process.env.KSRN_SOURCE_DIR || ".", "frontend/dist");
  const index = readFileSync(join(dist, "index.html"), "utf8");
  return readdirSync(join(dist, "assets")).filter((f) => f.endsWith(".js") && !f.startsWith("mini-") && !index.includes(`/assets/${f}`));
}

// Records the file names of every asset the page requests.
export function recordAssets(page) {
  const assets = [];
  page.on("request", (req) => {
    const m = /\/assets\/([^/?#]+)/.exec(req.url());
    if (m) assets.push(m[1]);
  });
  return assets;
}

// Records every command the page invokes: name, parsed body, time and its answer.
export function recordInvokes(page) {
  const calls = [];
  page.on("request", (req) => {
    const m = /\/__ksrn\/invoke\/([a-z_]+)/.exec(req.url());
    if (!m) return;
    let body = null;
    try {
      body = JSON.parse(req.postData() || "null");
    } catch {
      body = req.postData();
    }
    // `answered` resolves once the back end has answered (a command has taken effect only then). `origin` tells
    // the back ends of a page that outlived one apart: its timers still call the old one until it navigates.
    calls.push({ name: m[1], body, at: Date.now(), origin: new URL(req.url()).origin, answered: () => req.response() });
  });
  return calls;
}

// Reloads `page` as a slow machine does: its event stream to the host opens while its script is still held back
// (1.5 s). Answers once the stream is open, with `loaded`, which settles when the reload has ended.
export async function reloadSlowly(page) {
  const script = /\/assets\/main-[^/]*\.js$/;
  await page.route(script, async (route) => {
    await new Promise((r) => setTimeout(r, 1500));
    await route.continue();
  });
  const streamOpen = page.waitForResponse((r) => r.url().includes("/__ksrn/events"));
  const loaded = page.reload().finally(() => page.unroute(script));
  await streamOpen;
  return { loaded };
}

// The browser's trace events of `categories` while `during` runs. A task's wall time on a loaded machine is mostly
// its wait for a core; its "tdur" (thread CPU time) is its own cost.
export async function pageTrace(page, categories, during) {
  const cdp = await page.context().newCDPSession(page);
  const events = [];
  cdp.on("Tracing.dataCollected", (d) => events.push(...d.value));
  const complete = new Promise((r) => cdp.once("Tracing.tracingComplete", r));
  await cdp.send("Tracing.start", { categories, transferMode: "ReportEvents" });
  let result;
  try {
    result = await during();
  } finally {
    await cdp.send("Tracing.end");
    await complete;
    await cdp.detach();
  }
  return { events, result };
}

// The longest task of the renderer main thread that did the most work in the trace ("toplevel" events): its
// thread CPU time and its wall time in ms; null when the trace holds no such thread.
export function longestMainThreadTask(events) {
  const main = new Set(events.filter((e) => e.ph === "M" && e.name === "thread_name" && e.args?.name === "CrRendererMain").map((e) => `${e.pid}:${e.tid}`));
  const byThread = new Map();
  for (const e of events) {
    const key = `${e.pid}:${e.tid}`;
    if (e.ph !== "X" || !main.has(key) || typeof e.tdur !== "number") continue;
    const t = byThread.get(key) ?? { cpu: 0, longest: null };
    t.cpu += e.tdur;
    if (!t.longest || e.tdur > t.longest.tdur) t.longest = e;
    byThread.set(key, t);
  }
  const busiest = [...byThread.values()].sort((a, b) => b.cpu - a.cpu)[0];
  return busiest ? { cpu: busiest.longest.tdur / 1000, wall: busiest.longest.dur / 1000 } : null;
}

export async function until(fn, what, ms = 10000) {
  const deadline = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// Runs the cases, then the clean-up whatever happened, and ends the process with the outcome.
export async function runAndExit(cases, cleanup) {
  let failed = 1;
  try {
    failed = await run(cases);
  } finally {
    await cleanup();
  }
  process.exit(failed ? 1 : 0);
}

// A tiny runner: named cases in order and a summary line; answers the number of failures. KSRN_CASES (a regular
// expression) runs only the cases whose names it matches, when trying one fault by hand.
export async function run(cases) {
  let passed = 0;
  let failed = 0;
  const only = process.env.KSRN_CASES ? new RegExp(process.env.KSRN_CASES) : null;
  for (const [name, fn] of cases) {
    if (only && !only.test(name)) continue;
    const started = Date.now();
    try {
      await fn();
      passed++;
      console.log(`ok - ${name} (${Date.now() - started} ms)`);
    } catch (e) {
      failed++;
      console.log(`not ok - ${name}\n  ${String(e && e.stack ? e.stack : e).replace(/\n/g, "\n  ")}`);
    }
  }
  console.log(`${passed} passed, ${failed} failed`);
  return failed;
}

// A new back end in place of `host`, started with `options` (a page restores the session an earlier one left).
export async function restartHost(host, options) {
  await host.stop();
  host.cleanup();
  return startHost(options);
}

// A fresh back end in place of `host` and its main page (a page restores the session an earlier one left),
// optionally with a show of clips (loadClipShow), once the timeline stands.
export async function freshMainPage(browser, host, show) {
  const next = await restartHost(host);
  const { page, calls, errors } = await openMainPage(browser, next);
  if (show) await loadClipShow(page, show);
  await page.waitForSelector('[data-testid="timeline"] .tl-inner');
  return { host: next, page, calls, errors, done: () => page.context().close() };
}

// One browser and a fresh back end with its main page per case (`open`, optionally with a show of clips);
// `commands` the first host must offer, else the test is skipped.
export async function freshPageSession({ commands = [] } = {}) {
  let host = await hostOrSkip();
  if (commands.length) await requireCommands(host, commands);
  const { browser, close } = await launchBrowser();
  return {
    async open(show) {
      const fresh = await freshMainPage(browser, host, show);
      host = fresh.host;
      return fresh;
    },
    async end() {
      await close();
      await host.stop();
      host.cleanup();
    },
  };
}

// One browser, one back end and one main page for all the cases of a file, where they allow it: opening a main page
// costs seconds of a loaded machine, most of a short case. `open` hands the page back after `reset` (run in the
// page: undo what the cases change beyond a new project), a new project and every view scrolled to its start, with the errors and commands of that
// case alone; Escape first closes a menu a case left open.
export async function sharedPageSession({ commands = [], reset } = {}) {
  const host = await hostOrSkip();
  if (commands.length) await requireCommands(host, commands);
  const { browser, close } = await launchBrowser();
  const { page } = await openMainPage(browser, host);
  // this case's commands and uncaught errors
  let calls = [];
  let errors = [];
  const invoked = recordInvokes(page);
  page.on("request", () => invoked.length && calls.push(...invoked.splice(0)));
  page.on("pageerror", (e) => errors.push(e.message));
  return {
    async open(show) {
      await page.keyboard.press("Escape");
      await page.evaluate((fn) => {
        document.activeElement?.blur?.();
        if (fn) new Function(`return (${fn})`)()();
        window.__KSRN__.useStore.getState().newProject();
        // scrolled back to the start, as a new page shows them
        for (const el of document.querySelectorAll("*")) if (el.scrollLeft || el.scrollTop) el.scrollLeft = el.scrollTop = 0;
      }, reset && String(reset));
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      calls = [];
      errors = [];
      if (show) await loadClipShow(page, show);
      await page.waitForSelector('[data-testid="timeline"] .tl-inner');
      return { host, page, calls, errors, done: async () => {} };
    },
    async end() {
      await close();
      await host.stop();
      host.cleanup();
    },
  };
}

// Loads a show through importProject: `clips` cue clips of `len` frames laid end to end over the first `lanes`
// video lanes (clip i on lane i mod lanes) of the first folder, at 30 fps, plus `folders` − 1 empty folders.
export function loadClipShow(page, { clips, len, lanes = 1, folders = 1 }) {
  return page.evaluate(
    ({ clips, len, lanes, folders }) => {
      const s = window.__KSRN__.useStore.getState();
      const doc = s.exportProject();
      const f0 = doc.folders[0];
      const video = f0.tracks.filter((t) => t.kind === "video").reverse();
      while (video.length < lanes) video.push({ id: `lane${video.length}`, name: `V${video.length + 1}`, kind: "video", locked: false });
      f0.tracks = [...video.slice().reverse(), ...f0.tracks.filter((t) => t.kind !== "video")];
      doc.fps = 30;
      const cue = { id: "cueAAAAA", name: "Go", presetId: "clips", protocol: "OSC", oscAddress: "/composition/layers/1/clips/1/connect", mode: "trigger", host: "127.0.0.1", port: 7000, color: "#ff7a1a", args: [{ type: "int", value: 1 }], enabled: true, triggerFrame: 0, durationFrames: len, isFolder: false };
      doc.cues = { [cue.id]: cue };
      f0.children = [cue.id];
      doc.clips = {};
      for (let i = 0; i < clips; i++) {
        const id = `c${String(i).padStart(7, "0")}`;
        doc.clips[id] = { id, folderId: f0.id, track: video[i % lanes].id, cueId: cue.id, name: "Go", color: "#ff7a1a", startFrame: Math.floor(i / lanes) * len, durationFrames: len, isMusic: false };
      }
      for (let i = 1; i < folders; i++) doc.folders.push({ ...f0, id: `folder${i}`.padEnd(8, "x"), name: `Set ${i + 1}`, children: [] });
      doc.tracks = f0.tracks;
      s.importProject(doc);
    },
    { clips, len, lanes, folders },
  );
}

// A fake Resolume on its own port (`bind`, else a free one): answers the tempo query and the questions in
// `answers` to the page's OSC input and logs them all.
export async function fakeResolume(inPort, answers = {}, { bind = 0 } = {}) {
  const child = spawn("node", [join(process.env.KSRN_SOURCE_DIR, "tests/fixtures/osc/osc-peer.cjs"), "resolume", String(inPort), JSON.stringify(answers), String(bind)], {
    env: { ...process.env, NODE_PATH: process.env.NODE_PATH },
    // its standard input closes with this process, which ends it whatever ends this test
    stdio: ["pipe", "pipe", "inherit"],
  });
  const asked = [];
  let out = "";
  let said = "";  // what it printed before it was ready, for the message when it never is
  const port = await new Promise((resolve, reject) => {
    // Starting node takes seconds on a loaded machine.
    const timer = setTimeout(() => reject(new Error(`fake Resolume did not start: ${said}${out}`)), 30000);
    child.stdout.on("data", (d) => {
      out += d;
      let nl;
      while ((nl = out.indexOf("\n")) >= 0) {
        const line = out.slice(0, nl);
        out = out.slice(nl + 1);
        if (said.length < 2000) said += `${line}\n`;
        const ready = /^ready (\d+)/.exec(line);
        if (ready) {
          clearTimeout(timer);
          resolve(Number(ready[1]));
        }
        const q = /^asked (\S+) (.*)$/.exec(line);
        if (q) asked.push({ address: q[1], args: JSON.parse(q[2]), at: Date.now() });
      }
    });
  });
  return { port, asked, stop: () => child.kill() };
}

// A 16-bit mono PCM WAV file of `seconds` of a sine tone, as the bytes a user's audio file would hold.
export function wavBytes(seconds, { rate = 8000, freq = 440 } = {}) {
  const n = Math.round(seconds * rate);
  const buf = Buffer.alloc(44 + n * 2);
  buf.write("RIFF", 0);
  buf.writeUInt32LE(36 + n * 2, 4);
  buf.write("WAVEfmt ", 8);
  buf.writeUInt32LE(16, 16);
  buf.writeUInt16LE(1, 20);
  buf.writeUInt16LE(1, 22);
  buf.writeUInt32LE(rate, 24);
  buf.writeUInt32LE(rate * 2, 28);
  buf.writeUInt16LE(2, 32);
  buf.writeUInt16LE(16, 34);
  buf.write("data", 36);
  buf.writeUInt32LE(n * 2, 40);
  for (let i = 0; i < n; i++) buf.writeInt16LE(Math.round(Math.sin((2 * Math.PI * freq * i) / rate) * 12000), 44 + i * 2);
  return buf;
}

// A mono 44.1 kHz MP3 of `seconds` of a sine tone at `path`, made by ffmpeg (null when ffmpeg is missing): a song
// the back end cannot analyse, so the page decodes it itself.
export function mp3File(path, seconds, { freq = 440 } = {}) {
  try {
    execFileSync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", `sine=frequency=${freq}:sample_rate=44100:duration=${seconds}`, "-ac", "1", "-c:a", "libmp3lame", "-b:a", "64k", path], { stdio: "ignore" });
    return path;
  } catch (e) {
    if (e.code === "ENOENT") return null;
    throw e;
  }
}
