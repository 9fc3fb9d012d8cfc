// The eleven languages against the real binary in browser-host mode: each language's dictionary arrives alone and
// on demand and the window shows no key; without a stored language the browser's languages decide.
import assert from "node:assert/strict";
import { hostOrSkip, launchBrowser, lazyChunks, openMainPage, runAndExit, until } from "./frontend-browser.mjs";

const CODES = ["en", "vi", "ja", "ko", "zh-CN", "zh-TW", "de", "fr", "es", "it", "pt"];
const host = await hostOrSkip();
const { browser, close } = await launchBrowser();
const lazy = lazyChunks();
const chunkOf = (code) => lazy.find((f) => f.startsWith(`${code.replace("-", "")}-`));
for (const code of CODES.slice(1)) assert.ok(chunkOf(code), `no chunk of ${code} among ${lazy}`);

const openPage = ({ context, init, settled }) => openMainPage(browser, host, { options: { viewport: { width: 1280, height: 800 }, ...context }, init, settled });
const storedLang = (code) => ({ fn: (c) => localStorage.setItem("ksrn.lang", c), arg: code });
const afterPaint = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

// Words of the window that read as a key ("namespace.name") of the dictionaries: a text that was never found.
const visibleKeys = (page) =>
  page.evaluate(() => {
    const spaces = new Set(window.__KSRN__.i18n.keysOf("en").map((k) => k.split(".")[0]));
    return (document.body.innerText.match(/\b[a-zA-Z]+\.[A-Za-z][A-Za-z0-9_]*\b/g) || []).filter((w) => spaces.has(w.split(".")[0]));
  });

// One language stored in ksrn.lang: its chunk alone is fetched, also once the project has a name of its own, and
// the window shows every key's text.
async function checkLanguage(code) {
  const { context, page, assets, errors } = await openPage({ init: storedLang(code), settled: false });
  const i18n = (fn, arg) => page.evaluate(fn, arg);
  if (code !== "en") await until(() => assets.includes(chunkOf(code)), `the ${code} dictionary`);
  await until(() => i18n((c) => window.__KSRN__.i18n.keysOf(c).length === window.__KSRN__.i18n.keysOf("en").length, code), `${code}: every key`);
  await page.evaluate(() => window.__KSRN__.useStore.setState({ projectName: "Show A" }));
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

const cases = [
  // Three pages at a time, each in a context of its own.
  ["each language stored in ksrn.lang fetches its dictionary alone, also for a project with a name of its own, and shows no key", async () => {
    const queue = [...CODES];
    await Promise.all([1, 2, 3].map(async () => {
      for (let code = queue.shift(); code; code = queue.shift()) await checkLanguage(code);
    }));
  }],
  // The three pages at once, as above.
  ["without a stored language the browser's decides: zh-HK reads Traditional Chinese, pt-BR Portuguese, nl English", async () => {
    await Promise.all([["zh-HK", "zh-TW"], ["pt-BR", "pt"], ["nl", "en"]].map(async ([locale, code]) => {
      const { context, page } = await openPage({ context: { locale }, settled: false });
      const i18n = (fn) => page.evaluate(fn);
      assert.equal(await i18n(() => window.__KSRN__.i18n.getLang()), code, locale);
      assert.equal(await page.getAttribute("html", "lang"), code, locale);
      assert.equal(await i18n(() => localStorage.getItem("ksrn.lang")), null);
      await context.close();
    }));
  }],
];

await runAndExit(cases, async () => {
  await close();
  await host.stop();
  host.cleanup();
});
