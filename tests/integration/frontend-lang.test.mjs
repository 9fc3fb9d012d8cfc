// The eleven languages against the real binary in browser-host mode: each language's dictionary arrives alone and
// on demand and the window shows no key; without a stored language the browser's languages decide.
import assert from "node:assert/strict";
import { hostOrSkip, launchBrowser, lazyChunks, openMainPage, restartHost, runAndExit, until } from "./frontend-browser.mjs";

const CODES = ["en", "vi", "ja", "ko", "zh-CN", "zh-TW", "de", "fr", "es", "it", "pt"];
let host = await hostOrSkip();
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

// One language stored in ksrn.lang: its chunk alone is fetched, also once the project has a name of its own, the
// window shows every key's text, and the toolbar fits the 1280 px window.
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
  // The whole toolbar in view with its words whole, also with LTC read (its switch's text is longer then).
  for (const reading of [false, true]) {
    await page.evaluate((r) => window.__KSRN__.useStore.getState().updateLtc({ reading: r }), reading);
    await afterPaint(page);
    const past = await page.evaluate((t) => document.querySelector(t).scrollWidth - document.querySelector(t).clientWidth, TOOLBAR);
    assert.equal(past, 0, `${code}: the toolbar reaches ${past} px past the window, LTC ${reading ? "on" : "off"}`);
    assert.deepEqual(await misfits(page, `${TOOLBAR} .btn, ${TOOLBAR} .tb-label`), [], `${code}: the toolbar's words, LTC ${reading ? "on" : "off"}`);
  }
  assert.deepEqual(errors, [], `${code}: page errors`);
  await context.close();
}

// Every text of `selector` that is on screen: how many lines it takes and whether it is cut without a tooltip that
// holds it whole. An empty input is measured by its placeholder in the placeholder's own font.
function textFits(selector) {
  const probe = document.createElement("span");
  probe.style.cssText = "position:absolute;visibility:hidden;white-space:nowrap";
  document.body.append(probe);
  const shown = (el) => el.getClientRects().length && !(el.tagName === "INPUT" && el.value);
  const out = [...document.querySelectorAll(selector)].filter(shown).map((el) => {
    if (el.tagName === "INPUT") {
      const cs = getComputedStyle(el, "::placeholder");
      probe.style.font = cs.font;
      probe.style.letterSpacing = cs.letterSpacing;
      probe.textContent = el.placeholder;
      const inner = el.clientWidth - parseFloat(getComputedStyle(el).paddingLeft) - parseFloat(getComputedStyle(el).paddingRight);
      return { text: el.placeholder, lines: 1, cut: probe.getBoundingClientRect().width > inner + 0.5 };
    }
    // Lines are told apart by the tops of the text's own boxes (an icon beside the text sits higher).
    const tops = [];
    const walk = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    for (let node = walk.nextNode(); node; node = walk.nextNode()) {
      const range = document.createRange();
      range.selectNodeContents(node);
      for (const r of range.getClientRects()) if (r.width > 0 && !tops.some((t) => Math.abs(t - r.top) < r.height / 2)) tops.push(r.top);
    }
    const cut = el.scrollWidth > el.clientWidth + 1 && el.title !== el.textContent;
    return { text: el.textContent.trim(), lines: tops.length, cut };
  });
  probe.remove();
  return out;
}
const misfits = async (page, selector) => (await page.evaluate(textFits, selector)).filter((f) => f.lines > 1 || f.cut);
const TOOLBAR = '[data-testid="toolbar"]';

const cases = [
  // Three pages at a time, each in a context of its own.
  ["each language stored in ksrn.lang fetches its dictionary alone, also for a project with a name of its own, shows no key and its whole toolbar at 1280 px", async () => {
    const queue = [...CODES];
    await Promise.all([1, 2, 3].map(async () => {
      for (let code = queue.shift(); code; code = queue.shift()) await checkLanguage(code);
    }));
  }],
  // Japanese, Vietnamese and English at 1280 px: the cue list's title shows whole beside its buttons, its buttons,
  // the output card's texts and the mini window's counters each keep one line, the empty host field shows its
  // whole placeholder, the counter size shares a row of the counters, and the title row stays in view when a lower
  // cue is selected.
  ["in Japanese, Vietnamese and English at 1280 px titles, buttons and timecodes keep one line and the cue list's head stays in view", async () => {
    for (const code of ["ja", "vi", "en"]) {
      // A back end of its own, so that no earlier page's show is restored into this one.
      host = await restartHost(host);
      const { context, page } = await openPage({ init: storedLang(code) });
      await page.evaluate(() => {
        const s = window.__KSRN__.useStore.getState();
        s.addResolume();
        for (let i = 0; i < 40; i++) s.addCue();
      });
      await afterPaint(page);
      const head = '[data-testid="cue-list"] > .panel-head';
      assert.equal(await page.evaluate((h) => document.querySelector(h).getBoundingClientRect().height < 40, head), true, `${code}: one row of title and buttons`);
      assert.deepEqual(await misfits(page, `${head} .panel-title-text, ${head} .tools .btn`), [], `${code}: the cue list's head`);
      assert.equal(await page.evaluate((h) => {
        const title = document.querySelector(`${h} .panel-title-text`);
        return title.scrollWidth <= title.clientWidth;
      }, head), true, `${code}: the cue list's title shows whole`);
      assert.deepEqual(await misfits(page, ".osc-card .btn, .osc-card .osc-count, .osc-card .osc-host"), [], `${code}: the output cards`);
      // The counter size's three buttons never take a row of the counters bar for themselves.
      const alone = await page.evaluate(() => {
        const [size, ...others] = ["size", "current", "ltc", "next", "remaining"].map((c) => document.querySelector(`.counters-bar .counter.${c}`).getBoundingClientRect());
        return !others.some((r) => r.top < size.bottom && r.bottom > size.top);
      });
      assert.equal(alone, false, `${code}: the counter size on a row of its own`);
      const arrows = await page.evaluate(() => {
        const [up, down] = ["cueList.moveUp", "cueList.moveDown"].map((k) => document.querySelector(`.cue-selbar button[title="${window.__KSRN__.i18n.t(k)}"]`).getBoundingClientRect().top);
        return up === down;
      });
      assert.equal(arrows, true, `${code}: the selection bar's two arrows on one row`);

      const box = page.locator(".cue-list-box");
      await box.evaluate((b) => (b.scrollTop = b.scrollHeight));
      await page.locator('[data-testid="cue-card"]').last().click();
      await afterPaint(page);
      const inView = () =>
        page.evaluate((h) => {
          const b = document.querySelector(".cue-list-box").getBoundingClientRect();
          const r = document.querySelector(h).getBoundingClientRect();
          return r.top >= b.top - 0.5 && r.bottom <= b.bottom + 0.5;
        }, head);
      assert.ok(await page.evaluate(() => document.querySelector(".cue-list-box").scrollTop > 0), `${code}: the list scrolled`);
      assert.equal(await inView(), true, `${code}: the head after a click on a lower cue`);

      const mini = await context.newPage();
      await mini.setViewportSize({ width: 1280, height: 400 });
      await mini.goto(host.url.replace("/#", "/mini.html#"));
      await mini.waitForSelector('[data-testid="mini-tc"]');
      const counters = '[data-testid="mini-tc"], [data-testid="mini-next-tc"], [data-testid="mini-rem-tc"], .mini-cnt span, .mini-ltc b';
      for (const width of [1280, 520]) {
        await mini.setViewportSize({ width, height: 400 });
        await afterPaint(mini);
        assert.deepEqual((await mini.evaluate(textFits, counters)).filter((f) => f.lines > 1), [], `${code}: the mini window's counters at ${width} px`);
      }
      await context.close();
    }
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
