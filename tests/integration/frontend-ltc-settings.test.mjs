// The LTC settings panel in Chromium against the real binary's virtual inputs: the device and channel options
// from `audio_list_devices` after "System default", the system default replacing a device that is gone, the channel reset on a smaller input,
// and Save restarting the reader only when the input side changed.
import assert from "node:assert/strict";
import { join } from "node:path";
import { hostOrSkip, launchBrowser, openMainPage, requireCommands, runAndExit, until } from "./frontend-browser.mjs";

const fx = join(process.env.KSRN_BUILD_DIR, "fixtures", "timecode");
// The first virtual input is the system default.
const host = await hostOrSkip({ env: { KSRN_TEST_AUDIO_INPUTS: `ltc4ch=${join(fx, "clean25_4ch.wav")};show=${join(fx, "clean25_stereo.wav")}` } });
await requireCommands(host, ["audio_list_devices", "ltc_start_read"]);
const { browser, close } = await launchBrowser();
const { page, calls } = await openMainPage(browser, host);

const store = (fn, arg) => page.evaluate(fn, arg);
const options = (testid) => page.$$eval(`[data-testid="${testid}"] option`, (os) => os.map((o) => o.textContent));
const value = (testid) => page.$eval(`[data-testid="${testid}"]`, (s) => s.value);
const open = async () => {
  await store(() => window.__KSRN__.openLtcSettings());
  await page.waitForSelector('[data-testid="ltc-settings"]');
  // The lists are in once the input choice holds a device with its channel count.
  await until(async () => (await options("ltc-input")).some((o) => o.includes(" ch")), "the device lists");
};
const closed = () => page.waitForSelector('[data-testid="ltc-settings"]', { state: "detached" });

const cases = [
  ["a new project reads and plays on the system default, offered first in both lists, and its file stores no device name", async () => {
    await store(() => window.__KSRN__.useStore.getState().newProject());
    await open();
    assert.deepEqual(await options("ltc-input"), ["System default", "ltc4ch — 4 ch (system default)", "show — 2 ch"]);
    assert.equal((await options("ltc-output"))[0], "System default");
    assert.deepEqual([await value("ltc-input"), await value("ltc-output")], ["", ""]);
    await until(async () => (await options("ltc-channel")).length === 6, "the four channels of the default input");
    await page.click('[data-testid="ltc-cancel"]');
    await closed();
    const ltc = await store(() => window.__KSRN__.useStore.getState().exportProject().ltc);
    assert.deepEqual([ltc.audioInput, ltc.audioOutput], ["", ""]);
  }],

  ["a configured input that is gone is replaced by the system default; options carry channel counts and the channel choices", async () => {
    await store(() => window.__KSRN__.useStore.getState().updateLtc({ audioInput: "Old Interface", channel: "Input channel 1" }));
    await open();
    assert.deepEqual(await options("ltc-input"), ["System default", "ltc4ch — 4 ch (system default)", "show — 2 ch"]);
    assert.equal(await value("ltc-input"), "");
    await until(async () => (await options("ltc-channel")).length === 6, "the four channels of ltc4ch");
    assert.deepEqual(await options("ltc-channel"), ["Input channel 1", "Input channel 2", "Input channel 3", "Input channel 4", "Stereo (1+2)", "Stereo (3+4)"]);
    assert.match(await page.textContent('[data-testid="ltc-receiving"]'), /Channels detected: 4/);
    // A new project runs at 30 fps while the LTC settings still say 25: the panel offers the project's rate.
    assert.equal(await value("ltc-frames"), "30");
    // Only Save writes the working copy.
    assert.equal(await store(() => window.__KSRN__.useStore.getState().ltc.audioInput), "Old Interface");
  }],

  ["choosing a 2-channel input resets channel 4 to channel 1; Cancel keeps the stored settings", async () => {
    await page.selectOption('[data-testid="ltc-channel"]', "Input channel 4");
    await page.selectOption('[data-testid="ltc-input"]', "show");
    await until(async () => (await value("ltc-channel")) === "Input channel 1", "the channel reset");
    assert.deepEqual(await options("ltc-channel"), ["Input channel 1", "Input channel 2", "Stereo (1+2)"]);
    await page.click('[data-testid="ltc-cancel"]');
    await closed();
    assert.deepEqual(await store(() => [window.__KSRN__.useStore.getState().ltc.audioInput, window.__KSRN__.useStore.getState().ltc.channel]), ["Old Interface", "Input channel 1"]);
  }],

  ["Escape closes the panel as Cancel: in a field it leaves the field first, and the stored settings stay", async () => {
    await open();
    await page.selectOption('[data-testid="ltc-input"]', "show");
    await page.fill('[data-testid="delay-delayMs"]', "40");
    await page.keyboard.press("Escape");
    assert.equal(await page.locator('[data-testid="ltc-settings"]').count(), 1, "the first Escape only left the field");
    await page.keyboard.press("Escape");
    await closed();
    assert.deepEqual(await store(() => [window.__KSRN__.useStore.getState().ltc.audioInput, window.__KSRN__.useStore.getState().ltc.delayMs]), ["Old Interface", 0]);
  }],

  ["Save with only the delay changed keeps the reader and sends one compensation; another channel starts a new session", async () => {
    await store(async () => {
      await window.__KSRN__.transport.setFps(25);
      window.__KSRN__.useStore.getState().updateLtc({ audioInput: "ltc4ch", channel: "Input channel 1", delayMs: 0, videoMs: 0 });
      await window.__KSRN__.ltc.setLtcActive(true);
    });
    assert.equal(await store(() => window.__KSRN__.useStore.getState().ltcInfo.source), "native");
    await open();
    calls.length = 0;
    await page.fill('[data-testid="delay-delayMs"]', "40");
    assert.match(await page.textContent('[data-testid="delay-total"]'), /40 ms earlier/);
    await page.click('[data-testid="ltc-save"]');
    await closed();
    await until(() => calls.some((c) => c.name === "ltc_set_comp"), "ltc_set_comp");
    await page.waitForTimeout(500);
    assert.deepEqual(calls.filter((c) => c.name === "ltc_set_comp").map((c) => c.body.ms), [40]);
    assert.equal(calls.filter((c) => c.name === "ltc_start_read").length, 0, "the reader kept running");

    await open();
    calls.length = 0;
    await page.selectOption('[data-testid="ltc-channel"]', "Input channel 2");
    await page.click('[data-testid="ltc-save"]');
    await closed();
    const start = await until(() => calls.find((c) => c.name === "ltc_start_read"), "a new reader");
    assert.equal(start.body.cfg.channel, "Input channel 2");
    await until(() => store(() => window.__KSRN__.useStore.getState().ltcInfo.channel === 2), "the new session reading channel 2");
    assert.equal(calls.filter((c) => c.name === "ltc_start_read").length, 1);
    await store(() => window.__KSRN__.ltc.setLtcActive(false));
  }],

  ["an added OSC input is marked as not listened on; the listener and the port checks stay with the first input", async () => {
    const first = await store(() => window.__KSRN__.useStore.getState().oscInputs[0].port);
    await open();
    calls.length = 0;
    await page.click('[data-testid="ltc-osc"] .ltc-add');
    const rows = '[data-testid="ltc-osc-input"]';
    await until(async () => (await page.$$(rows)).length === 2, "the second input row");
    assert.deepEqual(await page.$$eval(rows, (rs) => rs.map((r) => r.dataset.listened)), ["yes", "no"]);
    const second = await store(() => window.__KSRN__.useStore.getState().oscInputs[1].port);
    const line = await store(() => window.__KSRN__.i18n.t("ltc.inputNotListened"));
    assert.equal(await page.textContent(`${rows}[data-listened="no"] [data-testid="ltc-osc-input-unheard"]`), line);
    assert.equal(await page.$$eval('[data-testid="ltc-osc-input-unheard"]', (ls) => ls.length), 1);
    assert.notEqual(second, first);
    await page.waitForTimeout(600);
    assert.deepEqual(calls.filter((c) => c.name === "osc_start_listener").map((c) => c.body.port), []);
    assert.equal(JSON.parse(await host.invoke("osc_status"))[0], first);
    await page.click('[data-testid="ltc-cancel"]');
    await closed();
  }],
];

await runAndExit(cases, async () => {
  await close();
  await host.stop();
  host.cleanup();
});
