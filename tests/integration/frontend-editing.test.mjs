// Timeline editing in Chromium against the real binary: clip drags (snapping, Escape, one undo step), scissors,
// the rubber band, cue drops from the cue list, the lane and clip menus, the keys and keyframes.
import assert from "node:assert/strict";
import { box, clipOf, dragClip, frames, laneAt, show, st } from "./editing-page.mjs";
import { loadClipShow, runAndExit, sharedPageSession, until } from "./frontend-browser.mjs";

// The cases share one page: what they change beyond the project goes back to its start.
const { open, end } = await sharedPageSession({
  reset: () => {
    const { useStore, transport } = window.__KSRN__;
    transport.transport.stop();
    useStore.getState().setScissorMode(false);
    useStore.getState().setTrackHeight(64);
    // a change of zoom scrolls to keep the playhead in place
    useStore.setState({ zoom: 4 });
  },
});

// A thousand clips of 10 frames end to end on the last video lane at 0.5 px a frame, all on the lane canvas: the
// first video lane's, the audio lane's and the clips' lane boxes.
async function leanThousand(page) {
  await loadClipShow(page, { clips: 1000, len: 10 });
  await st(page, () => window.__KSRN__.useStore.getState().setZoom(0.5));
  await page.waitForSelector('[data-testid="lean-canvas"]');
  const tracks = await st(page, () => window.__KSRN__.useStore.getState().folders[0].tracks);
  const video = tracks.filter((t) => t.kind === "video");
  return {
    l0: await laneAt(page, video[0].id),
    audio: await laneAt(page, tracks.find((t) => t.kind === "audio").id),
    lane: await laneAt(page, video.at(-1).id),
  };
}

// A selected float clip (opacity, frames 50–150) with three points, on 140 px lanes (a 128 px curve editor),
// once its points are drawn; its id.
async function floatClipShown(page, keyframes) {
  const { ids } = await show(page, { clips: [["Fade", 50, 100, 0, "float", "/composition/layers/1/video/opacity"]] });
  const id = ids[0];
  await st(page, ({ id, keyframes }) => {
    const { useStore } = window.__KSRN__;
    useStore.setState({ trackHeight: 140 });
    useStore.getState().updateClip(id, { keyframes });
    useStore.getState().commitClip();
    useStore.getState().selectClip(id);
  }, { id, keyframes });
  await page.waitForSelector(`.clip[data-clip-id="${id}"] [data-kf-index="2"] .kf-hit`);
  await until(() => page.$eval(`.clip[data-clip-id="${id}"] .kf-editor`, (el) => el.getBoundingClientRect().height === 128), "the taller lane");
  return id;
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

    // Halfway the pointer rests longer than the window that folds separate edits into one step.
    await dragClip(page, ids[0], { by: 200, steps: 25, rest: 1200 });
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
    await st(page, () => window.__KSRN__.useStore.getState().setScissorMode(false));
    await until(async () => (await guide()) === null, "the guide goes with the scissors");
    await st(page, () => window.__KSRN__.useStore.getState().setScissorMode(true));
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
    // The band starts on the empty audio lane (a press on the canvas would grab a clip) and sweeps up over
    // frames 105 to 155.
    const { l0, audio } = await leanThousand(page);
    await page.mouse.move(audio.x + 52.5, audio.y + audio.h / 2);
    await page.mouse.down();
    await page.mouse.move(audio.x + 77.5, l0.y + l0.h / 2, { steps: 5 });
    await page.mouse.up();
    const sel = await st(page, () => window.__KSRN__.useStore.getState().selectedClipIds);
    const ids = Array.from({ length: 1000 }, (_, i) => `c${String(i).padStart(7, "0")}`);
    assert.deepEqual(sel, ids.slice(10, 16));
    await done();
  }],

  ["a band of more than 64 lean clips keeps them on the lane canvas, outlined; a press on one drags the whole selection", async () => {
    const { page, errors, done } = await open();
    // The band sweeps from the audio lane up to the first video lane over frames 105 to 805: clips 10 to 80.
    const { l0, audio, lane } = await leanThousand(page);
    await page.mouse.move(audio.x + 52.5, audio.y + audio.h / 2);
    await page.mouse.down();
    await page.mouse.move(audio.x + 402.5, l0.y + l0.h / 2, { steps: 5 });
    await page.mouse.up();
    const ids = Array.from({ length: 1000 }, (_, i) => `c${String(i).padStart(7, "0")}`);
    assert.deepEqual(await st(page, () => window.__KSRN__.useStore.getState().selectedClipIds), ids.slice(10, 81));
    assert.equal(await page.$$eval(".clip", (els) => els.length), 0);
    // Clip 40 (frames 400 to 410) carries the white outline on the canvas; clip 100 does not.
    const white = (x) => page.$eval('[data-testid="lean-canvas"]', (cv, x) => {
      const r = cv.getBoundingClientRect();
      const k = cv.width / r.width;
      const [red, green, blue] = cv.getContext("2d").getImageData(Math.round((x - r.left) * k), Math.round(8 * k), 1, 1).data;
      return red > 240 && green > 240 && blue > 240;
    }, x);
    assert.deepEqual([await white(lane.x + 202.5), await white(lane.x + 502.5)], [true, false]);
    // A press on clip 40 and 50 px to the right: the 71 clips move 100 frames, still selected.
    await page.mouse.move(lane.x + 202.5, lane.y + lane.h / 2);
    await page.mouse.down();
    await page.mouse.move(lane.x + 252.5, lane.y + lane.h / 2, { steps: 5 });
    await page.mouse.up();
    assert.deepEqual([(await clipOf(page, ids[10])).start, (await clipOf(page, ids[80])).start, (await clipOf(page, ids[81])).start], [200, 900, 810]);
    assert.equal((await st(page, () => window.__KSRN__.useStore.getState().selectedClipIds)).length, 71);
    assert.deepEqual(errors, []);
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
    await page.waitForSelector(`.clip[data-clip-id="${ids[0]}"]`);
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
  ["a float clip's first and last points are taken under the resize handles; the strip away from them still trims", async () => {
    const { page, done } = await open();
    const id = await floatClipShown(page, [{ t: 0, v: 0.2 }, { t: 0.5, v: 0.5 }, { t: 1, v: 0.8 }]);
    const keyframes = () => st(page, (id) => window.__KSRN__.useStore.getState().clips[id].keyframes, id);
    // The true position of a point, in the page.
    const pointAt = (i) => page.$eval(`.clip[data-clip-id="${id}"] [data-kf-index="${i}"] .kf-hit`, (c) => {
      const b = c.ownerSVGElement.getBoundingClientRect();
      return { x: b.left + Number(c.getAttribute("cx")), y: b.top + Number(c.getAttribute("cy")) };
    });
    for (const [i, side, dx, dy] of [[0, "l", 40, -30], [2, "r", -40, 30]]) {
      // 3 px inward from the point's true position, which lies on the clip's border at the right end
      const c = await pointAt(i);
      const p = { x: c.x + (side === "l" ? 3 : -3), y: c.y };
      // the press lands on the resize handle that lies above the point
      assert.equal(await page.evaluate(({ x, y }) => document.elementFromPoint(x, y)?.className, p), `handle ${side}`);
      const before = await keyframes();
      await page.mouse.move(p.x, p.y);
      await page.mouse.down();
      for (let k = 1; k <= 6; k++) await page.mouse.move(p.x + (dx * k) / 6, p.y + (dy * k) / 6);
      await page.mouse.up();
      await until(async () => JSON.stringify(await keyframes()) !== JSON.stringify(before), `point ${i} moved`);
      const after = await keyframes();
      assert.equal(after.length, 3);
      after.forEach((k, j) => j !== i && assert.deepEqual(k, before[j], `point ${j} kept while ${i} was dragged`));
      assert.notDeepEqual(after[i], before[i]);
      assert.deepEqual(await clipOf(page, id), { start: 50, len: 100, track: (await clipOf(page, id)).track, hidden: false });
    }
    // the left strip, far above the first point's circle, trims the clip's start
    const kept = await keyframes();
    const h = await box(page, `.clip[data-clip-id="${id}"] .handle.l`);
    await page.mouse.move(h.x + h.w / 2, h.y + 4);
    await page.mouse.down();
    for (let k = 1; k <= 6; k++) await page.mouse.move(h.x + h.w / 2 + (40 * k) / 6, h.y + 4);
    await page.mouse.up();
    await until(async () => (await clipOf(page, id)).start > 50, "the start trimmed");
    const trimmed = await clipOf(page, id);
    assert.equal(trimmed.start + trimmed.len, 150);
    assert.equal((await keyframes()).length, kept.length);
    await done();
  }],
  ["a click on a float keyframe only selects it; a drag moves it by the pointer's travel, not to the pointer's spot", async () => {
    const { page, done } = await open();
    const start = [{ t: 0, v: 0 }, { t: 0.5, v: 1 }, { t: 1, v: 0.5 }];
    const id = await floatClipShown(page, start);
    const state = () => st(page, (id) => {
      const s = window.__KSRN__.useStore.getState();
      return { keyframes: s.clips[id].keyframes, steps: s._history.length };
    }, id);
    const pointAt = (i) => page.$eval(`.clip[data-clip-id="${id}"] [data-kf-index="${i}"] .kf-hit`, (c) => {
      const b = c.ownerSVGElement.getBoundingClientRect();
      return { x: b.left + Number(c.getAttribute("cx")), y: b.top + Number(c.getAttribute("cy")) };
    });
    const drag = async (from, dx, dy) => {
      await page.mouse.move(from.x, from.y);
      await page.mouse.down();
      for (let k = 1; k <= 6; k++) await page.mouse.move(from.x + (dx * k) / 6, from.y + (dy * k) / 6);
      await frames(page);
      await page.mouse.up();
      await frames(page);
    };
    const before = await state();
    // Pressed 1 px and 7 px below the top point, and released after a 2 px tremble: selected, nothing written.
    for (const [below, tremble] of [[1, 0], [7, 2]]) {
      const c = await pointAt(1);
      await drag({ x: c.x, y: c.y + below }, tremble, 0);
      assert.deepEqual(await state(), before, `a press ${below} px below the point`);
      assert.deepEqual(await st(page, () => window.__KSRN__.useStore.getState().selectedKeyframeIdx?.idx), [1]);
    }
    // A sideways drag of the first point, pressed off its centre, keeps its value.
    const c0 = await pointAt(0);
    await drag({ x: c0.x + 6, y: c0.y - 8 }, 40, 0);
    assert.deepEqual((await state()).keyframes[0], { t: 0, v: 0 });
    const steps = (await state()).steps;
    // Pressed 7 px below the top point and drawn 31 px down: the value falls by 31 px of the 124 px range.
    const c1 = await pointAt(1);
    await drag({ x: c1.x, y: c1.y + 7 }, 0, 31);
    const moved = (await state()).keyframes[1];
    assert.ok(Math.abs(moved.v - 0.75) <= 0.01 && moved.t === 0.5, JSON.stringify(moved));
    assert.equal((await state()).steps, steps + 1, "one undo step for the drag");
    await done();
  }],
  ["a cue card dragged across the folder OFFSET box onto a lane leaves no field focused: Space then starts the show", async () => {
    const { page, done } = await open();
    const { tracks } = await show(page, { cues: 1 });
    // The desktop's web view focuses a text field the pointer crosses during a drag (and may select its text);
    // the page here does the same, so the drag's end has to hand the focus back.
    await page.evaluate(() => {
      window.addEventListener("pointermove", (e) => {
        if (e.buttons && e.target.matches?.('[data-testid="folder-offset"]')) e.target.select();
      });
    });
    const field = page.locator('[data-testid="folder-offset"]');
    const stored = await field.inputValue();
    const card = await page.locator('[data-testid="cue-card"]').boundingBox();
    const over = await field.boundingBox();
    const lane = await laneAt(page, tracks.find((t) => t.kind === "video").id);
    await page.mouse.move(card.x + 40, card.y + card.height / 2);
    await page.mouse.down();
    await page.mouse.move(card.x + 60, card.y + card.height / 2, { steps: 3 });
    await page.mouse.move(over.x + over.width / 2, over.y + over.height / 2, { steps: 6 });
    assert.equal(await field.evaluate((el) => el === document.activeElement), true, "the crossed field took the focus");
    await page.mouse.move(lane.x + 400, lane.y + lane.h / 2, { steps: 8 });
    await page.waitForSelector(".tl-track.dragover");
    await page.mouse.up();
    await until(() => st(page, () => Object.keys(window.__KSRN__.useStore.getState().clips).length === 1), "the cue placed");
    assert.equal(await page.evaluate(() => document.activeElement?.matches("input, textarea") ?? false), false);
    await page.keyboard.press("Space");
    await until(() => st(page, () => window.__KSRN__.useStore.getState().transportMode === "playing"), "the show started by Space");
    assert.equal(await field.inputValue(), stored);
    await st(page, () => window.__KSRN__.transport.transport.stop());
    await done();
  }],
];

await runAndExit(cases, end);
