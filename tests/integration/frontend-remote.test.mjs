// The web remote panel and the chunks the main window fetches on demand, against the real binary in browser-host
// mode: the QR encoder arrives with the first code drawn, a language's dictionary when that language is chosen.
import assert from "node:assert/strict";
import { createServer } from "node:net";
import { freePort, hostOrSkip, launchBrowser, lazyChunks, recordAssets, recordInvokes, requireCommands, runAndExit, startHost, until } from "./frontend-browser.mjs";

let host = await hostOrSkip();
await requireCommands(host, ["web_diag", "web_list_ips"]);
const { browser, close } = await launchBrowser();
const lazy = lazyChunks();
const qrChunk = lazy.find((f) => f.startsWith("browser-"));
assert.ok(qrChunk, `no QR encoder chunk among ${lazy}`);

// Each case gets a back end of its own, so no session of an earlier page is restored into it.
async function openPage(init) {
  await host.stop();
  host.cleanup();
  host = await startHost();
  const context = await browser.newContext({ viewport: { width: 1600, height: 1000 } });
  await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: `http://127.0.0.1:${host.port}` });
  if (init) await context.addInitScript(init.fn, init.arg);
  const page = await context.newPage();
  const calls = recordInvokes(page);
  const assets = recordAssets(page);
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.goto(host.url.replace("/#", "/?debug#"));
  await page.waitForSelector('[data-testid="app"]');
  return { context, page, calls, assets, errors };
}

const withRemotePanel = (port) => ({
  fn: (p) => {
    localStorage.setItem("ksrn.panels", JSON.stringify({ panels: { webremote: true } }));
    localStorage.setItem("ksrn.webPort", String(p));
  },
  arg: port,
});

const cases = [
  ["the web remote starts from its panel, shows one row per interface with its QR code, and stops", async () => {
    const port = await freePort();
    const { context, page, calls, assets, errors } = await openPage(withRemotePanel(port));
    await page.waitForSelector('[data-testid="web-start"]');
    assert.equal(await page.inputValue('[data-testid="web-port"]'), String(port));
    assert.equal(await page.$('[data-testid="web-addr"]'), null);
    assert.ok(!assets.includes(qrChunk), "the QR encoder was fetched before any code was drawn");

    await page.click('[data-testid="web-start"]');
    await page.waitForSelector('[data-testid="web-stop"]');
    assert.deepEqual(calls.find((c) => c.name === "web_start").body, { port });
    const rows = await page.$$('[data-testid="web-addr"]');
    assert.ok(rows.length >= 1);
    const urls = await page.$$eval('[data-testid="web-url"]', (els) => els.map((e) => e.textContent));
    for (const u of urls) assert.match(u, new RegExp(`^http://\\d+\\.\\d+\\.\\d+\\.\\d+:${port}$`));
    await page.waitForSelector('[data-testid="web-devices"]');
    const pushed = await until(() => calls.find((c) => c.name === "web_set_state"), "the show pushed to the remote page");
    const doc = JSON.parse(pushed.body.json);
    assert.deepEqual([doc.fps, doc.mode, doc.lang, doc.skin, doc.folders.length, doc.i18n.pageTitle], [30, "stopped", "en", "dark", 1, "Kestrune Remote"]);

    // The encoder arrives with the first code; every row gets its image, the first one larger.
    const img = await page.waitForSelector('img[alt="QR code of the Web Remote address"]');
    assert.ok(assets.includes(qrChunk));
    assert.match(await img.getAttribute("src"), /^data:image\/png;base64,/);
    const sizes = await page.$$eval('[data-testid="web-qr"]', (els) => els.map((e) => [e.getBoundingClientRect().width, e.naturalWidth]));
    assert.deepEqual(sizes[0], [140, 280]);
    for (const s of sizes.slice(1)) assert.deepEqual(s, [110, 220]);

    // The server answers on loopback.
    const res = await fetch(`http://127.0.0.1:${port}/`);
    assert.equal(res.status, 200);
    await res.arrayBuffer();

    // Enlarged code: opens on a click, closes with Escape.
    await page.click('[data-testid="web-qr"]');
    await page.waitForSelector('[data-testid="qr-big"] img[alt="QR code of the Web Remote address"]');
    assert.equal(await page.$eval('[data-testid="qr-big"] img', (e) => e.getBoundingClientRect().width), 360);
    await page.keyboard.press("Escape");
    await until(async () => (await page.$('[data-testid="qr-big"]')) === null, "the enlarged code to close");

    // Copy: the button reads "Copied" for a moment.
    const copy = page.locator('[data-testid="web-addr"] .web-copy').first();
    await copy.click();
    await until(async () => (await copy.textContent()) === "Copied", "the copied mark");
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), urls[0]);
    await until(async () => (await copy.textContent()) === "Copy", "the copy label again", 3000);

    await page.click('[data-testid="web-stop"]');
    await page.waitForSelector('[data-testid="web-start"]');
    assert.ok(calls.some((c) => c.name === "web_stop"));
    assert.equal(await page.$('[data-testid="web-addr"]'), null);
    assert.equal(await page.evaluate(() => window.__KSRN__.useStore.getState().webRemoteRunning), false);
    await assert.rejects(fetch(`http://127.0.0.1:${port}/`));
    assert.deepEqual(errors, []);
    await context.close();
  }],

  ["a port typed into the field is stored; when it is in use the panel stays stopped and explains why", async () => {
    const blocker = createServer();
    await new Promise((r) => blocker.listen(0, "127.0.0.1", r));
    const port = blocker.address().port;
    const { context, page, calls } = await openPage(withRemotePanel("abc"));
    try {
      assert.equal(await page.inputValue('[data-testid="web-port"]'), "4040");
      await page.fill('[data-testid="web-port"]', String(port));
      assert.equal(await page.evaluate(() => localStorage.getItem("ksrn.webPort")), String(port));
      await page.click('[data-testid="web-start"]');
      await page.waitForSelector('[data-testid="dialog-ok"]', { timeout: 10000 });
      const text = await page.textContent(".quit-modal");
      assert.match(text, /Could not start the Web Remote/);
      assert.match(text, new RegExp(`could not start web server on port ${port}`));
      await page.click('[data-testid="dialog-ok"]');
      assert.deepEqual(calls.find((c) => c.name === "web_start").body, { port });
      assert.equal(await page.textContent('[data-testid="web-status"]'), "Web Remote stopped");
      assert.equal(await page.isEnabled('[data-testid="web-start"]'), true);
    } finally {
      blocker.close();
      await context.close();
    }
  }],

  ["a chosen language fetches its dictionary and the native texts follow it", async () => {
    const { context, page, calls, assets } = await openPage({ fn: () => localStorage.setItem("ksrn.lang", "de"), arg: null });
    const deChunk = lazy.find((f) => f.startsWith("de-"));
    await until(() => assets.includes(deChunk), "the German dictionary");
    assert.deepEqual(assets.filter((f) => lazy.includes(f)), [deChunk]);
    await until(() => calls.some((c) => c.name === "set_ui_strings" && c.body.strings["native.quitNow"] === "Beenden"), "German native texts");
    await until(async () => (await page.textContent('[data-testid="counters-bar"]')).includes("AKTUELL"), "German counters");
    await context.close();
  }],
];

await runAndExit(cases, async () => {
  await close();
  await host.stop();
  host.cleanup();
});
