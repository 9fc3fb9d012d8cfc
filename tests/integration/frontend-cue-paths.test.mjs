// Cues on their frames along an operator's everyday paths, through the real binary, with an independent receiver
// that stamps each datagram with the kernel's receive time (tests/fixtures/udp_recorder.py):
// - a saved row of 40 cues opened with Ctrl+O, at 30 and at 25 fps, and one plain click in the middle of the
//   timeline: the click selects the clip under it and changes nothing (no move, no undo step, no schedule patch);
//   then Space: every cue once, each within a frame of the row's usual lateness, none early;
// - the 30 fps row opened at launch (its file on the command line): the same;
// - the row built by hand: cue cards dropped on the lanes, each new clip clicked, saved, played: the same;
// - a cue dropped across the running playhead goes out only when the playhead next enters its clip.
// A cue that comes late while the machine itself stood still (tests/fixtures/stall_probe.py, a thread above the
// program's priority, saw the stall) is printed, not held against the program: this virtual machine's host stops
// all its cores for about 100 ms at a time when they are busy, and no program can send during that.
// KSRN_TIMING_RUNS (default 1) plays each row that many times; every run prints its lateness figures.
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { dragCueCard, frames, laneAt } from "./editing-page.mjs";
import { hostOrSkip, launchBrowser, openMainPage, requireCommands, runAndExit, startHost, until, wavBytes } from "./frontend-browser.mjs";
import { followRecorded, startStallProbe, startUdpRecorder, tempDir } from "./host.mjs";

const RUNS = Math.max(1, Number(process.env.KSRN_TIMING_RUNS) || 1);
const dir = tempDir("ksrn-cue-paths-");
const files = { 30: join(dir, "Row30.ksrn"), 25: join(dir, "Row25.ksrn"), hand: join(dir, "Hand.ksrn") };

const received = [];
const port = await startUdpRecorder(join(dir, "received.txt"));
const stopFollowing = followRecorded(join(dir, "received.txt"), received);
const machineStalls = await startStallProbe(join(dir, "stalls.txt"));

const probe = await hostOrSkip();
await requireCommands(probe, ["ltc_set_schedule", "ltc_patch_schedule", "read_project_file", "save_project_file"]);
await probe.stop();
probe.cleanup();
const { browser, close } = await launchBrowser();

// Each case has a program of its own, its file dialog answering `file`, and a page at the default view.
let host = null;
let page = null;
let calls = null;
async function session(file, args = []) {
  await host?.stop();
  host?.cleanup();
  host = await startHost({ env: { KSRN_TEST_DIALOGS: JSON.stringify([file]) }, args });
  ({ page, calls } = await openMainPage(browser, host));
}
const S = (fn, arg) => page.evaluate(fn, arg);

const address = (n) => `/composition/layers/1/clips/${n}/connect`;

// A new project at `fps` whose one output is the receiver (its three video lanes), a second folder with a song,
// and `cues` cues "Q1"… of 90 frames (trigger); with `first` and `step` each has its clip, lane by lane in turn.
function rowInPage({ fps, port, addresses, song: songData, first = null, step = 0 }) {
  const { useStore } = window.__KSRN__;
  const s = () => useStore.getState();
  s().newProject();
  useStore.setState({ fps, resolumeInstances: [{ id: "out1", name: "Rx", host: "127.0.0.1", port, connected: true }] });
  const lanes = s().tracks.filter((t) => t.kind === "video").sort((a, b) => a.name.localeCompare(b.name, "en", { numeric: true }));
  for (let i = 0; i < addresses.length; i++) {
    const cue = s().addCue({ name: `Q${i + 1}`, oscAddress: addresses[i], mode: "trigger", durationFrames: 90 });
    if (first !== null) s().placeClip(cue, lanes[i % 3].id, first + i * step);
  }
  const main = s().activeFolderId;
  s().addFolder("Set 2");
  const song = s().addMusic({ name: "Song.wav", duration: 1, size: songData.size, url: null, dataUrl: songData.url, mime: "audio/wav", peaks: [], notes: [] });
  s().placeMusicClip({ musicId: song }, s().tracks.find((t) => t.kind === "audio").id, 0);
  s().setActiveFolder(main);
  s().commitClip();
  s().clearClipSelection();
  return { lanes: lanes.map((t) => t.id), doc: JSON.stringify(s().exportProject()) };
}
// The song has its audio, as a show's songs do: a file with a silent song opens with a warning over the timeline.
const songWav = wavBytes(1);
const song = { url: `data:audio/wav;base64,${songWav.toString("base64")}`, size: songWav.length };
const row = ({ cues = 40, ...o }) => S(rowInPage, { port, addresses: Array.from({ length: cues }, (_, i) => address(i + 1)), song, ...o });

// The box of lane `track`, the timeline scrolled so that the lane and `frame` show.
async function laneShowing(track, frame) {
  await S(({ track, frame }) => {
    const sc = document.querySelector(".timeline-scroll");
    const lane = document.querySelector(`.tl-track[data-track-id="${track}"]`).getBoundingClientRect();
    const box = sc.getBoundingClientRect();
    const x = lane.left + frame * window.__KSRN__.useStore.getState().zoom;
    if (x < box.left + 150 || x > box.right - 150) sc.scrollLeft += x - (box.left + box.width / 2);
    if (lane.top < box.top + 30 || lane.bottom > box.bottom) sc.scrollTop += lane.top - (box.top + 30);
  }, { track, frame });
  await frames(page, 2);
  return laneAt(page, track);
}

const clips = () => S(() => {
  const s = window.__KSRN__.useStore.getState();
  return Object.values(s.clips).map((c) => ({ id: c.id, name: s.cues[c.cueId]?.name, address: s.cues[c.cueId]?.oscAddress, start: c.startFrame }));
});
const history = () => S(() => window.__KSRN__.useStore.getState()._history.length);
const patches = (from) => calls.slice(from).filter((c) => c.name === "ltc_patch_schedule" || c.name === "ltc_set_schedule");

// Waits until the show `name` is open and its schedule is in the engine.
async function opened(name) {
  await until(async () => (await page.title()) === `${name} — Kestrune`, `${name} opened`);
  await until(() => S(() => window.__KSRN__.native.chase.on && !window.__KSRN__.native.chase.timer), "the schedule installed");
  await page.waitForSelector(".clip[data-clip-id]");
}

// Opens `path` with Ctrl+O and waits until its schedule is in the engine.
async function openWithCtrlO(path, name) {
  await page.keyboard.press("Control+o");
  await opened(name);
}

// Plays from 0 with Space until every clip has sent, plus a second for doubles, and stops.
// Answers each clip's lateness relative to the row's usual one, in ms, and the datagrams that were not one per clip.
async function playRow(fps) {
  const due = await clips();
  const byAddress = new Map(due.map((c) => [c.address, c]));
  received.length = 0;
  const mark = calls.length;
  await page.keyboard.press("Space");
  const told = async (e) => {
    const st = await S(() => { const s = window.__KSRN__.useStore.getState(); return { frame: s.currentFrame, running: s.running, mode: s.transportMode }; });
    throw new Error(`${e.message}: ${new Set(received.map((r) => r.address)).size} of ${due.length} cues came; ${JSON.stringify(st)}; commands ${calls.slice(mark).map((c) => c.name).join(" ")}`);
  };
  await until(() => S(() => window.__KSRN__.useStore.getState().running), "the start", 3000).catch(told);
  const last = Math.max(...due.map((c) => c.start));
  await until(() => new Set(received.map((r) => r.address)).size >= due.length, "every cue", (last / fps) * 1000 + 5000).catch(told);
  await page.waitForTimeout(1000);
  // Stopped (back to 0) as the stop button does: on a slow machine the folder may have ended meanwhile.
  await S(() => window.__KSRN__.transport.transport.stop());
  const got = received.filter((r) => byAddress.has(r.address));
  const stray = received.length - got.length;
  const counts = new Map();
  for (const r of got) counts.set(r.address, (counts.get(r.address) ?? 0) + 1);
  const doubled = [...counts.values()].filter((n) => n > 1).length;
  const lost = due.length - counts.size;
  const late = got.map((r) => ({ name: byAddress.get(r.address).name, at: r.at, ms: r.at - (byAddress.get(r.address).start * 1000) / fps }));
  const { rel, stalled } = lateness(late, fps);
  const spread = Math.max(...late.map((l) => l.ms)) - Math.min(...late.map((l) => l.ms));
  console.log(`# ${fps} fps: ${got.length} cues, spread ${spread.toFixed(1)} ms, relative to the usual ${Math.min(...rel.map((r) => r.ms)).toFixed(1)}..${Math.max(...rel.map((r) => r.ms)).toFixed(1)} ms, doubled ${doubled}, lost ${lost}, stray ${stray}`);
  for (const c of stalled) console.log(`# ${c.name} came ${c.ms.toFixed(1)} ms off while the machine stood still ${c.stall.toFixed(0)} ms`);
  return { rel, doubled, lost, stray };
}

// Each cue's lateness relative to the row's usual lateness (the median), in ms, leaving out the late cues whose way
// from their due time to their arrival crossed a stall of the machine (answered apart as `stalled`; an early cue is
// never excused). The median stands for the moment the clock started; one cue as the reference would not do: a
// loaded machine may hold up any single cue for part of a frame, the first one too, and then every cue on its
// frame would look early against it.
function lateness(late, fps) {
  const frame = 1000 / fps;
  const { stalls, realtime } = machineStalls();
  const sorted = late.map((l) => l.ms).sort((a, b) => a - b);
  const usual = sorted[sorted.length >> 1];
  const stallOf = (l) => {
    if (!realtime || l.ms - usual < frame / 2) return null;
    const due = l.at - (l.ms - usual);
    return stalls.find((s) => s.to > due - frame && s.from < l.at) ?? null;
  };
  const marked = late.map((l) => ({ ...l, stall: stallOf(l) }));
  const steady = marked.filter((l) => !l.stall);
  return {
    rel: steady.map((l) => ({ name: l.name, ms: l.ms - usual })),
    stalled: marked.filter((l) => l.stall).map((l) => ({ name: l.name, ms: l.ms - usual, stall: l.stall.to - l.stall.from })),
  };
}

function assertOnFrames({ rel, doubled, lost, stray }, fps) {
  const frame = 1000 / fps;
  assert.deepEqual([doubled, lost, stray], [0, 0, 0], "a cue doubled, lost or unplanned");
  const off = rel.filter((r) => r.ms < -frame / 2 || r.ms >= frame);
  assert.deepEqual(off.map((r) => `${r.name} ${r.ms.toFixed(1)} ms`), [], "cues more than a frame off the row's usual lateness");
}

// The row at `fps` saved, a new project, the row opened with Ctrl+O: one click, without moving, in the middle of
// the timeline lands on `hit`'s clip.
async function clickRowCase(fps, first, step, hit) {
  await session(files[fps]);
  const { doc } = await row({ fps, first, step });
  writeFileSync(files[fps], doc);
  await S(() => window.__KSRN__.useStore.getState().newProject());
  await openWithCtrlO(files[fps], `Row${fps}`);
  const before = await clips();
  const steps = await history();
  const mark = calls.length;
  const box = await page.locator(".timeline-scroll").boundingBox();
  const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
  const under = await page.evaluate(([x, y]) => document.elementFromPoint(x, y)?.closest(".clip")?.dataset.clipId, [x, y]);
  assert.equal(before.find((c) => c.id === under)?.name, hit, "the clip in the middle of the timeline");
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.up();
  await frames(page, 3);
  assert.deepEqual(await S(() => window.__KSRN__.useStore.getState().selectedClipIds), [under], "the click selects the clip");
  assert.deepEqual(await clips(), before, "a click moved a clip");
  assert.equal(await history(), steps, "a click made an undo step");
  for (let run = 0; run < RUNS; run++) {
    const result = await playRow(fps);
    assert.deepEqual(patches(mark).map((c) => c.name), [], "a click sent a schedule change");
    assertOnFrames(result, fps);
  }
}

const cases = [
  ["30 fps: a click on Q8 in the middle of the timeline moves nothing; every cue plays on its frame", () => clickRowCase(30, 30, 8, "Q8")],
  ["25 fps: a click on Q5 moves nothing; every cue plays on its frame", () => clickRowCase(25, 25, 11, "Q5")],

  ["the 30 fps row opened at launch (its file on the command line): every cue plays on its frame", async () => {
    await session(files[30], [files[30]]);
    await opened("Row30");
    for (let run = 0; run < RUNS; run++) assertOnFrames(await playRow(30), 30);
  }],

  ["a row built by hand (cards dropped on the lanes, each clip clicked), saved and played: every cue on its frame", async () => {
    await session(files.hand);
    const { lanes } = await row({ fps: 30 });
    const zoom = await S(() => window.__KSRN__.useStore.getState().zoom);
    const cues = await S(() => Object.values(window.__KSRN__.useStore.getState().cues).filter((c) => !c.isFolder).map((c) => c.id));
    for (let i = 0; i < cues.length; i++) {
      const lane = await laneShowing(lanes[i % 3], 30 + i * 8);
      const made = await dragCueCard(page, cues[i], { x: lane.x + (30 + i * 8) * zoom + 1, y: lane.y + lane.h / 2 });
      // The operator clicks the new clip (to check it) before the next drop.
      const clip = await page.locator(`.clip[data-clip-id="${made}"]`).boundingBox();
      await page.mouse.click(clip.x + clip.width / 2, clip.y + clip.height / 2);
    }
    assert.deepEqual((await clips()).map((c) => c.start).sort((a, b) => a - b), cues.map((_, i) => 30 + i * 8));
    await page.keyboard.press("Control+s");
    await until(async () => (await page.title()) === "Hand — Kestrune", "the saved show");
    await until(() => S(() => window.__KSRN__.native.chase.on && !window.__KSRN__.native.chase.timer), "the schedule installed");
    for (let run = 0; run < RUNS; run++) assertOnFrames(await playRow(30), 30);
  }],

  ["a cue dropped across the running playhead goes out only when the playhead next enters its clip", async () => {
    await session(files.hand);
    const { lanes } = await row({ fps: 30, cues: 1 });
    const [cue] = await S(() => Object.values(window.__KSRN__.useStore.getState().cues).filter((c) => !c.isFolder).map((c) => c.id));
    received.length = 0;
    await page.keyboard.press("Space");
    await until(() => S(() => window.__KSRN__.useStore.getState().currentFrame >= 60), "the playhead at frame 60");
    // Where each new clip was put and the playhead at that moment, taken in the page as the store changes: a
    // loaded machine can hold this test process for seconds after the drop, long past the clip's end.
    await S(() => {
      const { useStore } = window.__KSRN__;
      const known = new Set(Object.keys(useStore.getState().clips));
      window.__placed = {};
      window.__stopPlaced = useStore.subscribe((s) => {
        for (const [id, c] of Object.entries(s.clips)) {
          const p = window.__placed[id];
          if (!known.has(id) && (!p || p.start !== c.startFrame || p.length !== c.durationFrames)) window.__placed[id] = { start: c.startFrame, length: c.durationFrames, head: s.currentFrame };
        }
      });
    });
    // Dropped 20 frames left of the playhead: the 90-frame clip spans it. The playhead and the lane are read at
    // one instant: the view follows the playhead, and read apart on a loaded machine they disagree by seconds.
    const made = await dragCueCard(page, cue, () => S((track) => {
      const { currentFrame, zoom } = window.__KSRN__.useStore.getState();
      const lane = document.querySelector(`.tl-track[data-track-id="${track}"]`).getBoundingClientRect();
      return { x: lane.left + Math.max(0, currentFrame - 20) * zoom, y: lane.top + lane.height / 2 };
    }, lanes[0]));
    const clip = await S((id) => window.__KSRN__.useStore.getState().clips[id], made);
    const placed = await S((id) => (window.__stopPlaced(), window.__placed[id]), made);
    assert.ok(placed.start <= placed.head && placed.head < placed.start + placed.length, `the clip was put at ${placed.start}+${placed.length}, not across the playhead at ${placed.head}`);
    await page.waitForTimeout(1000);
    assert.deepEqual(received.map((r) => r.address), [], "the dropped cue went out at once");
    // Back to 0 while running: the playhead enters the clip again, and the cue goes out then, once. The seek
    // cannot come before the key is sent.
    const back = Date.now();
    await page.keyboard.press("Home");
    await until(() => received.length >= 1, `the cue when the playhead enters its clip at frame ${clip.startFrame}`, (clip.startFrame * 1000) / 30 + 10000);
    await page.waitForTimeout(500);
    await S(() => window.__KSRN__.transport.transport.stop());
    assert.deepEqual(received.map((r) => r.address), [address(1)]);
    const after = received[0].at - back;
    assert.ok(after >= ((clip.startFrame - 1) * 1000) / 30, `the cue went out ${after.toFixed(0)} ms after the seek to 0, its clip starts at frame ${clip.startFrame}`);
  }],
];

await runAndExit(cases, async () => {
  stopFollowing();
  await close();
  await host?.stop();
  host?.cleanup();
});
