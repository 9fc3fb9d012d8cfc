// The main window against the real binary in browser-host mode: start-up, native texts, frame, stored sizes,
// boot theme, the root error screen, the window title, the quit handshake, and the preview without a host.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { hostOrSkip, launchBrowser, lazyChunks, openMainPage, recordAssets, recordInvokes, runAndExit, serveDist, startHost, until } from "./frontend-browser.mjs";

// Each case gets a back end of its own, so no session of an earlier page is restored into it.
let host = await hostOrSkip();
const { browser, close } = await launchBrowser();

async function openPage(init) {
  await host.stop();
  host.cleanup();
  host = await startHost();
  const context = await browser.newContext({ viewport: { width: 1600, height: 1000 } });
  if (init) await context.addInitScript(init);
  const page = await context.newPage();
  const calls = recordInvokes(page);
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  return { context, page, calls, errors };
}

const cases = [
  ["starts, sends the native texts and renders the frame, fetching no chunk that loads on demand", async () => {
    const { context, page, calls } = await openPage();
    const assets = recordAssets(page);
    await page.goto(host.url);
    await page.waitForSelector('[data-testid="app"]');
    await page.waitForSelector('[data-testid="counters-bar"]');
    const [ready, rendered] = await until(
      () => page.evaluate(() => ["ksrn-bridge-ready", "ksrn-first-render"].map((n) => performance.getEntriesByName(n)[0]?.startTime ?? null)).then((v) => (v.every((x) => x !== null) ? v : null)),
      "timing marks",
    );
    console.log(`# first render of the main window ${Math.round(rendered - ready)} ms after the bridge was ready`);
    const texts = await until(() => calls.find((c) => c.name === "set_ui_strings"), "set_ui_strings");
    assert.equal(Object.keys(texts.body.strings).length, 22);
    assert.equal(texts.body.strings["native.quitNow"], "Quit");
    assert.equal(await page.title(), "Untitled — Kestrune");
    for (const id of ["cue-list", "music-library", "timeline", "inspector", "panel-resolume"]) await page.waitForSelector(`[data-testid="${id}"]`);
    await until(() => calls.find((c) => c.name === "autosave_boot_ok"), "the end of the start-up sequence", 15000);
    const lazy = lazyChunks();
    assert.ok(lazy.some((f) => f.startsWith("browser-")) && lazy.some((f) => f.startsWith("de-")), `lazy chunks: ${lazy}`);
    assert.deepEqual(assets.filter((f) => lazy.includes(f)), []);
    await context.close();
  }],

  ["clamps stored layout sizes and keeps three columns without right panels", async () => {
    const { context, page } = await openPage(() => {
      localStorage.setItem("ksrn.layout", JSON.stringify({ leftW: 50, dockHeight: 900 }));
      localStorage.setItem("ksrn.panels", JSON.stringify({ panels: { resolume: false }, showOscMonitor: true }));
    });
    await page.goto(host.url);
    await page.waitForSelector('[data-testid="main-grid"]');
    const cols = await page.$eval('[data-testid="main-grid"]', (el) => getComputedStyle(el).gridTemplateColumns.split(" "));
    assert.equal(cols.length, 3);
    assert.equal(cols[0], "160px");
    const dock = await page.$eval(".dock-box", (el) => el.getBoundingClientRect().height);
    assert.equal(dock, 500);
    assert.equal(await page.$('[data-testid="splitter-rightW"]'), null);
    await context.close();
  }],

  ["paints a stored custom theme before the first paint and keeps the same shades after mount", async () => {
    const { context, page } = await openPage(() => {
      localStorage.setItem("ksrn.theme", JSON.stringify({ id: "custom", custom: "#3366cc" }));
      document.addEventListener("DOMContentLoaded", () => {
        const st = getComputedStyle(document.documentElement);
        window.__probe = ["--orange", "--orange-hi", "--orange-lo", "--orange-deep", "--accent-rgb"].map((k) => st.getPropertyValue(k).trim());
      });
    });
    await page.goto(host.url);
    await page.waitForSelector('[data-testid="app"]');
    const boot = await page.evaluate(() => window.__probe);
    assert.equal(boot[0], "#3366cc");
    assert.equal(boot[4], "51,102,204");
    // The boot script writes the colour numbers without blanks, the mounted window with them.
    const mounted = await page.evaluate(() => ["--orange", "--orange-hi", "--orange-lo", "--orange-deep", "--accent-rgb"].map((k) => document.documentElement.style.getPropertyValue(k).trim()));
    assert.deepEqual(mounted.map((v) => v.replace(/ /g, "")), boot);
    assert.equal(await page.evaluate(() => document.documentElement.getAttribute("data-mode")), "dark");
    await context.close();
  }],

  ["a forced render failure shows the root error screen, which still saves", async () => {
    const { context, page, calls } = await openPage();
    await page.goto(host.url.replace("/#", "/?debug&fault=root&faults=99#"));
    await page.waitForSelector('[data-testid="error-screen"]');
    await page.click('[data-testid="error-save-as"]');
    // A browser on the host's machine: the page asks where, in its own dialog.
    await page.waitForSelector('[data-testid="path-dialog"]');
    assert.equal(await page.inputValue('[data-testid="path-dialog-name"]'), "Untitled.ksrn");
    assert.ok(!calls.some((c) => c.name === "save_dialog"));
    await context.close();
  }],

  ["a region that fails shows its panel error and the rest keeps working", async () => {
    const { context, page } = await openPage();
    await page.goto(host.url.replace("/#", "/?debug&fault=Timeline#"));
    await page.waitForSelector('[data-testid="panel-error"]');
    await page.waitForSelector('[data-testid="cue-list"]');
    await page.click('[data-testid="panel-error"] button');
    await page.waitForSelector('[data-testid="timeline"]');
    await context.close();
  }],

  ["the title gains the dirty mark for a renamed track, not for an output switched on", async () => {
    const { context, page } = await openPage();
    await page.goto(host.url.replace("/#", "/?debug#"));
    await page.waitForSelector('[data-testid="app"]');
    await page.evaluate(() => {
      const s = window.__KSRN__.useStore.getState();
      window.__KSRN__.useStore.setState({ resolumeInstances: s.resolumeInstances.map((o) => ({ ...o, connected: true })) });
    });
    await page.waitForTimeout(100);
    assert.equal(await page.title(), "Untitled — Kestrune");
    await page.evaluate(() => {
      const s = window.__KSRN__.useStore.getState();
      s.renameTrack(s.tracks[0].id, "Lead");
    });
    await until(async () => (await page.title()) === "• Untitled — Kestrune", "dirty title");
    await context.close();
  }],

  ["SIGTERM: the page hands its newest edit to the autosave, the program ends with status 0 without asking, the edit comes back", async () => {
    const data = mkdtempSync(join(tmpdir(), "ksrn-fe-sigterm-"));
    try {
      const first = await startHost({ dataDir: data });
      const { context, page } = await openMainPage(browser, first);
      await page.evaluate(() => {
        window.__KSRN__.transport.transport.play(); // the show plays: the mirror waits longest then
        window.__KSRN__.useStore.getState().addCue({ name: "Unsaved" });
      });
      const exited = new Promise((r) => first.child.once("exit", (code, signal) => r({ code, signal })));
      first.child.kill("SIGTERM"); // at once: the mirror's own push waits a second or more after an edit
      assert.deepEqual(await exited, { code: 0, signal: null });
      assert.equal(await page.locator('[data-testid="dialog-discard"], [data-testid="dialog-no"]').count(), 0, "no question");
      await context.close();
      const again = await startHost({ dataDir: data });
      try {
        const { context: c2, page: p2 } = await openMainPage(browser, again);
        const names = await p2.evaluate(() => Object.values(window.__KSRN__.useStore.getState().cues).map((c) => c.name));
        assert.ok(names.includes("Unsaved"), `the cues at the next start: ${names}`);
        await c2.close();
      } finally {
        await again.stop();
      }
    } finally {
      rmSync(data, { recursive: true, force: true });
    }
  }],

  ["Escape closes an open menu, and only the menu", async () => {
    await host.stop();
    host.cleanup();
    host = await startHost();
    const { context, page } = await openMainPage(browser, host);
    await page.evaluate(() => window.__KSRN__.useStore.getState().addCue({ name: "Kept" }));
    const open = () => page.locator(".menu.open").count();
    await page.click('.menu[data-menu="file"] .menu-label');
    assert.equal(await open(), 1);
    await page.keyboard.press("Escape");
    assert.equal(await open(), 0);
    assert.equal(await page.title(), "• Untitled — Kestrune", "nothing else answered the key");
    await context.close();
  }],

  ["the LTC waveform panel alone takes the dock's width and shows its input line whole", async () => {
    await host.stop();
    host.cleanup();
    host = await startHost();
    const { context, page } = await openMainPage(browser, host);
    const widths = () => page.evaluate(() => [document.querySelector('[data-testid="dock"]'), document.querySelector('[data-testid="dock-waveform"]')].map((e) => Math.round(e.getBoundingClientRect().width)));
    await page.evaluate(() => {
      const s = window.__KSRN__.useStore;
      s.setState({ panels: { ...s.getState().panels, waveform: true }, showOscMonitor: true });
    });
    await page.waitForSelector('[data-testid="dock-waveform"]');
    assert.equal((await widths())[1], 300, "beside the OSC monitor");
    await page.evaluate(() => window.__KSRN__.useStore.setState({ showOscMonitor: false }));
    await until(async () => { const [dock, wave] = await widths(); return dock > 600 && wave === dock; }, "the waveform across the dock");
    const line = page.locator(".ltc-wave-input");
    assert.equal(await line.textContent(), "— · System default");
    assert.ok(await line.evaluate((e) => e.scrollWidth <= e.clientWidth), "not cut");
    await context.close();
  }],

  ["pages run under a script-only content-security policy that stops injected script", async () => {
    for (const path of ["/", "/index.html", "/mini.html"]) {
      const res = await fetch(`http://127.0.0.1:${host.port}${path}`);
      assert.match(res.headers.get("content-security-policy") ?? "", /script-src 'self'/, path);
    }
    const { context, page, calls, errors } = await openPage(() => {
      window.__violations = [];
      document.addEventListener("securitypolicyviolation", (e) => window.__violations.push(e.violatedDirective));
    });
    await page.goto(host.url);
    await page.waitForSelector('[data-testid="counters-bar"]');
    await until(() => calls.find((c) => c.name === "set_ui_strings"), "the bridge");
    assert.deepEqual(await page.evaluate(() => window.__violations), []);
    // Outside text that ends up as markup must not run: an inline script and an inline handler are refused.
    await page.evaluate(() => {
      const s = document.createElement("script");
      s.textContent = "window.__ran = true";
      document.body.append(s);
      const img = document.createElement("img");
      img.setAttribute("onerror", "window.__ran = true");
      img.src = "data:,";
      document.body.append(img);
    });
    await until(() => page.evaluate(() => window.__violations.length >= 2), "two violations");
    assert.equal(await page.evaluate(() => window.__ran), undefined);
    assert.deepEqual(errors, []);
    await context.close();
  }],

  ["runs as a preview with its own clock when opened as plain files", async () => {
    const server = await serveDist();
    const { context, page, errors } = await openPage();
    await page.goto(server.url);
    await page.waitForSelector('[data-testid="counters-bar"]');
    const frame = await page.evaluate(async () => {
      const { bridge } = window.__KSRN__;
      await bridge.tcSeek(0);
      await bridge.tcStart();
      await new Promise((r) => setTimeout(r, 400));
      await bridge.tcStop();
      return new Promise((resolve) => bridge.onTick((p) => resolve(p.total_frames)).then(() => bridge.tcSeek(7)));
    });
    assert.equal(frame, 7);
    assert.deepEqual(errors, []);
    await context.close();
    server.close();
  }],
];

await runAndExit(cases, async () => {
  await close();
  await host.stop();
  host.cleanup();
});
