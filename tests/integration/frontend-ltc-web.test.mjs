// The page's own LTC reader in Chromium: the back end's virtual input "Clean" is mono, so asking for channel 2
// fails there and LTC runs on the page reader, which decodes Chromium's fake capture (a stereo copy of the same
// timecode). A channel that neither reader has fails with both readers' texts in one dialog.
import assert from "node:assert/strict";
import { join } from "node:path";
import { freePort, hostOrSkip, launchBrowser, openMainPage, requireCommands, runAndExit, until } from "./frontend-browser.mjs";

const fx = join(process.env.KSRN_BUILD_DIR, "fixtures", "timecode");
const host = await hostOrSkip({ env: { KSRN_TEST_AUDIO_INPUTS: `Quiet=${join(fx, "silent.wav")};Clean=${join(fx, "clean25.wav")}` } });
await requireCommands(host, ["ltc_start_read"]);
const { browser, close } = await launchBrowser({
  args: [
    "--use-fake-device-for-media-stream",
    "--use-fake-ui-for-media-stream",
    `--use-file-for-fake-audio-capture=${join(fx, "clean25_stereo.wav")}`,
    "--autoplay-policy=no-user-gesture-required",
  ],
});
const { page } = await openMainPage(browser, host);
const store = (fn, arg) => page.evaluate(fn, arg);
const t = (key, params) => store(({ key, params }) => window.__KSRN__.i18n.t(key, params), { key, params });
const log = () => store(() => window.__KSRN__.useStore.getState().oscLog.map((l) => `${l.dir} ${l.msg}`));

// Whether the fake capture reports two channels is Chromium's to say: the page-reader path needs it.
const fakeChannels = await store(async () => {
  const s = await navigator.mediaDevices.getUserMedia({ audio: { channelCount: { ideal: 64 } } });
  const n = s.getAudioTracks()[0].getSettings().channelCount;
  s.getTracks().forEach((tr) => tr.stop());
  return n ?? null;
});
console.log(`# the fake capture reports ${fakeChannels} channel(s)`);

const switchOn = (channel) =>
  store(async (channel) => {
    const { useStore, ltc } = window.__KSRN__;
    await window.__KSRN__.transport.setFps(25);
    useStore.setState({ showOscMonitor: true });
    useStore.getState().updateLtc({ audioInput: "Clean", channel });
    await ltc.setLtcActive(true);
  }, channel);

const cases = [
  ["channel 2 of the mono input: LTC runs on the page reader and the counter follows the timecode", async () => {
    await switchOn("Input channel 2");
    if (!(fakeChannels >= 2)) {
      const error = await store(() => window.__KSRN__.useStore.getState().ltcInfo.error);
      assert.match(error, /channel 2 is not available \(WebAudio fallback: .*channel 2 is not available\)$/);
      console.log("# the page-reader path went unchecked: the fake capture has one channel");
      await page.click(".app-dialog button");
      return;
    }
    const info = await store(() => window.__KSRN__.useStore.getState().ltcInfo);
    assert.equal(info.source, "web");
    const line = await until(async () => (await log()).find((l) => l.startsWith("· LTC ON (WebAudio) — ")), "the LTC ON line");
    assert.match(line, / — native reader: Clean: this input only has 1 channel\(s\) — channel 2 is not available$/);
    const since = Date.now();
    await until(async () => /^00:59:5\d:\d\d$/.test((await page.textContent('[data-testid="counter-current"]')) ?? ""), "the counter on the timecode", 2000);
    console.log(`# the counter showed the timecode ${Date.now() - since} ms after the LTC ON line was read`);
    await store(() => window.__KSRN__.ltc.setLtcActive(false));
  }],

  ["while the page reader follows LTC the phone remote shows it: no folder play buttons, a transport that takes no taps, the hint", async () => {
    if (!(fakeChannels >= 2)) return console.log("# unchecked: the fake capture has one channel");
    const port = await freePort();
    await store(async (p) => {
      const { bridge, useStore } = window.__KSRN__;
      await bridge.webStart(p);
      useStore.getState().setWebRemoteRunning(true, p);
    }, port);
    const { key } = JSON.parse(await host.invoke("web_diag"));
    await switchOn("Input channel 2");
    assert.equal(await store(() => window.__KSRN__.useStore.getState().ltcInfo.source), "web");
    const context = await browser.newContext({ viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true });
    const phone = await context.newPage();
    await phone.goto(`http://127.0.0.1:${port}/#k=${key}`);
    await until(() => phone.locator(".folder").count(), "the phone's folder list");
    await until(() => phone.evaluate(() => document.body.classList.contains("ltcmode")), "the phone in LTC mode");
    assert.equal(await phone.locator(".fplay").first().isVisible(), false);
    assert.equal(await phone.locator("#ltchint").isVisible(), true);
    assert.equal(await phone.$eval(".transport", (e) => getComputedStyle(e).pointerEvents), "none");
    await store(() => window.__KSRN__.ltc.setLtcActive(false));
    await until(() => phone.evaluate(() => !document.body.classList.contains("ltcmode")), "the phone back to the clock");
    await context.close();
    await store(async () => {
      await window.__KSRN__.bridge.webStop();
      window.__KSRN__.useStore.getState().setWebRemoteRunning(false);
    });
  }],

  ["channel 33 fails on both readers: one dialog with both texts, a log line, and LTC stays off", async () => {
    await switchOn("Input channel 33");
    await page.waitForSelector(".app-dialog");
    assert.equal(await page.textContent(".app-dialog .quit-head"), await t("store.ltcFailedTitle"));
    const error = await store(() => window.__KSRN__.useStore.getState().ltcInfo.error);
    assert.match(error, /^Clean: this input only has 1 channel\(s\) — channel 33 is not available \(WebAudio fallback: .+\)$/);
    assert.ok((await page.textContent(".app-dialog")).includes(error), "the combined text is shown");
    // Log lines reach the store in batches.
    const failed = `! ${await t("store.ltcStartFailed", { error })}`;
    await until(async () => (await log()).includes(failed), "the failure's log line");
    assert.equal(await store(() => window.__KSRN__.useStore.getState().ltc.reading), false);
  }],
];

await runAndExit(cases, async () => {
  await close();
  await host.stop();
  host.cleanup();
});
