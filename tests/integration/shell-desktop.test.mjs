// The desktop host under Xvfb, handled as a window manager and a user would handle it (shell-x11.py):
// the real program shows the embedded front end in a 1600x1000 window and its close button starts the quit
// handshake that the front end answers; the shell harness adds a script to its pages to check invokes, the
// order of events from several threads in both windows, the save dialog's question before a name typed without
// the project's extension replaces a file, the watchdog's native dialog, the exit status and localStorage across
// a restart. Without a display the program says so; a second launch of the
// real program hands its project file to the running one.
import { execFileSync } from "node:child_process";
import { createConnection } from "node:net";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import assert from "node:assert/strict";
import { test } from "node:test";

import { HARNESS, appEnv, desktopSession, sleep, until } from "./desktop-host.mjs";
import { BURST, assertOrder } from "./shell-order.mjs";

const WORK = mkdtempSync(join(tmpdir(), "ksrn-desktop-"));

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
    // A middle click asks for a save dialog, as File > Save As does: near the right edge one with no name
    // proposed; near the left edge as Save As asks for a project, saving where the answer points, with the
    // extension the front end gives a name without one.
    var projectAnswers = 0;
    document.addEventListener("auxclick", function (e) {
      if (e.button !== 1) return;
      if (e.clientX >= 100) {
        var proposed = e.clientX > 1500 ? "" : "Premiere.ksrn";
        return shell.dialog.save({ title: "Save the show", defaultName: proposed }).then(function (p) { report("saved", p); });
      }
      shell.dialog.save({ title: "Save the project", defaultName: "", filterName: "Kestrune Project", filters: ["ksrn", "json"] })
        .then(function (p) {
          var n = ++projectAnswers;
          if (!p) return report("saved-project", { n: n, path: p });
          var path = /\.(ksrn|json)$/i.test(p) ? p : p + ".ksrn";
          outcome(shell.invoke("save_project_file", { path: path, light: JSON.stringify({ projectName: "New show" }) }))
            .then(function (saved) { report("saved-project", { n: n, path: p, saved: saved }); });
        });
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
  const x = await desktopSession(t);
  const { launch } = x;
  t.after(() => rmSync(WORK, { recursive: true, force: true }));
  let real; // the real program, still running after its first case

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
    // What the desktop entry's StartupWMClass names, so a dock ties the window to its launcher.
    assert.deepEqual(win.wmClass, ["kestrune", "kestrune"]);
    assert.ok(existsSync(join(data, "com.vantorel.kestrune/autosave/audio")), "set-up ran");

    // The page paints a moment after the title; on a loaded machine that moment can be long.
    const shot = join(WORK, "shot.png");
    let colours = 0;
    await until(() => {
      execFileSync("import", ["-window", String(win.id), shot], { env: appEnv(x.display, data) });
      colours = Number(execFileSync("convert", [shot, "-format", "%k", "info:"]).toString());
      return colours > 16;
    }, "the window to show a page", 30000).catch(() => assert.fail(`the window shows a page (${colours} colours)`));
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

  await t.test("a second launch with a file that is not a project says so and shows the running window", async () => {
    const song = join(WORK, "intro.wav");
    writeFileSync(song, "RIFF");
    const second = launch(process.env.KSRN_BIN, [song], join(WORK, "real"));
    const ended = await Promise.race([second.exited, sleep(30000).then(() => "still running")]);
    assert.deepEqual(ended, { code: 0, signal: null }, second.stderr());
    assert.ok(second.stderr().includes(`not a Kestrune project: ${song}\n`), second.stderr());
    assert.equal(real.windows()[0].title, "Gala — Kestrune", "the open project stays");
    assert.ok(real.alive());
  });

  await t.test("a second launch is heard beside local clients that connect and send nothing", async () => {
    const socket = join(WORK, "real", "com.vantorel.kestrune", "instance.sock");
    const silent = [];
    for (let i = 0; i < 8; i++) {
      const c = createConnection(socket);
      c.on("error", () => {});
      silent.push(c);
    }
    await sleep(200);
    const project = join(WORK, "Encore.ksrn");
    writeFileSync(project, JSON.stringify({ __format: "kestrune-project", version: 1 }));
    const started = Date.now();
    const second = launch(process.env.KSRN_BIN, [project], join(WORK, "real"));
    const ended = await Promise.race([second.exited, sleep(30000).then(() => "still running")]);
    const ms = Date.now() - started;
    for (const c of silent) c.destroy();
    assert.deepEqual(ended, { code: 0, signal: null }, second.stderr());
    console.log(`# second launch beside 8 silent clients: ${ms} ms`);
    await until(() => real.windows()[0]?.title === "Encore — Kestrune", "the running program to open the project");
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
  // Where the file dialogs open: the operator's home folder.
  const home = join(WORK, "home");
  mkdirSync(home);
  let app;
  let main;
  await t.test("pages: invokes, the mini window, event order from several threads", async () => {
    app = launch(HARNESS, ["--page-script", script], data, { HOME: home });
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

  await t.test("a name typed without the project's extension is asked about when the file with it exists: No keeps that file and the dialog, Replace answers it", async () => {
    const gala = join(home, "Gala.ksrn");
    writeFileSync(gala, "the other show");
    app.click(main.x + 50, main.y + 500, 2);
    const dialog = await until(() => app.windows().find((w) => w.title === "Save the project"), "the project's save dialog");
    app.type(dialog.id, "Gala");
    app.key(dialog.id, "Return");
    const question = () => app.windows().find((w) => w.parent === dialog.id);
    await until(() => question() || !app.windows().some((w) => w.id === dialog.id), "a question, or the dialog answering");
    if (!question()) {
      const answer = (await app.report("saved-project", "main", (v) => v.n === 1)).value;
      assert.fail(`answered ${JSON.stringify(answer)} without asking; Gala.ksrn now holds ${JSON.stringify(readFileSync(gala, "utf8").slice(0, 40))}`);
    }
    app.key(question().id, "Escape");
    await until(() => !question(), "the question to go");
    await sleep(500);
    assert.ok(app.windows().some((w) => w.id === dialog.id), "the save dialog stays open after No");
    assert.equal(readFileSync(gala, "utf8"), "the other show");
    app.key(dialog.id, "Return");
    app.key((await until(question, "the question again")).id, "Return"); // its default: replace
    const saved = (await app.report("saved-project", "main", (v) => v.n === 1)).value;
    assert.equal(saved.path, gala);
    assert.ok(saved.saved.ok, JSON.stringify(saved));
  });

  await t.test("a name typed with an extension of the dialog's, or in a dialog without extensions, comes back as typed, and a proposed name as proposed", async () => {
    app.click(main.x + 50, main.y + 500, 2);
    const dialog = await until(() => app.windows().find((w) => w.title === "Save the project"), "the project's save dialog");
    app.type(dialog.id, "Encore.JSON");
    app.key(dialog.id, "Return");
    const saved = (await app.report("saved-project", "main", (v) => v.n === 2)).value;
    assert.equal(saved.path, join(home, "Encore.JSON"));
    assert.ok(saved.saved.ok, JSON.stringify(saved));
    assert.ok(existsSync(join(home, "Encore.JSON")));

    app.click(main.x + 1550, main.y + 500, 2);
    const plain = await until(() => app.windows().find((w) => w.title === "Save the show"), "the save dialog");
    app.type(plain.id, "Gala");
    app.key(plain.id, "Return");
    assert.equal((await app.report("saved", "main", (p) => p !== "")).value, join(home, "Gala"));

    // The name the page proposes stands in the dialog, ready to accept.
    app.click(main.x + 800, main.y + 500, 2);
    const proposing = await until(() => app.windows().find((w) => w.title === "Save the show"), "the save dialog");
    app.key(proposing.id, "Return");
    assert.equal((await app.report("saved", "main", (p) => p.endsWith(".ksrn"))).value, join(home, "Premiere.ksrn"));
  });

  await t.test("quit: close button, watchdog dialog, exit status 0", async () => {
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

    app.close(main.id); // the second request: the page acknowledges and confirms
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

  await t.test("localStorage survives a restart", async () => {
    const again = launch(HARNESS, ["--page-script", script], data);
    assert.equal((await again.report("stored")).value, "kept");
    // Centred once on the 1920x1200 screen, and not pulled back to the centre by the resize after it.
    assert.deepEqual((await again.report("centred")).value, [{ x: 160, y: 100 }, { x: 160, y: 100 }]);
    again.kill();
  });
});
