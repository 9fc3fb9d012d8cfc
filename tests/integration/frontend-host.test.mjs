// The browser host as a whole host for a person at this machine's browser: window operations a tab cannot
// carry out are greyed in the menus, Mini opens the mini page as a window of the browser, the file dialogs are
// the page's own and browse this machine's folders, and once the host has gone the page says so across the
// whole window and no longer drives the transport.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { hostOrSkip, launchBrowser, menuItems, openMainPage, runAndExit, until } from "./frontend-browser.mjs";

const host = await hostOrSkip();
const { browser, close } = await launchBrowser();
const { page, context, calls } = await openMainPage(browser, host);
const running = () => page.evaluate(() => window.__KSRN__.useStore.getState().running);
const store = (fn, arg) => page.evaluate(fn, arg);
const dir = mkdtempSync(join(tmpdir(), "ksrn-fe-pick-"));
mkdirSync(join(dir, "Shows"));
const saved = join(dir, "Shows", "Gala Night.ksrn");
const fileMenu = async (label) => (await menuItems(page, "file")).filter({ hasText: label }).first().click();
const dialog = page.locator('[data-testid="path-dialog"]');
const rows = (testid) => dialog.locator(`[data-testid="${testid}"] .path-name`).allTextContents();
const focusInDialog = () => page.evaluate(() => !!document.activeElement?.closest('[data-testid="path-dialog"]'));

const cases = [
  ["Minimize, Zoom and Center are greyed in a tab; the rest of the Window menu works", async () => {
    const items = await menuItems(page, "window");
    const states = await items.evaluateAll((els) => els.map((e) => [e.textContent, e.disabled]));
    assert.deepEqual(states.slice(0, 3), [["Minimize", true], ["Zoom / Maximize", true], ["Center", true]]);
    assert.ok(states.slice(3).every(([, off]) => !off), JSON.stringify(states));
  }],
  ["Save As on an untitled project asks in the page's dialog: the file is written and the title takes its name", async () => {
    await store(() => window.__KSRN__.useStore.getState().addCue({ name: "Opener" }));
    await until(async () => (await page.title()).startsWith("• Untitled"), "the dirty mark");
    // The show goes on while the dialog is up.
    await store(() => window.__KSRN__.useStore.getState()._transport.playSmart());
    await until(running, "the transport runs");
    await fileMenu("Save As…");
    await dialog.waitFor();
    assert.equal(await page.inputValue('[data-testid="path-dialog-name"]'), "Untitled.ksrn");
    // It opens in the home folder; a folder typed into the path field is listed, canonical.
    await until(async () => (await page.inputValue('[data-testid="path-dialog-path"]')) === host.home, "the home folder listed");
    await page.fill('[data-testid="path-dialog-path"]', `${dir}//.`);
    await page.press('[data-testid="path-dialog-path"]', "Enter");
    await until(async () => (await page.inputValue('[data-testid="path-dialog-path"]')) === dir, "the typed folder");
    assert.deepEqual(await rows("path-dialog-folder"), ["Shows"]);
    await dialog.locator('[data-testid="path-dialog-folder"]', { hasText: "Shows" }).dblclick();
    await until(async () => (await page.inputValue('[data-testid="path-dialog-path"]')) === join(dir, "Shows"), "into Shows");
    // Tab stays inside the dialog; Space types into the name and neither pauses nor restarts anything.
    for (let i = 0; i < 12; i++) await page.keyboard.press("Tab");
    assert.ok(await focusInDialog(), "the focus stays in the dialog");
    await page.click('[data-testid="path-dialog-name"]');
    await page.keyboard.press("Control+a");
    await page.keyboard.type("Gala Night");
    assert.equal(await page.inputValue('[data-testid="path-dialog-name"]'), "Gala Night");
    assert.equal(await running(), true, "Space in the dialog did not pause the show");
    await page.keyboard.press("Enter");
    await until(async () => (await page.title()) === "Gala Night — Kestrune", "the saved title");
    assert.equal(await dialog.count(), 0);
    const doc = JSON.parse(readFileSync(saved, "utf8"));
    assert.equal(doc.__format, "kestrune-project");
    assert.deepEqual(Object.values(doc.cues).map((c) => c.name), ["Opener"]);
    assert.equal(await running(), true);
    await store(() => window.__KSRN__.useStore.getState()._transport.pause());
  }],
  ["saving onto an existing file asks first; Escape then leaves everything as it was", async () => {
    const before = statSync(saved).mtimeMs;
    const saves = calls.filter((c) => c.name === "save_project_file").length;
    await fileMenu("Save As…");
    await dialog.waitFor();
    // The dialog comes back where the last file was chosen.
    await until(async () => (await rows("path-dialog-file")).length === 1, "the saved file listed");
    assert.equal(await page.inputValue('[data-testid="path-dialog-path"]'), join(dir, "Shows"));
    await dialog.locator('[data-testid="path-dialog-file"]').click();
    assert.equal(await page.inputValue('[data-testid="path-dialog-name"]'), "Gala Night.ksrn");
    await page.click('[data-testid="path-dialog-ok"]');
    await page.waitForSelector('[data-testid="dialog-no"]');
    assert.match(await page.textContent(".app-dialog .quit-head"), /Replace the file\?/);
    await page.click('[data-testid="dialog-no"]');
    assert.equal(await dialog.count(), 1, "back in the file dialog");
    await page.keyboard.press("Escape");
    await until(async () => (await dialog.count()) === 0, "the dialog closed");
    assert.equal(calls.filter((c) => c.name === "save_project_file").length, saves);
    assert.equal(statSync(saved).mtimeMs, before);
  }],
  ["Open through the page's dialog loads the saved file; a folder that is not there is named in an error", async () => {
    await store(() => window.__KSRN__.useStore.getState().newProject());
    await until(async () => (await page.title()) === "Untitled — Kestrune", "a new project");
    await fileMenu("Open File…");
    await dialog.waitFor();
    await until(async () => (await rows("path-dialog-file")).length === 1, "the last folder listed");
    await page.fill('[data-testid="path-dialog-path"]', join(dir, "nowhere"));
    await page.press('[data-testid="path-dialog-path"]', "Enter");
    await until(() => dialog.locator('[data-testid="path-dialog-error"]').count(), "the error");
    assert.equal(await dialog.locator('[data-testid="path-dialog-error"]').textContent(), `cannot open folder ${join(dir, "nowhere")}: No such file or directory (os error 2)`);
    assert.deepEqual(await rows("path-dialog-file"), ["Gala Night.ksrn"], "the folder shown before stays");
    await dialog.locator('[data-testid="path-dialog-file"]').dblclick();
    await until(async () => (await page.title()) === "Gala Night — Kestrune", "the opened title");
    const s = await store(() => {
      const st = window.__KSRN__.useStore.getState();
      return { dirty: st.dirty, cues: Object.values(st.cues).map((c) => c.name) };
    });
    assert.deepEqual(s, { dirty: false, cues: ["Opener"] });
    assert.ok(!calls.some((c) => c.name === "open_dialog" || c.name === "save_dialog"), "no host dialog was asked");
  }],
  ["a folder typed without Enter is where Save As writes, or its error shows and the dialog stays; Open names a missing file", async () => {
    mkdirSync(join(dir, "Other"));
    await fileMenu("Save As…");
    await dialog.waitFor();
    await until(async () => (await page.inputValue('[data-testid="path-dialog-path"]')) === join(dir, "Shows"), "the last folder listed");
    const saves = calls.filter((c) => c.name === "save_project_file").length;
    // A folder that is not there: its error, and nothing written.
    await page.fill('[data-testid="path-dialog-path"]', join(dir, "nowhere"));
    await page.fill('[data-testid="path-dialog-name"]', "Typed");
    await page.click('[data-testid="path-dialog-ok"]');
    await until(() => dialog.locator('[data-testid="path-dialog-error"]').count(), "the error");
    assert.match(await dialog.locator('[data-testid="path-dialog-error"]').textContent(), /nowhere/);
    assert.equal(await dialog.count(), 1, "the dialog stays");
    assert.equal(calls.filter((c) => c.name === "save_project_file").length, saves);
    // A folder that is there: the file goes to it, not to the one listed.
    await page.fill('[data-testid="path-dialog-path"]', join(dir, "Other"));
    await page.click('[data-testid="path-dialog-ok"]');
    await until(async () => (await page.title()) === "Typed — Kestrune", "the saved title");
    assert.ok(existsSync(join(dir, "Other", "Typed.ksrn")), "written to the typed folder");
    assert.ok(!existsSync(join(dir, "Shows", "Typed.ksrn")), "not to the folder listed");

    await fileMenu("Open File…");
    await dialog.waitFor();
    await until(async () => (await page.inputValue('[data-testid="path-dialog-path"]')) === join(dir, "Other"), "the last folder listed");
    const missing = join(dir, "Other", "Missing.ksrn");
    await page.fill('[data-testid="path-dialog-path"]', missing);
    await page.press('[data-testid="path-dialog-path"]', "Enter");
    await until(() => dialog.locator('[data-testid="path-dialog-error"]').count(), "the error");
    assert.equal(await dialog.locator('[data-testid="path-dialog-error"]').textContent(), `No such file: ${missing}`);
    await page.keyboard.press("Escape");
    await until(async () => (await dialog.count()) === 0, "the dialog closed");
  }],
  ["Window ▸ Mini opens the mini page in a window of the browser", async () => {
    const items = await menuItems(page, "window");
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
  rmSync(dir, { recursive: true, force: true });
});
