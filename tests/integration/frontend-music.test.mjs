// The music library, song playback and song notes in Chromium against the browser host: adding and deleting
// songs, drops on lanes, playback kept with the transport, the notes lane and the two note modals.
import assert from "node:assert/strict";
import { hostOrSkip, launchBrowser, openMainPage, runAndExit, until, wavBytes } from "./frontend-browser.mjs";

const host = await hostOrSkip();
const { browser, close } = await launchBrowser({ args: ["--autoplay-policy=no-user-gesture-required"] });
const { page, calls } = await openMainPage(browser, host);
const errors = [];
page.on("pageerror", (e) => errors.push(e.message));

const S = (fn, arg) => page.evaluate(fn, arg);
const dialogTitle = () => page.locator(".app-dialog h3, .app-dialog .title, .app-dialog").first().innerText().catch(() => "");
const closeDialog = async (id = "ok") => {
  await page.locator(`[data-testid="dialog-${id}"]`).click();
  await page.locator(`[data-testid="dialog-${id}"]`).waitFor({ state: "detached" });
};
const file = (name, bytes, mimeType = "audio/wav") => ({ name, mimeType, buffer: bytes });

// A new project at 30 fps; `songs` are added with playable blob addresses built from generated WAV bytes.
async function freshShow(songs = []) {
  await S(() => {
    const { useStore } = window.__KSRN__;
    useStore.getState().newProject();
    useStore.getState().setZoom(2);
    useStore.getState().setTrackHeight(36);
  });
  const ids = [];
  for (const s of songs)
    ids.push(
      await S(
        ({ b64, name, seconds, notes }) => {
          const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
          const url = b64 ? URL.createObjectURL(new Blob([bytes], { type: "audio/wav" })) : null;
          const peaks = Array.from({ length: 1600 }, (_, i) => (i % 7) / 7);
          return window.__KSRN__.useStore.getState().addMusic({ name, duration: seconds, size: bytes.length, url, dataUrl: null, mime: "audio/wav", peaks, notes });
        },
        { b64: s.bytes ? s.bytes.toString("base64") : "", name: s.name, seconds: s.seconds, notes: s.notes ?? [] },
      ),
    );
  return ids;
}
const audioTrack = () => S(() => window.__KSRN__.useStore.getState().tracks.find((t) => t.kind === "audio").id);
const place = (musicId, frame = 0) =>
  S(
    async ({ musicId, frame }) => {
      const s = window.__KSRN__.useStore.getState();
      return s.placeMusicClip({ musicId }, s.tracks.find((t) => t.kind === "audio").id, frame);
    },
    { musicId, frame },
  );
const songs = () => S(() => window.__KSRN__.useStore.getState().musicLibrary.map((m) => ({ name: m.name, duration: m.duration, peaks: m.peaks.length, size: m.size })));
// The timeline scrolled to its start and down to the notes lane.
const showLane = () =>
  S(() => {
    const el = document.querySelector(".timeline-scroll");
    el.scrollTop = el.scrollHeight;
    el.scrollLeft = 0;
  });
const clipCount = () => S(() => Object.keys(window.__KSRN__.useStore.getState().clips).length);

await runAndExit(
  [
    [
      "the file picker adds the audio files in name order and skips a text file silently; a text file alone is refused",
      async () => {
        await freshShow();
        await page.locator('[data-testid="music-file-input"]').setInputFiles([file("b-second.wav", wavBytes(1.5)), file("a-first.wav", wavBytes(3.0)), file("notes.txt", Buffer.from("hello"), "text/plain")]);
        await until(async () => (await songs()).length === 2 && (await page.locator(".music-drop").innerText()).includes("Drop"), "two songs");
        const got = await songs();
        assert.deepEqual(got.map((s) => s.name), ["a-first.wav", "b-second.wav"]);
        assert.deepEqual(got.map((s) => s.peaks), [1600, 1600]);
        assert.equal(await page.locator('[data-testid="music-duration"]').first().innerText(), "0:03");
        assert.equal(await page.locator('[data-testid="music-size"]').first().innerText(), `${(wavBytes(3.0).length / 1e6).toFixed(1)} MB`);
        assert.equal(await page.locator('[data-testid^="dialog-"]').count(), 0);

        await page.locator('[data-testid="music-file-input"]').setInputFiles([file("only.txt", Buffer.from("x"), "text/plain")]);
        await page.locator('[data-testid="dialog-ok"]').waitFor();
        assert.match(await page.locator(".app-dialog").innerText(), /Not an audio file/);
        await closeDialog();
        assert.equal((await songs()).length, 2);
      },
    ],
    [
      "deleting a song used by two clips asks first and takes the clips; undo brings them back; an unused song goes without a question",
      async () => {
        const [used, unused] = await freshShow([{ name: "Used.wav", seconds: 4 }, { name: "Unused.wav", seconds: 4 }]);
        await place(used, 0);
        await place(used, 300);
        await page.locator(`[data-music-id="${used}"] button[title="Remove"]`).click();
        await page.locator('[data-testid="dialog-yes"]').waitFor();
        assert.match(await page.locator(".app-dialog").innerText(), /Delete music\?/);
        await closeDialog("yes");
        assert.equal(await clipCount(), 0);
        await page.locator('[data-testid="timeline"]').click({ position: { x: 300, y: 8 } });
        await page.keyboard.press("Control+z");
        await until(async () => (await clipCount()) === 2, "clips back after undo");
        await page.locator(`[data-music-id="${unused}"] button[title="Remove"]`).click();
        await until(async () => (await songs()).length === 1, "unused song removed");
        assert.equal(await page.locator('[data-testid^="dialog-"]').count(), 0);
      },
    ],
    [
      "a song clip is locked while its folder plays and free again once stopped",
      async () => {
        const [song] = await freshShow([{ name: "Lock.wav", seconds: 40 }]);
        const id = await place(song, 0);
        const clip = page.locator(`[data-clip-id="${id}"]`);
        const locked = () => clip.evaluate((el) => el.classList.contains("locked"));
        assert.equal(await locked(), false);
        await S(() => window.__KSRN__.transport.transport.playSmart());
        await until(locked, "locked while playing");
        await S(() => window.__KSRN__.transport.transport.stop());
        await until(async () => !(await locked()), "free once stopped");
      },
    ],
    [
      "songs dragged from the panel land on audio lanes only; desktop files dropped on A1 become songs with clips end to end, a broken one is reported",
      async () => {
        const [song] = await freshShow([{ name: "Drag.wav", seconds: 2 }]);
        const card = page.locator(`[data-music-id="${song}"]`);
        const dragTo = async (lane) => {
          const from = await card.boundingBox();
          const to = await page.locator(`.tl-track[data-track-id="${lane}"]`).boundingBox();
          await page.mouse.move(from.x + 20, from.y + 20);
          await page.mouse.down();
          await page.mouse.move(from.x + 40, from.y + 30, { steps: 3 });
          await page.mouse.move(to.x + 200, to.y + to.height / 2, { steps: 8 });
          await page.mouse.up();
        };
        const video = await S(() => window.__KSRN__.useStore.getState().tracks.find((t) => t.kind === "video").id);
        await dragTo(video);
        assert.equal(await clipCount(), 0);
        const a1 = await audioTrack();
        await dragTo(a1);
        await until(async () => (await clipCount()) === 1, "song placed on A1");

        await freshShow();
        const lane = await audioTrack();
        const good = wavBytes(10).toString("base64");
        const bad = Buffer.from(Array.from({ length: 4000 }, (_, i) => (i * 7919) % 256)).toString("base64");
        await S(
          ({ lane, good, bad }) => {
            const el = document.querySelector(`.tl-track[data-track-id="${lane}"]`);
            const box = el.getBoundingClientRect();
            const dt = new DataTransfer();
            const bytes = (b64) => Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
            dt.items.add(new File([bytes(good)], "one.wav", { type: "audio/wav" }));
            dt.items.add(new File([bytes(bad)], "broken.wav", { type: "audio/wav" }));
            dt.items.add(new File([bytes(good)], "two.wav", { type: "audio/wav" }));
            // Frame 60 at zoom 2.
            el.dispatchEvent(new DragEvent("drop", { dataTransfer: dt, clientX: box.left + 120, clientY: box.top + 5, bubbles: true, cancelable: true }));
          },
          { lane, good, bad },
        );
        await page.locator('[data-testid="dialog-ok"]').waitFor();
        assert.match(await page.locator(".app-dialog").innerText(), /Couldn't add music[\s\S]*"broken\.wav"/);
        await closeDialog();
        await until(async () => (await songs()).length === 2, "two songs from the desktop");
        const starts = await S(() => Object.values(window.__KSRN__.useStore.getState().clips).map((c) => c.startFrame).sort((a, b) => a - b));
        assert.deepEqual(starts, [60, 360]);
      },
    ],
    [
      "playback follows the transport: started in place, a seek followed, parked while stopped, another folder silent, a broken address reported once",
      async () => {
        const [song, broken] = await freshShow([
          { name: "Play.wav", seconds: 8, bytes: wavBytes(8) },
          { name: "Broken.wav", seconds: 8, bytes: Buffer.from(Array.from({ length: 9000 }, (_, i) => (i * 31) % 256)) },
        ]);
        await place(song, 0);
        const other = await S(() => {
          const s = window.__KSRN__.useStore.getState();
          const main = s.activeFolderId;
          const f = s.addFolder("Other");
          return { main, f };
        });
        await S(({ song }) => {
          const s = window.__KSRN__.useStore.getState();
          const tracks = s.folders.find((f) => f.id === s.activeFolderId).tracks;
          s.placeMusicClip({ musicId: song }, tracks.find((t) => t.kind === "audio").id, 0);
        }, { song });
        await S(({ main }) => window.__KSRN__.useStore.getState().setActiveFolder(main), other);
        await place(broken, 600);
        const state = () =>
          S(() => {
            const K = window.__KSRN__;
            const s = K.useStore.getState();
            const clips = Object.values(s.clips);
            const byId = new Map(K.music().map((m) => [m.id, m]));
            return { frame: K.transport.runningFrame(), fps: s.fps, els: clips.map((c) => ({ folder: c.folderId, start: c.startFrame, name: c.name, el: byId.get(c.id) })) };
          });
        await page.locator('[data-testid="timeline"]').click({ position: { x: 300, y: 8 } });
        await page.keyboard.press("Space");
        await until(async () => (await state()).els.some((e) => e.el && !e.el.paused && e.folder === other.main), "song playing");
        await page.waitForTimeout(1000);
        let st = await state();
        const here = st.els.find((e) => e.folder === other.main && e.name === "Play.wav");
        const offset = here.el.position - st.frame / st.fps;
        console.log(`# song position minus clip position after 1 s: ${offset.toFixed(3)} s`);
        assert.ok(Math.abs(offset) < 0.3, `offset ${offset}`);
        assert.equal(st.els.find((e) => e.folder === other.f).el.paused, true);

        const seekAt = await S(() => {
          const K = window.__KSRN__;
          const now = performance.now();
          K.transport.transport.seek(K.transport.runningFrame() + 60);
          return now;
        });
        const drifts = [];
        await until(async () => {
          const s = await state();
          const e = s.els.find((x) => x.folder === other.main && x.name === "Play.wav");
          drifts.push((e.el.position - s.frame / s.fps).toFixed(3));
          return Math.abs(e.el.position - s.frame / s.fps) < 0.15;
        }, "song following the seek", 3000).catch(async (e) => {
          const events = await S((at) => window.__KSRN__.musicEv().filter((x) => x.t >= at - 100).map((x) => `${Math.round(x.t - at)} ${x.type} ${x.pos ?? ""}`), seekAt);
          throw new Error(`${e.message}: song minus clip ${drifts.join(" ")} s; the song's events after the seek (ms): ${events.join(", ")}`);
        });
        const followMs = await S((at) => (window.__KSRN__.musicEv().find((e) => e.type === "seeking" && e.t >= at)?.t ?? Infinity) - at, seekAt);
        console.log(`# seek followed after ${followMs.toFixed(0)} ms (page clock)`);
        assert.ok(followMs <= 400, `followed after ${followMs} ms`);

        await page.keyboard.press("Space");
        await S(() => window.__KSRN__.transport.transport.stop());
        await S(() => window.__KSRN__.transport.transport.seek(90));
        await until(async () => {
          const s = await state();
          const e = s.els.find((x) => x.folder === other.main && x.name === "Play.wav");
          return e.el.paused && Math.abs(e.el.position - 3) < 0.07;
        }, "parked at the clip position", 3000);

        await until(() => S(() => window.__KSRN__.music().some((m) => m.retried)), "one reload of the broken song", 5000);
        await until(() => S(() => window.__KSRN__.useStore.getState().oscLog.some((l) => l.msg.includes('Cannot load music "Broken.wav"'))), "the load error logged", 5000);
        await page.waitForTimeout(1000);
        assert.equal(await S(() => window.__KSRN__.useStore.getState().oscLog.filter((l) => l.msg.includes("Cannot load music")).length), 1);
      },
    ],
    [
      "a song whose element begins to play half a second late is brought to the clip position once it plays",
      async () => {
        const [song] = await freshShow([{ name: "Late.wav", seconds: 8, bytes: wavBytes(8) }]);
        await place(song, 0);
        // As on a loaded machine: the element begins to play 500 ms after it was asked to, from where it was put,
        // while the transport runs on.
        await S(() => {
          const play = HTMLMediaElement.prototype.play;
          window.__playNow = play;
          HTMLMediaElement.prototype.play = function () {
            return new Promise((r) => setTimeout(r, 500)).then(() => play.call(this));
          };
        });
        const reading = () =>
          S(() => {
            const K = window.__KSRN__;
            const s = K.useStore.getState();
            const [m] = K.music();
            return { paused: m.paused, offset: m.position - (K.transport.runningFrame() - s.clips[m.id].startFrame) / s.fps };
          });
        try {
          await page.locator('[data-testid="timeline"]').click({ position: { x: 300, y: 8 } });
          const pressAt = await S(() => performance.now());
          await page.keyboard.press("Space");
          await until(async () => !(await reading()).paused, "the song playing");
          await page.waitForTimeout(1000);
          const { offset } = await reading();
          console.log(`# song position minus clip position 1 s after a start 500 ms late: ${offset.toFixed(3)} s`);
          if (Math.abs(offset) >= 0.3) {
            const events = await S((at) => window.__KSRN__.musicEv().filter((x) => x.t >= at).map((x) => `${Math.round(x.t - at)} ${x.type} ${x.pos.toFixed(3)}`), pressAt);
            assert.fail(`offset ${offset}; the song's events after the press (ms, event, its position): ${events.join(", ")}`);
          }
        } finally {
          await S(() => {
            HTMLMediaElement.prototype.play = window.__playNow;
            window.__KSRN__.transport.transport.stop();
          });
        }
      },
    ],
    [
      "the notes lane shows pinned blocks and clip marks, collapses across a reload, adds under songs only, and snaps a dragged block to the playhead",
      async () => {
        const notes = [{ id: "b1", text: "Intro", t: 1 }, { id: "b2", text: "Verse", t: 4 }, { id: "b3", text: "Drop", t: 8 }];
        const [song] = await freshShow([{ name: "Noted.wav", seconds: 20, notes }]);
        await place(song, 30);
        const lane = page.locator('[data-testid="notes-lane"]');
        await until(async () => (await page.locator('[data-testid="notes-lane-block"]').count()) === 3, "three blocks");
        const lefts = await page.locator('[data-testid="notes-lane-block"]').evaluateAll((els) => els.map((e) => parseFloat(e.style.left)));
        assert.deepEqual(lefts, [(30 + 30) * 2, (30 + 120) * 2, (30 + 240) * 2]);
        assert.equal(await page.locator('[data-testid="clip"] [data-testid="note-mark"]').count(), 3);

        await page.locator('[data-testid="notes-lane-toggle"]').click();
        assert.equal((await lane.boundingBox()).height, 22);
        assert.match(await page.locator(".notes-label").innerText(), /NOTE \(3\)/);
        assert.equal(await S(() => localStorage.getItem("ksrn.notesLane")), "0");
        const pushed = (c) => c.name === "session_put_light" && JSON.parse(c.body.light).project.musicLibrary?.some((m) => m.name === "Noted.wav" && m.notes.length === 3);
        await until(() => calls.find(pushed), "session push of the noted song", 8000);
        await page.reload();
        await page.waitForSelector('[data-testid="notes-lane"].collapsed', { timeout: 15000 });
        await page.evaluate(() => document.querySelectorAll('[data-testid="dialog-ok"]').forEach((b) => b.click()));
        assert.match(await page.locator(".notes-label").innerText(), /NOTE \(3\)/);
        await page.locator('[data-testid="notes-lane-toggle"]').click();

        await showLane();
        const box = await lane.boundingBox();
        await page.mouse.dblclick(box.x + 10, box.y + 6);
        await page.locator('[data-testid="nl-hint"]').waitFor();
        assert.equal(await page.locator('[data-testid="nl-hint"]').innerText(), "No music clip at this spot — notes go under a song.");
        assert.equal(await page.locator('[data-testid="notes-lane-block"]').count(), 3);

        await page.mouse.dblclick(box.x + (30 + 360) * 2, box.y + 6);
        const input = page.locator('[data-testid="nl-input-block"]');
        await input.waitFor();
        assert.equal(await input.evaluate((el) => el === document.activeElement), true);
        assert.equal(await page.locator('[data-testid="notes-lane-block"]').count(), 4);
        await page.keyboard.press("Escape");
        await until(async () => (await page.locator('[data-testid="notes-lane-block"]').count()) === 3, "empty block removed");

        await S(() => window.__KSRN__.transport.transport.seek(30 + 150));
        const block = page.locator('[data-testid="notes-lane-block"][data-block-id="b2"] .nl-head');
        await showLane();
        const bb = await block.boundingBox();
        await page.mouse.move(bb.x + 40, bb.y + 10);
        await page.mouse.down();
        await page.mouse.move(bb.x + 50, bb.y + 10, { steps: 2 });
        await page.mouse.move(bb.x + 40 + 30 * 2 + 5, bb.y + 10, { steps: 4 });
        await page.mouse.up();
        await until(() => S(() => window.__KSRN__.useStore.getState().musicLibrary[0].notes.find((b) => b.id === "b2").t === 5), "block pinned at the playhead (5 s)");
      },
    ],
    [
      "the notes modal pins only under the playhead and seeks unless LTC drives; the clip note modal saves, clears and unticks start-only",
      async () => {
        const [song] = await freshShow([{ name: "Modal.wav", seconds: 20, notes: [{ id: "m1", text: "Hook", t: null }] }]);
        await place(song, 300);
        await S(() => window.__KSRN__.transport.transport.seek(10));
        await S((id) => window.__KSRN__.useStore.getState().openMusicNotes(id), song);
        await page.locator('[data-testid="notes-tree"]').waitFor();
        await page.locator('[data-testid="notes-block"] [data-testid="notes-pin"]').click();
        assert.equal(await page.locator('[data-testid="notes-msg"]').innerText(), "Put the red playhead on a clip of this song first (in the folder you're viewing).");
        await S(() => window.__KSRN__.transport.transport.seek(360));
        await page.locator('[data-testid="notes-block"] [data-testid="notes-pin"]').click();
        await page.locator(".notes-badge").waitFor();
        assert.match(await page.locator(".notes-badge").innerText(), /0:02\.0/);
        await S(() => window.__KSRN__.transport.transport.seek(0));
        await page.locator(".notes-badge").click();
        await until(() => S(() => window.__KSRN__.useStore.getState().currentFrame === 360), "seek to the pinned moment");
        await S(() => {
          const { useStore } = window.__KSRN__;
          useStore.setState({ ltc: { ...useStore.getState().ltc, reading: true } });
        });
        await page.locator(".notes-badge").click();
        assert.equal(await page.locator('[data-testid="notes-msg"]').innerText(), "LTC is driving the playhead — turn LTC off to jump.");
        await S(() => {
          const { useStore } = window.__KSRN__;
          useStore.setState({ ltc: { ...useStore.getState().ltc, reading: false } });
        });
        await page.keyboard.press("Escape");
        await page.locator('[data-testid="notes-tree"]').waitFor({ state: "detached" });

        const clip = await S(() => {
          const s = window.__KSRN__.useStore.getState();
          const cue = s.addCue({ presetId: "clips" });
          const id = s.placeClip(cue, s.tracks.find((t) => t.kind === "video").id, 0);
          s.setClipsStartOnly([id], true);
          s.openClipNote(id);
          return id;
        });
        const note = () => S((id) => window.__KSRN__.useStore.getState().clips[id].note ?? null, clip);
        await page.locator('[data-testid="clip-note-text"]').fill("first note");
        await page.locator('[data-testid="clip-note-save"]').click();
        assert.equal(await note(), "first note");
        await S((id) => window.__KSRN__.useStore.getState().openClipNote(id), clip);
        await page.locator('[data-testid="clip-note-text"]').fill("second note");
        await page.keyboard.press("Control+Enter");
        await until(async () => (await note()) === "second note", "saved by Ctrl+Enter");
        await S((id) => window.__KSRN__.useStore.getState().openClipNote(id), clip);
        await page.locator('[data-testid="clip-note-clear"]').click();
        assert.equal(await note(), null);
        await S((id) => window.__KSRN__.useStore.getState().openClipNote(id), clip);
        await page.locator('[data-testid="clip-note-startonly"]').uncheck();
        await page.locator('[data-testid="clip-note-save"]').click();
        assert.equal(await S((id) => window.__KSRN__.useStore.getState().clips[id].startOnly ?? false, clip), false);
        assert.deepEqual(errors, []);
      },
    ],
    [
      "the notes modal's \"+ Add block\" opens the new block for typing, as \"+ Add item\" does",
      async () => {
        const [song] = await freshShow([{ name: "Blocks.wav", seconds: 10 }]);
        await S((id) => window.__KSRN__.useStore.getState().openMusicNotes(id), song);
        await page.locator('[data-testid="notes-add-first"]').click();
        const field = page.locator('[data-testid="notes-block-text-edit"]');
        await field.waitFor();
        assert.equal(await field.evaluate((el) => el === document.activeElement), true);
        await page.keyboard.type("Chorus");
        await page.keyboard.press("Enter");
        await until(async () => (await S((id) => window.__KSRN__.useStore.getState().musicLibrary.find((m) => m.id === id).notes?.map((b) => b.text), song))?.[0] === "Chorus", "the block stored");
        await page.keyboard.press("Escape");
        await page.locator('[data-testid="notes-tree"]').waitFor({ state: "detached" });
      },
    ],
    [
      "the notes modal's \"+ Add item\" opens the new item for typing: \"fade up\" and Enter leave one item reading it",
      async () => {
        const [song] = await freshShow([{ name: "Items.wav", seconds: 10, notes: [{ id: "k1", text: "Verse", t: null }] }]);
        await S((id) => window.__KSRN__.useStore.getState().openMusicNotes(id), song);
        await page.locator('[data-testid="notes-add-item"]').click();
        const field = page.locator('[data-testid="notes-item-text-edit"]');
        await field.waitFor();
        assert.equal(await field.evaluate((el) => el === document.activeElement), true);
        await page.keyboard.type("fade up");
        await page.keyboard.press("Enter");
        await until(async () => (await page.locator('[data-testid="notes-item-text"]').count()) === 1, "the item shown");
        assert.deepEqual(await page.locator('[data-testid="notes-item"]').allInnerTexts().then((t) => t.map((x) => x.split("\n")[0])), ["fade up"]);
        const items = await S((id) => window.__KSRN__.useStore.getState().musicLibrary.find((m) => m.id === id).notes[0].children.map((c) => c.text), song);
        assert.deepEqual(items, ["fade up"]);
        await page.keyboard.press("Escape");
        await page.locator('[data-testid="notes-tree"]').waitFor({ state: "detached" });
      },
    ],
  ],
  async () => {
    await close();
    await host.stop();
    host.cleanup();
  },
);
