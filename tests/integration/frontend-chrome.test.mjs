// The window's chrome against the real binary: the context menu host, the toolbar, the menus and chips of the
// title bar, and the cue inspector.
import assert from "node:assert/strict";
import { hostOrSkip, launchBrowser, openMainPage, runAndExit, until } from "./frontend-browser.mjs";

const host = await hostOrSkip();
const { browser, close } = await launchBrowser();
const { page } = await openMainPage(browser, host);

const S = (fn, arg) => page.evaluate(fn, arg);
const menuBox = () => page.locator('[data-testid="ctx-menu"]').boundingBox();
const menuOpen = () => page.locator('[data-testid="ctx-menu"]').count();

// Opens a three-item menu through the debug global at the window's bottom-right corner.
async function openCornerMenu() {
  await S(() => {
    const ev = new MouseEvent("contextmenu", { clientX: window.innerWidth - 1, clientY: window.innerHeight - 1 });
    window.__picked = null;
    window.__KSRN__.openContextMenu(ev, [
      { label: "First", on: () => (window.__picked = "first"), testid: "ctx-first" },
      null,
      { sep: true },
      { label: "Second item with a longer label", checked: true, testid: "ctx-second" },
      { label: "Remove", danger: true, disabled: true },
    ]);
  });
  await page.waitForSelector('[data-testid="ctx-menu"]');
  await until(async () => (await page.locator('[data-testid="ctx-menu"]').evaluate((el) => el.style.visibility)) === "visible", "menu placed");
}

const cases = [
  ["a context menu at the bottom-right corner stands 8 px inside the window and closes on Escape, an outside press and a scroll", async () => {
    await openCornerMenu();
    const vp = page.viewportSize();
    const b = await menuBox();
    assert.ok(b.width >= 180, `width ${b.width}`);
    assert.equal(Math.round(b.x + b.width), vp.width - 8);
    assert.equal(Math.round(b.y + b.height), vp.height - 8);
    assert.equal(await page.locator(".ctx-sep").count(), 1);
    assert.equal(await page.locator('[data-testid="ctx-second"]').getAttribute("aria-checked"), "true");
    assert.ok(await page.locator(".ctx-item.danger").isDisabled());
    await page.keyboard.press("Escape");
    assert.equal(await menuOpen(), 0);

    await openCornerMenu();
    await page.mouse.click(20, 300);
    assert.equal(await menuOpen(), 0);

    await openCornerMenu();
    await S(() => document.querySelector(".timeline-box, .box")?.dispatchEvent(new Event("scroll")));
    await until(async () => (await menuOpen()) === 0, "closed by a scroll");

    await openCornerMenu();
    await page.locator('[data-testid="ctx-first"]').click();
    assert.equal(await menuOpen(), 0);
    assert.equal(await S(() => window.__picked), "first");
  }],

  ["the transport is disabled with its reasons while LTC is read, the LTC switch stays usable", async () => {
    const buttons = page.locator('[data-testid="tb-transport"] button');
    assert.equal(await buttons.count(), 5);
    const setReading = (on) => S((on) => {
      const { useStore } = window.__KSRN__;
      useStore.setState({ ltc: { ...useStore.getState().ltc, reading: on } });
    }, on);
    await setReading(true);
    try {
      for (let i = 0; i < 5; i++) assert.ok(await buttons.nth(i).isDisabled(), `button ${i} disabled`);
      assert.equal(await buttons.first().getAttribute("title"), "LTC is on: the timecode source drives the transport");
      assert.equal(await buttons.nth(1).getAttribute("title"), "Following LTC");
      const ltc = page.locator('[data-testid="tb-ltc"]');
      assert.ok(await ltc.isEnabled());
      assert.equal((await ltc.textContent()).trim(), "LTC RECEIVER ON");
      assert.equal(await page.locator('[data-testid="tb-transport"]').evaluate((el) => getComputedStyle(el).opacity), "0.4");
    } finally {
      await setReading(false);
    }
    assert.ok(await buttons.first().isEnabled());
  }],

  ["the frame rate list holds exactly 24, 25, 29.97 and 30 and sets the project rate", async () => {
    const values = await page.locator('[data-testid="tb-fps"] option').evaluateAll((os) => os.map((o) => o.value));
    assert.deepEqual(values, ["24", "25", "29.97", "30"]);
    await page.selectOption('[data-testid="tb-fps"]', "25");
    await until(() => S(() => window.__KSRN__.useStore.getState().fps === 25), "fps 25");
  }],

  ["zoom buttons, slider and the offset field reach the store", async () => {
    await S(() => window.__KSRN__.useStore.getState().setZoom(79));
    await page.click('[data-testid="zoom-in"]');
    await until(() => S(() => window.__KSRN__.useStore.getState().zoom === 80), "zoom 80");
    await page.locator('[data-testid="zoom-range"]').fill("500");
    await until(() => S(() => Math.abs(window.__KSRN__.useStore.getState().zoom - 2) < 1e-9), "zoom 2");
    await page.fill('[data-testid="tb-offset"]', "1:00:00:00");
    await page.keyboard.press("Enter");
    await until(() => S(() => window.__KSRN__.useStore.getState().offsetFrames === 90000), "offset of one hour at 25 fps");
  }],
];

await runAndExit(cases, async () => {
  await close();
  await host.stop();
  host.cleanup();
});
