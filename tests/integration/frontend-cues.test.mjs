// Cue firing against the real binary with a UDP receiver: the engine (not the page) fires the timeline's clips
// on their frames, Piano clips press and release, and schedule edits travel as patches.
import assert from "node:assert/strict";
import { join } from "node:path";
import { hostOrSkip, launchBrowser, openMainPage, requireCommands, runAndExit, showOfClips, until } from "./frontend-browser.mjs";
import { followRecorded, startUdpRecorder, tempDir } from "./host.mjs";

// The receiver is a process of its own that stamps each datagram as it arrives: this process's event loop
// also drives the browser, and on a loaded machine it would stamp a cue late by a few frames.
const received = [];
const log = join(tempDir("ksrn-cues-"), "received.txt");
const port = await startUdpRecorder(log);
const stopFollowing = followRecorded(log, received);

const host = await hostOrSkip();
await requireCommands(host, ["ltc_set_schedule", "ltc_patch_schedule", "tc_seek"]);
const { browser, close } = await launchBrowser();
const { page, calls } = await openMainPage(browser, host);

// A project at 25 fps whose one output is the receiver; clips as [address, start, length, mode].
async function project(clips) {
  await page.evaluate(() => {
    window.__reports = [];
    window.__KSRN__.bridge.onClockCues((r) => window.__reports.push(...r.ids));
  });
  await showOfClips(page, { port, clips });
}

// The mini window is a page of its own; its commands reach the main window through the back end.
let mini = null;
const miniCmd = (action) => mini.evaluate((action) => window.__KSRN_SHELL__.invoke("mini_cmd", { action }), action);

const reset = async () => {
  await page.evaluate(() => window.__KSRN__.useStore.getState()._transport.stop());
  received.length = 0;
};

const cases = [
  ["three trigger clips fire in order about 1 s apart, fired by the engine", async () => {
    await project([
      ["/composition/layers/1/clips/1/connect", 0, 10, "trigger"],
      ["/composition/layers/1/clips/2/connect", 25, 10, "trigger"],
      ["/composition/layers/1/clips/3/connect", 50, 10, "trigger"],
    ]);
    assert.equal(await page.evaluate(() => window.__KSRN__.native.chase.on), true);
    received.length = 0;
    await page.keyboard.press("Space");
    await until(() => received.length >= 3, "three messages", 6000);
    const at = received.slice(0, 3);
    await reset();
    assert.deepEqual(at.map((m) => m.address), ["/composition/layers/1/clips/1/connect", "/composition/layers/1/clips/2/connect", "/composition/layers/1/clips/3/connect"]);
    const gaps = [at[1].at - at[0].at, at[2].at - at[1].at];
    console.log(`# gaps ${gaps.join(", ")} ms`);
    // The clock's first step may come a little late on a busy machine; between running steps the engine keeps
    // the frame: the second gap is one second within three frames, the first at least half of it.
    assert.ok(Math.abs(gaps[1] - 1000) <= 120, `gap ${gaps[1]} ms is not one second within three frames`);
    assert.ok(gaps[0] >= 500 && gaps[0] <= 1120, `first gap ${gaps[0]} ms`);
    const reported = await page.evaluate(() => window.__reports.length);
    assert.ok(reported >= 3, "the engine reported the clips it fired");
  }],

  ["a seek held up on its way to the back end does not fire the first clip again once the clock runs", async () => {
    await project([
      ["/composition/layers/1/clips/1/connect", 0, 10, "trigger"],
      ["/composition/layers/1/clips/2/connect", 25, 10, "trigger"],
    ]);
    // On a busy machine one request may reach the back end long after the next: here every seek is 400 ms late,
    // and play sends one without waiting just before it starts the clock.
    const late = async (route) => {
      await new Promise((r) => setTimeout(r, 400));
      await route.continue();
    };
    await page.route("**/__ksrn/invoke/tc_seek", late);
    try {
      received.length = 0;
      await page.keyboard.press("Space");
      await until(() => received.length >= 2, "two messages", 8000);
      // A seek handled after the start would move the clock back to frame 0 within this time.
      await page.waitForTimeout(600);
    } finally {
      await page.unroute("**/__ksrn/invoke/tc_seek", late);
    }
    const got = received.map((m) => m.address);
    await reset();
    assert.deepEqual(got.slice(0, 2), ["/composition/layers/1/clips/1/connect", "/composition/layers/1/clips/2/connect"]);
    assert.equal(got.filter((a) => a.endsWith("clips/1/connect")).length, 1, `the first clip fired once: ${got.join(" ")}`);
  }],

  ["a Piano clip presses on entry and releases on exit and on pause", async () => {
    await project([["/composition/layers/2/clips/1/connect", 5, 20, "hold"], ["/composition/layers/2/clips/2/connect", 40, 200, "hold"]]);
    received.length = 0;
    await page.keyboard.press("Space");
    await until(() => received.filter((m) => m.address.endsWith("2/clips/2/connect")).length >= 1, "second press", 6000);
    await page.waitForTimeout(300);
    await page.keyboard.press("Space");
    await until(() => received.filter((m) => m.address.endsWith("2/clips/2/connect")).length >= 2, "release on pause", 3000);
    const seq = received.map((m) => `${m.address.split("/")[5]}:${m.int}`);
    assert.deepEqual(seq, ["1:1", "1:0", "2:1", "2:0"]);
    await reset();
  }],

  ["an address edit while stopped travels as one patch; a cleared engine schedule falls back to a full install", async () => {
    await project([["/composition/layers/3/clips/1/connect", 0, 10, "trigger"]]);
    calls.length = 0;
    await page.evaluate(() => {
      const s = window.__KSRN__.useStore.getState();
      s.updateCue(Object.keys(s.cues)[0], { oscAddress: "/composition/layers/3/clips/9/connect" });
    });
    const patch = await until(() => calls.find((c) => c.name === "ltc_patch_schedule"), "patch", 3000);
    assert.equal(patch.body.patch.folders[0].clips.length, 1);
    assert.ok(!calls.find((c) => c.name === "ltc_set_schedule"));
    received.length = 0;
    await page.keyboard.press("Space");
    await until(() => received.length >= 1, "the new address", 3000);
    assert.equal(received[0].address, "/composition/layers/3/clips/9/connect");
    await reset();
    // Let the pushes that stopping started settle before the engine's schedule is cleared from outside.
    await page.waitForTimeout(300);
    await page.evaluate(() => window.__KSRN__.native.push());
    await page.evaluate(() => window.__KSRN__.bridge.ltcClearSchedule());
    calls.length = 0;
    await page.evaluate(() => {
      const s = window.__KSRN__.useStore.getState();
      s.updateCue(Object.keys(s.cues)[0], { name: "Renamed" , oscAddress: "/composition/layers/3/clips/8/connect" });
    });
    await until(() => calls.find((c) => c.name === "ltc_set_schedule"), "full install after the refused patch", 3000);
    const names = calls.map((c) => c.name).filter((n) => n.startsWith("ltc_"));
    assert.deepEqual(names.slice(0, 2), ["ltc_patch_schedule", "ltc_set_schedule"]);
  }],

  ["a jump sent from the mini page while another folder plays pauses, switches and resumes from its frame", async () => {
    await project([["/composition/layers/4/clips/1/connect", 0, 10, "trigger"]]);
    const { first, second } = await page.evaluate(() => {
      const { useStore } = window.__KSRN__;
      const first = useStore.getState().activeFolderId;
      const second = useStore.getState().addFolder("Second");
      useStore.getState().setActiveFolder(first);
      return { first, second };
    });
    mini = mini ?? (await page.context().newPage());
    await mini.goto(host.url.replace("/#", "/mini.html#"));
    await until(() => page.evaluate(() => window.__KSRN__.useStore.getState().miniOpen), "the main window sees the mini window");
    await page.evaluate(() => window.__KSRN__.useStore.getState()._transport.playSmart());
    await until(() => page.evaluate(() => {
      const s = window.__KSRN__.useStore.getState();
      return s.running && s.currentFrame >= 10;
    }), "the first folder playing");
    calls.length = 0;
    // The page notes the first state that plays the second folder past 500 itself: read from here, one round trip
    // after another, a loaded machine saw it 2 s after the resume (at 565).
    await page.evaluate((second) => {
      const { useStore } = window.__KSRN__;
      window.__resumed = null;
      const off = useStore.subscribe((s) => {
        if (!(s.running && s.activeFolderId === second && s.playingFolderId === second && s.currentFrame > 500)) return;
        window.__resumed = { currentFrame: s.currentFrame, folderPlayheads: s.folderPlayheads };
        off();
      });
    }, second);
    await miniCmd(`jump:${second}:500`);
    const at = await until(() => page.evaluate(() => window.__resumed), "the second folder playing from 500");
    assert.ok(at.currentFrame < 550, `resumed at ${at.currentFrame}`);
    await until(() => calls.some((c) => c.name === "tc_start"), "the clock started again");
    assert.ok(at.folderPlayheads[first] >= 10, "the first folder keeps its own playhead");
    const names = calls.map((c) => c.name);
    const stop = names.indexOf("tc_stop");
    const start = names.lastIndexOf("tc_start");
    assert.ok(stop >= 0 && start > stop, `the clock stopped, then started again: ${names.join(" ")}`);
    assert.ok(calls.slice(stop, start).some((c) => c.name === "tc_seek" && c.body.frame === 500), "the clock was set to the jump's frame");
    await reset();
  }],

  ["play from the mini page is ignored while LTC is read; sel still picks the folder", async () => {
    const { first, second } = await page.evaluate(() => {
      const { useStore } = window.__KSRN__;
      const s = useStore.getState();
      useStore.setState({ ltc: { ...s.ltc, reading: true } });
      return { first: s.folders[0].id, second: s.folders[1].id };
    });
    await page.evaluate((id) => window.__KSRN__.useStore.getState().setActiveFolder(id), first);
    calls.length = 0;
    await miniCmd("play");
    await miniCmd(`sel:${second}`);
    await until(() => page.evaluate((second) => window.__KSRN__.useStore.getState().activeFolderId === second, second), "the folder chosen by sel");
    assert.equal(await page.evaluate(() => window.__KSRN__.useStore.getState().running), false);
    assert.ok(!calls.some((c) => c.name === "tc_start"), "the clock was not started");
    await page.evaluate(() => {
      const { useStore } = window.__KSRN__;
      useStore.setState({ ltc: { ...useStore.getState().ltc, reading: false } });
    });
  }],

  ["with REC armed and the show running, a clip moved by hand 2 s ahead of the playhead fires at its new frame", async () => {
    // A reference clip at 6 s stays where it is; the moved clip's message must come as far before or after it
    // as the two frames lie apart.
    await project([["/composition/layers/3/clips/1/connect", 150, 10, "trigger"], ["/composition/layers/3/clips/2/connect", 5, 10, "trigger"]]);
    await page.evaluate(() => window.__KSRN__.midiRec.setRecArmed(true));
    received.length = 0;
    try {
      await page.evaluate(() => window.__KSRN__.useStore.getState()._transport.playSmart());
      await until(() => received.some((m) => m.address.endsWith("3/clips/2/connect")), "the clip at its old frame", 6000);
      // Moved by the page itself as its playhead passes frame 40: asked from here, one round trip after another on a
      // loaded machine, the move came after the reference clip had fired (the playhead at 272). The lead is taken
      // from the engine's clock, asked from the page: a starved page works off queued clock ticks in a burst, and
      // its playhead there lagged the engine by 40 frames, leaving the clip 10 frames ahead of the engine.
      const { moved, engineFrame } = await page.evaluate(() => new Promise((resolve, reject) => {
        const { useStore } = window.__KSRN__;
        const move = async () => {
          // The answer is the mini window's state as JSON text.
          const state = await window.__KSRN_SHELL__.invoke("mini_state", { seq: 0 });
          const engineFrame = JSON.parse(state).clock?.frame;
          if (!Number.isFinite(engineFrame)) return reject(new Error(`no clock frame in ${state}`));
          const s = useStore.getState();
          if (!s.midiRec.armed || !s.running) return reject(new Error("not recording"));
          const clip = Object.values(s.clips).find((c) => s.cues[c.cueId].oscAddress.endsWith("3/clips/2/connect"));
          const to = Math.max(s.currentFrame, engineFrame) + 50;
          s.updateClip(clip.id, { startFrame: to });
          s.commitClip();
          resolve({ moved: to, engineFrame });
        };
        if (useStore.getState().currentFrame >= 40) return move().catch(reject);
        const off = useStore.subscribe((s) => {
          if (s.currentFrame < 40) return;
          off();
          queueMicrotask(() => move().catch(reject));
        });
      }));
      const movedAt = Date.now();
      const isReference = (m) => m.address.endsWith("3/clips/1/connect");
      const isMoved = (m) => m.address.endsWith("3/clips/2/connect");
      await until(() => received.some(isReference), "the reference clip", 8000);
      // A page held up for long moves the clip past the reference clip's frame (150): then it comes after it.
      await until(() => received.filter(isMoved).length >= 2, "the moved clip again", Math.max(0, moved - 150) * 40 + 1000).catch(() => {});
      const again = received.filter(isMoved);
      const arrivals = received.map((m) => `${m.address.split("/").slice(-2, -1)} ${m.at - movedAt} ms`).join(", ");
      assert.equal(again.length, 2, `the moved clip fired again during the take (moved to ${moved}, the engine at ${engineFrame}; after the move: ${arrivals})`);
      const ref = received.find(isReference);
      const gap = ref.at - again[1].at;
      console.log(`# moved to frame ${moved}: ${gap} ms before the reference clip, ${(150 - moved) * 40} ms expected`);
      assert.ok(Math.abs(gap - (150 - moved) * 40) <= 120, `gap ${gap} ms is not ${(150 - moved) * 40} ms within three frames`);
    } finally {
      await page.evaluate(() => window.__KSRN__.midiRec.setRecArmed(false));
      await reset();
    }
  }],

  ["a folder offset of 90,000 frames at 25 fps reads 01:00:00 with frames 00", async () => {
    await page.evaluate(() => {
      const s = window.__KSRN__.useStore.getState();
      s.setFolderOffset(s.activeFolderId, 90000);
    });
    await until(async () => (await page.textContent('[data-testid="counter-current"]')) === "01:00:00:00", "counter");
  }],
];

await runAndExit(cases, async () => {
  await close();
  await host.stop();
  host.cleanup();
  stopFollowing();
});
