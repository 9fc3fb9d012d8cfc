// A switch of language against the real binary in browser-host mode reaches everything that leaves the page (the
// back end's texts, its Windows page, the remote state and page, the mini window) and the untitled name; a
// dictionary that fails to load is fetched again. Figures (printed, not asserted): each dictionary's compressed
// bytes, the time from a switch to its dictionary and to the next painted frame with a 500-cue show.
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { brotliCompressSync } from "node:zlib";
import { freePort, hostOrSkip, launchBrowser, lazyChunks, loadClipShow, openMainPage, requireCommands, restartHost, runAndExit, until } from "./frontend-browser.mjs";

const CODES = ["vi", "ja", "ko", "zh-CN", "zh-TW", "de", "fr", "es", "it", "pt"];
const dir = mkdtempSync(join(tmpdir(), "ksrn-fe-lang-"));
const hostOptions = { env: { KSRN_TEST_DIALOGS: JSON.stringify([join(dir, "Saved")]) } };
let host = await hostOrSkip(hostOptions);
await requireCommands(host, ["web_diag", "set_ui_strings", "save_dialog"]);
const { browser, close } = await launchBrowser();
const lazy = lazyChunks();
const chunkOf = (code) => lazy.find((f) => f.startsWith(`${code.replace("-", "")}-`));

// A main page on a back end of its own (no session of an earlier page is restored into it), its storage prepared
// by `init`; `i18n` runs a function in it.
async function openPage(init) {
  host = await restartHost(host, hostOptions);
  const opened = await openMainPage(browser, host, { init, options: { viewport: { width: 1280, height: 800 } } });
  return { ...opened, i18n: (fn, arg) => opened.page.evaluate(fn, arg) };
}
const setProjectName = (page, name) => page.evaluate((n) => window.__KSRN__.useStore.setState({ projectName: n }), name);

const cases = [
  ["after a switch to Japanese the back end's texts, its Windows page, the remote state and page and the mini window read Japanese", async () => {
    const port = await freePort();
    const panel = { fn: (p) => { localStorage.setItem("ksrn.panels", JSON.stringify({ panels: { webremote: true } })); localStorage.setItem("ksrn.webPort", String(p)); }, arg: port };
    const { context, page, calls, i18n } = await openPage(panel);
    const mini = await context.newPage();
    await mini.goto(host.url.replace("/#", "/mini.html#"));
    await mini.waitForSelector('[data-testid="mini-play"]');
    assert.equal(await mini.getAttribute('[data-testid="mini-play"]', "title"), "Play");
    await page.click('[data-testid="web-start"]');
    await page.waitForSelector('[data-testid="web-stop"]');
    await i18n(() => window.__KSRN__.i18n.setLang("ja"));
    await until(() => i18n(() => window.__KSRN__.i18n.keysOf("ja").length > 0), "the Japanese dictionary");
    const ja = await i18n(() => Object.fromEntries(window.__KSRN__.i18n.keysOf("en").map((k) => [k, window.__KSRN__.i18n.t(k)])));

    const native = Object.keys(ja).filter((k) => k.startsWith("native.")).sort();
    assert.equal(native.length, 22);
    const lastStrings = () => calls.filter((c) => c.name === "set_ui_strings").at(-1)?.body.strings;
    await until(() => lastStrings()?.["native.quitNow"] === ja["native.quitNow"], "the Japanese native texts");
    assert.deepEqual(Object.keys(lastStrings()).sort(), native);
    for (const k of native) assert.equal(lastStrings()[k], ja[k], k);
    assert.match(lastStrings()["native.winYourIp"], /\{ip\}/);

    const base = `http://127.0.0.1:${port}`;
    const win = await context.newPage();
    await win.goto(`${base}/win`);
    const winText = await win.evaluate(() => document.body.innerText);
    assert.ok(winText.includes(ja["native.winTitle"]), "the Windows page's title");
    assert.ok(winText.replace(/\s+/g, " ").includes(ja["native.winStep2"].replaceAll("**", "").replace(/\s+/g, " ")), "the Windows page's second step");

    const key = JSON.parse(await host.invoke("web_diag")).key;
    const remoteJa = Object.fromEntries(Object.keys(ja).filter((k) => k.startsWith("webRemote.")).map((k) => [k.slice("webRemote.".length), ja[k]]));
    const app = await until(async () => {
      const a = (await (await fetch(`${base}/state?k=${encodeURIComponent(key)}`)).json()).app;
      return a?.lang === "ja" && a;
    }, "the Japanese remote state");
    assert.deepEqual(app.i18n, remoteJa);
    assert.equal(Object.keys(app.i18n).length, 21);

    const remote = await context.newPage();
    await remote.goto(`${base}/#k=${key}`);
    await until(async () => (await remote.locator('[data-k="play"]').textContent()) === ja["webRemote.play"], "the remote page's PLAY in Japanese");

    await until(async () => (await mini.getAttribute('[data-testid="mini-play"]', "title")) === ja["mini.play"], "the mini window in Japanese", 3000);
    await page.click('[data-testid="web-stop"]');
    await context.close();
  }],
  ["another language's untitled name reads as this language's in the title, the file chip and Save As; a name of its own stays", async () => {
    const { context, page, calls, i18n } = await openPage();
    const fr = await i18n(async () => {
      window.__KSRN__.i18n.setLang("fr");
      for (;;) {
        if (window.__KSRN__.i18n.keysOf("fr").length) return window.__KSRN__.i18n.t("store.untitledProject");
        await new Promise((r) => setTimeout(r, 20));
      }
    });
    await setProjectName(page, fr);
    await i18n(() => window.__KSRN__.i18n.setLang("ja"));
    await until(() => i18n(() => window.__KSRN__.i18n.keysOf("ja").length > 0), "the Japanese dictionary");
    const untitled = await i18n(() => window.__KSRN__.i18n.t("store.untitledProject"));
    assert.notEqual(untitled, fr);
    await until(async () => (await page.title()).includes(untitled), "the Japanese untitled title");
    assert.ok(!(await page.title()).includes(fr));
    assert.ok((await page.textContent('[data-chip="file"]')).includes(untitled), "the file chip");
    await page.evaluate(() => window.__KSRN__.files.saveAs());
    await until(() => calls.find((c) => c.name === "save_dialog"), "the save dialog");
    assert.equal(calls.find((c) => c.name === "save_dialog").body.defaultName, `${untitled}.ksrn`);

    for (const code of ["de", "zh-TW", "en"]) {
      await i18n((c) => window.__KSRN__.i18n.setLang(c), code);
      await setProjectName(page, "<b>Show A</b>");
      await until(async () => (await page.title()).includes("<b>Show A</b>"), `${code}: the own name`);
      assert.ok((await page.textContent('[data-chip="file"]')).includes("<b>Show A</b>"), `${code}: the chip shows the name as text`);
    }
    await context.close();
  }],
  ["a dictionary that fails to load leaves English and is fetched again at the next switch", async () => {
    const { context, page, assets, i18n } = await openPage();
    let refuse = true;
    let refused = false;
    // The refusal travels from this process to the browser, so the pause counts from the moment the browser
    // has it: counted from the request's start, it could end while the load was still to fail, and the next
    // switch would then share that failing load instead of fetching again.
    await page.route(`**/assets/${chunkOf("it")}`, async (route) => {
      if (!refuse) return route.continue();
      await route.abort();
      refused = true;
    });
    const cancel = () => i18n(() => window.__KSRN__.i18n.t("dialogs.cancel"));
    await i18n(() => window.__KSRN__.i18n.setLang("it"));
    await until(() => assets.includes(chunkOf("it")) && refused, "the refused request");
    await page.waitForTimeout(300);
    assert.equal(await cancel(), "Cancel");
    assert.equal(await page.getAttribute("html", "lang"), "it");
    refuse = false;
    await i18n(() => window.__KSRN__.i18n.setLang("en"));
    await i18n(() => window.__KSRN__.i18n.setLang("it"));
    await until(async () => (await cancel()) === "Annulla", "the Italian texts at the next switch");
    await context.close();
  }],
  ["figures: each dictionary's compressed size and a switch's time to its dictionary and to the next frame with 500 cues", async () => {
    const dist = join(process.env.KSRN_SOURCE_DIR || ".", "frontend/dist/assets");
    for (const code of CODES) {
      const bytes = readFileSync(join(dist, chunkOf(code)));
      console.log(`figure: ${code} dictionary ${bytes.length} bytes, ${brotliCompressSync(bytes).length} bytes Brotli`);
    }
    const { context, page, i18n } = await openPage();
    await loadClipShow(page, { clips: 500, len: 30 });
    await page.waitForSelector('[data-testid="timeline"] .tl-inner');
    for (const code of CODES) {
      const [arrived, painted] = await i18n(async (c) => {
        const { i18n } = window.__KSRN__;
        performance.mark(`switch-${c}`);
        i18n.setLang(c);
        while (!i18n.keysOf(c).length) await new Promise((r) => setTimeout(r, 0));
        performance.mark(`dictionary-${c}`);
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        performance.mark(`painted-${c}`);
        return [performance.measure(`d-${c}`, `switch-${c}`, `dictionary-${c}`).duration, performance.measure(`p-${c}`, `switch-${c}`, `painted-${c}`).duration];
      }, code);
      console.log(`figure: switch to ${code}: dictionary after ${arrived.toFixed(1)} ms, next frame painted after ${painted.toFixed(1)} ms (500 cues)`);
    }
    await context.close();
  }],
];

await runAndExit(cases, async () => {
  await close();
  await host.stop();
  host.cleanup();
  rmSync(dir, { recursive: true, force: true });
});
