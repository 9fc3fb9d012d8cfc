// Project files through the real binary: Ctrl+S on a new project asks where (the host's scripted file dialog),
// writes the file and names the project after it; the file opens again as a recent file; quitting with unsaved
// changes saves them before the program ends.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { hostOrSkip, launchBrowser, openMainPage, requireCommands, runAndExit, serveDist, startHost, until, wavBytes } from "./frontend-browser.mjs";

const dir = mkdtempSync(join(tmpdir(), "ksrn-fe-files-"));
const host = await hostOrSkip({ env: { KSRN_TEST_DIALOGS: JSON.stringify([join(dir, "Gala")]) } });
await requireCommands(host, ["save_project_file", "read_project_file"]);
const { browser, close } = await launchBrowser();
const { page, calls } = await openMainPage(browser, host);
const store = (fn, arg) => page.evaluate(fn, arg);
const path = join(dir, "Gala.ksrn");

const titleIs = (p, text) => until(async () => (await p.title()) === text, `the title ${text}`);
const cueNames = (p) => p.evaluate(() => Object.values(window.__KSRN__.useStore.getState().cues).map((c) => c.name).sort());

// Each of these runs a program of its own; `stop` is called however the case ends.
async function withHost(options, fn) {
  const h = await startHost(options);
  try {
    return await fn(h);
  } finally {
    await h.stop();
    h.cleanup();
  }
}

const cases = [
  ["Ctrl+S on a new project asks where, writes the file and names the project after it", async () => {
    await store(() => window.__KSRN__.useStore.getState().addCue({ name: "Opener" }));
    await until(async () => (await page.title()).startsWith("•"), "the dirty mark");
    await page.keyboard.press("Control+s");
    await until(() => calls.find((c) => c.name === "save_project_file"), "save_project_file");
    assert.equal(calls.find((c) => c.name === "save_dialog").body.defaultName, "Untitled.ksrn");
    await until(async () => (await page.title()) === "Gala — Kestrune", "the saved title");
    assert.ok(existsSync(path));
    const doc = JSON.parse(readFileSync(path, "utf8"));
    assert.equal(doc.__format, "kestrune-project");
    assert.deepEqual(Object.values(doc.cues).map((c) => c.name), ["Opener"]);
    assert.deepEqual(await store(() => JSON.parse(localStorage.getItem("ksrn.recent"))), [path]);
    assert.equal(await store(() => window.__KSRN__.sessionMirror.getSessionPath()), path);
  }],

  ["the file opens again as a recent file, clean and named after it", async () => {
    await store(() => window.__KSRN__.useStore.getState().newProject());
    await until(async () => (await page.title()) === "Untitled — Kestrune", "a new project");
    assert.equal(await store((p) => window.__KSRN__.files.openRecentPath(p), path), true);
    const s = await store(() => {
      const st = window.__KSRN__.useStore.getState();
      return { name: st.projectName, dirty: st.dirty, cues: Object.values(st.cues).map((c) => c.name) };
    });
    assert.deepEqual(s, { name: "Gala", dirty: false, cues: ["Opener"] });
    assert.equal(await page.title(), "Gala — Kestrune");
  }],

  ["a file that cannot be read shows one error and leaves the project as it was", async () => {
    // The open answers once its error dialog is closed.
    await store(() => void (window.__opened = window.__KSRN__.files.openRecentPath("/nowhere/Lost.ksrn")));
    await page.waitForSelector('[data-testid="dialog-ok"]');
    assert.match(await page.textContent(".quit-head"), /Could not open the file/);
    await page.click('[data-testid="dialog-ok"]');
    assert.equal(await store(() => window.__opened), false);
    assert.equal(await store(() => window.__KSRN__.useStore.getState().projectName), "Gala");
    assert.deepEqual(await store(() => JSON.parse(localStorage.getItem("ksrn.recent"))), [path]);
  }],

  ["opened as plain files: saving downloads the project, opening uses the page's picker, backup says it needs the app", async () => {
    const server = await serveDist();
    const context = await browser.newContext({ viewport: { width: 1280, height: 900 }, acceptDownloads: true });
    // What the page saw of the keys and its picker, told only when no picker comes: whether Ctrl+O reached the
    // page, and whether the page clicked its file input and Chromium answered with a cancel instead of the chooser.
    await context.addInitScript(() => {
      const seen = (window.__pickerTrail = []);
      const note = (what) => seen.push(`${Math.round(performance.now())} ms ${what} (activation ${navigator.userActivation.isActive})`);
      window.addEventListener("keydown", (e) => note(`keydown ${e.ctrlKey ? "Ctrl+" : ""}${e.key}`), true);
      const click = HTMLInputElement.prototype.click;
      HTMLInputElement.prototype.click = function () {
        if (this.type === "file") {
          note("file input clicked");
          for (const ev of ["cancel", "change"]) this.addEventListener(ev, () => note(`file input ${ev}`));
        }
        return click.call(this);
      };
    });
    const p = await context.newPage();
    const errors = [];
    p.on("pageerror", (e) => errors.push(e.message));
    const said = [];
    p.on("console", (m) => said.push(m.text()));
    // Playwright turns the page's file choosers into events only once a listener exists, and switches that on
    // without waiting: a listener added with the key press could come after the picker, which the headless
    // browser then cancels at once (seen under load as "file input cancel" right after the click). Listening
    // from the start, the picker is always caught.
    const choosers = [];
    p.on("filechooser", (c) => choosers.push(c));
    try {
      await p.goto(server.url);
      await p.waitForSelector('[data-testid="counters-bar"]');
      await p.evaluate(() => window.__KSRN__.useStore.getState().addCue({ name: "Opener" }));
      await until(async () => (await p.title()).startsWith("• "), "the dirty mark");
      const [download] = await Promise.all([p.waitForEvent("download"), p.keyboard.press("Control+s")]);
      assert.equal(download.suggestedFilename(), "Untitled.ksrn");
      const doc = JSON.parse(readFileSync(await download.path(), "utf8"));
      assert.equal(await p.evaluate((d) => window.__KSRN__.useStore.getState().validateProjectData(d), doc), null);
      assert.deepEqual(Object.values(doc.cues).map((c) => c.name), ["Opener"]);
      await until(async () => (await p.title()) === "Untitled — Kestrune", "the clean title");

      doc.cues = Object.fromEntries(Object.entries(doc.cues).map(([id, c]) => [id, { ...c, name: "Picked" }]));
      // What the page showed, said and saw is kept should no picker come.
      await p.keyboard.press("Control+o");
      const chooser = await until(() => choosers[0], "the file picker", 30_000).catch(async (e) => {
        // A page that cannot be read any more must not hide the wait's own failure.
        const shown = await p.evaluate(() => [document.title, document.querySelector(".quit-head")?.textContent ?? null, window.__pickerTrail]).catch((x) => [x.message, null, null]);
        throw new Error(`${e.message}\nthe page's title: ${shown[0]}; its dialog: ${shown[1]}; its console: ${JSON.stringify(said)}; what it saw: ${JSON.stringify(shown[2])}`);
      });
      await chooser.setFiles({ name: "Gig 2.ksrn", mimeType: "application/json", buffer: Buffer.from(JSON.stringify(doc)) });
      await until(async () => (await p.title()) === "Gig 2 — Kestrune", "the picked file's name");
      assert.deepEqual(await p.evaluate(() => Object.values(window.__KSRN__.useStore.getState().cues).map((c) => c.name)), ["Picked"]);

      await p.evaluate(() => window.__KSRN__.useStore.getState().setPanel("backup", true));
      await p.waitForSelector('[data-testid="backup-panel"]');
      assert.match(await p.textContent('[data-testid="backup-panel"]'), /Backup is only available in the desktop app\./);
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
      server.close();
    }
  }],

  ["a quit request with unsaved changes offers Save & Quit: the file gets the change and the program ends", async () => {
    await store(() => window.__KSRN__.useStore.getState().addCue({ name: "Encore" }));
    await until(async () => (await page.title()) === "• Gala — Kestrune", "the dirty mark");
    await page.evaluate(() => void window.__ksrnQuit()); // File ▸ Close App
    await page.waitForSelector('[data-testid="dialog-save"]');
    assert.match(await page.textContent(".quit-head"), /Quit Kestrune/);
    const exited = new Promise((r) => host.child.once("exit", (code) => r(code)));
    await page.click('[data-testid="dialog-save"]');
    assert.equal(await exited, 0);
    const doc = JSON.parse(readFileSync(path, "utf8"));
    assert.deepEqual(Object.values(doc.cues).map((c) => c.name).sort(), ["Encore", "Opener"]);
  }],

  ["a song uploaded to the program is saved into the file as a data URL, and the file opens in a fresh program", async () => {
    const song = wavBytes(0.5);
    const file = join(dir, "Songs.ksrn");
    await withHost({ env: { KSRN_TEST_DIALOGS: JSON.stringify([join(dir, "Songs")]) } }, async (h) => {
      const { page: p } = await openMainPage(browser, h);
      await p.evaluate(async (b64) => {
        const { useStore, audioStore } = window.__KSRN__;
        const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
        const a = await audioStore.importAudioFile(new File([bytes], "Song.wav", { type: "audio/wav" }));
        const doc = useStore.getState().exportProject();
        const folder = doc.folders[0];
        doc.musicLibrary = [{ id: "songA001", name: "Song", duration: a.duration, size: a.size, dataUrl: a.ref, mime: a.mime }];
        doc.clips = { clipA001: { id: "clipA001", folderId: folder.id, track: folder.tracks[0].id, cueId: null, name: "Song", color: "var(--orange)", startFrame: 0, durationFrames: 12, isMusic: true, musicId: "songA001" } };
        useStore.getState().importProject(doc, { audioUrls: {} });
        useStore.getState().addCue({ name: "Intro" });
      }, song.toString("base64"));
      await until(async () => (await p.title()).startsWith("• "), "the dirty mark");
      await p.keyboard.press("Control+Shift+S");
      await titleIs(p, "Songs — Kestrune");
      await until(() => /\[shell\] reveal /.test(h.output()), "the reveal");
      assert.deepEqual(h.output().split("\n").filter((l) => l.startsWith("[shell] reveal")), [`[shell] reveal ${file}`]);
    });
    const saved = JSON.parse(readFileSync(file, "utf8")).musicLibrary[0].dataUrl;
    assert.match(saved, /^data:audio\/wav;base64,/);
    assert.ok(Buffer.from(saved.slice(saved.indexOf(",") + 1), "base64").equals(song));

    await withHost({ args: [file] }, async (h) => {
      const { page: p } = await openMainPage(browser, h);
      await titleIs(p, "Songs — Kestrune");
      const back = await p.evaluate(async () => {
        const s = window.__KSRN__.useStore.getState();
        const clip = Object.values(s.clips).find((c) => c.isMusic);
        const id = /^@@AUDIO:(.+)@@$/.exec(s.musicLibrary[0].dataUrl)?.[1];
        const got = await window.__KSRN__.bridge.audioGet(id);
        return { clip: clip?.name, dirty: s.dirty, bytes: Array.from(new Uint8Array(got.bytes)) };
      });
      assert.deepEqual([back.clip, back.dirty], ["Song", false]);
      assert.ok(Buffer.from(back.bytes).equals(song));
    });
  }],

  ["a file whose songs hold no audio or damaged audio opens with them silent and says how many", async () => {
    // Three songs: one whole, one written as null by an earlier save whose audio had left memory, one whose Base64
    // was damaged (a "-" the back end leaves as text and the page cannot decode).
    const whole = `data:audio/wav;base64,${wavBytes(0.5).toString("base64")}`;
    const damaged = `${whole.slice(0, 3000)}-${whole.slice(3001)}`;
    const file = join(dir, "Silent.ksrn");
    await withHost({}, async (h) => {
      const { page: p } = await openMainPage(browser, h);
      const doc = await p.evaluate(() => window.__KSRN__.useStore.getState().exportProject());
      const folder = doc.folders[0];
      const audio = folder.tracks.find((t) => t.kind === "audio").id;
      doc.musicLibrary = [
        ["songA001", "Whole", whole],
        ["songA002", "Written empty", null],
        ["songA003", "Damaged", damaged],
      ].map(([id, name, dataUrl]) => ({ id, name, duration: 0.5, size: 8044, mime: "audio/wav", dataUrl }));
      doc.clips = Object.fromEntries(
        doc.musicLibrary.map((m, i) => [`clipA00${i}`, { id: `clipA00${i}`, folderId: folder.id, track: audio, cueId: null, name: m.name, startFrame: i * 30, durationFrames: 15, isMusic: true, musicId: m.id, audioData: null }]),
      );
      writeFileSync(file, JSON.stringify(doc));
      await p.evaluate((f) => void (window.__opened = window.__KSRN__.files.openRecentPath(f)), file);
      await p.waitForSelector('[data-testid="dialog-ok"]');
      assert.match(await p.textContent(".quit-head"), /Missing audio data/);
      assert.match(await p.textContent(".quit-text"), /^2 song\(s\) in the file have no audio data/);
      await p.click('[data-testid="dialog-ok"]');
      assert.equal(await p.evaluate(() => window.__opened), true);
      const songs = await p.evaluate(() => window.__KSRN__.useStore.getState().musicLibrary.map((m) => [m.name, Boolean(m.url)]));
      assert.deepEqual(songs, [["Whole", true], ["Written empty", false], ["Damaged", false]]);
      await titleIs(p, "Silent — Kestrune");
    });
  }],

  ["started with a deleted file that the recent list holds: says so with the path and drops it from the list", async () => {
    const gone = join(dir, "Gone.ksrn");
    writeFileSync(gone, "{}");
    rmSync(gone);
    await withHost({ args: [gone] }, async (h) => {
      const init = { fn: (list) => localStorage.setItem("ksrn.recent", list), arg: JSON.stringify([gone, "/shows/Other.ksrn"]) };
      const { page: p } = await openMainPage(browser, h, { init, settled: false });
      await p.waitForSelector('[data-testid="dialog-ok"]');
      assert.match(await p.textContent(".quit-head"), /Could not open the file/);
      assert.ok((await p.textContent(".quit-text")).includes(gone));
      await p.click('[data-testid="dialog-ok"]');
      await until(async () => (await p.evaluate(() => localStorage.getItem("ksrn.recent"))) === JSON.stringify(["/shows/Other.ksrn"]), "the list without it");
    });
  }],

  ["quit: the question is asked once, Cancel keeps the program, Quit without saving ends it and the file reopens as saved", async () => {
    const data = mkdtempSync(join(tmpdir(), "ksrn-fe-quit-"));
    try {
      const options = { dataDir: data, env: { KSRN_TEST_DIALOGS: JSON.stringify([join(dir, "Quit")]) } };
      await withHost(options, async (h) => {
        const { page: p } = await openMainPage(browser, h);
        await p.evaluate(() => window.__KSRN__.useStore.getState().addCue({ name: "Kept" }));
        await p.keyboard.press("Control+s");
        await titleIs(p, "Quit — Kestrune");
        await p.evaluate(() => window.__KSRN__.useStore.getState().addCue({ name: "Discarded" }));
        await titleIs(p, "• Quit — Kestrune");
        const closeApp = () => p.evaluate(() => void window.__ksrnQuit());
        await closeApp();
        await p.waitForSelector('[data-testid="dialog-discard"]');
        await closeApp();
        await new Promise((r) => setTimeout(r, 5000));
        assert.equal(h.child.exitCode, null);
        assert.equal(await p.locator('[data-testid="dialog-discard"]').count(), 1);
        await p.click('[data-testid="dialog-cancel"]');
        await until(async () => (await p.locator('[data-testid="dialog-discard"]').count()) === 0, "the question closed");
        assert.equal(h.child.exitCode, null);
        await closeApp();
        await p.waitForSelector('[data-testid="dialog-discard"]');
        const exited = new Promise((r) => h.child.once("exit", (code) => r(code)));
        await p.click('[data-testid="dialog-discard"]');
        assert.equal(await exited, 0);
      });
      await withHost(options, async (h) => {
        const { page: p } = await openMainPage(browser, h);
        await titleIs(p, "Quit — Kestrune");
        assert.deepEqual(await cueNames(p), ["Kept"]);
      });
    } finally {
      rmSync(data, { recursive: true, force: true });
    }
  }],
];

await runAndExit(cases, async () => {
  await close();
  await host.stop();
  host.cleanup();
  rmSync(dir, { recursive: true, force: true });
});
