// The timeline panel in Chromium against the real binary: geometry and ruler of an empty folder, lean mode and
// windowing with a thousand clips, the playhead and following while playing, zoom anchoring and the wheel's
// clamps, and a song's waveform from the back end.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { runAndExit, sharedPageSession, until } from "./frontend-browser.mjs";

const dir = mkdtempSync(join(tmpdir(), "ksrn-fe-timeline-"));
// The cases share one page; the zoom goes back to its start between them (a change of zoom scrolls).
const { open, end } = await sharedPageSession({
  commands: ["read_project_file", "audio_wave"],
  reset: () => window.__KSRN__.useStore.setState({ zoom: 4 }),
});

const state = (page, fn) => page.evaluate(fn);
const setZoom = (page, z) => page.evaluate((v) => window.__KSRN__.useStore.getState().setZoom(v), z);
const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
// The pointer over the middle of the visible lanes. Not page.hover(".tl-lanes"): the lanes are far wider than the
// window, and while following moves them Playwright's retries scroll the element's centre into view, which is a
// scroll the test never asked for.
async function pointAtLanes(page) {
  const { x, y } = await page.$eval(".timeline-scroll", (el) => {
    const box = el.getBoundingClientRect();
    const label = document.querySelector(".tl-label-col").getBoundingClientRect().width;
    const lanes = document.querySelector(".tl-lanes").getBoundingClientRect();
    return { x: box.left + label + (box.width - label) / 2, y: Math.max(lanes.top, box.top) + 20 };
  });
  await page.mouse.move(x, y);
}

const cases = [
  ["an empty folder: two minutes of lanes, its header, and ruler ticks by the zoom", async () => {
    const { page, done } = await open();
    assert.equal(await page.$eval(".tl-inner", (el) => el.getBoundingClientRect().width), 14_464);
    const head = await page.$eval(".timeline-head", (el) => el.textContent);
    assert.match(head, /TIMELINE —\s*Main/);
    assert.match(head, /0 cue\(s\) · 0 clip\(s\) · 4\.00 px\/f/);
    const labels = () => page.$$eval(".tl-tick", (els) => els.map((e) => e.textContent));
    // Second and frame ticks are drawn on the ruler's canvas, which lists what it drew.
    const drawn = () => page.$eval(".tl-ticks", (el) => ({ seconds: Number(el.dataset.seconds), frames: Number(el.dataset.frames), numbers: Number(el.dataset.numbers) }));
    // Separate marks along the canvas's foot, where every tick reaches.
    const marks = () =>
      page.$eval(".tl-ticks", (cv) => {
        const row = cv.getContext("2d").getImageData(0, cv.height - 1, cv.width, 1).data;
        let n = 0;
        for (let x = 0; x < cv.width; x++) if (row[4 * x + 3] && !(x && row[4 * x - 1])) n++;
        return n;
      });
    assert.deepEqual((await labels()).slice(0, 3), ["00:00:00", "00:00:05", "00:00:10"]);
    const near = await drawn();
    assert.ok(near.seconds > 10 && near.frames > 100 && near.numbers === 0, JSON.stringify(near));
    assert.equal(await marks(), near.seconds + near.frames);
    await setZoom(page, 14);
    await until(async () => { const d = await drawn(); return d.frames > 0 && d.numbers === d.frames; }, "numbered frame ticks");
    await setZoom(page, 0.05);
    await until(async () => (await labels()).join() === "00:00:00", "labels 300 s apart");
    assert.deepEqual(await drawn(), { seconds: 0, frames: 0, numbers: 0 });
    assert.equal(await page.$eval(".tl-ruler", (el) => el.getBoundingClientRect().width), 180);
    await done();
  }],

  ["a thousand narrow clips go on the lane canvas, and far clips leave the page", async () => {
    const { page, errors, done } = await open({ clips: 1000, len: 10 });
    await setZoom(page, 0.2);
    await page.waitForSelector('[data-testid="lean-canvas"]');
    // At 2 px a clip the whole 2,000 px folder lies within the window widened by 1200 px.
    assert.equal(await page.$$eval(".clip", (els) => els.length), 0);
    await page.evaluate(() => window.__KSRN__.useStore.setState({ selectedClipId: "c0000500" }));
    await page.waitForSelector('.clip[data-clip-id="c0000500"].selected');
    assert.equal(await page.$$eval(".clip", (els) => els.length), 1);
    await page.evaluate(() => window.__KSRN__.useStore.setState({ selectedClipId: null }));
    await setZoom(page, 4);
    await until(async () => (await page.$$('[data-testid="lean-canvas"]')).length === 0, "lean mode off at zoom 4");
    assert.ok(await page.$('.clip[data-clip-id="c0000000"]'));
    await page.$eval(".timeline-scroll", (el) => (el.scrollLeft = 20_000));
    await until(async () => !(await page.$('.clip[data-clip-id="c0000000"]')), "far-left clips removed");
    assert.ok(await page.$('.clip[data-clip-id="c0000500"]'));
    assert.deepEqual(errors, []);
    await done();
  }],

  ["while the folder plays the playhead runs at most 3 frames ahead of the clock and is followed", async () => {
    const { page, done } = await open({ clips: 20, len: 300, folders: 2 });
    await page.evaluate(() => {
      window.__tick = null;
      window.__KSRN__.bridge.onTick((p) => (window.__tick = p.total_frames));
    });
    // From mid-timeline, so that following has room on both sides.
    await page.evaluate(() => window.__KSRN__.useStore.getState()._transport.seek(1500));
    await page.click(".tl-stats");
    await page.keyboard.press("Space");
    await until(() => state(page, () => window.__KSRN__.useStore.getState().running), "running");
    // Sample the playhead on animation frames against the last tick the page received.
    const worst = await page.evaluate(async () => {
      const ph = document.querySelector(".playhead");
      const zoom = window.__KSRN__.useStore.getState().zoom;
      let worst = -Infinity;
      let moved = 0;
      const t0 = performance.now();
      let first = null;
      while (performance.now() - t0 < 2500) {
        await new Promise((r) => requestAnimationFrame(r));
        const x = new DOMMatrix(getComputedStyle(ph).transform).m41;
        if (first === null) first = x;
        moved = x - first;
        if (window.__tick !== null) worst = Math.max(worst, x / zoom - window.__tick);
      }
      return { worst, moved };
    });
    assert.ok(worst.moved > 100, `playhead moved ${worst.moved} px`);
    assert.ok(worst.worst <= 3.001, `playhead ran ${worst.worst} frames ahead of the last tick`);
    // Following keeps the playhead in the middle of the visible lanes.
    const centred = await page.evaluate(() => {
      const sc = document.querySelector(".timeline-scroll");
      const lanes = sc.clientWidth - document.querySelector(".tl-label-col").getBoundingClientRect().width;
      const x = new DOMMatrix(getComputedStyle(document.querySelector(".playhead")).transform).m41;
      return Math.abs(x - sc.scrollLeft - lanes / 2);
    });
    assert.ok(centred < 40, `playhead ${centred} px from the middle`);
    // A plain wheel scroll pauses following; play pressed again resumes it at once. The pause also ends, by rule,
    // when the frame moves again after standing 400 ms, and after 4 s: a loaded machine can stall the page's
    // clock that long, so a try during which the watched frame stood 400 ms or the pause ran out proves nothing
    // and is made again.
    await page.evaluate(() => {
      let frame = null;
      let at = performance.now();
      const watch = (now) => {
        if (window.__tick !== frame) {
          if (frame !== null) window.__stood = Math.max(window.__stood, now - at);
          frame = window.__tick;
          at = now;
        }
        requestAnimationFrame(watch);
      };
      requestAnimationFrame(watch);
    });
    const scrollLeft = () => page.$eval(".timeline-scroll", (el) => el.scrollLeft);
    let paused = null;
    for (let attempt = 0; attempt < 3 && paused === null; attempt++) {
      await pointAtLanes(page);
      await page.evaluate(() => ((window.__stood = 0), (window.__wheelAt = performance.now())));
      await page.mouse.wheel(0, -400);
      await page.waitForTimeout(300);
      const before = await scrollLeft();
      await page.waitForTimeout(700);
      const held = Math.abs((await scrollLeft()) - before) < 1;
      const judged = await page.evaluate(() => window.__stood < 400 && performance.now() - window.__wheelAt < 3900);
      if (held) paused = before;
      else assert.ok(!judged, "following paused after the wheel");
    }
    assert.ok(paused !== null, "the page's clock stood still in every try");
    await page.evaluate(() => window.__KSRN__.useStore.getState()._transport.pause());
    await until(() => state(page, () => !window.__KSRN__.useStore.getState().running), "paused");
    await page.evaluate(() => window.__KSRN__.useStore.getState()._transport.playSmart());
    await until(async () => (await page.$eval(".timeline-scroll", (el) => el.scrollLeft)) > paused + 100, "following resumed by play");
    // Another folder playing: the viewed folder shows no playhead.
    const other = await state(page, () => window.__KSRN__.useStore.getState().folders[1].id);
    await page.evaluate((id) => window.__KSRN__.useStore.getState().setActiveFolder(id), other);
    await until(() => page.$eval(".playhead", (el) => getComputedStyle(el).display === "none"), "no playhead in another folder");
    await page.evaluate(() => window.__KSRN__.useStore.getState()._transport.stop());
    await done();
  }],

  ["past the folder's end the playhead waits at the lanes' edge with its position; the view stays on the lanes", async () => {
    const { page, done } = await open();
    // An empty folder is two minutes long; play from a second before its end.
    const end = await state(page, () => {
      const sc = document.querySelector(".timeline-scroll");
      const lanes = document.querySelector(".tl-lanes").getBoundingClientRect().width;
      return { frames: lanes / window.__KSRN__.useStore.getState().zoom, maxLeft: sc.scrollWidth - sc.clientWidth, width: sc.scrollWidth };
    });
    await page.evaluate((f) => window.__KSRN__.useStore.getState()._transport.seek(f), end.frames - 30);
    await page.evaluate(() => window.__KSRN__.useStore.getState()._transport.playSmart());
    await until(() => state(page, () => window.__KSRN__.useStore.getState().running), "running");
    const zoom = await state(page, () => window.__KSRN__.useStore.getState().zoom);
    const seen = () =>
      page.evaluate(async () => {
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        const sc = document.querySelector(".timeline-scroll");
        const lanes = sc.clientWidth - document.querySelector(".tl-label-col").getBoundingClientRect().width;
        const x = new DOMMatrix(getComputedStyle(document.querySelector(".playhead")).transform).m41;
        const mark = document.querySelector('[data-testid="playhead-past"]');
        return { x, left: sc.scrollLeft, width: sc.scrollWidth, lanes, mark: mark?.offsetParent ? mark.textContent : null };
      });
    // Two seconds past the end the mark names the position; the playhead stands at the edge, the content keeps its
    // width and the view, following, stops where the lanes end.
    const frameAt = (tc) => tc.split(":").map(Number).reduce((a, n, i) => (i < 3 ? a * 60 + n : a * 30 + n), 0);
    const v = await until(async () => {
      const now = await seen();
      return now.mark && frameAt(now.mark) > end.frames + 60 ? now : null;
    }, "the playhead two seconds past the end", 15000);
    assert.ok(v.x <= end.frames * zoom, `playhead at ${v.x}, the lanes end at ${end.frames * zoom}`);
    assert.equal(v.width, end.width, "the content kept its width");
    assert.ok(v.left <= end.maxLeft + 1, `scrolled to ${v.left}, the lanes end at ${end.maxLeft}`);
    assert.ok(v.x - v.left >= 0 && v.x - v.left <= v.lanes, `playhead ${v.x - v.left} px into lanes ${v.lanes} px wide`);
    await page.evaluate(() => window.__KSRN__.useStore.getState()._transport.stop());
    await done();
  }],

  ["Ctrl+wheel keeps the playhead's screen x, centres it when off screen, and never leaves the ranges", async () => {
    const { page, done } = await open({ clips: 20, len: 300 });
    await page.evaluate(() => window.__KSRN__.useStore.getState()._transport.seek(3000));
    await page.$eval(".timeline-scroll", (el) => (el.scrollLeft = 3000 * 4 - 500));
    await page.waitForTimeout(100);
    const screenX = () => page.$eval(".playhead", (el) => el.getBoundingClientRect().left);
    const before = await screenX();
    await pointAtLanes(page);
    await page.keyboard.down("Control");
    await page.mouse.wheel(0, 100);
    await page.keyboard.up("Control");
    await until(() => state(page, () => window.__KSRN__.useStore.getState().zoom !== 4), "zoom step");
    await page.evaluate(frame);
    const scroll = await page.$eval(".timeline-scroll", (el) => el.scrollLeft);
    assert.ok(scroll > 0);
    assert.ok(Math.abs((await screenX()) - before) <= 1, `screen x ${before} → ${await screenX()}`);
    // Off screen: lands in the middle of the visible lanes.
    await page.$eval(".timeline-scroll", (el) => (el.scrollLeft = 0));
    await page.waitForTimeout(100);
    await setZoom(page, 3);
    await page.evaluate(frame);
    const mid = await page.evaluate(() => {
      const sc = document.querySelector(".timeline-scroll");
      const lanes = sc.clientWidth - document.querySelector(".tl-label-col").getBoundingClientRect().width;
      return new DOMMatrix(getComputedStyle(document.querySelector(".playhead")).transform).m41 - sc.scrollLeft - lanes / 2;
    });
    assert.ok(Math.abs(mid) <= 1, `off-screen playhead ${mid} px from the middle`);
    for (const [mod, dy] of [["Control", -3000], ["Control", 3000], ["Shift", -3000], ["Shift", 3000]]) {
      await page.keyboard.down(mod);
      for (let i = 0; i < 40; i++) await page.mouse.wheel(0, dy);
      await page.keyboard.up(mod);
      await page.waitForTimeout(50);
      const { zoom, trackHeight } = await state(page, () => window.__KSRN__.useStore.getState());
      assert.ok(zoom >= 0.05 && zoom <= 80 && trackHeight >= 36 && trackHeight <= 200, `zoom ${zoom}, lanes ${trackHeight}`);
    }
    await done();
  }],
];

// A 3 s song made by sox: 1 s of silence, then 2 s of a tone.
function songDataUrl() {
  // -D: no dither, so the silence stays digital zero.
  const sox = (...args) => execFileSync("sox", ["-D", ...args]);
  sox("-n", "-r", "22050", "-c", "1", "-b", "16", join(dir, "silence.wav"), "trim", "0", "1");
  sox("-n", "-r", "22050", "-c", "1", "-b", "16", join(dir, "tone.wav"), "synth", "2", "sine", "440", "vol", "0.8");
  sox(join(dir, "silence.wav"), join(dir, "tone.wav"), join(dir, "song.wav"));
  return `data:audio/wav;base64,${readFileSync(join(dir, "song.wav")).toString("base64")}`;
}

// Per CSS pixel column of a wave canvas: whether anything is drawn away from the middle line.
async function inkColumns(page, clipId) {
  return page.$eval(`.clip[data-clip-id="${clipId}"] [data-testid="wave-canvas"]`, (cv) => {
    const g = cv.getContext("2d");
    const { width, height } = cv;
    const data = g.getImageData(0, 0, width, height).data;
    const mid = height / 2;
    const cssLeft = parseFloat(cv.style.left) || 0;
    const ratio = width / cv.getBoundingClientRect().width;
    const out = [];
    for (let x = 0; x < width; x++) {
      let ink = false;
      for (let y = 0; y < height; y++) if (Math.abs(y - mid) > 3 && data[(y * width + x) * 4 + 3] > 0) ink = true;
      out[Math.floor(cssLeft + x / ratio)] = ink || out[Math.floor(cssLeft + x / ratio)] || false;
    }
    return out;
  });
}

cases.push([
  "a song's waveform from the back end: the tone drawn, the silence a middle line, the offset clip from its edge",
  async () => {
    const { page, calls, done } = await open();
    const doc = await page.evaluate(() => window.__KSRN__.useStore.getState().exportProject());
    const f0 = doc.folders[0];
    const a1 = f0.tracks.find((t) => t.kind === "audio");
    doc.fps = 30;
    doc.musicLibrary = [{ id: "song0001", name: "Tone", duration: 3, size: 0, dataUrl: songDataUrl(), mime: "audio/wav", peaks: [] }];
    const music = (id, startFrame, audioOffset) => ({
      id, folderId: f0.id, track: a1.id, cueId: null, name: "Tone", color: "", startFrame, durationFrames: 90, isMusic: true,
      musicId: "song0001", audioData: null, audioMime: "audio/wav", peaks: null, audioDuration: 3, audioOffset,
    });
    doc.clips = { mclipAAA: music("mclipAAA", 0, 0), mclipBBB: music("mclipBBB", 150, 1) };
    const path = join(dir, "Song.ksrn");
    writeFileSync(path, JSON.stringify(doc));
    assert.equal(await page.evaluate((p) => window.__KSRN__.files.openRecentPath(p), path), true);
    await page.waitForSelector('.clip[data-clip-id="mclipBBB"] [data-testid="wave-canvas"]');
    await until(async () => (await inkColumns(page, "mclipAAA")).some(Boolean), "the tone drawn");
    // At zoom 4 and 30 fps a second is 120 px.
    const a = await inkColumns(page, "mclipAAA");
    assert.ok(a.slice(5, 110).every((v) => !v), "silence draws only the middle line");
    assert.ok(a.slice(130, 350).every(Boolean), "the tone draws range bars");
    const b = await inkColumns(page, "mclipBBB");
    assert.ok(b.slice(0, 235).every(Boolean), "the offset clip starts on the tone");
    assert.ok(b.slice(245).every((v) => !v), "nothing past the song's end");
    const waves = calls.filter((c) => c.name === "audio_wave").map((c) => [c.body.t0, c.body.cols]);
    assert.deepEqual(waves, [[0, 600]]);
    // The played marker widens with the playhead.
    await page.evaluate(() => window.__KSRN__.useStore.getState()._transport.playSmart());
    const played = () => page.$eval('.clip[data-clip-id="mclipAAA"] .clip-played', (el) => parseFloat(el.style.width));
    const w0 = await until(played, "a played part");
    await until(async () => (await played()) > w0 + 10, "the played part widening");
    await page.evaluate(() => window.__KSRN__.useStore.getState()._transport.stop());
    await done();
  },
]);

await runAndExit(cases, async () => {
  rmSync(dir, { recursive: true, force: true });
  await end();
});
