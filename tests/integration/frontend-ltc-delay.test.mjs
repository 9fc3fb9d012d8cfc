// The delay measurement of the LTC settings against the real binary: the input "Stage" carries LTC on channel 1
// from 00:00:10:00 and, on channel 2, the song 40 ms behind its timecode; the song lies on the timeline at that
// timecode. Measure finds the 40 ms, Apply puts them into the working copy and Save sends them to the reader.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { hostOrSkip, launchBrowser, openMainPage, requireCommands, runAndExit, until } from "./frontend-browser.mjs";

const fx = join(process.env.KSRN_BUILD_DIR, "fixtures", "timecode");
// The silent input stands first: a device name the back end does not know opens the first input, and that
// must not start Stage's one-shot file before the test does.
const host = await hostOrSkip({ env: { KSRN_TEST_AUDIO_INPUTS: `Quiet=${join(fx, "silent.wav")};Stage=${join(fx, "measure.wav")}` } });
await requireCommands(host, ["ltc_measure", "ltc_start_read", "audio_begin"]);
const { browser, close } = await launchBrowser();
const { page, calls } = await openMainPage(browser, host);

const store = (fn, arg) => page.evaluate(fn, arg);
const open = async () => {
  await store(() => window.__KSRN__.openLtcSettings());
  await page.waitForSelector('[data-testid="ltc-settings"]');
};

const cases = [
  ["Measure finds the LTC 40 ms before the song on the same input, in green; Apply and Save send −40", async () => {
    // The song (8 s) as the audio store holds it, on the audio lane at frame 250 = 00:00:10:00 at 25 fps.
    await store(async (b64) => {
      const { useStore, bridge, transport } = window.__KSRN__;
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const id = await bridge.audioPut(bytes, "audio/wav");
      const s = useStore.getState();
      s.newProject();
      await transport.setFps(25);
      const doc = useStore.getState().exportProject();
      const folder = doc.folders[0];
      folder.offsetFrames = 0;
      const lane = folder.tracks.find((t) => t.kind === "audio");
      doc.musicLibrary = [{ id: "song0001", name: "Song", duration: 8, size: bytes.length, dataUrl: `@@AUDIO:${id}@@`, mime: "audio/wav" }];
      doc.clips = { clipsong1: { id: "clipsong1", folderId: folder.id, track: lane.id, cueId: null, name: "Song", color: "#888888", startFrame: 250, durationFrames: 200, isMusic: true, musicId: "song0001", audioOffset: 0 } };
      useStore.getState().importProject(doc);
    }, readFileSync(join(fx, "song.wav")).toString("base64"));
    await open();
    await page.waitForSelector('[data-testid="ltc-input"] option[value="Stage"]', { state: "attached" });
    await page.selectOption('[data-testid="ltc-input"]', "Stage");
    await page.selectOption('[data-testid="delay-secs"]', "5");
    assert.equal(await page.$eval('[data-testid="delay-ch"]', (s) => s.value), "Input channel 2");
    calls.length = 0;
    // The file holds 8 s from the moment the reader (or the scope, which follows the LTC input) opens it, and a
    // loaded machine can take seconds between the lock and a click sent from here: choose Stage and switch on
    // together, and press Measure inside the page once the playhead stands on the song.
    await store(() => {
      const { useStore, ltc } = window.__KSRN__;
      const stop = useStore.subscribe((s) => {
        const button = document.querySelector('[data-testid="delay-measure"]');
        if (!s.ltc.locked || s.currentFrame < 250 || !button || button.disabled) return;
        stop();
        button.click();
      });
      useStore.getState().updateLtc({ audioInput: "Stage", channel: "Input channel 1", delayMs: 0, videoMs: 0 });
      void ltc.setLtcActive(true);
    });
    const result = await page.waitForSelector('[data-testid="delay-result"]', { timeout: 20000 });
    const text = await result.textContent();
    const req = calls.find((c) => c.name === "ltc_measure")?.body.req;
    assert.ok(req, text);
    assert.deepEqual({ ...req, audioId: typeof req.audioId }, { device: "Stage", channel: "Input channel 2", secs: 5, audioId: "string", clipAbsStart: 250, audioOffset: 0, fps: 25, ltcChannel: "Input channel 1" });
    const m = /^LTC arrives (\d+) ms before the sound · confidence (\d+)%/.exec(text);
    assert.ok(m, text);
    const ms = Number(m[1]);
    assert.ok(Math.abs(ms - 40) <= 2, text);
    assert.equal(await result.evaluate((el) => getComputedStyle(el).color), "rgb(61, 255, 160)", "a sure result is green");
    await page.click('[data-testid="delay-apply"]');
    assert.equal(await page.$eval('[data-testid="delay-delayMs"]', (i) => i.value), String(-ms));
    calls.length = 0;
    await page.click('[data-testid="ltc-save"]');
    await until(() => calls.find((c) => c.name === "ltc_set_comp"), "ltc_set_comp");
    assert.deepEqual(calls.filter((c) => c.name === "ltc_set_comp").map((c) => c.body.ms), [-ms]);
    assert.equal(await store(() => window.__KSRN__.useStore.getState().ltc.delayMs), -ms);
  }],

  ["with LTC off Measure is disabled and says why", async () => {
    await store(() => window.__KSRN__.ltc.setLtcActive(false));
    await open();
    const button = await page.$('[data-testid="delay-measure"]');
    assert.equal(await button.isDisabled(), true);
    assert.equal(await button.getAttribute("title"), await store(() => window.__KSRN__.i18n.t("ltcDelay.needLtc")));
    await page.click('[data-testid="ltc-cancel"]');
  }],
];

await runAndExit(cases, async () => {
  await close();
  await host.stop();
  host.cleanup();
});
