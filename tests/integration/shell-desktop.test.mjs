// The desktop host under Xvfb, handled as a window manager and a user would handle it (shell-x11.py):
// the real program shows the embedded front end in a 1600x1000 window and its close button starts the quit
// handshake that the front end answers; the shell harness adds a script to its pages to check invokes, the
// order of events from several threads in both windows, the watchdog's native dialog, SIGTERM, the exit
// status and localStorage across a restart. Without a display the program says so; a second launch of the
// real program hands its project file to the running one.
import { execFileSync, spawn } from "node:child_process";
import dgram from "node:dgram";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import net from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import assert from "node:assert/strict";
import { test } from "node:test";

import { showInPage } from "./editing-page.mjs";
import { DEFAULT_OSC_IN, freePort, isolateOscInputInPage, wavBytes } from "./frontend-browser.mjs";
import { BURST, assertOrder } from "./shell-order.mjs";

const X11 = join(process.env.KSRN_SOURCE_DIR, "tests/integration/shell-x11.py");
const HARNESS = join(process.env.KSRN_BUILD_DIR, "tests/ksrn_shell_harness");
const WORK = mkdtempSync(join(tmpdir(), "ksrn-desktop-"));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function until(fn, what, ms = 60000) { // a cold WebKit start on a loaded machine is slow
  const deadline = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

// Whether something listens on the loopback TCP port.
const accepts = (port) => new Promise((resolve) => {
  const c = net.connect({ host: "127.0.0.1", port }, () => { c.destroy(); resolve(true); });
  c.on("error", () => resolve(false));
});

// Xvfb picks a free display itself and writes its number to the pipe.
async function startXvfb() {
  const proc = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1920x1200x24", "-nolisten", "tcp"], {
    stdio: ["ignore", "ignore", "ignore", "pipe"],
  });
  const display = await new Promise((resolve, reject) => {
    let text = "";
    proc.stdio[3].on("data", (d) => {
      text += d;
      if (text.includes("\n")) resolve(":" + text.trim());
    });
    proc.on("exit", () => reject(new Error("Xvfb did not start")));
  });
  return { display, stop: () => proc.kill("SIGTERM") };
}

function appEnv(display, data) {
  const env = { ...process.env, DISPLAY: display, XDG_DATA_HOME: data, XDG_CACHE_HOME: join(data, "cache"),
    XDG_CONFIG_HOME: join(data, "config"), GDK_BACKEND: "x11", WEBKIT_DISABLE_COMPOSITING_MODE: "1",
    LIBGL_ALWAYS_SOFTWARE: "1" };
  // No session bus: each launch stands alone instead of handing over to another engineer's running copy.
  delete env.DBUS_SESSION_BUS_ADDRESS;
  delete env.WAYLAND_DISPLAY;
  return env;
}

// A started program: its REPORT lines (from the harness's pages), output and exit.
function startApp(bin, args, env) {
  const proc = spawn(bin, args, { env, stdio: ["ignore", "pipe", "pipe"] });
  const reports = [];
  let partial = "";
  let err = "";
  proc.stdout.on("data", (d) => {
    const lines = (partial + d).split("\n");
    partial = lines.pop();
    for (const line of lines) if (line.startsWith("REPORT ")) reports.push(JSON.parse(line.slice(7)));
  });
  proc.stderr.on("data", (d) => (err += d));
  const exited = new Promise((resolve) => proc.on("exit", (code, signal) => resolve({ code, signal })));
  const x11 = (...args) => execFileSync("/usr/bin/python3", [X11, ...args.map(String)], { env }).toString();
  return {
    proc,
    exited,
    alive: () => proc.exitCode === null && proc.signalCode === null,
    stderr: () => err,
    // The first report of this name from a window of this label whose value passes `pick`.
    report: (what, label = "main", pick = () => true) =>
      until(() => reports.find((r) => r.what === what && r.label === label && pick(r.value)), `report ${what} from ${label}`),
    windows: () => JSON.parse(x11("windows", proc.pid)),
    close: (id) => x11("close", id),
    move: (id, x, y) => x11("move", id, x, y),
    click: (x, y, button) => x11("click", x, y, button),
    drag: (id, ...points) => x11("drag", id, ...points),
    key: (id, name) => x11("key", id, name),
    kill: () => proc.exitCode === null && proc.signalCode === null && proc.kill("SIGKILL"),
  };
}

// Runs in every page of the harness before the page's own scripts. The front end's own quit_ack is held
// back, so the interface looks unresponsive to a quit request until this script acknowledges the second one.
const PAGE_SCRIPT = String.raw`
(function () {
  var ownAck = false;
  var realFetch = window.fetch.bind(window);
  window.fetch = function (url, init) {
    if (/\/__ksrn\/invoke\/quit_ack$/.test(String(url)) && !ownAck) return new Promise(function () {});
    return realFetch(url, init);
  };
  document.addEventListener("DOMContentLoaded", function () {
    var shell = window.__KSRN_SHELL__;
    function report(what, value) {
      return shell.invoke("mini_cmd", { action: "report " + JSON.stringify({ what: what, label: shell.label, value: value }) });
    }
    function outcome(p) {
      return p.then(function (v) { return { ok: v }; }, function (e) { return { error: String(e) }; });
    }
    var seen = { order: [], mini: [] };
    shell.listen("order", function (p) { seen.order.push(p); });
    shell.listen("order-mini", function (p) { seen.mini.push(p); });
    shell.listen("order-done", function (p) { report("order", { seen: seen, done: p }); });
    if (shell.label === "mini") {
      document.addEventListener("pointerdown", function () { report("mini-pressed", true); });
      shell.invoke("mini_cmd", { action: "${BURST}" });
      return;
    }
    var stored = localStorage.getItem("ksrn-test-stored");
    report("stored", stored);
    localStorage.setItem("ksrn-test-stored", "kept");
    if (stored === "kept") centreOnce();
    report("page", { title: document.title, href: location.href, root: !!document.getElementById("root") });
    Promise.all([
      outcome(shell.invoke("pending_open_path")),
      outcome(shell.invoke("TC_START")),
      outcome(shell.invoke("mini_state", {})),
      fetch("/__ksrn/invoke/mini_state", { method: "POST", body: "{not json", headers: { "Content-Type": "application/json" } })
        .then(function (res) { return res.text().then(function (text) { return { status: res.status, text: text }; }); }),
    ]).then(function (answers) { report("invokes", answers); });
    var quits = [];
    shell.listen("quit-requested", function (p) {
      quits.push(p);
      report("quit-requested", quits);
      if (quits.length < 2) return;
      ownAck = true;
      shell.invoke("quit_ack").then(function () { return shell.invoke("confirm_quit"); });
    });
    shell.listen("mini-window", function (open) {
      report("mini-window", open);
      if (open === false) shell.invoke("mini_toggle"); // reopened: it comes back where the user left it
    });
    shell.invoke("mini_toggle");
    // A middle click asks for a save dialog, as File > Save As does.
    document.addEventListener("auxclick", function (e) {
      if (e.button === 1) shell.dialog.save({ title: "Save the show", defaultName: "Gala.ksrn" }).then(function (p) { report("saved", p); });
    });
  });
  // Window > Center, then a resize: the window stays where it was centred.
  function centreOnce() {
    var win = window.__KSRN_SHELL__.window, at = [];
    var pause = function (ms) { return new Promise(function (r) { setTimeout(r, ms); }); };
    pause(500).then(function () { return win.center(); }).then(function () { return pause(700); })
      .then(function () { return win.outerPosition(); })
      .then(function (p) { at.push(p); return win.setSize(1200, 800); }).then(function () { return pause(700); })
      .then(function () { return win.outerPosition(); })
      .then(function (p) { at.push(p); window.__KSRN_SHELL__.invoke("mini_cmd", { action: "report " + JSON.stringify({ what: "centred", label: "main", value: at }) }); });
  }
})();
`;

// Page scripts for the harness: on the main page one reports where the toolbar's FPS select lies, the other opens
// Edit ▸ LTC settings and reports its input select, each with the text it should show.
const controlsScript = (openLtc) => String.raw`
(function () {
  document.addEventListener("DOMContentLoaded", function () {
    var shell = window.__KSRN_SHELL__;
    if (shell.label !== "main") return;
    function report(what, value) {
      return shell.invoke("mini_cmd", { action: "report " + JSON.stringify({ what: what, label: shell.label, value: value }) });
    }
    function boxOf(el) {
      var r = el.getBoundingClientRect();
      return { x: r.left, y: r.top, w: r.width, h: r.height, text: el.selectedOptions[0] ? el.selectedOptions[0].textContent : "", ratio: window.devicePixelRatio };
    }
    function when(find, then) {
      var el = find();
      if (el) return then(el);
      setTimeout(function () { when(find, then); }, 100);
    }
    when(function () { return document.querySelector('[data-testid="tb-fps"]'); }, function (fps) {
      setTimeout(function () {
        if (!${openLtc}) return report("fps-select", boxOf(fps));
        document.querySelector('[data-menu="edit"] .menu-label').click();
        when(function () { var items = document.querySelectorAll(".menu-pop .menu-item"); return items[items.length - 1]; }, function (last) {
          last.click();
          // The input list fills once the device list has answered.
          when(function () { var i = document.querySelector('[data-testid="ltc-input"]'); return i && i.selectedOptions[0] && i.selectedOptions[0].textContent && i; }, function (input) {
            setTimeout(function () { report("ltc-input-select", boxOf(input)); }, 800);
          });
        });
      }, 1500);
    });
  });
})();
`;

// A page script: `body` runs on the main page once its document is parsed, with `shell` and `report` in scope.
// Before the page's own scripts it turns on the debug global (the page's store, for the test's own show) and
// gives the page an OSC input port of its own, so that a program still holding 7000 shows no listener failure
// over the window.
const mainPageScript = (oscPort, body) => String.raw`
(function () {
  localStorage.setItem("ksrn.debug", "1");
  (${isolateOscInputInPage})({ port: ${oscPort}, defaultPort: ${DEFAULT_OSC_IN} });
  document.addEventListener("DOMContentLoaded", function () {
    var shell = window.__KSRN_SHELL__;
    if (shell.label !== "main") return;
    function report(what, value) {
      return shell.invoke("mini_cmd", { action: "report " + JSON.stringify({ what: what, label: shell.label, value: value }) });
    }
${body}  });
})();
`;

// A page script for the main page: one cue card over the folder OFFSET box's column, then where the card, the box
// and the first video lane lie, once the cue is placed whether a field kept the focus, and once the show
// starts the box's text.
const dragScript = (oscPort) => mainPageScript(oscPort, String.raw`
    function centre(el) { var r = el.getBoundingClientRect(); return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) }; }
    function when(find, then) {
      var el = find();
      if (el) return then(el);
      setTimeout(function () { when(find, then); }, 100);
    }
    when(function () { return window.__KSRN__ && document.querySelector('[data-testid="tb-fps"]'); }, function () {
      setTimeout(function () {
        var built;
        try {
          built = (${showInPage})({ cues: 1 });
        } catch (e) {
          return report("places", { error: String(e) });
        }
        var video = built.tracks.find(function (t) { return t.kind === "video"; }).id;
        var store = window.__KSRN__.useStore, placed = false, started = false;
        var field = function () { return document.querySelector('[data-testid="folder-offset"]'); };
        store.subscribe(function (s) {
          if (!placed && Object.keys(s.clips).length === 1) {
            placed = true;
            setTimeout(function () { report("placed", { field: !!document.activeElement.matches("input, textarea"), value: field().value }); }, 300);
          }
          if (!started && s.transportMode === "playing") {
            started = true;
            report("started", { value: field().value });
            window.__KSRN__.transport.transport.stop();
          }
        });
        var laneOf = function () { return document.querySelector('.tl-track[data-track-id="' + video + '"]'); };
        var card = function () { return document.querySelector('[data-testid="cue-card"]'); };
        when(function () { return laneOf() && card() && field(); }, function () {
          var lane = laneOf().getBoundingClientRect();
          report("places", { card: centre(card()), field: centre(field()),
            value: field().value, lane: { x: Math.round(lane.left + 400), y: Math.round(lane.top + lane.height / 2) } });
        });
      }, 1500);
    });
`);

// A page script for the harness: with the debug global on, the main page adds a song and places it, chooses the
// second output in the LTC settings as a user would, plays the transport, then pauses it, and reports the
// outputs it was offered, the host's song players and the page's own elements at each step.
const songScript = (oscPort, wav) => mainPageScript(oscPort, String.raw`
    var pause = function (ms) { return new Promise(function (r) { setTimeout(r, ms); }); };
    async function when(find) {
      for (var i = 0; i < 300; i++) {
        var v = find();
        if (v) return v;
        await pause(100);
      }
      throw new Error("timed out: " + find);
    }
    (async function () {
      var K = await when(function () { return window.__KSRN__ && window.__KSRN__.useStore.getState().folders.length && window.__KSRN__; });
      await K.bridge.whenReady();
      var bytes = Uint8Array.from(atob("${wav.toString("base64")}"), function (c) { return c.charCodeAt(0); });
      var a = await K.audioStore.importAudioFile(new File([bytes], "Tone.wav", { type: "audio/wav" }));
      var s = K.useStore.getState();
      var musicId = s.addMusic({ name: "Tone.wav", duration: a.duration, peaks: a.peaks, url: a.url, dataUrl: a.ref, mime: a.mime, size: a.size });
      var tracks = s.folders.find(function (f) { return f.id === s.activeFolderId; }).tracks;
      K.useStore.getState().placeMusicClip({ musicId: musicId }, tracks.find(function (t) { return t.kind === "audio"; }).id, 0);
      K.openLtcSettings();
      var select = await when(function () { var el = document.querySelector('[data-testid="ltc-output"]'); return el && el.options.length >= 2 && el; });
      var offered = Array.from(select.options).map(function (o) { return o.value; });
      select.value = offered[1];
      select.dispatchEvent(new Event("change", { bubbles: true }));
      await pause(200);
      document.querySelector('[data-testid="ltc-save"]').click();
      await when(function () { return K.useStore.getState().ltc.audioOutput === offered[1]; });
      await K.transport.transport.play();
      var playing = null;
      for (var i = 0; i < 300 && !playing; i++) {
        var st = await shell.songs.state();
        if (st.length && st[0].playing && st[0].position > 1) playing = st;
        else await pause(100);
      }
      report("songs-playing", { offered: offered, players: playing, elements: K.music() });
      K.transport.transport.pause();
      await pause(800);
      report("songs-paused", { players: await shell.songs.state(), elements: K.music() });
    })().catch(function (e) { report("songs-playing", { error: String(e && e.stack || e) }); });
`);

// A page script for the main page: a cue on every frame of a folder at 01:00:00:00, the web remote on `webPort`,
// LTC read from the virtual input "Show30" (30 fps from 01:00:00:00), a quit request answered at once.
const ltcQuitScript = (oscPort, port, webPort) => mainPageScript(oscPort, String.raw`
    shell.listen("quit-requested", function () {
      shell.invoke("quit_ack").then(function () { return shell.invoke("confirm_quit"); });
    });
    function when(find, then) {
      if (find()) return then();
      setTimeout(function () { when(find, then); }, 100);
    }
    when(function () { return window.__KSRN__ && document.querySelector('[data-testid="tb-fps"]'); }, function () {
      setTimeout(function () {
        var K = window.__KSRN__, S = function () { return K.useStore.getState(); };
        S().newProject();
        K.useStore.setState({ fps: 30, resolumeInstances: [{ id: "out1", name: "Rx", host: "127.0.0.1", port: ${port}, connected: true }] });
        var folder = S().activeFolderId;
        S().setFolderOffset(folder, 108000);
        var track = S().folders.find(function (f) { return f.id === folder; }).tracks.find(function (t) { return t.kind === "video"; }).id;
        var cue = S().addCue({ oscAddress: "/composition/layers/1/clips/1/connect", durationFrames: 1 });
        for (var f = 15; f < 740; f++) S().updateClip(S().placeClip(cue, track, f), { durationFrames: 1 });
        S().commitClip();
        S().updateLtc({ audioInput: "Show30", channel: "Input channel 1" });
        shell.invoke("web_start", { port: ${webPort} })
          .then(function () { return K.ltc.setLtcActive(true); })
          .then(function () { report("reading", true); }, function (e) { report("reading", String(e)); });
      }, 1500);
    });
`);

// The bytes of a raw ALSA file output that are not silence.
const loudBytes = (path) => (existsSync(path) ? readFileSync(path).filter((b) => b !== 0).length : 0);

// Pixels of a box of the window's screenshot as [r, g, b] triples (the box inset by 3 px from its border).
function boxPixels(shot, box, env) {
  const k = box.ratio || 1;
  const [x, y, w, h] = [Math.round((box.x + 3) * k), Math.round((box.y + 3) * k), Math.round((box.w - 6) * k), Math.round((box.h - 6) * k)];
  const text = execFileSync("convert", [shot, "-crop", `${w}x${h}+${x}+${y}`, "+repage", "-depth", "8", "txt:-"], { env }).toString();
  return [...text.matchAll(/\((\d+),(\d+),(\d+)/g)].map((m) => [Number(m[1]), Number(m[2]), Number(m[3])]);
}

// A select shows its value when its box is drawn in the page's dark colour and its text stands out from it.
function assertShowsValue(pixels, what) {
  const luma = ([r, g, b]) => 0.299 * r + 0.587 * g + 0.114 * b;
  const lumas = pixels.map(luma).sort((a, b) => a - b);
  const background = lumas[Math.floor(lumas.length / 2)];
  const text = lumas.filter((l) => l - background > 60).length;
  assert.ok(background < 80, `${what}: a dark box, not the toolkit's light widget (median brightness ${background.toFixed(0)})`);
  assert.ok(text >= 12, `${what}: its value stands out (${text} bright pixels)`);
}

test("desktop host", async (t) => {
  const x = await startXvfb();
  const started = [];
  t.after(() => {
    started.forEach((a) => a.kill());
    x.stop();
    rmSync(WORK, { recursive: true, force: true });
  });
  let real; // the real program, still running after its first case
  const launch = (bin, args, data, env = {}) => {
    const app = startApp(bin, args, { ...appEnv(x.display, data), ...env });
    started.push(app);
    return app;
  };

  await t.test("without a display the program says so", () => {
    const env = appEnv(":0", join(WORK, "nodisplay"));
    delete env.DISPLAY;
    let failure;
    try {
      execFileSync(process.env.KSRN_BIN, [], { env, stdio: "pipe" });
    } catch (e) {
      failure = e;
    }
    assert.equal(failure?.status, 1);
    assert.match(String(failure.stderr), /no display/);
  });

  await t.test("the real program: window and front end", async () => {
    const data = join(WORK, "real");
    const app = launch(process.env.KSRN_BIN, [], data);
    // The front end names the window once it runs (a window operation through the bridge).
    const [win] = await until(() => {
      const w = app.windows();
      return w.length === 1 && w[0].title && w[0].title !== "Kestrune" && w;
    }, "the front end to title the main window");
    assert.deepEqual([win.width, win.height], [1600, 1000]);
    assert.ok(existsSync(join(data, "com.vantorel.kestrune/autosave/audio")), "set-up ran");

    await sleep(1000);
    const shot = join(WORK, "shot.png");
    execFileSync("import", ["-window", String(win.id), shot], { env: appEnv(x.display, data) });
    const colours = Number(execFileSync("convert", [shot, "-format", "%k", "info:"]).toString());
    assert.ok(colours > 16, `the window shows a page (${colours} colours)`);
    real = app;
  });

  await t.test("a second launch hands its project file to the running program and ends", async () => {
    const project = join(WORK, "Gala.ksrn");
    writeFileSync(project, JSON.stringify({ __format: "kestrune-project", version: 1 }));
    const second = launch(process.env.KSRN_BIN, [project], join(WORK, "real"));
    const ended = await Promise.race([second.exited, sleep(30000).then(() => "still running")]);
    assert.deepEqual(ended, { code: 0, signal: null }, second.stderr());
    const [win] = await until(() => {
      const w = real.windows();
      return w.length === 1 && w[0].title.startsWith("Gala") && w;
    }, "the running program to open the handed-over project");
    assert.equal(win.title, "Gala — Kestrune");
    assert.ok(real.alive());
  });

  await t.test("the real program's close button is answered by the front end", async () => {
    const [win] = real.windows();
    await sleep(1500); // the front end listens for quit requests once its bridge is ready, just after the title
    real.close(win.id);
    await sleep(4500); // past the 3 s watchdog: the front end's quit_ack means no native dialog
    assert.ok(real.alive(), "closing the main window does not end the program");
    assert.deepEqual(real.windows(), [win], "no watchdog dialog: the front end acknowledged the quit request");
  });

  const data = join(WORK, "harness");
  const script = join(WORK, "page.js");
  writeFileSync(script, PAGE_SCRIPT);
  let app;
  let main;
  await t.test("pages: invokes, the mini window, event order from several threads", async () => {
    app = launch(HARNESS, ["--page-script", script], data);
    const page = await app.report("page");
    assert.equal(page.value.href, "ksrn://app/index.html");
    assert.equal(page.value.root, true);
    assert.equal((await app.report("stored")).value, null);
    assert.deepEqual((await app.report("invokes")).value, [
      { ok: null },
      { error: "Command TC_START not found" },
      { error: "invalid args `seq` for command `mini_state`: command mini_state missing required key seq" },
      { status: 400, text: "invalid JSON body for command `mini_state`" },
    ]);

    assert.equal((await app.report("mini-window")).value, true);
    const windows = await until(() => app.windows().length === 2 && app.windows(), "the mini window");
    main = windows.find((w) => w.width === 1600);
    const mini = windows.find((w) => w !== main);
    assert.deepEqual([main?.height, mini.width, mini.height], [1000, 640, 400]);

    for (const label of ["main", "mini"]) {
      const { seen, done } = (await app.report("order", label)).value;
      assertOrder(label, seen, done);
    }
  });

  await t.test("a right-click shows no menu of WebKit's own", async () => {
    const before = app.windows().length;
    app.click(main.x + 800, main.y + 500, 3);
    await sleep(1500);
    assert.equal(app.windows().length, before, "no context menu window");
  });

  await t.test("the mini window reopens where the user moved it", async () => {
    const mini = app.windows().find((w) => w.id !== main.id);
    app.move(mini.id, 900, 600);
    await sleep(1500); // the page stores its place a moment after the last move
    app.close(mini.id);
    await app.report("mini-window", "main", (open) => open === false);
    await until(() => {
      const again = app.windows().find((w) => w.id !== main.id && w.id !== mini.id);
      return again && again.x === 900 && again.y === 600;
    }, "the reopened mini window at its moved place");
  });

  await t.test("a save dialog belongs to the main window and leaves the mini window working", async () => {
    app.click(main.x + 800, main.y + 500, 2);
    const dialog = await until(() => app.windows().find((w) => w.title === "Save the show"), "the save dialog");
    assert.equal(dialog.parent, main.id, "the dialog is the main window's");
    const mini = app.windows().find((w) => w.id !== main.id && w.id !== dialog.id);
    app.click(mini.x + mini.width - 40, mini.y + mini.height - 20, 1);
    assert.equal((await app.report("mini-pressed", "mini")).value, true); // served while the dialog is open
    app.close(dialog.id);
    assert.equal((await app.report("saved")).value, "");
  });

  await t.test("quit: close button, watchdog dialog, SIGTERM, exit status 0", async () => {
    app.close(main.id);
    assert.equal((await app.report("quit-requested", "main", (q) => q.length === 1)).value[0], null);
    // The page holds its acknowledgement back: after 3 s the watchdog asks natively.
    const dialog = await until(() => app.windows().find((w) => w.title === "Kestrune" && w.id !== main.id), "the watchdog dialog", 10000);
    assert.ok(app.alive());
    app.close(dialog.id); // dismissed: the program goes on
    await until(() => !app.windows().some((w) => w.id === dialog.id), "the dialog to go");
    await sleep(300);
    assert.ok(app.alive(), "a dismissed watchdog dialog keeps the program running");
    assert.ok(app.windows().some((w) => w.id === main.id), "the main window stayed open");

    app.proc.kill("SIGTERM"); // the second request: the page acknowledges and confirms
    await app.report("quit-requested", "main", (q) => q.length === 2);
    assert.deepEqual(await app.exited, { code: 0, signal: null });
  });

  await t.test("the window draws the FPS select and the LTC settings' input select with their values", async () => {
    const env = appEnv(x.display, join(WORK, "controls"));
    // Each select from its own launch, the window's screenshot taken once it is reported.
    const look = async (openLtc, what) => {
      const script = join(WORK, `controls-${what}.js`);
      writeFileSync(script, controlsScript(openLtc));
      const shown = launch(HARNESS, ["--page-script", script], join(WORK, "controls"));
      try {
        const box = (await shown.report(what)).value;
        assert.ok(box.text, JSON.stringify(box));
        await sleep(300);
        const [win] = shown.windows();
        const shot = join(WORK, `${what}.png`);
        execFileSync("import", ["-window", String(win.id), shot], { env });
        return boxPixels(shot, box, env);
      } finally {
        shown.kill();
        await shown.exited;
      }
    };
    assertShowsValue(await look(false, "fps-select"), "the FPS select");
    assertShowsValue(await look(true, "ltc-input-select"), "the LTC input select");
  });

  await t.test("a cue card dragged across the folder OFFSET box onto a lane: Space then starts the show", async () => {
    const script = join(WORK, "drag.js");
    writeFileSync(script, dragScript(await freePort("udp")));
    const shown = launch(HARNESS, ["--page-script", script], join(WORK, "drag"));
    try {
      const { card, field, lane, value } = (await shown.report("places")).value;
      const [win] = shown.windows();
      const at = (p) => [win.x + p.x, win.y + p.y];
      shown.drag(win.id, ...at(card), card.x + 20 + win.x, card.y + win.y, ...at(field), ...at(lane));
      const placed = await shown.report("placed");
      assert.deepEqual(placed.value, { field: false, value }, "no field kept the focus, the box kept its text");
      shown.key(win.id, "space");
      assert.deepEqual((await shown.report("started")).value, { value });
    } finally {
      shown.kill();
      await shown.exited;
    }
  });

  await t.test("a quit while LTC is read sends no cue after the web remote has stopped", async () => {
    const receiver = dgram.createSocket("udp4");
    const arrivals = [];
    receiver.on("message", () => arrivals.push(performance.now()));
    await new Promise((r) => receiver.bind(0, "127.0.0.1", r));
    const webPort = await freePort();
    const script = join(WORK, "ltc-quit.js");
    writeFileSync(script, ltcQuitScript(await freePort("udp"), receiver.address().port, webPort));
    const fixtures = join(process.env.KSRN_BUILD_DIR, "fixtures", "timecode");
    const shown = launch(HARNESS, ["--page-script", script], join(WORK, "ltc-quit"), { KSRN_TEST_AUDIO_INPUTS: `Show30=${join(fixtures, "show30.wav")}` });
    try {
      assert.equal((await shown.report("reading")).value, true);
      await until(() => arrivals.length >= 15, "cues fired from the timecode");
      assert.ok(await accepts(webPort), "the web remote runs");
      // The web remote's stop is the last step before the reader's: from then on no cue may leave.
      let webStopped = null;
      const watch = (async () => {
        while (webStopped === null && shown.alive()) {
          if (!(await accepts(webPort))) webStopped = performance.now();
          else await sleep(2);
        }
      })();
      shown.proc.kill("SIGTERM");
      assert.deepEqual(await shown.exited, { code: 0, signal: null });
      await watch;
      assert.ok(webStopped !== null, "the web remote stopped before the exit");
      const late = arrivals.filter((at) => at > webStopped + 1000 / 30).map((at) => Math.round(at - webStopped));
      const before = arrivals.filter((at) => at <= webStopped).length;
      console.log(`# ${before} cues before the web remote stopped, the last ${Math.round(webStopped - arrivals.at(-1))} ms before it`);
      assert.deepEqual(late, [], "cues arrived (ms after the web remote stopped)");
    } finally {
      receiver.close();
      shown.kill();
    }
  });

  await t.test("a song on the second output the LTC settings offer plays there through the host", async () => {
    // Two outputs the test defines in its own ALSA configuration, each writing what it plays to a file.
    const dir = join(WORK, "alsa");
    execFileSync("mkdir", ["-p", dir]);
    const pcm = (name) => `pcm.${name} { type file; slave.pcm "null"; file "${join(dir, name + ".raw")}"; format "raw" }\n`;
    writeFileSync(join(dir, "asound.conf"), "</usr/share/alsa/alsa.conf>\n" + pcm("stage") + pcm("booth"));
    const script = join(WORK, "songs.js");
    writeFileSync(script, songScript(await freePort("udp"), wavBytes(6)));
    const env = { ...appEnv(x.display, join(WORK, "songs")), ALSA_CONFIG_PATH: join(dir, "asound.conf"), KSRN_TEST_AUDIO_OUTPUTS: "Stage=stage;Booth=booth" };
    const songs = startApp(HARNESS, ["--page-script", script], env);
    started.push(songs);
    const playing = (await songs.report("songs-playing")).value;
    assert.equal(playing.error, undefined, playing.error);
    assert.deepEqual(playing.offered, ["Stage", "Booth"]);
    assert.equal(playing.players.length, 1, JSON.stringify(playing.players));
    assert.deepEqual([playing.players[0].device, playing.players[0].pcm], ["Booth", "booth"]);
    assert.ok(loudBytes(join(dir, "booth.raw")) > 8000, "the song's sound reached the second output");
    assert.equal(loudBytes(join(dir, "stage.raw")), 0, "nothing reached the first output");
    assert.deepEqual(playing.elements.map((e) => e.paused), [false]);

    const paused = (await songs.report("songs-paused")).value;
    assert.deepEqual(paused.players.map((p) => [p.device, p.playing]), [["Booth", false]]);
    assert.deepEqual(paused.elements.map((e) => e.paused), [true]);
    const at = paused.players[0].position;
    assert.ok(Math.abs(at - paused.elements[0].position) < 0.3, `host ${at} s, page ${paused.elements[0].position} s`);
    songs.kill();
    await songs.exited;
  });

  await t.test("localStorage survives a restart", async () => {
    const again = launch(HARNESS, ["--page-script", script], data);
    assert.equal((await again.report("stored")).value, "kept");
    // Centred once on the 1920x1200 screen, and not pulled back to the centre by the resize after it.
    assert.deepEqual((await again.report("centred")).value, [{ x: 160, y: 100 }, { x: 160, y: 100 }]);
    again.kill();
  });
});
