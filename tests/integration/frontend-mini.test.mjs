// The mini window against the real binary: the main window pushes its document, the mini page polls it and sends
// its commands back through the back end. Both pages share one browser context, as two windows share a host.
import assert from "node:assert/strict";
import { hostOrSkip, launchBrowser, openMainPage, runAndExit, showOfClips, until } from "./frontend-browser.mjs";

const host = await hostOrSkip();
const { browser, close } = await launchBrowser();
const { page } = await openMainPage(browser, host);
const main = (fn, arg) => page.evaluate(fn, arg);
const store = () => main(() => { const s = window.__KSRN__.useStore.getState(); return { active: s.activeFolderId, running: s.running, folders: s.folders.map((f) => f.id) }; });

await showOfClips(page, { port: 9, clips: Array.from({ length: 12 }, (_, i) => [`/composition/layers/1/clips/${i + 1}/connect`, 50 + i * 50, 25, "trigger"]) });
await main(() => window.__KSRN__.useStore.getState().addFolder?.("Zugabe"));
const mini = await page.context().newPage();
await mini.goto(host.url.replace("/#", "/mini.html#"));
const text = (id) => mini.locator(`[data-testid="${id}"]`).first().textContent();

const cases = [
  ["the mini page shows the show the main window pushes", async () => {
    await until(() => mini.locator('[data-testid="mini-tc"]').count(), "the mini page shows the show", 15000);
    assert.equal(await mini.locator('[data-testid="mini-folder"]').count(), (await store()).folders.length);
    await main(() => { const s = window.__KSRN__.useStore.getState(); s.setActiveFolder(s.folders[0].id); });
    await until(async () => (await text("mini-next-name")) === "New Cue", "the first folder's next cue");
    assert.equal(await text("mini-next-tc"), "-00:00:02:00");
  }],
  ["clicking a folder tile makes that folder active in the main window", async () => {
    const { folders } = await store();
    assert.ok(folders.length >= 2, "a second folder");
    await mini.locator(`[data-testid="mini-folder"][data-id="${folders[1]}"]`).click();
    await until(async () => (await store()).active === folders[1], "the main window switches folders");
    await mini.locator(`[data-testid="mini-folder"][data-id="${folders[0]}"]`).click();
    await until(async () => (await store()).active === folders[0], "and back");
  }],
  ["Space in the mini page starts the main transport", async () => {
    await mini.keyboard.press("Space");
    await until(async () => (await store()).running, "the main transport runs");
    await until(async () => (await mini.locator('[data-testid="mini-play"].on').count()) === 1, "play is highlighted");
    await mini.locator('[data-testid="mini-stop"]').click();
    await until(async () => !(await store()).running, "stopped again");
  }],
  ["while LTC is read the transport buttons are disabled and the tiles still switch folders", async () => {
    await main(() => { const { useStore } = window.__KSRN__; useStore.setState({ ltc: { ...useStore.getState().ltc, reading: true } }); });
    await until(() => mini.locator('[data-testid="mini-play"]').isDisabled(), "play disabled");
    assert.ok(await mini.locator('[data-testid="mini-stop"]').isDisabled());
    const { folders } = await store();
    await mini.locator(`[data-testid="mini-folder"][data-id="${folders[1]}"]`).click();
    await until(async () => (await store()).active === folders[1], "the tile still switches");
    await main(() => { const { useStore } = window.__KSRN__; useStore.setState({ ltc: { ...useStore.getState().ltc, reading: false } }); });
  }],
  ["switching the main window's language switches the mini page's", async () => {
    await main(() => window.__KSRN__.i18n.setLang("de"));
    await until(() => mini.evaluate(() => document.documentElement.lang === "de"), "the mini page follows the language", 5000);
    await main(() => window.__KSRN__.i18n.setLang("en"));
  }],
];

await runAndExit(cases, async () => {
  await close();
  await host.stop();
  host.cleanup();
});
