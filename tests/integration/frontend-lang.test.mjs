// The eleven languages against the real binary in browser-host mode: each language's dictionary arrives alone and
// on demand, the window shows no key, detection follows the browser's languages, and a switch reaches everything
// that leaves the page (the back end's texts, its Windows page, the remote state and page, the mini window).
// Figures (printed, not asserted): each dictionary's compressed bytes, the time from a switch to its dictionary
// and to the next painted frame with a 500-cue show.
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { brotliCompressSync } from "node:zlib";
import { freePort, hostOrSkip, launchBrowser, lazyChunks, loadClipShow, recordAssets, recordInvokes, requireCommands, runAndExit, startHost, until } from "./frontend-browser.mjs";

const CODES = ["en", "vi", "ja", "ko", "zh-CN", "zh-TW", "de", "fr", "es", "it", "pt"];
const chunkPrefix = (code) => `${code.replace("-", "")}-`;

const dir = mkdtempSync(join(tmpdir(), "ksrn-fe-lang-"));
let host = await hostOrSkip({ env: { KSRN_TEST_DIALOGS: JSON.stringify([join(dir, "Saved")]) } });
await requireCommands(host, ["web_diag", "set_ui_strings", "save_dialog"]);
const { browser, close } = await launchBrowser();
const lazy = lazyChunks();
const chunkOf = (code) => lazy.find((f) => f.startsWith(chunkPrefix(code)));
for (const code of CODES.slice(1)) assert.ok(chunkOf(code), `no chunk of ${code} among ${lazy}`);

// A main page in a context with `options` (a locale), its storage prepared by `init`; `fresh`, on a back end of
// its own, so that no session of an earlier page is restored into it.
async function openPage({ init, options = {}, fresh = true } = {}) {
  if (fresh) {
    await host.stop();
    host.cleanup();
    host = await startHost({ env: { KSRN_TEST_DIALOGS: JSON.stringify([join(dir, "Saved")]) } });
  }
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, ...options });
  if (init) await context.addInitScript(init.fn, init.arg);
  const page = await context.newPage();
  const calls = recordInvokes(page);
  const assets = recordAssets(page);
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.goto(host.url.replace("/#", "/?debug#"));
  await page.waitForSelector('[data-testid="app"]');
  await until(() => calls.find((c) => c.name === "autosave_boot_ok"), "start-up", 15000);
  const i18n = (fn, arg) => page.evaluate(fn, arg);
  return { context, page, calls, assets, errors, i18n };
}

const storedLang = (code) => ({ fn: (c) => localStorage.setItem("ksrn.lang", c), arg: code });
const afterPaint = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
const setProjectName = (page, name) => page.evaluate((n) => window.__KSRN__.useStore.setState({ projectName: n }), name);

// Words of the window that read as a key ("namespace.name") of the dictionaries: a text that was never found.
const visibleKeys = (page) =>
  page.evaluate(() => {
    const spaces = new Set(window.__KSRN__.i18n.keysOf("en").map((k) => k.split(".")[0]));
    return (document.body.innerText.match(/\b[a-zA-Z]+\.[A-Za-z][A-Za-z0-9_]*\b/g) || []).filter((w) => spaces.has(w.split(".")[0]));
  });

const cases = [
  ["each language stored in ksrn.lang fetches its dictionary alone, also for a project with a name of its own, and shows no key", async () => {
    for (const code of CODES) {
      const { context, page, assets, errors, i18n } = await openPage({ init: storedLang(code), fresh: false });
      if (code !== "en") await until(() => assets.includes(chunkOf(code)), `the ${code} dictionary`);
      await until(() => i18n((c) => window.__KSRN__.i18n.keysOf(c).length === window.__KSRN__.i18n.keysOf("en").length, code), `${code}: every key`);
      await setProjectName(page, "Show A");
      await until(async () => (await page.title()).includes("Show A"), `${code}: the title`);
      await afterPaint(page);
      await page.waitForTimeout(300);
      assert.deepEqual(assets.filter((f) => lazy.includes(f)), code === "en" ? [] : [chunkOf(code)], `${code}: chunks`);
      assert.equal(await page.getAttribute("html", "lang"), code);
      const [own, english] = await i18n((c) => [window.__KSRN__.i18n.keysOf(c).sort(), window.__KSRN__.i18n.keysOf("en").sort()], code);
      assert.deepEqual(own, english, `${code}: keys`);
      assert.deepEqual(await i18n(() => window.__KSRN__.i18n.missingKeys()), [], `${code}: missing keys`);
      assert.deepEqual(await visibleKeys(page), [], `${code}: keys on screen`);
      assert.deepEqual(errors, [], `${code}: page errors`);
      await context.close();
    }
  }],
  ["without a stored language the browser's decides: zh-HK reads Traditional Chinese, pt-BR Portuguese, nl English", async () => {
    for (const [locale, code] of [["zh-HK", "zh-TW"], ["pt-BR", "pt"], ["nl", "en"]]) {
      const { context, page, i18n } = await openPage({ options: { locale } });
      assert.equal(await i18n(() => window.__KSRN__.i18n.getLang()), code, locale);
      assert.equal(await page.getAttribute("html", "lang"), code, locale);
      assert.equal(await i18n(() => localStorage.getItem("ksrn.lang")), null);
      await context.close();
    }
  }],
  ["after a switch to Japanese the back end's texts, its Windows page, the remote state and page and the mini window read Japanese", async () => {
    const port = await freePort();
    const panel = { fn: (p) => { localStorage.setItem("ksrn.panels", JSON.stringify({ panels: { webremote: true } })); localStorage.setItem("ksrn.webPort", String(p)); }, arg: port };
    const { context, page, calls, i18n } = await openPage({ init: panel });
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
    assert.equal(native.length, 20);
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
    assert.equal(Object.keys(app.i18n).length, 20);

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
    await page.route(`**/assets/${chunkOf("it")}`, (route) => (refuse ? route.abort() : route.continue()));
    const cancel = () => i18n(() => window.__KSRN__.i18n.t("dialogs.cancel"));
    await i18n(() => window.__KSRN__.i18n.setLang("it"));
    await until(() => assets.includes(chunkOf("it")), "the refused request");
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
    for (const code of CODES.slice(1)) {
      const bytes = readFileSync(join(dist, chunkOf(code)));
      console.log(`figure: ${code} dictionary ${bytes.length} bytes, ${brotliCompressSync(bytes).length} bytes Brotli`);
    }
    const { context, page, i18n } = await openPage();
    await loadClipShow(page, { clips: 500, len: 30 });
    await page.waitForSelector('[data-testid="timeline"] .tl-inner');
    for (const code of CODES.slice(1)) {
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
