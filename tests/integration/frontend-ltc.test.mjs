// The LTC drive against the real binary: the back end reads libltc audio from a virtual input, the page picks the
// folder whose offset the timecode has passed, moves its playhead, and the engine fires that folder's clip on the
// timecode's frame; switching off stops the reader and hands the clock back to the transport.
import assert from "node:assert/strict";
import { createSocket } from "node:dgram";
import { join } from "node:path";
import { hostOrSkip, launchBrowser, openMainPage, requireCommands, runAndExit, until } from "./frontend-browser.mjs";

// 100 frames of 25 fps timecode from 00:59:58:00 (frame 89,950), then silence.
const wav = join(process.env.KSRN_BUILD_DIR, "fixtures", "timecode", "clean25.wav");
const START = 89950;

const received = [];
const udp = createSocket("udp4");
udp.on("message", (msg) => received.push({ address: msg.subarray(0, msg.indexOf(0)).toString(), at: Date.now() }));
await new Promise((r) => udp.bind(0, "127.0.0.1", r));
const port = udp.address().port;

// The toolbar's scope opens the first input for the default device name from page load on: a silent input
// stands first so that Clean's one-shot file starts only when the test opens it.
const silent = join(process.env.KSRN_BUILD_DIR, "fixtures", "timecode", "silent.wav");
const host = await hostOrSkip({ env: { KSRN_TEST_AUDIO_INPUTS: `Quiet=${silent};Clean=${wav}` } });
await requireCommands(host, ["ltc_start_read", "ltc_set_schedule"]);
const { browser, close } = await launchBrowser();
const { page, calls } = await openMainPage(browser, host);

const store = (fn, arg) => page.evaluate(fn, arg);

const cases = [
  ["LTC past a folder's offset plays that folder and the engine fires its clip on the timecode's frame", async () => {
    const ids = await store(({ port, START }) => {
      const { useStore } = window.__KSRN__;
      const s = useStore.getState();
      s.newProject();
      useStore.setState({ fps: 25, resolumeInstances: [{ id: "out1", name: "Rx", host: "127.0.0.1", port, connected: true }] });
      const early = useStore.getState().activeFolderId;
      const late = useStore.getState().addFolder("Late");
      useStore.getState().setFolderOffset(late, START);
      // A new folder becomes the active one with its own tracks.
      const track = useStore.getState().folders.find((f) => f.id === late).tracks.find((t) => t.kind === "video").id;
      const cue = useStore.getState().addCue({ oscAddress: "/composition/layers/1/clips/7/connect" });
      const clip = useStore.getState().placeClip(cue, track, 50);
      useStore.getState().commitClip();
      useStore.getState().setActiveFolder(early);
      useStore.getState().updateLtc({ audioInput: "Clean", channel: "Input channel 1" });
      window.__ltcFired = [];
      window.__KSRN__.bridge.onLtcCues((r) => window.__ltcFired.push(...(r.ids ?? []).map((id) => String(id).split("#")[0])));
      return { early, late, clip };
    }, { port, START });
    calls.length = 0;
    received.length = 0;
    const switched = Date.now();
    await store(() => window.__KSRN__.ltc.setLtcActive(true));
    const start = calls.find((c) => c.name === "ltc_start_read");
    assert.deepEqual({ input: start.body.cfg.audio_input, channel: start.body.cfg.channel, frames: start.body.cfg.frames }, { input: "Clean", channel: "Input channel 1", frames: 25 });
    assert.equal(await store(() => window.__KSRN__.useStore.getState().ltcInfo.source), "native");

    await until(() => store((late) => window.__KSRN__.useStore.getState().playingFolderId === late, ids.late), "the late folder playing");
    assert.equal(await store(() => window.__KSRN__.useStore.getState().activeFolderId), ids.late);
    assert.ok(calls.some((c) => c.name === "tc_set_offset" && c.body.frames === START), "the folder's offset went to the clock");
    await until(async () => /^00:59:5[89]:\d\d$|^01:00:0\d:\d\d$/.test((await page.textContent('[data-testid="counter-current"]')) ?? ""), "the counter on the timecode");

    const hit = await until(() => received.find((m) => m.address === "/composition/layers/1/clips/7/connect"), "the clip's message", 6000);
    console.log(`# clip fired ${hit.at - switched} ms after LTC was switched on`);
    await until(() => store((clip) => window.__ltcFired.includes(clip), ids.clip), "the engine's report of the clip");
    assert.equal(await store(() => window.__KSRN__.native.chase.ltc), true, "the engine, not the page, chased the timecode");
    await page.waitForTimeout(2500);
    assert.equal(received.filter((m) => m.address.endsWith("/clips/7/connect")).length, 1, "fired once");
    // The frames stopped with the file: the drive keeps the folder and its position.
    const frame = await store(() => window.__KSRN__.useStore.getState().currentFrame);
    assert.ok(frame >= 90 && frame <= 110, `playhead at ${frame}`);
  }],

  ["switching off stops the reader and leaves the folder's playhead where the timecode was", async () => {
    calls.length = 0;
    await store(() => window.__KSRN__.ltc.setLtcActive(false));
    await until(() => calls.find((c) => c.name === "ltc_stop"), "ltc_stop");
    const s = await store(() => {
      const s = window.__KSRN__.useStore.getState();
      return { reading: s.ltc.reading, playing: s.playingFolderId, mode: s.transportMode, heads: s.folderPlayheads, active: s.activeFolderId };
    });
    assert.deepEqual([s.reading, s.playing, s.mode], [false, null, "stopped"]);
    assert.ok(s.heads[s.active] >= 90, "the playhead stays where the timecode left it");
    const install = await until(() => calls.find((c) => c.name === "ltc_set_schedule" || c.name === "ltc_patch_schedule"), "the schedule back on the clock");
    assert.equal((install.body.schedule ?? install.body.patch).mode, "internal");
  }],
];

await runAndExit(cases, async () => {
  await close();
  await host.stop();
  host.cleanup();
  udp.close();
});
