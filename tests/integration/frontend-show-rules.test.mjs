// Small rules of the main and mini windows against the real binary: the project's address presets saved in the
// project file, paste with a focused keyframe, the inspector's address row, the web remote port of a restored
// session and the mini window's input preview when the scope answers nothing.
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { hostOrSkip, launchBrowser, mp3File, openMainPage, recordInvokes, runAndExit, until } from "./frontend-browser.mjs";

const dir = mkdtempSync(join(tmpdir(), "ksrn-fe-rules-"));
const host = await hostOrSkip({ env: { KSRN_TEST_DIALOGS: JSON.stringify([join(dir, "Presets")]) } });
const { browser, close } = await launchBrowser();
const { page, calls, context } = await openMainPage(browser, host);
const store = (fn, arg) => page.evaluate(fn, arg);
const json = (body) => ({ status: 200, contentType: "application/json", body: JSON.stringify(body) });

// A clip of a Float cue with two keyframes, selected, its clip copied; the keyboard on the timeline.
const floatClip = () =>
  store(() => {
    const s = () => window.__KSRN__.useStore.getState();
    s().newProject();
    const cue = s().addCue({ presetId: "layer_opacity" });
    const track = s().folders[0].tracks.find((t) => t.kind === "video").id;
    const id = s().placeClip(cue, track, 0);
    s().updateClip(id, { durationFrames: 100, keyframes: [{ t: 0, v: 0 }, { t: 1, v: 1 }] });
    s().selectClip(id);
    s().copySelectedClips(false);
    return { clip: id, cue: typeof cue === "string" ? cue : s().clips[id].cueId };
  });

const cases = [
  ["address presets added, edited and removed are saved in the project file", async () => {
    const ids = await store(() => {
      const s = () => window.__KSRN__.useStore.getState();
      s().markSaved?.();
      const before = s().oscAddresses.map((a) => a.id);
      s().addOscAddress();
      const added = s().oscAddresses.at(-1).id;
      s().updateOscAddress(added, { template: "/composition/layers/3/clips/*/connect", color: "#112233" });
      s().removeOscAddress(before[0]);
      return { before, added };
    });
    await until(async () => (await page.title()).startsWith("•"), "the unsaved mark");
    await page.keyboard.press("Control+s");
    await until(() => calls.find((c) => c.name === "save_project_file"), "save_project_file");
    await until(async () => (await page.title()) === "Presets — Kestrune", "the saved title");
    const doc = JSON.parse(readFileSync(join(dir, "Presets.ksrn"), "utf8"));
    assert.deepEqual(doc.oscAddresses.map((a) => a.id), [...ids.before.slice(1), ids.added]);
    assert.deepEqual(doc.oscAddresses.at(-1), { id: ids.added, preset: "clips", template: "/composition/layers/3/clips/*/connect", ignoreZero: true, color: "#112233" });
  }],

  ["command+V with a focused keyframe and an empty keyframe clipboard changes nothing", async () => {
    const { clip } = await floatClip();
    await store((id) => window.__KSRN__.useStore.setState({ focusedPanel: "clips", keyframeClipboard: null, selectedKeyframe: { clipId: id, index: 0 } }), clip);
    await page.keyboard.press("Control+v");
    await page.waitForTimeout(300);
    const after = await store((id) => ({ clips: Object.keys(window.__KSRN__.useStore.getState().clips).length, points: window.__KSRN__.useStore.getState().clips[id].keyframes.length }), clip);
    assert.deepEqual(after, { clips: 1, points: 2 });
  }],

  ["the address row of a Float cue shows LISTENING while its pick list is open, else the help mark", async () => {
    const { cue } = await floatClip();
    await page.waitForSelector('[data-testid="insp-address-help"]');
    await store((id) => window.__KSRN__.useStore.setState({ oscPickerOpen: true, oscPickerForCue: id }), cue);
    await page.waitForSelector('[data-testid="insp-listening"]');
    assert.match(await page.textContent('[data-testid="insp-listening"]'), /LISTENING/);
    assert.equal(await page.locator('[data-testid="insp-address-help"]').count(), 0);
    await store(() => window.__KSRN__.useStore.setState({ oscPickerOpen: false, oscPickerForCue: null }));
    await page.waitForSelector('[data-testid="insp-address-help"]');
  }],

  ["a restored session without a web port starts the remote on 4040", async () => {
    // Answered here, so that no server is really started on a fixed port.
    const start = (route) => route.fulfill(json("http://127.0.0.1:4040"));
    await page.route("**/__ksrn/invoke/web_start", start);
    try {
      await store(() => window.__KSRN__.sessionMirror.applySavedState({ web: true }));
      const call = await until(() => calls.find((c) => c.name === "web_start"), "web_start");
      assert.deepEqual(call.body, { port: 4040 });
      assert.deepEqual(await store(() => [window.__KSRN__.useStore.getState().webRemoteRunning, window.__KSRN__.useStore.getState().webRemotePort]), [true, 4040]);
    } finally {
      await page.unroute("**/__ksrn/invoke/web_start", start);
      await store(() => window.__KSRN__.useStore.getState().setWebRemoteRunning(false));
    }
  }],

  ["while web_diag fails the running remote's panel asks again and says the address is not known yet", async () => {
    let diag = { status: 500, contentType: "text/plain", body: "diag failed" };
    const answer = (route) => route.fulfill(diag);
    await page.route("**/__ksrn/invoke/web_diag", answer);
    try {
      await store(() => {
        const s = window.__KSRN__.useStore.getState();
        s.setWebRemoteRunning(true, 4040);
        s.setPanel("webremote", true);
      });
      await page.waitForSelector('[data-testid="web-addr-unknown"]');
      assert.equal(await page.locator('[data-testid="web-addr"]').count(), 0);
      // Asked again every half second, against every 2 s once the key is known: told by the middle one of three
      // gaps between questions, so that one stall of a loaded machine between two questions is not taken for
      // the slow pace.
      const questions = () => calls.filter((c) => c.name === "web_diag").map((c) => c.at);
      const asked = questions().length;
      await until(() => questions().length >= asked + 4, "four more questions");
      const at = questions().slice(asked, asked + 4);
      const gaps = at.slice(1).map((t, i) => t - at[i]).sort((a, b) => a - b);
      assert.ok(gaps[1] < 1000, `gaps between questions ${gaps.join(", ")} ms`);
      diag = json({ running: true, port: 4040, ifaces: [{ name: "lo", ip: "127.0.0.1", kind: "lan" }], clients: [], firewall: null, key: "k1" });
      await page.waitForSelector('[data-testid="web-addr"]');
      assert.equal(await page.locator('[data-testid="web-addr-unknown"]').count(), 0);
    } finally {
      await page.unroute("**/__ksrn/invoke/web_diag", answer);
      await store(() => {
        const s = window.__KSRN__.useStore.getState();
        s.setPanel("webremote", false);
        s.setWebRemoteRunning(false);
      });
    }
  }],

  ["an MP3 song is decoded in the page through WebCodecs, else through an offline context at 11025 Hz: the same duration and peaks", async () => {
    const song = mp3File(join(dir, "song.mp3"), 20.0123);
    if (!song) return console.log("# skipped: no ffmpeg");
    const serve = (route) => route.fulfill({ path: song, contentType: "audio/mpeg" });
    await page.route("**/case-song.mp3", serve);
    try {
      const r = await store(async () => {
        const RealContext = window.OfflineAudioContext;
        const RealDecoder = window.AudioDecoder;
        const blob = await (await fetch("/case-song.mp3")).blob();
        // Imports the song and tells which decoders were made, with what.
        const add = async () => {
          const made = { contexts: [], decoders: [] };
          window.OfflineAudioContext = class extends RealContext {
            constructor(...args) {
              super(...args);
              made.contexts.push(args);
            }
          };
          if (window.AudioDecoder)
            window.AudioDecoder = class extends RealDecoder {
              configure(c) {
                made.decoders.push(c);
                return super.configure(c);
              }
            };
          const a = await window.__KSRN__.audioStore.importAudioFile(new File([blob], "song.mp3", { type: "audio/mpeg" }));
          window.OfflineAudioContext = RealContext;
          window.AudioDecoder = RealDecoder;
          return { made, duration: a.duration, peaks: a.peaks };
        };
        try {
          const fast = await add();
          window.AudioDecoder = undefined;
          const ordinary = await add();
          return { fast, ordinary };
        } finally {
          window.OfflineAudioContext = RealContext;
          window.AudioDecoder = RealDecoder;
        }
      });
      assert.deepEqual(r.fast.made, { contexts: [], decoders: [{ codec: "mp3", sampleRate: 44100, numberOfChannels: 1 }] });
      assert.deepEqual(r.ordinary.made, { contexts: [[1, 1, 11025]], decoders: [] });
      assert.equal(r.fast.duration, r.ordinary.duration, "the same duration to the sample at 11025 Hz");
      assert.ok(Math.abs(r.fast.duration - 20.0123) < 0.0001, `duration ${r.fast.duration}`);
      assert.equal(r.fast.peaks.length, 1600);
      // The ordinary decoder scans the song resampled to 11025 Hz, the other its own samples: a slice's loudest
      // sample differs by the resampler's ripple only. ffmpeg's sine source plays at an eighth of full scale.
      const apart = Math.max(...r.fast.peaks.map((p, i) => Math.abs(p - r.ordinary.peaks[i])));
      assert.ok(apart <= 0.005, `peaks up to ${apart} apart`);
      assert.ok(Math.abs(Math.max(...r.fast.peaks) - 0.125) < 0.02, `loudest peak ${Math.max(...r.fast.peaks)}`);
    } finally {
      await page.unroute("**/case-song.mp3", serve);
    }
  }],

  ["the mini input preview turns to no signal when the scope stops answering", async () => {
    const mini = await context.newPage();
    recordInvokes(mini);
    let answer = json({ ok: true, level: 0.5, wave: [[-0.5, 0.5]], looksLtc: true, tc: "00:00:01:00", device: "In", error: null });
    await mini.route("**/__ksrn/invoke/scope_get", (route) => route.fulfill(answer));
    try {
      await mini.goto(host.url.replace("/#", "/mini.html#"));
      await until(() => mini.locator('[data-testid="mini-scope"][data-ltc="1"]').count(), "the green LTC picture", 15000);
      answer = { status: 500, contentType: "text/plain", body: "no preview" };
      await until(() => mini.locator('[data-testid="mini-scope"][data-ltc="0"][data-level="0"]').count(), "no signal after a failed scope_get");
      answer = json(null);
      await until(() => mini.locator('[data-testid="mini-scope"][data-ltc="0"][data-level="0"]').count(), "no signal after an empty answer");
    } finally {
      await mini.close();
    }
  }],
];

await runAndExit(cases, async () => {
  await close();
  await host.stop();
  host.cleanup();
  rmSync(dir, { recursive: true, force: true });
});
