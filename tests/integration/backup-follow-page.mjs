// Driven by backup-follow-page.test.sh inside the follower's namespace: the page of a machine that follows the
// scripted leader of tests/fixtures/backup/fake_leader.py. Writes the leader's show and beat files.
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { launchBrowser, until } from "./frontend-browser.mjs";
import { request } from "./host.mjs";

const work = process.env.WORK;
const beat = (fields) => writeFileSync(join(work, "beat.json"), JSON.stringify(fields));
const { browser, close } = await launchBrowser();
try {
  const page = await (await browser.newContext({ viewport: { width: 1280, height: 900 } })).newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  // The page's backup module reads its settings only once this machine has fetched the leader's show: a show
  // that comes while the window is starting is applied as soon as the settings are known, not lost until the
  // fetch is repeated 10 s later.
  let releaseSettings;
  const settingsHeld = new Promise((r) => (releaseSettings = r));
  let settingsPassed = null;
  const holdSettings = (route) => (settingsPassed = settingsHeld.then(() => route.continue()));
  await page.route("**/__ksrn/invoke/backup_get_config", holdSettings);
  await page.goto(process.env.PAGE_URL);
  await page.waitForSelector('[data-testid="app"]');
  const S = (fn, arg) => page.evaluate(fn, arg);

  // The leader's show: two folders at 25 fps and one song under the frames the leader plays (a folder whose music
  // has ended stops its playback); this machine listens for OSC on its own port.
  const leaderShow = await S(() => {
    const { useStore } = window.__KSRN__;
    const s = useStore.getState();
    s.addFolder("Second");
    const doc = s.exportProject({ projectName: "Leader show" });
    const second = doc.folders[1];
    doc.fps = 25;
    doc.ltc = { ...doc.ltc, oscInputPort: 7001 };
    doc.musicLibrary = [{ id: "songA001", name: "Song", duration: 60, size: 2048, dataUrl: "@@AUDIO:a1@@", mime: "audio/wav" }];
    doc.clips = { clipA001: { id: "clipA001", folderId: second.id, track: second.tracks[0].id, cueId: null, name: "Song", color: "var(--orange)", startFrame: 0, durationFrames: 1500, isMusic: true, musicId: "songA001" } };
    s.newProject();
    useStore.setState({ ltc: { ...useStore.getState().ltc, oscInputPort: 9123 }, showOscMonitor: true });
    useStore.getState().setPanel("backup", true);
    return { doc, second: second.id };
  });
  await page.waitForSelector('[data-testid="backup-panel"]');
  writeFileSync(join(work, "show.json"), JSON.stringify(leaderShow.doc));
  const status = async () => {
    const headers = { "X-Ksrn-Token": process.env.TOKEN, "Content-Type": "application/json" };
    return JSON.parse((await request(process.env.PAGE_URL, "/__ksrn/invoke/backup_status", { method: "POST", headers, body: "{}" })).text);
  };
  await until(async () => (await status())?.sync?.state === "received", "the fetched show", 10000);
  releaseSettings();
  await settingsPassed;
  await page.unroute("**/__ksrn/invoke/backup_get_config", holdSettings);

  await until(() => S(() => window.__KSRN__.useStore.getState().projectName === "Leader show"), "the leader's show", 20000);
  await until(async () => (await page.textContent('[data-testid="backup-sync"]')) === "Show: same as Fake ✓", "the sync line", 10000);
  const applied = await S(() => {
    const s = window.__KSRN__.useStore.getState();
    return { dirty: s.dirty, undo: s._history.length, port: s.ltc.oscInputPort, songs: s.musicLibrary.length };
  });
  assert.deepEqual(applied, { dirty: false, undo: 0, port: 9123, songs: 1 });
  const logged = () => S(() => window.__KSRN__.useStore.getState().oscLog.map((l) => l.msg));
  await until(async () => (await logged()).includes("BACKUP: show received from Fake (1 new songs)"), "the log line", 3000).catch(async (e) => {
    throw new Error(`${e.message}: ${JSON.stringify(await logged())}`);
  });

  // The leader's clock runs in its second folder from frame 500: this page plays it within 1 s, near the frame
  // the leader has reached by then.
  beat({ s: "clock", run: true, p: 500, f: 25, fo: leaderShow.second });
  const started = Date.now();
  await until(() => S((id) => { const s = window.__KSRN__.useStore.getState(); return s.running && s.activeFolderId === id && s.playingFolderId === id; }, leaderShow.second), "following play", 1000);
  console.log(`# following started ${Date.now() - started} ms after the leader's play`);
  const leaderAt = (t) => 500 + ((t - started) / 1000) * 25;
  const before = Date.now();
  const frame = await S(() => window.__KSRN__.useStore.getState().currentFrame);
  const after = Date.now();
  assert.ok(frame >= leaderAt(before) - 30 && frame <= leaderAt(after) + 30, `frame ${frame}, the leader's ${Math.round(leaderAt(before))}..${Math.round(leaderAt(after))}`);

  beat({ s: "clock", run: false, p: 520, f: 25, fo: leaderShow.second });
  await until(() => S(() => !window.__KSRN__.useStore.getState().running), "the pause", 3000);

  process.kill(Number(process.env.FAKE_PID), "SIGKILL");
  await until(async () => (await page.textContent('[data-testid="backup-state"]')) === "No other machine found yet — this one sends everything.", "the leader gone", 15000);
  assert.deepEqual(errors, []);
  console.log("backup-follow-page: page checks passed");
} finally {
  await close();
}
