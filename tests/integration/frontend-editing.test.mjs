// Timeline editing and the cue list in Chromium against the real binary: clip drags (snapping, Escape, one undo
// step), scissors, the rubber band, cue drops from the cue list, the lane and clip menus, the keys, keyframes, and
// the cue list's long lists, Shift ranges, press-versus-drag, offsets, search and folder deletion.
import assert from "node:assert/strict";
import { freshMainPage, hostOrSkip, launchBrowser, loadClipShow, runAndExit, until } from "./frontend-browser.mjs";

let host = await hostOrSkip();
const { browser, close } = await launchBrowser();

// A fresh back end and page per case.
async function open() {
  const fresh = await freshMainPage(browser, host);
  host = fresh.host;
  return fresh;
}

// A new project at 30 fps, zoom 4: `clips` as [name, start, length, lane index among the video lanes, mode,
// address] each with its own cue; answers the clip ids in order and the tracks.
function show(page, { clips = [], cues = 0, extraVideo = 1, playhead = 0 }) {
  return page.evaluate(
    ({ clips, cues, extraVideo, playhead }) => {
      const { useStore } = window.__KSRN__;
      const S = () => useStore.getState();
      S().newProject();
      for (let i = 0; i < extraVideo; i++) S().addTrack("video");
      useStore.setState({ fps: 30, zoom: 4 });
      const folder = S().activeFolderId;
      useStore.setState({ folderPlayheads: { [folder]: playhead }, currentFrame: playhead });
      const tracks = S().folders.find((f) => f.id === folder).tracks;
      const video = tracks.filter((t) => t.kind === "video");
      const ids = clips.map(([name, start, len, lane = 0, mode = "trigger", address = "/composition/layers/1/clips/1/connect"]) => {
        const cue = S().addCue({ name, oscAddress: address, mode, durationFrames: len });
        const id = S().placeClip(cue, video[lane].id, start);
        S().updateClip(id, { durationFrames: len });
        return id;
      });
      for (let i = 0; i < cues; i++) S().addCue({ name: `Cue ${i + 1}`, durationFrames: 90 });
      S().commitClip();
      S().clearClipSelection();
      return { ids, tracks: tracks.map((t) => ({ id: t.id, kind: t.kind })) };
    },
    { clips, cues, extraVideo, playhead },
  );
}

const clipOf = (page, id) => page.evaluate((id) => {
  const c = window.__KSRN__.useStore.getState().clips[id];
  return c ? { start: c.startFrame, len: c.durationFrames, track: c.track, hidden: !!c.hidden } : null;
}, id);
const st = (page, fn, arg) => page.evaluate(fn, arg);
const box = (page, sel) => page.$eval(sel, (el) => { const r = el.getBoundingClientRect(); return { x: r.left, y: r.top, w: r.width, h: r.height }; });
const frames = (page, n = 2) => page.evaluate((n) => new Promise((r) => { let k = n; const f = () => (--k ? requestAnimationFrame(f) : r()); requestAnimationFrame(f); }), n);

// Presses the clip at `dx` px from its left edge and moves the pointer `steps` times to `dx + by` px.
async function dragClip(page, id, { dx = 40, by = 100, steps = 10, release = true } = {}) {
  const b = await box(page, `.clip[data-clip-id="${id}"]`);
  const y = b.y + b.h / 2;
  await page.mouse.move(b.x + dx, y);
  await page.mouse.down();
  for (let i = 1; i <= steps; i++) {
    await page.mouse.move(b.x + dx + (by * i) / steps, y);
    await frames(page, 1);
  }
  await frames(page);
  if (release) await page.mouse.up();
}

async function laneAt(page, trackId) {
  return box(page, `.tl-track[data-track-id="${trackId}"]`);
}

const cases = [
  ["a drag of 100 px moves a clip 25 frames; Escape restores it; one undo takes back a whole drag", async () => {
    const { page, errors, done } = await open();
    // Playhead and every other edge at least 10 frames from 125 and 185.
    const { ids } = await show(page, { clips: [["A", 100, 60], ["B", 300, 30], ["C", 0, 20, 1]], playhead: 500 });
    await page.waitForSelector(`.clip[data-clip-id="${ids[0]}"]`);
    await dragClip(page, ids[0]);
    assert.deepEqual(await clipOf(page, ids[0]), { start: 125, len: 60, track: (await clipOf(page, ids[0])).track, hidden: false });
    assert.equal((await clipOf(page, ids[0])).start, 125);

    const before = await clipOf(page, ids[0]);
    await dragClip(page, ids[0], { by: 80, release: false });
    const lane2 = (await st(page, () => window.__KSRN__.useStore.getState().folders[0].tracks.filter((t) => t.kind === "video")[1].id));
    const l2 = await laneAt(page, lane2);
    await page.mouse.move(l2.x + 700, l2.y + l2.h / 2);
    await until(async () => (await clipOf(page, ids[0])).track === lane2, "the clip follows onto the second lane");
    await page.keyboard.press("Escape");
    await page.mouse.up();
    assert.deepEqual(await clipOf(page, ids[0]), before);

    await dragClip(page, ids[0], { by: 200, steps: 25 });
    assert.equal((await clipOf(page, ids[0])).start, 175);
    await page.keyboard.press("Control+z");
    await until(async () => (await clipOf(page, ids[0])).start === 125, "one undo step for the drag");
    assert.deepEqual(errors, []);
    await done();
  }],

  ["in scissor mode the red guide shows the frame under the pointer, snapped to the playhead; a press there cuts", async () => {
    const { page, done } = await open();
    const { ids } = await show(page, { clips: [["A", 100, 100]], playhead: 150 });
    await st(page, () => window.__KSRN__.useStore.getState().setScissorMode(true));
    const b = await box(page, `.clip[data-clip-id="${ids[0]}"]`);
    const guide = () =>
      page.evaluate(() => {
        const g = document.querySelector('[data-testid="cut-guide"]');
        return g && { left: g.style.left, text: g.textContent };
      });
    await page.mouse.move(b.x + 20 * 4 + 1, b.y + b.h / 2);
    await until(async () => (await guide())?.text === "00:00:04:00", "the guide at frame 120");
    assert.equal((await guide()).left, "80px");
    await page.mouse.move(b.x + 51 * 4, b.y + b.h / 2);
    await until(async () => (await guide())?.text === "00:00:05:00", "the guide one frame from the playhead snaps to it");
    assert.equal((await guide()).left, "200px");
    await page.mouse.move(b.x + 51 * 4, b.y - 40);
    await until(async () => (await guide()) === null, "the guide goes with the pointer");
    await page.mouse.click(b.x + 51 * 4, b.y + b.h / 2);
    await until(async () => (await clipOf(page, ids[0])).len === 50, "the cut at frame 150");
    await done();
  }],

  ["a rubber band of 3 px clears the selection; a larger one selects exactly the clips it meets, lean ones too", async () => {
    const { page, done } = await open();
    const { ids, tracks } = await show(page, { clips: [["A", 40, 30], ["B", 200, 30], ["C", 60, 30, 1], ["D", 600, 30, 1]] });
    await st(page, (id) => window.__KSRN__.useStore.getState().setSelectedClipIds([id]), ids[3]);
    const video = tracks.filter((t) => t.kind === "video");
    const l0 = await laneAt(page, video[0].id);
    const l1 = await laneAt(page, video[1].id);
    await page.mouse.move(l0.x + 20, l0.y + 4);
    await page.mouse.down();
    await page.mouse.move(l0.x + 22, l0.y + 5);
    await page.mouse.up();
    assert.deepEqual(await st(page, () => window.__KSRN__.useStore.getState().selectedClipIds), []);
    // From frame 35 on lane 0 to frame 70 on lane 1: A and C, not B nor D.
    await page.mouse.move(l0.x + 35 * 4, l0.y + 4);
    await page.mouse.down();
    await page.mouse.move(l0.x + 50 * 4, l0.y + 30, { steps: 4 });
    await page.mouse.move(l0.x + 70 * 4, l1.y + l1.h / 2, { steps: 4 });
    await page.waitForSelector(".tl-marquee");
    await page.mouse.up();
    assert.deepEqual((await st(page, () => window.__KSRN__.useStore.getState().selectedClipIds)).sort(), [ids[0], ids[2]].sort());
    assert.equal(await page.$(".tl-marquee"), null);
    await done();
  }],

  ["a rubber band selects clips drawn on the lane canvas", async () => {
    const { page, done } = await open();
    // A thousand clips of 10 frames end to end at 0.5 px a frame: all on the lane canvas. The band starts on the
    // empty audio lane (a press on the canvas would grab a clip) and sweeps up over frames 105 to 155.
    await loadClipShow(page, { clips: 1000, len: 10 });
    await st(page, () => window.__KSRN__.useStore.getState().setZoom(0.5));
    await page.waitForSelector('[data-testid="lean-canvas"]');
    const tracks = await st(page, () => window.__KSRN__.useStore.getState().folders[0].tracks);
    const l0 = await laneAt(page, tracks.find((t) => t.kind === "video").id);
    const audio = await laneAt(page, tracks.find((t) => t.kind === "audio").id);
    await page.mouse.move(audio.x + 52.5, audio.y + audio.h / 2);
    await page.mouse.down();
    await page.mouse.move(audio.x + 77.5, l0.y + l0.h / 2, { steps: 5 });
    await page.mouse.up();
    const sel = await st(page, () => window.__KSRN__.useStore.getState().selectedClipIds);
    const ids = Array.from({ length: 1000 }, (_, i) => `c${String(i).padStart(7, "0")}`);
    assert.deepEqual(sel, ids.slice(10, 16));
    await done();
  }],

  ["three cues Ctrl+clicked in the cue list and dropped on a video lane land one after another", async () => {
    const { page, done } = await open();
    const { tracks } = await show(page, { cues: 3 });
    const cards = await page.$$('[data-testid="cue-card"]');
    assert.equal(cards.length, 3);
    for (const c of cards) await c.click({ modifiers: ["Control"] });
    assert.equal((await st(page, () => window.__KSRN__.useStore.getState().selectedCueIds)).length, 3);
    const b = await cards[1].boundingBox();
    const lane = await laneAt(page, tracks.find((t) => t.kind === "video").id);
    await page.mouse.move(b.x + 40, b.y + b.height / 2);
    await page.mouse.down();
    await page.mouse.move(b.x + 60, b.y + b.height / 2, { steps: 3 });
    await page.mouse.move(lane.x + 100 * 4, lane.y + lane.h / 2, { steps: 8 });
    await page.waitForSelector(".tl-track.dragover");
    await page.mouse.up();
    const starts = await st(page, () => Object.values(window.__KSRN__.useStore.getState().clips).map((c) => c.startFrame).sort((a, b) => a - b));
    assert.deepEqual(starts, [100, 190, 280]);

    // A cue on an audio lane changes nothing.
    const audio = await laneAt(page, tracks.find((t) => t.kind === "audio").id);
    const one = await (await page.$('[data-testid="cue-card"]')).boundingBox();
    await page.mouse.move(one.x + 40, one.y + one.height / 2);
    await page.mouse.down();
    await page.mouse.move(audio.x + 100, audio.y + audio.h / 2, { steps: 8 });
    await page.mouse.up();
    assert.equal(await st(page, () => Object.keys(window.__KSRN__.useStore.getState().clips).length), 3);
    await done();
  }],

  ["the lane menu adds a cue at the pointer's frame; SMPTE Input needs a Resolume clip", async () => {
    const { page, done } = await open();
    const { ids, tracks } = await show(page, { clips: [["Param", 400, 60, 0, "trigger", "/composition/layers/1/video/opacity"]] });
    await st(page, () => window.__KSRN__.useStore.getState().setZoom(1));
    await page.waitForFunction(() => document.querySelector(".tl-inner") && window.__KSRN__.useStore.getState().zoom === 1);
    const lane = await laneAt(page, tracks.find((t) => t.kind === "video").id);
    await page.mouse.click(lane.x + 300, lane.y + lane.h / 2, { button: "right" });
    const item = await page.waitForSelector('[data-testid="ctx-add-cue"]');
    assert.equal((await item.textContent()).trim(), "Add cue here (00:00:10:00)");
    await item.click();
    const s = await st(page, () => {
      const s = window.__KSRN__.useStore.getState();
      const c = s.clips[s.selectedClipId];
      return { start: c.startFrame, ids: s.selectedClipIds.length, cue: s.selectedCueId === c.cueId };
    });
    assert.deepEqual(s, { start: 300, ids: 1, cue: true });
    const b = await box(page, `.clip[data-clip-id="${ids[0]}"]`);
    await page.mouse.click(b.x + b.w / 2, b.y + b.h / 2, { button: "right" });
    const follow = await page.waitForSelector('[data-testid="ctx-clip-follow"]');
    assert.ok(await follow.evaluate((el) => el.disabled || el.getAttribute("aria-disabled") === "true" || el.classList.contains("disabled")));
    await page.keyboard.press("Escape");
    await done();
  }],

  ["keys: H hides and shows, Ctrl+D duplicates at the playhead, arrows move by a frame or a second", async () => {
    const { page, done } = await open();
    const { ids } = await show(page, { clips: [["A", 100, 30]], playhead: 400 });
    const b = await box(page, `.clip[data-clip-id="${ids[0]}"]`);
    await page.mouse.click(b.x + b.w / 2, b.y + b.h / 2);
    await page.keyboard.press("h");
    await page.waitForSelector(`.clip[data-clip-id="${ids[0]}"].clip-hidden`);
    await page.keyboard.press("h");
    await until(async () => !(await clipOf(page, ids[0])).hidden, "shown again");
    await page.keyboard.press("ArrowRight");
    assert.equal((await clipOf(page, ids[0])).start, 101);
    await page.keyboard.press("Shift+ArrowLeft");
    assert.equal((await clipOf(page, ids[0])).start, 71);
    await page.keyboard.press("Control+d");
    const starts = await st(page, () => Object.values(window.__KSRN__.useStore.getState().clips).map((c) => c.startFrame).sort((a, b) => a - b));
    assert.deepEqual(starts, [71, 400]);
    await done();
  }],

  ["a double click on a float curve adds a point; the end points cannot be deleted", async () => {
    const { page, done } = await open();
    const { ids } = await show(page, { clips: [["Fade", 50, 100, 0, "float", "/composition/layers/1/video/opacity"]] });
    await st(page, (id) => window.__KSRN__.useStore.getState().selectClip(id), ids[0]);
    const ed = await page.waitForSelector(`.clip[data-clip-id="${ids[0]}"] .kf-editor`);
    const e = await ed.boundingBox();
    const n0 = await st(page, (id) => window.__KSRN__.useStore.getState().clips[id].keyframes.length, ids[0]);
    await page.mouse.dblclick(e.x + e.width / 2, e.y + e.height / 2);
    await until(async () => (await st(page, (id) => window.__KSRN__.useStore.getState().clips[id].keyframes.length, ids[0])) === n0 + 1, "a new point");
    for (const which of ["first", "last"]) {
      const pt = await page.$(`.clip[data-clip-id="${ids[0]}"] [data-kf-index="${which === "first" ? 0 : n0}"] .kf-handle`);
      const p = await pt.boundingBox();
      // Beside the resize handle that covers the clip's end.
      await page.mouse.click(which === "first" ? p.x + p.width - 3 : p.x + 3, p.y + p.height / 2, { button: "right" });
      const del = await page.waitForSelector('[data-testid="ctx-delete-point"]');
      assert.ok(await del.evaluate((el) => el.disabled || el.getAttribute("aria-disabled") === "true" || el.classList.contains("disabled")), which);
      await page.keyboard.press("Escape");
      await until(async () => !(await page.$('[data-testid="ctx-delete-point"]')), "menu closed");
    }
    await done();
  }],

  ["cue list: 61 cues render spacers and 60 do not", async () => {
    const { page, done } = await open();
    await show(page, { cues: 60 });
    await page.waitForSelector('[data-testid="cue-card"]');
    assert.equal((await page.$$(".cue-gap")).length, 0);
    await st(page, () => window.__KSRN__.useStore.getState().addCue({ name: "one more" }));
    await page.waitForSelector(".cue-gap");
    assert.ok((await page.$$('[data-testid="cue-card"]')).length < 61);
    await done();
  }],

  ["cue list: a Shift range runs in folder order; a short press opens a cue, 6 px starts a drag", async () => {
    const { page, done } = await open();
    // Clips in reverse: the cards show cue 3, 2, 1.
    const { ids } = await show(page, { clips: [["C1", 300, 30], ["C2", 200, 30], ["C3", 100, 30]] });
    const children = await st(page, () => window.__KSRN__.useStore.getState().folders[0].children);
    const shown = await page.$$eval('[data-testid="cue-card"]', (els) => els.map((e) => e.dataset.cueId));
    assert.deepEqual(shown, [...children].reverse());
    await page.click(`[data-cue-id="${children[2]}"]`);
    await page.click(`[data-cue-id="${children[0]}"]`, { modifiers: ["Shift"] });
    assert.deepEqual(await st(page, () => window.__KSRN__.useStore.getState().selectedCueIds), children);

    const card = await box(page, `[data-cue-id="${children[1]}"]`);
    await page.mouse.move(card.x + 40, card.y + card.h / 2);
    await page.mouse.down();
    await page.mouse.move(card.x + 44, card.y + card.h / 2);
    await page.mouse.up();
    const opened = await st(page, () => { const s = window.__KSRN__.useStore.getState(); return { cue: s.selectedCueId, clips: s.selectedClipIds, cues: s.selectedCueIds }; });
    assert.deepEqual(opened, { cue: children[1], clips: [ids[1]], cues: [] });
    await page.mouse.move(card.x + 40, card.y + card.h / 2);
    await page.mouse.down();
    await page.mouse.move(card.x + 46, card.y + card.h / 2);
    await page.waitForSelector(".drag-ghost");
    await page.keyboard.press("Escape");
    await page.mouse.up();
    assert.equal(await page.$(".drag-ghost"), null);
    await done();
  }],

  ["cue list: offset typed as 1:00:00:00 stores an hour; search by trigger second; one folder cannot be deleted", async () => {
    const { page, calls, done } = await open();
    await show(page, { cues: 0 });
    await page.evaluate(() => {
      const { useStore } = window.__KSRN__;
      const S = () => useStore.getState();
      for (const [name, frame] of [["Early", 30 * 9], ["In the eleventh", 30 * 10 + 12], ["Late", 30 * 40]]) {
        const id = S().addCue({ name });
        useStore.setState({ cues: { ...S().cues, [id]: { ...S().cues[id], triggerFrame: frame } } });
      }
    });
    assert.equal(await page.$('[data-testid="folder-delete"]'), null);
    await page.click('[data-testid="folder-row"]', { button: "right" });
    const del = await page.waitForSelector('[data-testid="ctx-delete-folder"]');
    assert.ok(await del.evaluate((el) => el.disabled || el.getAttribute("aria-disabled") === "true" || el.classList.contains("disabled")));
    await page.keyboard.press("Escape");

    const field = await page.$('[data-testid="folder-offset"]');
    await field.click({ clickCount: 3 });
    await page.keyboard.type("1:00:00:00");
    await page.keyboard.press("Enter");
    const folder = await st(page, () => window.__KSRN__.useStore.getState().activeFolderId);
    await until(async () => (await st(page, () => window.__KSRN__.useStore.getState().folders[0].offsetFrames)) === 108_000, "one hour at 30 fps");
    await until(() => calls.find((c) => c.name === "tc_set_offset" && c.body && JSON.stringify(c.body).includes("108000")), "tc_set_offset for the active folder");
    assert.ok(folder);

    await page.fill('[data-testid="cue-search"]', "00:00:10");
    await until(async () => {
      const names = await page.$$eval('[data-testid="cue-card"] .cue-name', (els) => els.map((e) => e.textContent));
      return names.includes("In the eleventh") && !names.includes("Early");
    }, "the cue of the eleventh second listed");
    await done();
  }],

  ["cue list: a folder dragged by its grip shows its ghost and the insertion line and lands before the row it is dropped on, on either half; Escape keeps the order", async () => {
    const { page, done } = await open();
    await show(page, { cues: 0 });
    await page.evaluate(() => {
      const S = () => window.__KSRN__.useStore.getState();
      S().addFolder("Bravo");
      S().addFolder("Charlie");
    });
    const names = () => st(page, () => window.__KSRN__.useStore.getState().folders.map((f) => f.name).slice(-3));
    const before = await names();
    const [, second, third] = before;
    const rowOf = async (name) => {
      const id = await st(page, (n) => window.__KSRN__.useStore.getState().folders.find((f) => f.name === n).id, name);
      return { grip: await box(page, `[data-testid="folder-row"][data-folder-id="${id}"] .grip`), row: await box(page, `[data-testid="folder-row"][data-folder-id="${id}"]`) };
    };
    const drag = async (name, ontoName, half, { cancel = false } = {}) => {
      const { grip } = await rowOf(name);
      const { row } = await rowOf(ontoName);
      await page.mouse.move(grip.x + grip.w / 2, grip.y + grip.h / 2);
      await page.mouse.down();
      await page.mouse.move(row.x + row.w / 2, row.y + row.h * (half === "top" ? 0.25 : 0.75), { steps: 6 });
      const shown = await page.evaluate(() => ({
        ghost: document.querySelector(".folder-ghost")?.textContent ?? null,
        line: document.querySelector(".folder-insert")?.style.display !== "none",
      }));
      if (cancel) await page.keyboard.press("Escape");
      await page.mouse.up();
      return shown;
    };
    // the third row dropped on the lower half of the second lands before the second
    assert.deepEqual(await drag(third, second, "bottom"), { ghost: third, line: true });
    await until(async () => JSON.stringify(await names()) === JSON.stringify([before[0], third, second]), "the folder before the row it was dropped on");
    // and dropped on the upper half of the first, before the first (rows in the list's view: the first two)
    await drag(third, before[0], "top");
    await until(async () => JSON.stringify(await names()) === JSON.stringify([third, before[0], second]), "the folder before the first row");
    await drag(before[0], third, "top", { cancel: true });
    assert.deepEqual(await names(), [third, before[0], second]);
    assert.equal(await page.$(".folder-ghost, .folder-insert"), null);
    await done();
  }],
];

await runAndExit(cases, async () => {
  await close();
  await host.stop();
  host.cleanup();
});
