// The web remote panel and the chunks the main window fetches on demand, against the real binary in browser-host
// mode: the QR encoder arrives with the first code drawn, a language's dictionary when that language is chosen.
import assert from "node:assert/strict";
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { createRequire } from "node:module";
import { join } from "node:path";
import { freePort, hostOrSkip, launchBrowser, lazyChunks, recordAssets, recordInvokes, reloadSlowly, requireCommands, runAndExit, startHost, until } from "./frontend-browser.mjs";
import { request } from "./host.mjs";

const require = createRequire((process.env.NODE_PATH || join(process.env.KSRN_SOURCE_DIR || ".", "frontend/node_modules")) + "/");
const jsQR = require("jsqr");
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// A fixture system tool in `dir`: a script printing what the real tool prints.
const fixtureTool = (dir) => (name, body) => {
  writeFileSync(join(dir, name), `#!/bin/sh\n${body}`);
  chmodSync(join(dir, name), 0o755);
  return join(dir, name);
};

let host = await hostOrSkip();
await requireCommands(host, ["web_diag", "web_list_ips"]);
const { browser, close } = await launchBrowser();
const lazy = lazyChunks();
const qrChunk = lazy.find((f) => f.startsWith("browser-"));
assert.ok(qrChunk, `no QR encoder chunk among ${lazy}`);

// Each case gets a back end of its own, so no session of an earlier page is restored into it; `env` reaches it.
async function openPage(init, env) {
  await host.stop();
  host.cleanup();
  host = await startHost({ env });
  const context = await browser.newContext({ viewport: { width: 1600, height: 1000 } });
  await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: `http://127.0.0.1:${host.port}` });
  if (init) await context.addInitScript(init.fn, init.arg);
  const page = await context.newPage();
  const calls = recordInvokes(page);
  const assets = recordAssets(page);
  const errors = [];
  const consoleLines = [];
  page.on("pageerror", (e) => errors.push(e.message));
  page.on("console", (m) => consoleLines.push(m.text()));
  await page.goto(host.url.replace("/#", "/?debug#"));
  await page.waitForSelector('[data-testid="app"]');
  return { context, page, calls, assets, errors, consoleLines };
}

const withRemotePanel = (port) => ({
  fn: (p) => {
    localStorage.setItem("ksrn.panels", JSON.stringify({ panels: { webremote: true } }));
    localStorage.setItem("ksrn.webPort", String(p));
  },
  arg: port,
});

// The pixels of a drawn code, read back through a canvas so an independent decoder can read them.
const qrPixels = (img) =>
  img.evaluate((el) => {
    const c = document.createElement("canvas");
    [c.width, c.height] = [el.naturalWidth, el.naturalHeight];
    const g = c.getContext("2d");
    g.drawImage(el, 0, 0);
    return { width: c.width, height: c.height, data: Array.from(g.getImageData(0, 0, c.width, c.height).data) };
  });

const cases = [
  ["the web remote starts from its panel, shows one row per interface with its QR code, and stops", async () => {
    const port = await freePort();
    const { context, page, calls, assets, errors, consoleLines } = await openPage(withRemotePanel(port));
    await page.waitForSelector('[data-testid="web-start"]');
    assert.equal(await page.inputValue('[data-testid="web-port"]'), String(port));
    assert.equal(await page.$('[data-testid="web-addr"]'), null);
    assert.ok(!assets.includes(qrChunk), "the QR encoder was fetched before any code was drawn");

    await page.evaluate(() => window.__KSRN__.useStore.setState({ showOscMonitor: true }));
    await page.click('[data-testid="web-start"]');
    await page.waitForSelector('[data-testid="web-stop"]');
    assert.deepEqual(calls.find((c) => c.name === "web_start").body, { port });
    const rows = await page.$$('[data-testid="web-addr"]');
    assert.ok(rows.length >= 1);
    // Every address carries the server's access key in its fragment, the review address with its path before it.
    const key = JSON.parse(await host.invoke("web_diag")).key;
    assert.match(key, /^\S{16,}$/);
    const urls = await page.$$eval('[data-testid="web-url"]', (els) => els.map((e) => e.textContent));
    for (const u of urls) assert.match(u, new RegExp(`^http://\\d+\\.\\d+\\.\\d+\\.\\d+:${port}/#k=${key}$`));
    const reviews = await page.$$eval('[data-testid="web-addr"] .web-url:last-child span:not(.web-muted)', (els) => els.map((e) => e.textContent));
    assert.deepEqual(reviews, urls.map((u) => u.replace("/#k=", "/review#k=")));
    await page.waitForSelector('[data-testid="web-devices"]');
    const pushed = await until(() => calls.find((c) => c.name === "web_set_state"), "the show pushed to the remote page");
    const doc = JSON.parse(pushed.body.json);
    assert.deepEqual([doc.fps, doc.mode, doc.lang, doc.skin, doc.folders.length, doc.i18n.pageTitle], [30, "stopped", "en", "dark", 1, "Kestrune Remote"]);

    // The encoder arrives with the first code; every row gets its image, the first one larger.
    const img = await page.waitForSelector('img[alt="QR code of the Web Remote address"]');
    assert.ok(assets.includes(qrChunk));
    assert.match(await img.getAttribute("src"), /^data:image\/png;base64,/);
    const px = await qrPixels(img);
    assert.equal(jsQR(Uint8ClampedArray.from(px.data), px.width, px.height)?.data, urls[0]);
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

    // The key stays out of the monitor, the console and the show pushed to phones.
    await until(() => page.evaluate(() => window.__KSRN__.useStore.getState().oscLog.some((l) => l.msg.startsWith("Web Remote started"))), "the start line");
    const logText = await page.evaluate(() => JSON.stringify(window.__KSRN__.useStore.getState().oscLog));
    for (const [what, text] of [["monitor", logText], ["console", consoleLines.join("\n")], ["web state", JSON.stringify(calls.filter((c) => c.name === "web_set_state"))]]) {
      assert.ok(!text.includes(key), `the key in the ${what}`);
    }

    // On loopback (the rows' own addresses are this machine's LAN ones): the keyed state, then the remote page.
    const { app } = JSON.parse((await request(`http://127.0.0.1:${port}`, `/state?k=${key}`)).text);
    assert.equal(app.lang, "en");
    assert.equal(Object.keys(app.i18n).length, 21);
    assert.ok(app.i18n.needKey);
    const phone = await context.newPage();
    await phone.goto(`http://127.0.0.1:${port}/#k=${key}`);
    await phone.waitForSelector("#list .folder");
    assert.equal(await phone.isVisible("#needkey"), false);
    await phone.click("#bplay");
    await until(() => page.evaluate(() => window.__KSRN__.useStore.getState().running), "the main transport started from the phone");
    await phone.close();

    await page.click('[data-testid="web-stop"]');
    await page.waitForSelector('[data-testid="web-start"]');
    assert.ok(calls.some((c) => c.name === "web_stop"));
    assert.equal(await page.$('[data-testid="web-addr"]'), null);
    assert.equal(await page.evaluate(() => window.__KSRN__.useStore.getState().webRemoteRunning), false);
    await assert.rejects(fetch(`http://127.0.0.1:${port}/`));
    assert.deepEqual(errors, []);
    await context.close();
  }],

  ["a clip on a MIDI REC track is a cue on the phone as in the main window: listed, and the phone's NEXT CUE", async () => {
    const port = await freePort();
    const { context, page, errors } = await openPage(withRemotePanel(port));
    await page.evaluate(() => {
      const S = () => window.__KSRN__.useStore.getState();
      S().newProject();
      window.__KSRN__.useStore.setState({ fps: 30 });
      S().addTrack("rec");
      const tracks = S().folders[0].tracks;
      const rec = S().addCue({ name: "Recorded hit" });
      S().placeClip(rec, tracks.find((t) => t.kind === "rec").id, 24);
      const later = S().addCue({ name: "New Cue" });
      S().placeClip(later, tracks.find((t) => t.kind === "video").id, 30 * 3600);
    });
    await page.click('[data-testid="web-start"]');
    await page.waitForSelector('[data-testid="web-stop"]');
    const key = JSON.parse(await host.invoke("web_diag")).key;
    const phone = await context.newPage();
    await phone.goto(`http://127.0.0.1:${port}/#k=${key}`);
    await phone.waitForSelector("#list .folder");
    await until(async () => (await phone.textContent("#nn")) === "Recorded hit", "the recorded clip as the phone's next cue");
    assert.match(await phone.textContent("#nv"), /00:00:00:24$/);
    const listed = await phone.$$eval("#list .cue", (rows) => rows.map((r) => r.textContent));
    assert.ok(listed.some((t) => t.includes("Recorded hit")), `the recorded clip listed: ${listed}`);
    await phone.close();
    assert.deepEqual(errors, []);
    await context.close();
  }],

  ["starting and stopping the transport sends the remote page a new head alone; the show it reads stays whole", async () => {
    const port = await freePort();
    const { context, page, calls, errors } = await openPage(withRemotePanel(port));
    await page.click('[data-testid="web-start"]');
    const first = await until(() => calls.find((c) => c.name === "web_set_state"), "the show pushed to the remote page");
    const key = JSON.parse(await host.invoke("web_diag")).key;
    const served = async () => JSON.parse((await request(`http://127.0.0.1:${port}`, `/state?k=${key}`)).text).app;
    const shown = await served();
    assert.deepEqual(shown, JSON.parse(first.body.json));
    const folder = shown.active;
    const sent = calls.length;
    await page.evaluate(() => window.__KSRN__.useStore.getState()._transport.playSmart());
    await until(async () => (await served()).running === true, "the start on the remote page");
    const started = await served();
    assert.deepEqual([started.mode, started.playing], ["playing", folder]);
    assert.deepEqual({ ...started, running: false, mode: "stopped", playing: null }, shown);
    await page.evaluate(() => window.__KSRN__.useStore.getState()._transport.stop());
    await until(async () => (await served()).running === false, "the stop on the remote page");
    // The page's requests reach this list through the debugging channel, which can be behind the host's answer.
    const pushes = await until(() => {
      const made = calls.slice(sent).filter((c) => c.name === "web_set_state");
      return made.length >= 2 && made;
    }, "the start's and the stop's pushes in the page's requests");
    // the start went as a head alone; the stop moved the folder's playhead, a part of the show
    assert.equal(pushes[0].body.json, undefined);
    assert.deepEqual(Object.keys(JSON.parse(pushes[0].body.head)), ["fps", "off", "mode", "running", "ltc", "playing"]);
    assert.deepEqual(errors, []);
    await context.close();
  }],

  ["a phone's PLAY while the main window reloads is carried out once the page is back, not lost", async () => {
    const port = await freePort();
    const { context, page, calls, errors } = await openPage(withRemotePanel(port));
    await page.click('[data-testid="web-start"]');
    await page.waitForSelector('[data-testid="web-stop"]');
    const key = JSON.parse(await host.invoke("web_diag")).key;
    // The reloaded page starts the remote again from the interface state it saved.
    await until(() => calls.find((c) => c.name === "autosave_put_state" && JSON.parse(c.body.state).web === true), "the running remote saved");
    const { loaded } = await reloadSlowly(page);
    assert.equal(await page.evaluate(() => window.__KSRN__ === undefined), true, "the press falls before the page's script runs");
    assert.equal((await request(`http://127.0.0.1:${port}`, `/cmd?k=${key}&action=play`)).text, "ok");
    await loaded;
    await page.waitForSelector('[data-testid="app"]');
    const S = () => page.evaluate(() => ({ running: window.__KSRN__.useStore.getState().running, mode: window.__KSRN__.useStore.getState().transportMode }));
    await until(async () => (await S()).running, "the phone's PLAY carried out", 8000);
    assert.equal((await S()).mode, "playing");
    await page.evaluate(() => window.__KSRN__.useStore.getState()._transport.stop());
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
  ["a blocking firewall is shown with its repair; a cancelled prompt changes nothing, an accepted one allows Kestrune", async () => {
    // Fixture tools printing what the real ones print; files in their folder say what the user answers.
    const dir = mkdtempSync(join(tmpdir(), "ksrn-fw-"));
    const tool = fixtureTool(dir);
    const fw = tool("socketfilterfw", `case "$1" in
--getglobalstate) echo 'Firewall is enabled. (State = 1)';;
--getblockall) echo 'Firewall has block all state set to disabled.';;
--getappblocked) if [ -f '${dir}/allowed' ]; then echo "The application $2 is permitted"; else echo "The application $2 is blocked"; fi;;
esac
`);
    const osa = tool("osascript", `if [ -f '${dir}/cancel' ]; then echo 'execution error: User canceled. (-128)' >&2; exit 1; fi\ntouch '${dir}/allowed'\n`);
    writeFileSync(join(dir, "cancel"), "");
    try {
      const port = await freePort();
      const { page } = await openPage(withRemotePanel(port), { KSRN_TOOL_SOCKETFILTERFW: fw, KSRN_TOOL_OSASCRIPT: osa });
      const t = (key) => page.evaluate((k) => window.__KSRN__.i18n.t(k), key);
      const line = () => page.locator('[data-testid="web-fw"]').textContent().catch(() => null);
      const msg = () => page.locator('[data-testid="web-fw-msg"]').textContent().catch(() => null);
      await page.click('[data-testid="web-start"]');
      const blocked = await t("remote.fwBlocked");
      await until(async () => (await line())?.startsWith(blocked), "the blocked line");
      assert.equal(await page.locator('[data-testid="web-fw-fix"]').count(), 1);

      await page.click('[data-testid="web-fw-fix"]');
      await until(async () => (await msg()) === (await t("remote.fwCanceled")), "the cancelled prompt's message");
      assert.ok((await line())?.startsWith(blocked), "the firewall still blocks");
      assert.ok(!existsSync(join(dir, "allowed")));

      rmSync(join(dir, "cancel"));
      await page.click('[data-testid="web-fw-fix"]');
      await until(async () => (await msg()) === (await t("remote.fwDone")), "the repair's message");
      await until(async () => (await line())?.startsWith(await t("remote.fwAllowed")), "the allowed line");
      assert.equal(await page.locator('[data-testid="web-fw-fix"]').count(), 0);
      await page.click('[data-testid="web-stop"]');
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  }],
  ["nftables that answers only root: the state is said to be unknown, and the password prompt reads it", async () => {
    const dir = mkdtempSync(join(tmpdir(), "ksrn-nft-"));
    const tool = fixtureTool(dir);
    const port = await freePort();
    const nft = tool("nft", "echo 'Error: Could not process rule: Operation not permitted' >&2\nexit 1\n");
    // Plays pkexec with the helper already run as root: the ruleset it reads.
    const pkexec = tool("pkexec", `echo "$@" >> '${dir}/prompts'
printf 'table inet filter {\\n\\tchain input {\\n\\t\\ttype filter hook input priority filter; policy drop;\\n'
printf '\\t\\ttcp dport ${port} accept\\n\\t}\\n}\\n'
`);
    const missing = join(dir, "missing");
    try {
      const { page } = await openPage(withRemotePanel(port), { KSRN_TOOL_SOCKETFILTERFW: missing, KSRN_TOOL_UFW: missing,
        KSRN_TOOL_FIREWALL_CMD: missing, KSRN_TOOL_NFT: nft, KSRN_TOOL_PKEXEC: pkexec });
      const t = (key) => page.evaluate((k) => window.__KSRN__.i18n.t(k), key);
      const line = () => page.locator('[data-testid="web-fw"]').textContent().catch(() => null);
      await page.click('[data-testid="web-start"]');
      await until(async () => (await line())?.startsWith(await t("remote.fwUnknown")), "the unknown state's line");
      await page.click('[data-testid="web-fw-fix"]');
      await until(async () => (await line())?.startsWith(await t("remote.fwAllowed")), "the allowed line");
      const prompts = readFileSync(join(dir, "prompts"), "utf8").trim().split("\n");
      assert.equal(prompts.length, 1, prompts.join("\n"));
      assert.match(prompts[0], / --firewall-helper nft$/);
      await sleep(9000); // past the status's 8 s reuse: a fresh check by this user keeps what root read
      assert.ok((await line())?.startsWith(await t("remote.fwAllowed")));
      await page.click('[data-testid="web-stop"]');
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  }],
  ["without a supported firewall tool there is no firewall line", async () => {
    const port = await freePort();
    const missing = join(tmpdir(), "ksrn-no-such-tool");
    const { page, calls } = await openPage(withRemotePanel(port), { KSRN_TOOL_SOCKETFILTERFW: missing, KSRN_TOOL_UFW: missing,
      KSRN_TOOL_FIREWALL_CMD: missing, KSRN_TOOL_NFT: missing });
    await page.click('[data-testid="web-start"]');
    await page.waitForSelector('[data-testid="web-devices"]');
    // Two more refreshes of the server's state, each with the firewall's.
    const diags = () => calls.filter((c) => c.name === "web_diag").length;
    const seen = diags();
    await until(() => diags() >= seen + 2, "two refreshes");
    assert.equal(await page.locator('[data-testid="web-fw"]').count(), 0);
    await page.click('[data-testid="web-stop"]');
  }],
];

await runAndExit(cases, async () => {
  await close();
  await host.stop();
  host.cleanup();
});
