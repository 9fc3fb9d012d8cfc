// The session mirror against the real binary: a reload of the page brings the project back from the back end's
// memory, a killed back end brings it back from the autosave folder, and edits are pushed once after a quiet time.
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { hostOrSkip, launchBrowser, recordInvokes, requireCommands, runAndExit, startHost, until } from "./frontend-browser.mjs";

const dataDir = mkdtempSync(join(tmpdir(), "ksrn-fe-session-"));
let host = await hostOrSkip({ dataDir });
await requireCommands(host, ["session_put_light", "autosave_load"]);
const { browser, close } = await launchBrowser();
const context = await browser.newContext({ viewport: { width: 1600, height: 1000 } });
const page = await context.newPage();
const calls = recordInvokes(page);
const debugUrl = () => host.url.replace("/#", "/?debug#");
const store = (fn, arg) => page.evaluate(fn, arg);

// The start-up's last call to this back end: after a restart, the page that ran against the killed one may still
// send it there late, before it navigates.
async function ready() {
  await page.waitForSelector('[data-testid="app"]');
  const origin = new URL(host.url).origin;
  await until(() => calls.find((c) => c.name === "autosave_boot_ok" && c.origin === origin), "start-up finished", 15000);
}

const cases = [
  ["two edits 600 ms apart make one session push 1,000 ms after the second", async () => {
    await page.goto(debugUrl());
    await ready();
    // A quiet start: no push of the start-up on its way or still to come (a loaded machine sends it late).
    const pushes = () => calls.filter((c) => c.name === "session_put_light");
    for (let seen = -1; seen !== pushes().length; ) {
      seen = pushes().length;
      await Promise.all(pushes().map((c) => c.answered()));
      await page.waitForTimeout(1500);
    }
    const before = pushes().length;
    // Both edits and their spacing on the page's own clock and timers: two page calls 600 ms apart from here
    // could reach a loaded page more than a second apart, and then two pushes are the rule. A timer due with
    // the push tells how late the page's timers ran, which is no part of the push's delay.
    const at = await store(async () => {
      const S = () => window.__KSRN__.useStore.getState();
      performance.clearResourceTimings();
      S().addCue({ presetId: "clips", name: "First" });
      await new Promise((r) => setTimeout(r, 600));
      S().addCue({ presetId: "clips", name: "Second" });
      const second = performance.now();
      const probe = await new Promise((r) => setTimeout(() => r(performance.now()), 1000));
      return { second, late: probe - second - 1000 };
    });
    const push = await until(() => pushes()[before], "session_put_light", 5000);
    await push.answered();
    await page.waitForTimeout(1500);
    const mine = pushes().slice(before).filter((c) => ["First", "Second"].some((n) => c.body.light.includes(`"${n}"`)));
    assert.equal(mine.length, 1, `pushes carrying the edits: ${mine.length}`);
    const start = await store(() => performance.getEntriesByType("resource").find((e) => e.name.includes("/__ksrn/invoke/session_put_light"))?.startTime);
    const delay = Math.round(start - at.second);
    console.log(`# session push ${delay} ms after the second edit (the page's timers ran ${Math.round(at.late)} ms late)`);
    assert.ok(delay >= 1000 && delay - at.late < 1600, `push after ${delay} ms`);
    const light = JSON.parse(mine[0].body.light);
    assert.deepEqual(Object.values(light.project.cues).map((c) => c.name).sort(), ["First", "Second"]);
  }],

  ["a reload brings back the project, its path and dirty flag with the notice", async () => {
    await store(() => {
      window.__KSRN__.useStore.setState({ projectName: "Reloaded Show" });
      window.__KSRN__.sessionMirror.setSessionPath("/shows/reloaded.ksrn");
    });
    await until(() => calls.find((c) => c.name === "session_put_light" && JSON.parse(c.body.light).project.projectName === "Reloaded Show"), "push of the renamed show", 5000);
    await page.reload();
    await page.waitForSelector('[data-testid="dialog-ok"]');
    assert.match(await page.textContent(".quit-head"), /The interface was restarted/);
    const s = await store(() => {
      const st = window.__KSRN__.useStore.getState();
      return { name: st.projectName, dirty: st.dirty, cues: Object.keys(st.cues).length, path: window.__KSRN__.sessionMirror.getSessionPath() };
    });
    assert.deepEqual(s, { name: "Reloaded Show", dirty: true, cues: 2, path: "/shows/reloaded.ksrn" });
    assert.equal(await page.title(), "• Reloaded Show — Kestrune");
    await page.click('[data-testid="dialog-ok"]');
  }],

  ["a killed back end restarts with the project from the autosave folder", async () => {
    await store(() => window.__KSRN__.useStore.setState({ projectName: "Crash Show" }));
    await until(() => calls.find((c) => c.name === "session_put_light" && JSON.parse(c.body.light).project.projectName === "Crash Show"), "push", 5000);
    // Killed once the autosave has the pushed session on disk (a loaded machine writes it later than usual).
    const { dir } = JSON.parse(await host.invoke("autosave_status"));
    const written = () => {
      try {
        return readFileSync(join(dir, "project.json"), "utf8").includes("Crash Show");
      } catch {
        return false;
      }
    };
    await until(written, "the session in the autosave folder", 20000);
    await host.stop("SIGKILL");
    host = await startHost({ dataDir });
    calls.length = 0;
    await page.goto(debugUrl());
    await ready();
    const s = await store(() => ({ name: window.__KSRN__.useStore.getState().projectName, cues: Object.keys(window.__KSRN__.useStore.getState().cues).length }));
    assert.deepEqual(s, { name: "Crash Show", cues: 2 });
    assert.ok(calls.find((c) => c.name === "autosave_load"), "restored through autosave_load");
  }],
];

await runAndExit(cases, async () => {
  await close();
  await host.stop();
  rmSync(dataDir, { recursive: true, force: true });
});
