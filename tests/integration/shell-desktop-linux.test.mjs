// The desktop host as a Linux desktop user expects it, under Xvfb with a session bus of the test's own: the
// saved file shown through the desktop's file manager service (a stand-in that records the call), and nothing
// started when there is none.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import assert from "node:assert/strict";
import { test } from "node:test";

import { HARNESS, desktopSession, mainPageScript, startFakeFileManager, startSessionBus, until } from "./desktop-host.mjs";
import { freePort } from "./frontend-browser.mjs";

const WORK = mkdtempSync(join(tmpdir(), "ksrn-desktop-linux-"));

test("Linux desktop", async (t) => {
  const { launch } = await desktopSession(t);
  const bus = await startSessionBus(WORK);
  t.after(() => {
    bus.stop();
    rmSync(WORK, { recursive: true, force: true });
  });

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
});
