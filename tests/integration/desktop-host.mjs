// Shared by the desktop host's tests: a virtual display (Xvfb), the environment a program gets on it, and a started
// program handled as a window manager and a user would handle it (shell-x11.py), with the REPORT lines its
// harness pages write.
import { execFileSync, spawn } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { DEFAULT_OSC_IN, isolateOscInputInPage, until as waitUntil } from "./frontend-browser.mjs";

export const X11 = join(process.env.KSRN_SOURCE_DIR, "tests/integration/shell-x11.py");
export const HARNESS = join(process.env.KSRN_BUILD_DIR, "tests/ksrn_shell_harness");
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A cold WebKit start on a loaded machine is slow: a minute by default.
export const until = (fn, what, ms = 60000) => waitUntil(fn, what, ms);

// Xvfb picks a free display itself and writes its number to the pipe; `screen` is its size, "WxH".
export async function startXvfb(screen = "1920x1200") {
  const proc = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", `${screen}x24`, "-nolisten", "tcp"], {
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

// A page script: `body` runs on the main page once its document is parsed, with `shell` and `report` in scope;
// `early` runs in every page before the page's own scripts. Before those scripts it also turns on the debug global
// (the page's store, for the test's own show) and gives the page an OSC input port of its own, so that a program
// still holding 7000 shows no listener failure over the window.
export const mainPageScript = (oscPort, body, early = "") => String.raw`
(function () {
  localStorage.setItem("ksrn.debug", "1");
  (${isolateOscInputInPage})({ port: ${oscPort}, defaultPort: ${DEFAULT_OSC_IN} });
${early}
  document.addEventListener("DOMContentLoaded", function () {
    var shell = window.__KSRN_SHELL__;
    if (shell.label !== "main") return;
    function report(what, value) {
      return shell.invoke("mini_cmd", { action: "report " + JSON.stringify({ what: what, label: shell.label, value: value }) });
    }
${body}  });
})();
`;

export function appEnv(display, data) {
  const env = { ...process.env, DISPLAY: display, XDG_DATA_HOME: data, XDG_CACHE_HOME: join(data, "cache"),
    XDG_CONFIG_HOME: join(data, "config"), GDK_BACKEND: "x11", WEBKIT_DISABLE_COMPOSITING_MODE: "1",
    LIBGL_ALWAYS_SOFTWARE: "1" };
  // No session bus: each launch stands alone instead of handing over to another engineer's running copy.
  delete env.DBUS_SESSION_BUS_ADDRESS;
  delete env.WAYLAND_DISPLAY;
  return env;
}

// A started program: its REPORT lines (from the harness's pages), output and exit.
export function startApp(bin, args, env) {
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
    // The first report of this name from a window of this label whose value passes `pick`, waited for `ms`.
    report: (what, label = "main", pick = () => true, ms = undefined) =>
      until(() => reports.find((r) => r.what === what && r.label === label && pick(r.value)), `report ${what} from ${label}`, ms),
    windows: () => JSON.parse(x11("windows", proc.pid)),
    close: (id) => x11("close", id),
    move: (id, x, y) => x11("move", id, x, y),
    fullscreen: (id, on) => x11("fullscreen", id, on ? 1 : 0),
    click: (x, y, button) => x11("click", x, y, button),
    drag: (id, ...points) => x11("drag", id, ...points),
    // The wall time of the press (ms).
    key: (id, name) => Number(x11("key", id, name)) * 1000,
    type: (id, text) => x11("type", id, text),
    kill: () => proc.exitCode === null && proc.signalCode === null && proc.kill("SIGKILL"),
  };
}


// A display for one test file: `launch` starts a program on it; the programs and the display end with the test.
export async function desktopSession(t, { screen } = {}) {
  const x = await startXvfb(screen);
  const started = [];
  t.after(() => {
    started.forEach((a) => a.kill());
    x.stop();
  });
  const launch = (bin, args, data, env = {}) => {
    const app = startApp(bin, args, { ...appEnv(x.display, data), ...env });
    started.push(app);
    return app;
  };
  return { display: x.display, launch, started };
}

// A session bus of the test's own, in folder `dir`: nothing is activated on it (no service folders), so no real
// file manager or browser can start from it.
export async function startSessionBus(dir) {
  const config = join(dir, "session-bus.conf");
  writeFileSync(config, `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:dir=${dir}</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
`);
  const proc = spawn("dbus-daemon", ["--config-file", config, "--print-address", "--nofork"], { stdio: ["ignore", "pipe", "inherit"] });
  const address = await new Promise((resolve, reject) => {
    let text = "";
    proc.stdout.on("data", (d) => {
      text += d;
      if (text.includes("\n")) resolve(text.trim());
    });
    proc.on("exit", () => reject(new Error("dbus-daemon did not start")));
  });
  return { address, stop: () => proc.kill("SIGTERM") };
}

// The file manager service's stand-in on that bus (fake-file-manager.py): `calls` fills with its ShowItems calls.
export async function startFakeFileManager(address) {
  const proc = spawn("/usr/bin/python3", [join(process.env.KSRN_SOURCE_DIR, "tests/integration/fake-file-manager.py"), address], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  const calls = [];
  let partial = "";
  await new Promise((resolve, reject) => {
    proc.stdout.on("data", (d) => {
      const lines = (partial + d).split("\n");
      partial = lines.pop();
      for (const line of lines) line === "ready" ? resolve() : calls.push(JSON.parse(line));
    });
    proc.on("exit", () => reject(new Error("the file manager stand-in did not start")));
  });
  return { calls, stop: () => new Promise((r) => (proc.exitCode !== null ? r() : (proc.once("exit", r), proc.kill("SIGTERM")))) };
}
