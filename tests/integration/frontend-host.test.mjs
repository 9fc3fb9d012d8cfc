// The browser host as a whole host for a person at this machine's browser: window operations a tab cannot
// carry out are greyed in the menus, Mini opens the mini page as a window of the browser, and once the host
// has gone the page says so across the whole window and no longer drives the transport.
import assert from "node:assert/strict";
import { hostOrSkip, launchBrowser, openMainPage, runAndExit, until } from "./frontend-browser.mjs";

const host = await hostOrSkip();
const { browser, close } = await launchBrowser();
const { page, context } = await openMainPage(browser, host);
const windowMenu = async () => {
  if (!(await page.locator('.menu.open[data-menu="window"]').count())) await page.locator('[data-menu="window"] .menu-label').click();
  return page.locator('.menu.open[data-menu="window"] .menu-item');
};
const running = () => page.evaluate(() => window.__KSRN__.useStore.getState().running);

const cases = [
  ["Minimize, Zoom and Center are greyed in a tab; the rest of the Window menu works", async () => {
    const items = await windowMenu();
    const states = await items.evaluateAll((els) => els.map((e) => [e.textContent, e.disabled]));
    assert.deepEqual(states.slice(0, 3), [["Minimize", true], ["Zoom / Maximize", true], ["Center", true]]);
    assert.ok(states.slice(3).every(([, off]) => !off), JSON.stringify(states));
  }],
  ["Window ▸ Mini opens the mini page in a window of the browser", async () => {
    const items = await windowMenu();
    const opened = context.waitForEvent("page");
    await items.filter({ hasText: "Mini control" }).click();
    const mini = await opened;
    await mini.waitForLoadState();
    assert.match(mini.url(), /\/mini\.html#k=/);
    await until(() => mini.locator('[data-testid="mini-tc"]').count(), "the mini page shows the clock", 15000);
    await until(() => page.evaluate(() => window.__KSRN__.useStore.getState().miniOpen), "the main window knows the mini window is open");
  }],
  ["once the host has gone the page says so across the window and Space drives nothing", async () => {
    assert.equal(await page.locator('[data-testid="host-gone"]').count(), 0, "no notice while the host runs");
    await host.stop("SIGKILL"); // a crash: the process has exited when this returns
    const cover = page.locator('[data-testid="host-gone"]');
    await cover.waitFor();
    assert.match(await cover.textContent(), /The program has closed/);
    const box = await cover.boundingBox();
    assert.deepEqual([box.x, box.y, box.width, box.height], [0, 0, 1600, 1000]);
    await page.keyboard.press("Space");
    await page.waitForTimeout(300);
    assert.equal(await running(), false, "Space starts nothing");
  }],
];

await runAndExit(cases, async () => {
  await close();
  await host.stop();
  host.cleanup();
});
