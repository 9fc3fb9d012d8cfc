// The desktop host under Xvfb with a show in its window: the shell harness runs the real front end, whose page
// script (below) builds the show through the page's store; the test plays the part of the user (the X pointer and
// keyboard), of the peers (an OSC receiver, ALSA file outputs) and of the system asking the program to quit.
import { execFileSync } from "node:child_process";
import dgram from "node:dgram";
import { closeSync, constants, createReadStream, existsSync, mkdirSync, mkdtempSync, openSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import net from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import assert from "node:assert/strict";
import { test } from "node:test";

import { HARNESS, desktopSession, mainPageScript, sleep, until } from "./desktop-host.mjs";
import { showInPage } from "./editing-page.mjs";
import { freePort, wavBytes } from "./frontend-browser.mjs";

const WORK = mkdtempSync(join(tmpdir(), "ksrn-desktop-show-"));

// Whether something listens on the loopback TCP port.
const accepts = (port) => new Promise((resolve) => {
  const c = net.connect({ host: "127.0.0.1", port }, () => { c.destroy(); resolve(true); });
  c.on("error", () => resolve(false));
});

// A page script for the main page: one cue card over the folder OFFSET box's column, then where the card, the box
// and the first video lane lie, once the cue is placed whether a field kept the focus, and once the show
// starts the box's text.
const dragScript = (oscPort) => mainPageScript(oscPort, String.raw`
    function centre(el) { var r = el.getBoundingClientRect(); return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) }; }
    function when(find, then) {
      var el = find();
      if (el) return then(el);
      setTimeout(function () { when(find, then); }, 100);
    }
    when(function () { return window.__KSRN__ && document.querySelector('[data-testid="tb-fps"]'); }, function () {
      setTimeout(function () {
        var built;
        try {
          built = (${showInPage})({ cues: 1 });
        } catch (e) {
          return report("places", { error: String(e) });
        }
        var video = built.tracks.find(function (t) { return t.kind === "video"; }).id;
        var store = window.__KSRN__.useStore, placed = false, started = false;
        var field = function () { return document.querySelector('[data-testid="folder-offset"]'); };
        store.subscribe(function (s) {
          if (!placed && Object.keys(s.clips).length === 1) {
            placed = true;
            setTimeout(function () { report("placed", { field: !!document.activeElement.matches("input, textarea"), value: field().value }); }, 300);
          }
          if (!started && s.transportMode === "playing") {
            started = true;
            report("started", { value: field().value });
            window.__KSRN__.transport.transport.stop();
          }
        });
        var laneOf = function () { return document.querySelector('.tl-track[data-track-id="' + video + '"]'); };
        var card = function () { return document.querySelector('[data-testid="cue-card"]'); };
        when(function () { return laneOf() && card() && field(); }, function () {
          var lane = laneOf().getBoundingClientRect();
          report("places", { card: centre(card()), field: centre(field()),
            value: field().value, lane: { x: Math.round(lane.left + 400), y: Math.round(lane.top + lane.height / 2) } });
        });
      }, 1500);
    });
`);

// A page script for the harness: with the debug global on, the main page adds a song and places it, chooses the
// second output in the LTC settings as a user would, plays the transport, then pauses it, and reports the
// outputs it was offered, the host's song players and the page's own elements at each step.
const songScript = (oscPort, wav) => mainPageScript(oscPort, String.raw`
    var pause = function (ms) { return new Promise(function (r) { setTimeout(r, ms); }); };
    async function when(find) {
      for (var i = 0; i < 300; i++) {
        var v = find();
        if (v) return v;
        await pause(100);
      }
      throw new Error("timed out: " + find);
    }
    (async function () {
      var K = await when(function () { return window.__KSRN__ && window.__KSRN__.useStore.getState().folders.length && window.__KSRN__; });
      await K.bridge.whenReady();
      var bytes = Uint8Array.from(atob("${wav.toString("base64")}"), function (c) { return c.charCodeAt(0); });
      var a = await K.audioStore.importAudioFile(new File([bytes], "Tone.wav", { type: "audio/wav" }));
      var s = K.useStore.getState();
      var musicId = s.addMusic({ name: "Tone.wav", duration: a.duration, peaks: a.peaks, url: a.url, dataUrl: a.ref, mime: a.mime, size: a.size });
      var tracks = s.folders.find(function (f) { return f.id === s.activeFolderId; }).tracks;
      K.useStore.getState().placeMusicClip({ musicId: musicId }, tracks.find(function (t) { return t.kind === "audio"; }).id, 0);
      K.openLtcSettings();
      // The list may still hold the saved output of a new project (a device of another machine) beside the two.
      var values = function (el) { return Array.from(el.options).map(function (o) { return o.value; }); };
      var select = await when(function () { var el = document.querySelector('[data-testid="ltc-output"]'); return el && values(el).indexOf("Booth") >= 0 && el; });
      var offered = values(select);
      select.value = "Booth";
      select.dispatchEvent(new Event("change", { bubbles: true }));
      await pause(200);
      document.querySelector('[data-testid="ltc-save"]').click();
      await when(function () { return K.useStore.getState().ltc.audioOutput === "Booth"; });
      await K.transport.transport.play();
      // The host reads its player's position while the state request is under way: its round trip bounds how far
      // the page's reading, taken once the answer is back, may be ahead.
      var playing = null, trip = null;
      for (var i = 0; i < 300 && !playing; i++) {
        var sent = performance.now();
        var st = await shell.songs.state();
        trip = (performance.now() - sent) / 1000;
        if (st.length && st[0].playing && st[0].position > 1) playing = st;
        else await pause(100);
      }
      report("songs-playing", { offered: offered, players: playing, elements: K.music(), trip: trip });
      var hostPause = shell.songs.pause, paused = false;
      shell.songs.pause = function (a) { return hostPause(a).then(function (v) { paused = true; return v; }); };
      K.transport.transport.pause();
      await when(function () { return paused; });
      report("songs-paused", { players: await shell.songs.state(), elements: K.music() });
    })().catch(function (e) { report("songs-playing", { error: String(e) + " at " + (e && e.stack) }); });
`);

// A page script for the main page: a cue on every frame of a folder at 01:00:00:00, the web remote on `webPort`,
// LTC read from the virtual input "Show30" (30 fps from 01:00:00:00), then one more edit, "Unsaved".
const ltcQuitScript = (oscPort, port, webPort) => mainPageScript(oscPort, String.raw`
    function when(find, then) {
      if (find()) return then();
      setTimeout(function () { when(find, then); }, 100);
    }
    when(function () { return window.__KSRN__ && document.querySelector('[data-testid="tb-fps"]'); }, function () {
      setTimeout(function () {
        var K = window.__KSRN__, S = function () { return K.useStore.getState(); };
        S().newProject();
        K.useStore.setState({ fps: 30, resolumeInstances: [{ id: "out1", name: "Rx", host: "127.0.0.1", port: ${port}, connected: true }] });
        var folder = S().activeFolderId;
        S().setFolderOffset(folder, 108000);
        var track = S().folders.find(function (f) { return f.id === folder; }).tracks.find(function (t) { return t.kind === "video"; }).id;
        var cue = S().addCue({ oscAddress: "/composition/layers/1/clips/1/connect", durationFrames: 1 });
        for (var f = 15; f < 740; f++) S().updateClip(S().placeClip(cue, track, f), { durationFrames: 1 });
        S().commitClip();
        S().updateLtc({ audioInput: "Show30", channel: "Input channel 1" });
        shell.invoke("web_start", { port: ${webPort} })
          .then(function () { return K.ltc.setLtcActive(true); })
          .then(function () {
            S().addCue({ name: "Unsaved" });
            report("reading", true);
          }, function (e) { report("reading", String(e)); });
      }, 1500);
    });
`);

// The names of the threads of the program's child processes (the web view's processes): name -> count.
function childThreads(pid) {
  const names = {};
  for (const p of readdirSync("/proc").filter((d) => /^\d+$/.test(d))) {
    try {
      if (readFileSync(`/proc/${p}/stat`, "utf8").replace(/^.*\) /s, "").split(" ")[1] !== String(pid)) continue;
      for (const t of readdirSync(`/proc/${p}/task`)) {
        const name = readFileSync(`/proc/${p}/task/${t}/comm`, "utf8").trim();
        names[name] = (names[name] ?? 0) + 1;
      }
    } catch {
      /* a process that ended while we looked */
    }
  }
  return names;
}

// The bytes of a raw ALSA file output that are not silence.
const loudBytes = (path) => (existsSync(path) ? readFileSync(path).filter((b) => b !== 0).length : 0);

// An ALSA output that takes its samples at a card's pace (48 kHz, 2 × 16 bit): a plug converts to that format and
// writes into a FIFO this reader drains in real time. A file over ALSA's null PCM takes samples as fast as they
// come; a player slaved to the system clock then counts every sample late, drops it and writes silence instead.
function pacedOutput(dir, name) {
  const fifo = join(dir, name + ".fifo");
  execFileSync("mkfifo", [fifo]);
  const conf = `pcm.${name} { type plug; slave { pcm "${name}_file"; format S16_LE; rate 48000; channels 2 } }\n` +
    `pcm.${name}_file { type file; slave.pcm "null"; file "${fifo}"; format "raw" }\n`;
  const bytesPerMs = (48000 * 2 * 2) / 1000;
  const out = { conf, loud: 0, opened: false };
  const stream = createReadStream(fifo, { highWaterMark: 4096 });
  let start = 0, total = 0;
  stream.on("open", () => { out.opened = true; start = performance.now(); });
  stream.on("data", (chunk) => {
    total += chunk.length;
    out.loud += chunk.filter((b) => b !== 0).length;
    const ahead = start + total / bytesPerMs - performance.now();
    if (ahead > 0) { stream.pause(); setTimeout(() => stream.resume(), ahead); }
  });
  // Ends the reader, also when no player ever opened the output (a FIFO's open waits for a writer).
  out.close = () => { if (!out.opened) closeSync(openSync(fifo, constants.O_RDWR | constants.O_NONBLOCK)); stream.destroy(); };
  return out;
}

test("desktop host with a show", async (t) => {
  const { launch } = await desktopSession(t);
  t.after(() => rmSync(WORK, { recursive: true, force: true }));

  await t.test("a cue card dragged across the folder OFFSET box onto a lane: Space then starts the show", async () => {
    const script = join(WORK, "drag.js");
    writeFileSync(script, dragScript(await freePort("udp")));
    const shown = launch(HARNESS, ["--page-script", script], join(WORK, "drag"));
    try {
      const { card, field, lane, value } = (await shown.report("places")).value;
      const [win] = shown.windows();
      const at = (p) => [win.x + p.x, win.y + p.y];
      shown.drag(win.id, ...at(card), card.x + 20 + win.x, card.y + win.y, ...at(field), ...at(lane));
      const placed = await shown.report("placed");
      assert.deepEqual(placed.value, { field: false, value }, "no field kept the focus, the box kept its text");
      shown.key(win.id, "space");
      assert.deepEqual((await shown.report("started")).value, { value });
    } finally {
      shown.kill();
      await shown.exited;
    }
  });

  await t.test("the main window's audio output is started before any press: the first GO does not wait for it", async () => {
    const script = join(WORK, "audio.js");
    writeFileSync(script, mainPageScript(await freePort("udp"), ""));
    const shown = launch(HARNESS, ["--page-script", script], join(WORK, "audio"));
    try {
      // The web view's audio output renders on threads of its own; nothing has been pressed yet.
      await until(() => Object.keys(childThreads(shown.proc.pid)).some((n) => n.startsWith("webaudioSrc")), "the web view's audio threads");
    } finally {
      shown.kill();
      await shown.exited;
    }
  });

// A page script for the main page: the names of the cues once the restored session holds "Unsaved" (or after 20 s).
const restoredScript = (oscPort) => mainPageScript(oscPort, String.raw`
    var since = Date.now();
    (function look() {
      var names = window.__KSRN__ ? Object.values(window.__KSRN__.useStore.getState().cues).map(function (c) { return c.name; }) : [];
      if (names.indexOf("Unsaved") >= 0 || Date.now() - since > 20000) return report("cues", names);
      setTimeout(look, 200);
    })();
`);

  await t.test("SIGTERM while LTC is read ends the program without asking: no cue after the web remote has stopped, the unsaved edit back at the next start", async () => {
    const receiver = dgram.createSocket("udp4");
    const arrivals = [];
    receiver.on("message", () => arrivals.push(performance.now()));
    await new Promise((r) => receiver.bind(0, "127.0.0.1", r));
    const webPort = await freePort();
    const script = join(WORK, "ltc-quit.js");
    writeFileSync(script, ltcQuitScript(await freePort("udp"), receiver.address().port, webPort));
    const fixtures = join(process.env.KSRN_BUILD_DIR, "fixtures", "timecode");
    const shown = launch(HARNESS, ["--page-script", script], join(WORK, "ltc-quit"), { KSRN_TEST_AUDIO_INPUTS: `Show30=${join(fixtures, "show30.wav")}` });
    try {
      assert.equal((await shown.report("reading")).value, true);
      await until(() => arrivals.length >= 15, "cues fired from the timecode");
      assert.ok(await accepts(webPort), "the web remote runs");
      // The web remote's stop is the last step before the reader's: from then on no cue may leave.
      let webStopped = null;
      const watch = (async () => {
        while (webStopped === null && shown.alive()) {
          if (!(await accepts(webPort))) webStopped = performance.now();
          else await sleep(2);
        }
      })();
      const sent = performance.now();
      shown.proc.kill("SIGTERM");
      assert.deepEqual(await shown.exited, { code: 0, signal: null });
      console.log(`# ended ${Math.round(performance.now() - sent)} ms after SIGTERM`);
      await watch;
      assert.ok(webStopped !== null, "the web remote stopped before the exit");
      const late = arrivals.filter((at) => at > webStopped + 1000 / 30).map((at) => Math.round(at - webStopped));
      const before = arrivals.filter((at) => at <= webStopped).length;
      console.log(`# ${before} cues before the web remote stopped, the last ${Math.round(webStopped - arrivals.at(-1))} ms before it`);
      assert.deepEqual(late, [], "cues arrived (ms after the web remote stopped)");
      const restored = join(WORK, "ltc-restored.js");
      writeFileSync(restored, restoredScript(await freePort("udp")));
      const again = launch(HARNESS, ["--page-script", restored], join(WORK, "ltc-quit"));
      try {
        assert.ok((await again.report("cues")).value.includes("Unsaved"), "the edit made just before SIGTERM");
      } finally {
        again.kill();
        await again.exited;
      }
    } finally {
      receiver.close();
      shown.kill();
    }
  });

  await t.test("a song on the second output the LTC settings offer plays there through the host", async () => {
    // Two outputs the test defines in its own ALSA configuration: the first writes what it plays to a file, the
    // second is taken at a card's pace.
    const dir = join(WORK, "alsa");
    mkdirSync(dir, { recursive: true });
    const pcm = (name) => `pcm.${name} { type file; slave.pcm "null"; file "${join(dir, name + ".raw")}"; format "raw" }\n`;
    const booth = pacedOutput(dir, "booth");
    writeFileSync(join(dir, "asound.conf"), "</usr/share/alsa/alsa.conf>\n" + pcm("stage") + booth.conf);
    const script = join(WORK, "songs.js");
    writeFileSync(script, songScript(await freePort("udp"), wavBytes(12)));
    const songs = launch(HARNESS, ["--page-script", script], join(WORK, "songs"),
      { ALSA_CONFIG_PATH: join(dir, "asound.conf"), KSRN_TEST_AUDIO_OUTPUTS: "Stage=stage;Booth=booth" });
    try {
      const playing = (await songs.report("songs-playing")).value;
      assert.equal(playing.error, undefined, playing.error);
      assert.deepEqual(playing.offered.filter((o) => o === "Stage" || o === "Booth"), ["Stage", "Booth"], JSON.stringify(playing.offered));
      assert.equal(playing.players.length, 1, JSON.stringify(playing.players));
      assert.deepEqual([playing.players[0].device, playing.players[0].pcm], ["Booth", "booth"]);
      assert.deepEqual(playing.elements.map((e) => e.paused), [false]);
      const [at, page] = [playing.players[0].position, playing.elements[0].position];
      assert.ok(at - page > -0.3 - playing.trip && at - page < 0.3, `host ${at} s, page ${page} s, state round trip ${playing.trip} s`);
      await until(() => booth.loud > 8000, "the song's sound at the second output", 10000);
      assert.equal(loudBytes(join(dir, "stage.raw")), 0, "nothing reached the first output");

      const paused = (await songs.report("songs-paused")).value;
      assert.deepEqual(paused.players.map((p) => [p.device, p.playing]), [["Booth", false]]);
      assert.deepEqual(paused.elements.map((e) => e.paused), [true]);
      // Paused about 1 s into a 12 s song: once what the output had queued is heard, it stays quiet.
      await until(async () => {
        const before = booth.loud;
        await sleep(1000);
        return booth.loud === before;
      }, "the second output going quiet after the pause", 8000);
    } finally {
      songs.kill();
      booth.close();
    }
    await songs.exited;
  });
});
