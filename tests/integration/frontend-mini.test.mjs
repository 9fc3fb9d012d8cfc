// The mini window against the real binary: the main window pushes its document, the mini page polls it and sends
// its commands back through the back end. Both pages share one browser context, as two windows share a host.
import assert from "node:assert/strict";
import { hostOrSkip, launchBrowser, openMainPage, recordInvokes, reloadSlowly, runAndExit, showOfClips, until } from "./frontend-browser.mjs";

const host = await hostOrSkip();
const { browser, close } = await launchBrowser();
const { page, calls } = await openMainPage(browser, host);
const main = (fn, arg) => page.evaluate(fn, arg);
const store = () => main(() => { const s = window.__KSRN__.useStore.getState(); return { active: s.activeFolderId, running: s.running, folders: s.folders.map((f) => f.id) }; });

await showOfClips(page, { port: 9, clips: Array.from({ length: 12 }, (_, i) => [`/composition/layers/1/clips/${i + 1}/connect`, 50 + i * 50, 25, "trigger"]) });
await main(() => window.__KSRN__.useStore.getState().addFolder?.("Zugabe"));
const mini = await page.context().newPage();
await mini.setViewportSize({ width: 1000, height: 560 });
const miniCalls = recordInvokes(mini);
await mini.goto(host.url.replace("/#", "/mini.html#"));
const text = (id) => mini.locator(`[data-testid="${id}"]`).first().textContent();

// A clip of the mini timeline that a drag of `px` pixels moves by whole frames (`delta`) with no snap involved:
// its new start and end keep clear of every other edge and of the playhead.
async function freeClip(px) {
  const g = await mini.evaluate(() => { const g = window.__mini.geometry; return { ppf: g.ppf, r: g.r, head: g.head, boxes: g.boxes.map((b) => ({ id: b.clip.id, x: b.x, y: b.y, w: b.w, h: b.h, start: b.start, dur: b.dur })) }; });
  assert.equal(g.r, 1, "a device scale factor of 1");
  const delta = Math.round(px / g.ppf);
  const reach = Math.max(1, 8 / g.ppf);
  const clip = g.boxes.find((b) => {
    const points = [g.head, ...g.boxes.filter((o) => o.id !== b.id).flatMap((o) => [o.start, o.start + o.dur])];
    return [b.start + delta, b.start + delta + b.dur].every((f) => points.every((p) => Math.abs(p - f) > reach + 0.5));
  });
  assert.ok(clip, "a clip that can move freely");
  return { clip, delta };
}
// Drags `clip` (as freeClip answers it) `px` pixels to the right, in two halves.
async function dragClip(clip, px) {
  const box = await mini.locator('[data-testid="mini-timeline"]').boundingBox();
  const [x, y] = [box.x + clip.x + clip.w / 2, box.y + clip.y + clip.h / 2];
  await mini.mouse.move(x, y);
  await mini.mouse.down();
  await mini.mouse.move(x + px / 2, y, { steps: 5 });
  await mini.mouse.move(x + px, y, { steps: 5 });
  await mini.mouse.up();
}

const cases = [
  ["the mini page shows the show the main window pushes", async () => {
    await until(() => mini.locator('[data-testid="mini-tc"]').count(), "the mini page shows the show", 15000);
    assert.equal(await mini.locator('[data-testid="mini-folder"]').count(), (await store()).folders.length);
    await main(() => { const s = window.__KSRN__.useStore.getState(); s.setActiveFolder(s.folders[0].id); });
    await until(async () => (await text("mini-next-name")) === "New Cue", "the first folder's next cue");
    assert.equal(await text("mini-next-tc"), "-00:00:02:00");
    await until(() => mini.locator('[data-testid="mini-scope"][data-level]').count(), "the input preview draws the scope's answers");
  }],
  ["clicking a folder tile makes that folder active in the main window", async () => {
    const { folders } = await store();
    assert.ok(folders.length >= 2, "a second folder");
    await mini.locator(`[data-testid="mini-folder"][data-id="${folders[1]}"]`).click();
    await until(async () => (await store()).active === folders[1], "the main window switches folders");
    await mini.locator(`[data-testid="mini-folder"][data-id="${folders[0]}"]`).click();
    await until(async () => (await store()).active === folders[0], "and back");
  }],
  ["Space in the mini page starts the main transport", async () => {
    await mini.keyboard.press("Space");
    await until(async () => (await store()).running, "the main transport runs");
    await until(async () => (await mini.locator('[data-testid="mini-play"].on').count()) === 1, "play is highlighted");
    await mini.locator('[data-testid="mini-stop"]').click();
    await until(async () => !(await store()).running, "stopped again");
  }],
  ["while LTC is read the transport buttons are disabled and the tiles still switch folders", async () => {
    await main(() => { const { useStore } = window.__KSRN__; useStore.setState({ ltc: { ...useStore.getState().ltc, reading: true } }); });
    await until(() => mini.locator('[data-testid="mini-play"]').isDisabled(), "play disabled");
    assert.ok(await mini.locator('[data-testid="mini-stop"]').isDisabled());
    const { folders } = await store();
    await mini.locator(`[data-testid="mini-folder"][data-id="${folders[1]}"]`).click();
    await until(async () => (await store()).active === folders[1], "the tile still switches");
    await main(() => { const { useStore } = window.__KSRN__; useStore.setState({ ltc: { ...useStore.getState().ltc, reading: false } }); });
  }],
  ["while playing the mini timecode stays within 2 frames of the main window and the next cue counts down", async () => {
    await main(() => { const s = window.__KSRN__.useStore.getState(); s.setActiveFolder(s.folders[0].id); });
    await mini.keyboard.press("Space");
    await until(async () => (await store()).running, "the main transport runs");
    try {
      const frames = (tc) => { const [h, m, s, f] = tc.split(/[:;]/).map(Number); return ((h * 60 + m) * 60 + s) * 25 + f; };
      // The main window's clock, asked of the back end: the store's frame trails it by the ticks still on their way.
      const clockFrame = async () => {
        let answer = JSON.parse(await host.invoke("mini_state", { seq: 0 }));
        if (typeof answer === "string") answer = JSON.parse(answer);
        return Math.floor(answer.clock.pos);
      };
      const countdowns = [];
      // A sample is judged when the page's last four polls came back within 4 frames each: a report is then dated
      // within 2, and what an earlier slow answer left in the page's clock has faded (a busy machine's slow answer
      // leaves the page no way to know when within it the clock was read).
      let judged = 0;
      const roundTrips = [];
      for (let i = 0; i < 30 && judged < 8; i++) {
        // The mini page is read between two reads of the clock, so its time lies between them.
        const before = await clockFrame();
        // Texts written by a frame that starts after the first read.
        const { tc, next, roundTrip } = await mini.evaluate(async () => {
          for (let i = 0; i < 2; i++) await new Promise((r) => requestAnimationFrame(r));
          return { tc: document.querySelector('[data-testid="mini-tc"]').textContent, next: document.querySelector('[data-testid="mini-next-tc"]').textContent, roundTrip: window.__mini.roundTrip };
        });
        const after = await clockFrame();
        roundTrips.push(Math.round(roundTrip));
        if (!(roundTrip <= 160)) continue;
        judged++;
        assert.ok(frames(tc) >= before - 2 && frames(tc) <= after + 2, `mini ${tc} (${frames(tc)}) against the clock's ${before}..${after}`);
        if (next.startsWith("-")) countdowns.push(frames(next.slice(1)) + frames(tc));
        await new Promise((r) => setTimeout(r, 120));
      }
      assert.equal(judged, 8, `polls answered within 4 frames; the page's slowest of its last four, in ms: ${roundTrips}`);
      // The countdown plus the current time is the next cue's start: it counts down as the time runs.
      assert.ok(countdowns.length >= 4 && countdowns.every((v) => v % 50 === 0), `countdowns point at cue starts: ${countdowns}`);
    } finally {
      await mini.locator('[data-testid="mini-stop"]').click();
      await until(async () => !(await store()).running, "stopped again");
    }
  }],
  ["a scrub on the ruler seeks the main window, and is refused under LTC", async () => {
    const box = await mini.locator('[data-testid="mini-timeline"]').boundingBox();
    const g = await mini.evaluate(() => { const g = window.__mini.geometry; return { lw: g.lw, rh: g.rh, ppf: g.ppf, first: g.first, r: g.r }; });
    const x = g.lw / g.r + 300;
    const want = Math.round(g.first + (300 * g.r) / g.ppf);
    await mini.mouse.move(box.x + x, box.y + 4);
    await mini.mouse.down();
    await mini.mouse.up();
    await until(async () => (await main(() => window.__KSRN__.useStore.getState().currentFrame)) === want, `the main playhead at ${want}`);
    await main(() => { const { useStore } = window.__KSRN__; useStore.setState({ ltc: { ...useStore.getState().ltc, reading: true } }); });
    await until(() => mini.locator('[data-testid="mini-play"]').isDisabled(), "the mini page knows LTC is on");
    const sent = miniCalls.length;
    await mini.mouse.move(box.x + x + 100, box.y + 4);
    await mini.mouse.down();
    await mini.mouse.move(box.x + x + 150, box.y + 4, { steps: 4 });
    await mini.mouse.up();
    await mini.waitForTimeout(300);
    assert.deepEqual(miniCalls.slice(sent).filter((c) => c.name === "mini_cmd"), []);
    await main(() => { const { useStore } = window.__KSRN__; useStore.setState({ ltc: { ...useStore.getState().ltc, reading: false } }); });
    await until(async () => !(await mini.locator('[data-testid="mini-play"]').isDisabled()), "LTC off again");
  }],
  ["a state push handled after a newer one, or lost on its way, still leaves the mini page the main window's state", async () => {
    const ltcOn = async () => {
      let answer = JSON.parse(await host.invoke("mini_state", { seq: 0 }));
      if (typeof answer === "string") answer = JSON.parse(answer);
      return answer.app?.ltc?.on;
    };
    const setLtc = (on) => main((reading) => { const { useStore } = window.__KSRN__; useStore.setState({ ltc: { ...useStore.getState().ltc, reading } }); }, on);
    // On a busy machine one push may reach the back end after the next one: the first push after LTC is switched on
    // is held back 800 ms while LTC goes off again.
    let held = 0;
    let heldDone = false;
    const late = async (route) => {
      if (held++ > 0) return route.continue();
      await new Promise((r) => setTimeout(r, 800));
      await route.fulfill({ response: await route.fetch() });
      heldDone = true;
    };
    await page.route("**/__ksrn/invoke/mini_set_state", late);
    try {
      await setLtc(true);
      await until(() => held > 0, "a push on its way");
      await setLtc(false);
      await until(() => heldDone, "the held push handled");
    } finally {
      await page.unroute("**/__ksrn/invoke/mini_set_state", late);
    }
    await until(async () => (await ltcOn()) === false, "the back end holds LTC off, the latest state", 3000);
    await until(async () => !(await mini.locator('[data-testid="mini-play"]').isDisabled()), "the mini page shows LTC off");
    // A push that fails on its way is sent again, though nothing changes in the show after it.
    let lost = 0;
    const lose = (route) => (lost++ > 0 ? route.continue() : route.abort());
    await page.route("**/__ksrn/invoke/mini_set_state", lose);
    try {
      await setLtc(true);
      await until(async () => (await ltcOn()) === true, "the back end holds LTC on after a lost push", 3000);
      assert.ok(lost >= 2, `the lost push was sent again (${lost} sent)`);
      await until(() => mini.locator('[data-testid="mini-play"]').isDisabled(), "the mini page shows LTC on");
    } finally {
      await page.unroute("**/__ksrn/invoke/mini_set_state", lose);
      await setLtc(false);
    }
    await until(async () => !(await mini.locator('[data-testid="mini-play"]').isDisabled()), "LTC off again");
  }],
  ["dragging a clip 100 px right moves it by whole frames as one undo step", async () => {
    const { clip, delta } = await freeClip(100);
    const history = await main(() => window.__KSRN__.useStore.getState()._history.length);
    await dragClip(clip, 100);
    const startOf = () => main((id) => window.__KSRN__.useStore.getState().clips[id]?.startFrame, clip.id);
    await until(async () => (await startOf()) === clip.start + delta, `the clip at ${clip.start + delta}`);
    assert.equal(await main(() => window.__KSRN__.useStore.getState()._history.length), history + 1, "one undo step");
    await until(() => mini.evaluate(() => Object.keys(window.__mini.overrides).length === 0), "the mini page drops its override");
    await page.bringToFront();
    await page.keyboard.press("Control+z");
    await until(async () => (await startOf()) === clip.start, "one Ctrl+Z in the main window restores it");
    await mini.bringToFront();
  }],
  ["the delete button deletes the selection and the undo button brings it back", async () => {
    const g = await mini.evaluate(() => { const g = window.__mini.geometry; return { headX: g.headX, boxes: g.boxes.map((b) => ({ id: b.clip.id, x: b.x, y: b.y, w: b.w, h: b.h })) }; });
    // Away from the playhead, where a press scrubs.
    const clip = g.boxes.find((b) => Math.abs(b.x + b.w / 2 - g.headX) > 20);
    const box = await mini.locator('[data-testid="mini-timeline"]').boundingBox();
    await mini.mouse.click(box.x + clip.x + clip.w / 2, box.y + clip.y + clip.h / 2);
    await until(async () => (await main(() => window.__KSRN__.useStore.getState().selectedClipIds)).includes(clip.id), "the main window selects it");
    await mini.locator('[data-testid="mini-del"]').click();
    const exists = () => main((id) => !!window.__KSRN__.useStore.getState().clips[id], clip.id);
    await until(async () => !(await exists()), "the clip is deleted");
    await until(() => mini.locator('[data-testid="mini-undo"]').isEnabled(), "undo offered");
    await mini.locator('[data-testid="mini-undo"]').click();
    await until(exists, "the clip is back");
  }],
  ["a song's left edge stops at the song's beginning", async () => {
    const id = await main(() => {
      const { useStore } = window.__KSRN__;
      const s = useStore.getState();
      const folder = s.folders.find((f) => f.id === s.activeFolderId);
      const track = (folder.tracks ?? s.tracks).find((t) => t.kind === "audio");
      const clip = { id: "songclip", folderId: folder.id, track: track.id, cueId: null, name: "Song", color: "#22d3ee", startFrame: 400, durationFrames: 200, isMusic: true, audioOffset: 1, audioDuration: 30 };
      useStore.setState({ clips: { ...s.clips, [clip.id]: clip } });
      return clip.id;
    });
    await until(() => mini.evaluate((id) => window.__mini.geometry?.boxes.some((b) => b.clip.id === id), id), "the song on the mini timeline");
    const b = await mini.evaluate((id) => { const b = window.__mini.geometry.boxes.find((x) => x.clip.id === id); return { x: b.x, y: b.y, h: b.h }; }, id);
    const box = await mini.locator('[data-testid="mini-timeline"]').boundingBox();
    const [x, y] = [box.x + b.x + 2, box.y + b.y + b.h / 2];
    await mini.mouse.move(x, y);
    await mini.mouse.down();
    await mini.mouse.move(x - 150, y, { steps: 6 });
    await mini.mouse.up();
    const clip = () => main((id) => { const c = window.__KSRN__.useStore.getState().clips[id]; return [c.startFrame, c.durationFrames, c.audioOffset]; }, id);
    await until(async () => (await clip())[0] !== 400, "the song's trim applied").catch(async (e) => {
      throw new Error(`${e.message}: ${JSON.stringify({ b, edits: miniCalls.filter((c) => c.name === "mini_edit").slice(-3), clip: await clip() })}`);
    });
    assert.deepEqual(await clip(), [375, 225, 0]);
  }],
  ["the pin flips always on top and is remembered", async () => {
    await until(() => mini.evaluate(() => window.__miniTop === true), "kept on top from the start");
    await mini.locator('[data-testid="mini-pin"]').click();
    await until(() => mini.evaluate(() => window.__miniTop === false && localStorage.getItem("ksrn.mini.pin") === "false"), "released and stored");
    await mini.locator('[data-testid="mini-pin"]').click();
    await until(() => mini.evaluate(() => window.__miniTop === true && localStorage.getItem("ksrn.mini.pin") === "true"), "on top again");
  }],
  ["switching the main window's language switches the mini page's", async () => {
    await main(() => window.__KSRN__.i18n.setLang("de"));
    await until(() => mini.evaluate(() => document.documentElement.lang === "de"), "the mini page follows the language", 5000);
    await main(() => window.__KSRN__.i18n.setLang("en"));
  }],
  ["a tile clicked while the main window reloads switches folders once the main window has restored its show", async () => {
    const { folders } = await store();
    await until(() => mini.locator(`[data-testid="mini-folder"][data-id="${folders[0]}"]`).count(), "the mini page's tiles", 15000);
    await main((id) => window.__KSRN__.useStore.getState().setActiveFolder(id), folders[1]);
    const lastSave = () => calls.filter((c) => c.name === "autosave_put_state").at(-1);
    await until(() => lastSave() && JSON.parse(lastSave().body.state).activeFolderId === folders[1], "the active folder saved");
    await lastSave().answered();
    const mirrored = await until(() => calls.find((c) => c.name === "session_put_light" && JSON.stringify(c.body).includes(folders[0])), "the show mirrored");
    await mirrored.answered();
    const before = calls.length;
    const { loaded } = await reloadSlowly(page);
    await mini.locator(`[data-testid="mini-folder"][data-id="${folders[0]}"]`).click();
    assert.equal(await main(() => window.__KSRN__ === undefined), true, "the click falls before the main page's script runs");
    await loaded;
    await until(() => calls.slice(before).find((c) => c.name === "autosave_boot_ok"), "the reloaded main window's start-up", 15000);
    assert.equal((await store()).active, folders[0]);
  }],
  ["a clip dragged while the main window reloads is moved once the main window has restored its show", async () => {
    await until(() => mini.evaluate(() => window.__mini.geometry?.boxes.length > 0), "the mini timeline's clips", 15000);
    const { clip, delta } = await freeClip(100);
    const mirrored = calls.filter((c) => c.name === "session_put_light").at(-1);
    assert.ok(mirrored && JSON.stringify(mirrored.body).includes(clip.id), "the show mirrored");
    await mirrored.answered();
    const before = calls.length;
    const { loaded } = await reloadSlowly(page);
    await dragClip(clip, 100);
    assert.equal(await main(() => window.__KSRN__ === undefined), true, "the drag falls before the main page's script runs");
    await loaded;
    await until(() => calls.slice(before).find((c) => c.name === "autosave_boot_ok"), "the reloaded main window's start-up", 15000);
    assert.equal(await main((id) => window.__KSRN__.useStore.getState().clips[id]?.startFrame, clip.id), clip.start + delta);
    await until(() => mini.evaluate(() => Object.keys(window.__mini.overrides).length === 0), "the mini page drops its override");
  }],
];

await runAndExit(cases, async () => {
  await close();
  await host.stop();
  host.cleanup();
});
