// The LTC drive against the real binary: the back end reads libltc audio from a virtual input, the page picks the
// folder whose offset the timecode has passed, moves its playhead, and the engine fires that folder's clip on the
// timecode's frame; switching off stops the reader and hands the clock back to the transport.
import assert from "node:assert/strict";
import { join } from "node:path";
import { freePort, hostOrSkip, launchBrowser, openMainPage, requireCommands, runAndExit, until } from "./frontend-browser.mjs";
import { followRecorded, startUdpRecorder, tempDir } from "./host.mjs";

// 100 frames of 25 fps timecode from 00:59:58:00 (frame 89,950), then silence.
const wav = join(process.env.KSRN_BUILD_DIR, "fixtures", "timecode", "clean25.wav");
const START = 89950;

// The receiver is a process of its own that stamps each message with the kernel's arrival time: this process
// also drives the browser, and on a loaded machine it handled a datagram a tenth of a second after it came.
const received = [];
const recorded = join(tempDir("ksrn-ltc-"), "osc.log");
const port = await startUdpRecorder(recorded);
const stopFollowing = followRecorded(recorded, received);

// The toolbar's scope opens the first input for the default device name from page load on: a silent input
// stands first so that Clean's one-shot file starts only when the test opens it.
const silent = join(process.env.KSRN_BUILD_DIR, "fixtures", "timecode", "silent.wav");
// Each further input plays the same file from the moment a case first opens it.
// 25 s of 30 fps timecode from 01:00:00:00 (frame 108,000).
const show30 = join(process.env.KSRN_BUILD_DIR, "fixtures", "timecode", "show30.wav");
const host = await hostOrSkip({ env: { KSRN_TEST_AUDIO_INPUTS: `Quiet=${silent};Clean=${wav};Again=${wav};Scope=${wav};Show30=${show30};ForOpen=${show30};ForNew=${show30}` } });
await requireCommands(host, ["ltc_start_read", "ltc_set_schedule"]);
const { browser, close } = await launchBrowser();
const { page, calls } = await openMainPage(browser, host);

const store = (fn, arg) => page.evaluate(fn, arg);
const logHas = (dir, msg) => store(({ dir, msg }) => window.__KSRN__.useStore.getState().oscLog.some((l) => l.dir === dir && l.msg === msg), { dir, msg });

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
      // Detail lines reach the log only while the monitor shows them.
      useStore.setState({ showOscMonitor: true });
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
    await until(() => logHas("·", 'LTC ON (native) — "Clean" ch 1/1 @ 25 fps'), "the LTC ON line");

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

  ["switching off stops the reader, leaves the folder's playhead where the timecode was and the clock on that frame", async () => {
    // The web remote's /clock tells where the back end's clock stands.
    const webPort = await freePort();
    await host.invoke("web_start", { port: webPort });
    const { key } = JSON.parse(await host.invoke("web_diag"));
    calls.length = 0;
    await store(() => window.__KSRN__.ltc.setLtcActive(false));
    await until(() => calls.find((c) => c.name === "ltc_stop"), "ltc_stop");
    const s = await store(() => {
      const s = window.__KSRN__.useStore.getState();
      return { reading: s.ltc.reading, playing: s.playingFolderId, mode: s.transportMode, heads: s.folderPlayheads, active: s.activeFolderId };
    });
    assert.deepEqual([s.reading, s.playing, s.mode], [false, null, "stopped"]);
    await until(async () => logHas("·", await store(() => window.__KSRN__.i18n.t("store.ltcOff"))), "the LTC OFF line");
    assert.ok(s.heads[s.active] >= 90, "the playhead stays where the timecode left it");
    const clock = await (await fetch(`http://127.0.0.1:${webPort}/clock?k=${encodeURIComponent(key)}`)).json();
    assert.deepEqual([clock.frame, clock.running], [await store(() => window.__KSRN__.useStore.getState().currentFrame), false]);
    await host.invoke("web_stop");
    const install = await until(() => calls.find((c) => c.name === "ltc_set_schedule" || c.name === "ltc_patch_schedule"), "the schedule back on the clock");
    assert.equal((install.body.schedule ?? install.body.patch).mode, "internal");
  }],

  ["switching on again while the first start is on its way, and reaches the back end late, leaves one reader: only the second start's session reports frames, and no dialog", async () => {
    await store(() => {
      const { bridge, useStore } = window.__KSRN__;
      useStore.getState().updateLtc({ audioInput: "Again", channel: "Input channel 1" });
      window.__starts = [];
      window.__sessions = new Set();
      const startRead = bridge.ltcStartRead;
      // Each start's session in the order the starts were made. The first start's request is held back 300 ms,
      // as a busy machine may hold a request: the second switch's stop and start are made meanwhile.
      bridge.ltcStartRead = async (cfg) => {
        const n = window.__starts.push(undefined) - 1;
        if (n === 0) await new Promise((r) => setTimeout(r, 300));
        const answer = await startRead(cfg);
        window.__starts[n] = answer.session;
        return answer;
      };
      bridge.onLtcFrame((p) => window.__sessions.add(p.session));
    });
    calls.length = 0;
    await store(async () => {
      const first = window.__KSRN__.ltc.setLtcActive(true);
      for (let waited = 0; !window.__starts.length && waited < 5000; waited += 5) await new Promise((r) => setTimeout(r, 5));
      await Promise.all([first, window.__KSRN__.ltc.setLtcActive(true)]);
    });
    await until(() => store(() => window.__KSRN__.useStore.getState().ltc.locked), "frames of the second start", 8000);
    await page.waitForTimeout(500);
    const { starts, sessions, info } = await store(() => ({ starts: window.__starts, sessions: [...window.__sessions], info: window.__KSRN__.useStore.getState().ltcInfo }));
    console.log(`# ${calls.filter((c) => c.name === "ltc_start_read").length} ltc_start_read, sessions answered ${starts.join(", ")} (in the order of the starts), sessions framing ${sessions.join(", ")}`);
    assert.deepEqual(sessions, [starts.at(-1)]);
    assert.equal(info.source, "native");
    assert.equal(await page.$$eval(".app-dialog", (d) => d.length), 0);
    await store(() => window.__KSRN__.ltc.setLtcActive(false));
  }],

  ["the toolbar scope shows LTC in green with its timecode, then grey silence once the file has ended; the dock's lamp follows the lock", async () => {
    await store(() => {
      const { useStore } = window.__KSRN__;
      useStore.setState({ panels: { ...useStore.getState().panels, waveform: true } });
      // The scope follows the LTC input: choosing Scope starts its file.
      useStore.getState().updateLtc({ audioInput: "Scope", channel: "Input channel 1" });
      void window.__KSRN__.ltc.setLtcActive(true);
    });
    const scope = '[data-testid="ltc-scope"]';
    await page.waitForSelector(`${scope}[data-ltc="1"]`, { timeout: 8000 });
    // One paint draws the bars and writes the tooltip from one answer, so both are read in one step: read apart, a
    // loaded machine could bring the next answer (silence, once the short file has ended) in between.
    // The middle row holds the bars' colour (opacity 0.95 on a cleared canvas reads back as the colour itself).
    const painted = () => page.$eval(scope, (c) => {
      const ctx = c.getContext("2d");
      const row = ctx.getImageData(0, Math.round(c.height / 2), c.width, 1).data;
      let green = false;
      for (let x = Math.floor(c.width * 0.7); x < c.width && !green; x++) {
        const [r, g, b, a] = row.slice(x * 4, x * 4 + 4);
        green = a > 200 && Math.abs(r - 61) <= 2 && Math.abs(g - 255) <= 2 && Math.abs(b - 160) <= 2;
      }
      return { title: c.title, green };
    });
    const withTimecode = await until(async () => {
      const p = await painted();
      return /LTC timecode detected 00:59:5\d:\d\d/.test(p.title) && p;
    }, "the timecode in the tooltip");
    assert.match(withTimecode.title, /^LTC input signal \(live, also with LTC OFF\)\n/);
    assert.ok(withTimecode.green, "green bars on the middle row of the paint that showed the timecode");
    await until(async () => (await page.textContent('[data-testid="ltc-led"]')) === "LOCKED", "the LOCKED lamp");

    await page.waitForSelector(`${scope}[data-ltc="0"][data-level="0"]`, { timeout: 10000 });
    assert.match(await page.getAttribute(scope, "title"), /NO SIGNAL$/);
    await store(() => window.__KSRN__.ltc.setLtcActive(false));
    await until(async () => (await page.textContent('[data-testid="ltc-led"]')) === "IDLE", "the IDLE lamp");
  }],

  ["the toolbar's frame rate changed while 30 fps LTC is read (30 ▸ 25 ▸ 30) restarts the reader: the counters and the engine stay on the timecode", async () => {
    // 01:00:21:07 at 25 fps: 3,621.28 s, placed at 30 fps where the rate change keeps its time.
    const CLIP_S = 3621.28;
    const ids = await store(({ port, at30 }) => {
      const k = window.__KSRN__;
      const { useStore } = k;
      useStore.getState().newProject();
      useStore.setState({ fps: 30, resolumeInstances: [{ id: "out1", name: "Rx", host: "127.0.0.1", port, connected: true }] });
      useStore.getState().updateLtc({ audioInput: "Show30", channel: "Input channel 1", frames: 30 });
      const track = useStore.getState().tracks.find((t) => t.kind === "video").id;
      const cue = useStore.getState().addCue({ name: "Late clip", oscAddress: "/composition/layers/2/clips/3/connect" });
      useStore.getState().placeClip(cue, track, at30);
      useStore.getState().commitClip();
      // Each decoded frame of the source with the time it arrived.
      window.__ltcSeen = [];
      k.bridge.onLtcFrame((p) => window.__ltcSeen.push({ at: Date.now(), s: p.h * 3600 + p.m * 60 + p.s + p.f / 30 }));
      return { cue };
    }, { port, at30: Math.round(CLIP_S * 30) });
    received.length = 0;
    calls.length = 0;
    await store(() => window.__KSRN__.ltc.setLtcActive(true));
    await until(async () => /^01:00:0[1-9]/.test((await page.textContent('[data-testid="counter-current"]')) ?? ""), "the counter on the timecode", 8000);
    // The main counter on every animation frame from before the first change until the reader is locked again
    // after the second, with the rate it is shown at.
    await store(() => {
      const counter = document.querySelector('[data-testid="counter-current"]');
      window.__counterSamples = [];
      window.__sampling = true;
      const sample = () => {
        window.__counterSamples.push({ at: Date.now(), shown: counter.textContent, fps: window.__KSRN__.useStore.getState().fps });
        if (window.__sampling) requestAnimationFrame(sample);
      };
      requestAnimationFrame(sample);
    });
    const changed = Date.now();
    await page.selectOption('[data-testid="tb-fps"]', "25");
    await page.waitForTimeout(1500);
    await until(() => store(() => window.__KSRN__.useStore.getState().ltc.locked), "the reader locked at the new rate", 8000);
    console.log(`# locked at the new rate ${Date.now() - changed} ms after the change, the source at ${(await store(() => window.__ltcSeen.at(-1).s)).toFixed(3)} s`);
    // Checked while the clip is still ahead: a loaded machine took the counter readings below past its frame.
    assert.equal(await page.textContent('[data-testid="counter-next"] + .cue-name'), "Late clip");

    // The source's time when the counter changes: its last frame plus the time since (the frame that just ended).
    // Read as the page writes the counter (a mutation observer runs right after), so a text drawn frames ago on a
    // page held off the processor is not taken for the counter's lag; and in a change made within one LTC frame of
    // the page being handed the source's last frame: the counter runs on at most a frame past the last frame heard,
    // so a change made later (a browser test beside this one on two cores held the page 60-130 ms) shows how late
    // the page was handed the timecode, not the counter's rate.
    const secondsOf = (tc, fps) => { const [h, m, s, f] = tc.split(":").map(Number); return h * 3600 + m * 60 + s + f / fps; };
    for (let i = 0; i < 5; i++) {
      const { shown, source } = await store(() => new Promise((r) => {
        const counter = document.querySelector('[data-testid="counter-current"]');
        let changes = 0;
        const watch = new MutationObserver(() => {
          const last = window.__ltcSeen.at(-1);
          if (Date.now() - last.at > 1000 / 30 && ++changes < 120) return;
          watch.disconnect();
          r({ shown: counter.textContent, source: last.s + 1 / 30 + (Date.now() - last.at) / 1000 });
        });
        watch.observe(counter, { subtree: true, childList: true, characterData: true });
      }));
      const error = secondsOf(shown, 25) - source;
      console.log(`# CURRENT ${shown} vs the source ${source.toFixed(3)} s: ${(error * 1000).toFixed(0)} ms`);
      assert.ok(Math.abs(error) <= 1 / 25 + 1 / 30, `CURRENT ${shown} is ${(error * 1000).toFixed(0)} ms off the timecode`);
      await page.waitForTimeout(300);
    }

    // And back to 30: the reader restarts at 30 again.
    await page.selectOption('[data-testid="tb-fps"]', "30");
    await page.waitForTimeout(1500);
    await until(() => store(() => window.__KSRN__.useStore.getState().ltc.locked), "the reader locked at 30 again", 8000);
    // No sample of the counter lies more than a second from the timecode at the rate shown. While a reader restarts
    // no frame comes: the source plays on in real time from the last frame heard.
    const { samples, seen: heard } = await store(() => {
      window.__sampling = false;
      return { samples: window.__counterSamples, seen: window.__ltcSeen };
    });
    let worst = { error: 0 };
    for (const x of samples) {
      const last = heard.filter((f) => f.at <= x.at).at(-1);
      if (!last || !/^\d\d:\d\d:\d\d:\d\d$/.test(x.shown)) continue;
      const error = secondsOf(x.shown, Math.round(x.fps)) - (last.s + 1 / 30 + (x.at - last.at) / 1000);
      if (Math.abs(error) > Math.abs(worst.error)) worst = { error, ...x };
    }
    console.log(`# ${samples.length} counter samples over 30 ▸ 25 ▸ 30, the farthest ${(worst.error * 1000).toFixed(0)} ms off the timecode (${worst.shown} at ${worst.fps} fps)`);
    assert.ok(samples.length > 60, `${samples.length} samples`);
    assert.ok(Math.abs(worst.error) <= 1, `CURRENT ${worst.shown} at ${worst.fps} fps is ${worst.error.toFixed(1)} s off the timecode`);

    const hit = await until(() => received.find((m) => m.address === "/composition/layers/2/clips/3/connect"), "the clip's message", 25000);
    // The source plays in real time, so each frame the page was handed gives its wall-clock start plus how late
    // the page took it; the frame taken least late in the 3 s before the message gives the source's clock.
    const seen = await store(() => window.__ltcSeen);
    const wallMinusSource = Math.min(...seen.filter((x) => x.at <= hit.at && x.at > hit.at - 3000).map((x) => x.at / 1000 - x.s - 1 / 30));
    const sourceAtHit = hit.at / 1000 - wallMinusSource;
    console.log(`# clip heard at the source's ${sourceAtHit.toFixed(3)} s, due at ${CLIP_S} s`);
    assert.ok(Math.abs(sourceAtHit - CLIP_S) <= 1 / 25 + 1 / 30, `clip ${((sourceAtHit - CLIP_S) * 1000).toFixed(0)} ms off its time`);
    // As the LTC settings do: the reader was started again at the new rate.
    assert.deepEqual(calls.filter((c) => c.name === "ltc_start_read").map((c) => c.body.cfg.frames), [30, 25, 30]);
    await store(() => window.__KSRN__.ltc.setLtcActive(false));
  }],
  ["Open and New while LTC is read end the reader before the new show: the page's Piano press released, no frames, no fired marks", async () => {
    // The page's events in the order the host sent them: frames sent before the reader ended may reach a busy page
    // late, but once the stopped session's last event (its status with no lock, level or rate) has arrived,
    // nothing more may come.
    await store(async () => {
      const w = window;
      w.__ltcLast = null;
      w.__ltcEnded = new Set();
      w.__framesAfterEnd = [];
      w.__framesAfterLoad = 0;
      await w.__KSRN__.bridge.onLtcFrame((e) => {
        w.__ltcLast = e.session;
        w.__framesAfterLoad++;
        if (w.__ltcEnded.size) w.__framesAfterEnd.push(e.session);
      });
      await w.__KSRN__.bridge.onLtcStatus((e) => {
        if (!e.locked && e.level === 0 && e.measuredFps === 0) w.__ltcEnded.add(e.session);
      });
    });
    // 25 s of timecode each: a page slowed by a loaded machine still has a reader locked on running timecode when
    // the show changes, as the case needs (clean25 holds 4 s).
    for (const [how, input] of [["open", "ForOpen"], ["new", "ForNew"]]) {
      const clip = await store(({ port, input }) => {
        const { useStore, fire } = window.__KSRN__;
        useStore.getState().newProject();
        useStore.setState({ fps: 30, resolumeInstances: [{ id: "out1", name: "Rx", host: "127.0.0.1", port, connected: true }] });
        const s = useStore.getState();
        const track = s.folders[0].tracks.find((t) => t.kind === "video").id;
        const cue = s.addCue({ oscAddress: "/piano/1" });
        useStore.setState({ cues: { ...useStore.getState().cues, [cue]: { ...useStore.getState().cues[cue], mode: "hold", args: [{ type: "int", value: 1 }] } } });
        const clip = useStore.getState().placeClip(cue, track, 0);
        useStore.getState().commitClip();
        useStore.setState({ clips: { ...useStore.getState().clips, [clip]: { ...useStore.getState().clips[clip], durationFrames: 200000 } } });
        useStore.getState().updateLtc({ audioInput: input, channel: "Input channel 1", frames: 30 });
        fire.firedMarks.add("earlier-clip");
        return clip;
      }, { port, input });
      await store(() => window.__KSRN__.ltc.setLtcActive(true));
      await until(() => store(() => window.__KSRN__.useStore.getState().ltc.locked), `frames of ${input}`, 8000);
      // The page presses the Piano clip itself, as it does when it fires cues on its own.
      await store((clip) => {
        const { useStore, fire } = window.__KSRN__;
        useStore.setState({ playingFolderId: useStore.getState().activeFolderId });
        fire.reconcileHolds(100);
        if (!fire.heldClips.has(clip)) throw new Error("the page did not press the Piano clip");
      }, clip);
      await page.waitForTimeout(300); // the push that the press's folder change started has gone out
      calls.length = 0;
      received.length = 0;
      const before = await store(({ how, clip }) => {
        const { useStore, fire } = window.__KSRN__;
        const premise = { held: fire.heldClips.has(clip), locked: useStore.getState().ltc.locked };
        window.__stopped = window.__ltcLast;
        window.__ltcEnded.clear();
        window.__framesAfterEnd = [];
        window.__framesAfterLoad = 0;
        if (how === "open") useStore.getState().importProject(JSON.parse(JSON.stringify(useStore.getState().exportProject())));
        else useStore.getState().newProject();
        return premise;
      }, { how, clip });
      assert.deepEqual(before, { held: true, locked: true }, `${how}: the Piano held and the reader locked when the show changes`);
      // The new show reaches the engine with its schedule: the reader's stop and the release go out before it.
      const isSchedule = (c) => c.name === "ltc_set_schedule" || c.name === "ltc_patch_schedule";
      await until(() => calls.find(isSchedule), `${how}: the new show's schedule`);
      const names = calls.map((c) => c.name);
      const release = calls.findIndex((c) => c.name === "osc_send" && c.body.address === "/piano/1" && c.body.args?.[0]?.value === 0);
      const show = calls.findIndex(isSchedule);
      assert.ok(release >= 0, `${how}: the page sent the Piano release (${names.join(" ")})`);
      assert.ok(names.indexOf("ltc_stop") >= 0 && names.indexOf("ltc_stop") < show && release < show, `${how}: the reader's stop and the release before the new show (${names.join(" ")})`);
      await until(() => received.find((m) => m.address === "/piano/1"), `${how}: the release at the receiver`);
      await until(() => store(() => window.__ltcEnded.has(window.__stopped)), `${how}: the stopped reader's last event`);
      console.log(`# ${how}: ${await store(() => window.__framesAfterLoad)} frames reached the page after the load, before the reader's last event`);
      await page.waitForTimeout(800);
      const after = await store((clip) => {
        const { useStore, fire } = window.__KSRN__;
        return { frames: window.__framesAfterEnd.length, marks: fire.firedMarks.size, held: fire.heldClips.has(clip), reading: useStore.getState().ltc.reading };
      }, clip);
      assert.deepEqual(after, { frames: 0, marks: 0, held: false, reading: false }, how);
      assert.equal(await host.invoke("ltc_status"), "[false,false]", `${how}: no reader runs`);
    }
  }],

];

await runAndExit(cases, async () => {
  await close();
  await host.stop();
  host.cleanup();
  stopFollowing();
});
