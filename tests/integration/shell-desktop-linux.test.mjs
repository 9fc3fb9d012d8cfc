// The desktop host as a Linux desktop user expects it, under Xvfb with a session bus of the test's own: the
// saved file shown through the desktop's file manager service (a stand-in that records the call), and nothing
// started when there is none; the mini window kept above the full-screen main window; on a small screen the
// main window and a file dialog open within it.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import assert from "node:assert/strict";
import { after, test } from "node:test";

import { HARNESS, desktopSession, mainPageScript, startFakeFileManager, startSessionBus, until } from "./desktop-host.mjs";
import { freePort } from "./frontend-browser.mjs";

const WORK = mkdtempSync(join(tmpdir(), "ksrn-desktop-linux-"));
after(() => rmSync(WORK, { recursive: true, force: true }));

test("Linux desktop", async (t) => {
  const { launch } = await desktopSession(t);
  const bus = await startSessionBus(WORK);
  t.after(() => bus.stop());

  await t.test("a saved file is shown through the file manager service, and without one nothing starts", async () => {
    const file = join(WORK, "Gala Show.ksrn");
    const script = join(WORK, "reveal.js");
    writeFileSync(script, mainPageScript(await freePort("udp"), String.raw`
    shell.invoke("reveal_in_finder", { path: ${JSON.stringify(file)} }).then(function (v) { report("revealed", v); }, function (e) { report("revealed", String(e)); });
`));
    // One launch whose page asks to show the file; ends once the call was answered or refused.
    const reveal = async (answered) => {
      const shown = launch(HARNESS, ["--page-script", script], join(WORK, "data"), { DBUS_SESSION_BUS_ADDRESS: bus.address });
      try {
        assert.equal((await shown.report("revealed")).value, null);
        await until(() => answered(shown), "the file manager's answer", 15000);
        return shown.stderr();
      } finally {
        shown.kill();
        await shown.exited;
      }
    };
    const fm = await startFakeFileManager(bus.address);
    await reveal(() => fm.calls.length > 0);
    assert.deepEqual(fm.calls, [{ method: "ShowItems", uris: ["file://" + encodeURI(file)], startup: "" }]);
    await fm.stop();
    const refused = /\[shell\] no file manager to show the file: .*FileManager1/;
    assert.match(await reveal((shown) => refused.test(shown.stderr())), refused);
  });

  await t.test("while the main window is full screen the always-on-top mini window belongs to it, so it stays above", async () => {
    const script = join(WORK, "full.js");
    writeFileSync(script, mainPageScript(await freePort("udp"), String.raw`
    shell.invoke("mini_toggle", { show: true }).then(function () { report("mini", true); });
`));
    const shown = launch(HARNESS, ["--page-script", script], join(WORK, "full"));
    try {
      await shown.report("mini");
      const [main, mini] = await until(() => {
        const ws = shown.windows();
        const pair = [ws.find((w) => w.title !== "Kestrune · Mini"), ws.find((w) => w.title === "Kestrune · Mini")];
        return pair.every(Boolean) && pair;
      }, "the two windows");
      const owner = () => shown.windows().find((w) => w.id === mini.id)?.parent ?? null;
      assert.equal(owner(), null, "a windowed main window leaves the mini window alone");
      shown.fullscreen(main.id, true); // as the window manager does for F11 or the page's full screen
      await until(() => owner() === main.id, "the mini window to belong to the full-screen main window", 5000);
      shown.fullscreen(main.id, false);
      await until(() => owner() === null, "the mini window on its own again", 5000);
    } finally {
      shown.kill();
      await shown.exited;
    }
  });
});

test("on a 1280 × 800 screen the main window and a file dialog open within the screen, the page as wide as the window", async (t) => {
  const { launch } = await desktopSession(t, { screen: "1280x800" });
  const script = join(WORK, "small.js");
  writeFileSync(script, mainPageScript(await freePort("udp"), String.raw`
    report("inner", { width: window.innerWidth, height: window.innerHeight });
    shell.dialog.open({ title: "Open a show" });
`));
  const shown = launch(HARNESS, ["--page-script", script], join(WORK, "small"));
  const onScreen = (w) => assert.ok(w.x >= 0 && w.y >= 0 && w.x + w.width <= 1280 && w.y + w.height <= 800, JSON.stringify(w));
  try {
    const inner = (await shown.report("inner")).value;
    assert.ok(inner.width <= 1280 && inner.height <= 800, JSON.stringify(inner));
    onScreen(await until(() => shown.windows().find((w) => w.title !== "Open a show"), "the main window"));
    onScreen(await until(() => shown.windows().find((w) => w.title === "Open a show"), "the open dialog"));
  } finally {
    shown.kill();
    await shown.exited;
  }
});
