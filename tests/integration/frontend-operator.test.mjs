// What the operator types and sees is what the show does, in Chromium against the real binary: timecode and delay
// fields that refuse typos with a visible line, the inspector's trigger time moving the cue's clip, the cue list's
// selection count after a delete, the lane menu's paste at its own frame, a menu or help tip that a scroll made
// before it or the view following the playhead leaves open, a double click on a closed folder.
import assert from "node:assert/strict";
import { box, frames, laneAt, show, st } from "./editing-page.mjs";
import { runAndExit, sharedPageSession, until } from "./frontend-browser.mjs";

const { open, end } = await sharedPageSession({
  reset: () => {
    const { useStore, transport } = window.__KSRN__;
    transport.transport.stop();
    useStore.getState().updateLtc({ delayMs: 0, videoMs: 0 });
  },
});

const value = (page, sel) => page.$eval(sel, (i) => i.value);
const refusal = (page) => page.evaluate(() => document.querySelector('[data-testid="entry-refusal"]')?.textContent ?? null);

// Types `text` into the field and leaves it with Enter.
async function typeInto(page, sel, text) {
  await page.click(sel, { clickCount: 3 });
  await page.keyboard.press("Control+a");
  await page.keyboard.type(text);
  await page.keyboard.press("Enter");
}

const left = (page) => page.$eval(".timeline-scroll", (el) => el.scrollLeft);

// A show playing from frame 3000, far enough in for the view to follow the playhead; answers once it does.
async function playFollowing(page) {
  const made = await show(page, { clips: [["A", 100, 30], ["B", 6000, 30]] });
  await st(page, () => window.__KSRN__.transport.transport.play());
  await st(page, () => window.__KSRN__.transport.transport.seek(3000));
  const from = await left(page);
  await until(async () => (await left(page)) > from, "the view following the playhead");
  return made;
}

const clipStart = (page, id) => st(page, (id) => window.__KSRN__.useStore.getState().clips[id]?.startFrame, id);

const cases = [
  ["a frame count at or past the rate is refused in every time field with a visible line; full-width digits read", async () => {
    const { page, errors } = await open();
    const { ids } = await show(page, { clips: [["A", 100, 60]] });
    await st(page, (id) => window.__KSRN__.useStore.getState().selectClip(id), ids[0]);
    const folder = await st(page, () => window.__KSRN__.useStore.getState().activeFolderId);
    const start = '[data-testid="insp-start"]';
    await page.waitForSelector(start);
    const stored = {
      [start]: () => clipStart(page, ids[0]),
      '[data-testid="insp-length"]': () => st(page, (id) => window.__KSRN__.useStore.getState().clips[id].durationFrames, ids[0]),
      '[data-testid="folder-offset"]': () => st(page, (f) => window.__KSRN__.useStore.getState().folders.find((x) => x.id === f).offsetFrames ?? 0, folder),
      '[data-testid="tb-offset"]': () => st(page, () => window.__KSRN__.useStore.getState().offsetFrames),
    };
    for (const [sel, read] of Object.entries(stored)) {
      const before = await read();
      const shown = await value(page, sel);
      await typeInto(page, sel, "00:00:02:45");
      assert.equal(await read(), before, `${sel} keeps its time`);
      assert.equal(await value(page, sel), shown, `${sel} shows the stored time again`);
      assert.equal(await page.$eval(sel, (i) => i.getAttribute("aria-invalid")), "true");
      assert.match(await refusal(page), /00–29/, `${sel} says why`);
      await page.focus(sel);
      assert.equal(await refusal(page), null, "the next focus clears the mark");
      assert.equal(await page.$eval(sel, (i) => i.getAttribute("aria-invalid")), null);
    }
    // Seconds past 59 carry; full-width digits and colons from a Japanese keyboard read as ASCII.
    await typeInto(page, start, "00:00:99:00");
    assert.equal(await clipStart(page, ids[0]), 99 * 30);
    assert.equal(await value(page, start), "00:01:39:00");
    await typeInto(page, start, "００：００：０２：１５");
    assert.equal(await clipStart(page, ids[0]), 75);
    assert.equal(await value(page, start), "00:00:02:15");
    // A length of 0 is stored as 1 frame, and the field says so.
    await typeInto(page, '[data-testid="insp-length"]', "00:00:00:00");
    assert.equal(await stored['[data-testid="insp-length"]'](), 1);
    await until(async () => (await value(page, '[data-testid="insp-length"]')) === "00:00:00:01", "the stored length shown");
    assert.deepEqual(errors, []);
  }],

  ["the trigger time of a cue shown without its clip shows and moves its earliest clip; a cue without clips keeps its own", async () => {
    const { page } = await open();
    const { ids } = await show(page, { clips: [["A", 100, 60]], cues: 1 });
    const [cueA, lone] = await st(page, (id) => {
      const s = window.__KSRN__.useStore.getState();
      const cueA = s.clips[id].cueId;
      // a second, later clip of the same cue
      s.placeClip(cueA, s.clips[id].track, 400);
      return [cueA, Object.keys(s.cues).find((c) => c !== cueA)];
    }, ids[0]);
    const inspect = (cue) => st(page, (cue) => window.__KSRN__.useStore.setState({ selectedCueId: cue, selectedClipId: null, selectedClipIds: [] }), cue);
    await inspect(cueA);
    const start = '[data-testid="insp-start"]';
    await until(async () => (await value(page, start)) === "00:00:03:10", "the earliest clip's start");
    await typeInto(page, start, "00:00:05:00");
    assert.equal(await clipStart(page, ids[0]), 150, "the clip moved");
    const fires = await st(page, (cue) => Object.values(window.__KSRN__.useStore.getState().clips).filter((c) => c.cueId === cue).map((c) => c.startFrame).sort((a, b) => a - b), cueA);
    assert.deepEqual(fires, [150, 400]);
    assert.equal(await value(page, start), "00:00:05:00");

    await inspect(lone);
    await until(async () => (await value(page, start)) === "00:00:00:00", "the lone cue's trigger frame");
    await typeInto(page, start, "00:00:02:00");
    assert.equal(await st(page, (cue) => window.__KSRN__.useStore.getState().cues[cue].triggerFrame, lone), 60);
  }],

  ["a stray letter in an LTC delay keeps the working value, says so, and Save stores it", async () => {
    const { page } = await open();
    await st(page, () => window.__KSRN__.openLtcSettings());
    for (const field of ["delayMs", "videoMs"]) {
      const sel = `[data-testid="delay-${field}"]`;
      await page.waitForSelector(sel);
      await page.click(sel, { clickCount: 3 });
      await page.keyboard.press("Control+a");
      await page.keyboard.type("125");
      await page.keyboard.type("e");
      await page.keyboard.press("Tab");
      assert.equal(await value(page, sel), "125", `${field} shows the working value again`);
      assert.match(await refusal(page), /125/);
    }
    assert.match(await page.textContent('[data-testid="delay-total"]'), /250 ms earlier/);
    await page.click('[data-testid="ltc-save"]');
    await page.waitForSelector('[data-testid="ltc-settings"]', { state: "detached" });
    assert.deepEqual(await st(page, () => {
      const { delayMs, videoMs } = window.__KSRN__.useStore.getState().ltc;
      return [delayMs, videoMs];
    }), [125, 125]);
  }],

  ["after Delete takes a cue's only clip and the cue, the selection bar counts no cue and its buttons are off", async () => {
    const { page } = await open();
    const { ids } = await show(page, { clips: [["A", 100, 60]] });
    const b = await box(page, `.clip[data-clip-id="${ids[0]}"]`);
    await page.mouse.click(b.x + b.w / 2, b.y + b.h / 2);
    await until(() => st(page, () => window.__KSRN__.useStore.getState().selectedCueId), "the clip's cue selected");
    assert.equal((await page.textContent(".cue-selbar .chip")).trim(), "1 sel");
    await page.keyboard.press("Delete");
    await until(() => st(page, () => !Object.keys(window.__KSRN__.useStore.getState().cues).length), "the cue gone with its clip");
    await until(async () => (await page.textContent(".cue-selbar .chip")).trim() === "0 sel", "no cue counted");
    const off = await page.$$eval(".cue-selbar .btn.danger", (bs) => bs.map((x) => x.disabled));
    assert.deepEqual(off, [true]);
  }],

  ["the lane menu's Paste here pastes at the frame it was opened on, not at the playhead", async () => {
    const { page } = await open();
    const { ids, tracks } = await show(page, { clips: [["A", 100, 30]], playhead: 500 });
    await st(page, (id) => {
      const s = window.__KSRN__.useStore.getState();
      s.selectClip(id);
      s.copySelectedClips(false);
      s.setZoom(1);
    }, ids[0]);
    await page.waitForFunction(() => window.__KSRN__.useStore.getState().zoom === 1);
    const lane = await laneAt(page, tracks.find((t) => t.kind === "video").id);
    await page.mouse.click(lane.x + 300, lane.y + lane.h / 2, { button: "right" });
    await page.click('.ctx-item:has-text("Paste here")');
    const starts = await st(page, () => Object.values(window.__KSRN__.useStore.getState().clips).map((c) => c.startFrame).sort((a, b) => a - b));
    assert.deepEqual(starts, [100, 300]);
  }],

  ["a lane menu opened before the frame that delivers a zoom's scroll stays open", async () => {
    const { page } = await open();
    const { tracks } = await show(page, { clips: [["A", 100, 30]], playhead: 500 });
    const lane = await laneAt(page, tracks.find((t) => t.kind === "video").id);
    // The zoom moves the view at once, but its scroll event waits for the next frame. A press the browser had
    // queued behind the zoom (a slow frame on a busy machine) opens the menu before that frame.
    const [before, after, opened] = await page.evaluate(async (y) => {
      const scroller = document.querySelector(".timeline-scroll");
      const view = scroller.getBoundingClientRect();
      const x = view.left + view.width / 2;
      const before = scroller.scrollLeft;
      window.__KSRN__.useStore.getState().setZoom(1);
      for (let k = 0; k < 5; ++k) await Promise.resolve();
      const after = scroller.scrollLeft;
      const at = { bubbles: true, cancelable: true, clientX: x, clientY: y, button: 2 };
      document.elementFromPoint(x, y).dispatchEvent(new MouseEvent("contextmenu", at));
      for (let k = 0; k < 5; ++k) await Promise.resolve();
      return [before, after, document.querySelector('[data-testid="ctx-menu"]') !== null];
    }, lane.y + lane.h / 2);
    assert.notEqual(after, before, "the zoom scrolled the view before the press");
    assert.ok(opened, "the press opened the menu before the frame");
    await frames(page, 3);
    assert.ok(await page.$('.ctx-item:has-text("Paste here")'), "the menu is still open");
  }],

  ["while the show plays, the lane menu stays open over a view that holds still, and the view follows again once it closes", async () => {
    const { page } = await open();
    const { tracks } = await playFollowing(page);
    const lane = await laneAt(page, tracks.find((t) => t.kind === "video").id);
    const view = await box(page, ".timeline-scroll");
    await page.mouse.click(view.x + view.w * 0.7, lane.y + lane.h / 2, { button: "right" });
    await page.waitForSelector('[data-testid="ctx-menu"]');
    const held = await left(page);
    await new Promise((r) => setTimeout(r, 400));
    await frames(page, 3);
    assert.ok(await page.$('[data-testid="ctx-menu"]'), "the menu is still open");
    assert.equal(await left(page), held, "the view held still under it");
    await page.keyboard.press("Escape");
    await until(async () => (await left(page)) > held, "the view following again");
  }],

  ["while the show plays, a help tip stays open as the timeline follows; a scroll of the panel that holds it closes it", async () => {
    const { page } = await open();
    await playFollowing(page);
    await page.click('[data-testid="osc-help"]');
    const moved = await left(page);
    await until(async () => (await left(page)) > moved, "the view following on");
    await frames(page, 2);  // its scroll events delivered
    assert.ok(await page.$('[data-testid="help-tip-pop"]'), "the tip is still open");
    await st(page, () => document.querySelector('[data-testid="osc-help"]').parentElement.dispatchEvent(new Event("scroll")));
    await page.waitForSelector('[data-testid="help-tip-pop"]', { state: "detached" });
  }],

  ["a double click on a closed folder's name renames that folder, though opening it moved the rows", async () => {
    const { page } = await open();
    const second = await st(page, () => {
      const S = () => window.__KSRN__.useStore.getState();
      S().addCue({ name: "Cue 1" });
      const first = S().activeFolderId;
      const id = S().addFolder("Second");
      S().setActiveFolder(first);
      return id;
    });
    const name = `.folder-row[data-folder-id="${second}"] .folder-name`;
    await page.waitForSelector(name);
    const b = await box(page, name);
    await page.mouse.dblclick(b.x + b.w / 2, b.y + b.h / 2);
    await page.waitForSelector(`.folder-row[data-folder-id="${second}"] .folder-name-edit`);
    await page.keyboard.press("Control+a");
    await page.keyboard.type("Renamed");
    await page.keyboard.press("Enter");
    const f = await st(page, (id) => window.__KSRN__.useStore.getState().folders.find((x) => x.id === id), second);
    assert.deepEqual([f.name, f.offsetFrames ?? 0], ["Renamed", 0]);
  }],
];

await runAndExit(cases, end);
