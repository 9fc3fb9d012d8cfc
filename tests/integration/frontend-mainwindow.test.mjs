// Controls of the main window a new user meets first, against the real binary: typed times that are refused when
// they cannot be read, menus above every panel, keyframes at a float clip's ends, and the notes window's new item.
import assert from "node:assert/strict";
import { hostOrSkip, launchBrowser, openMainPage, runAndExit, showOfClips, until } from "./frontend-browser.mjs";

const host = await hostOrSkip();
const { browser, close } = await launchBrowser();
const { page } = await openMainPage(browser, host);

const S = (fn, arg) => page.evaluate(fn, arg);
// Counts the changes of the document's records from now on (no change, so no undo step either).
const watchDocument = () =>
  S(() => {
    window.__docChanges = 0;
    window.__stopWatch?.();
    window.__stopWatch = window.__KSRN__.useStore.subscribe((s, p) => {
      if (s.folders !== p.folders || s.clips !== p.clips || s.cues !== p.cues || s.offsetFrames !== p.offsetFrames) window.__docChanges++;
    });
  });
const documentChanges = () => S(() => window.__docChanges);

// Types `text` into the field and leaves it with Enter.
async function typeInto(selector, text) {
  const field = page.locator(selector);
  await field.click({ clickCount: 3 });
  await field.fill(text);
  await field.press("Enter");
}

// A field that refused its text shows the stored time, a red outline and the reason as its tooltip.
async function assertRefused(selector, storedText) {
  const field = page.locator(selector);
  await until(async () => (await field.inputValue()) === storedText, `${selector} shows ${storedText} again`);
  assert.equal(await field.getAttribute("aria-invalid"), "true");
  assert.match(await field.getAttribute("title"), /^Not a time this field can read/);
  assert.equal(await field.evaluate((el) => getComputedStyle(el).borderTopColor), "rgb(255, 77, 77)");
}

// Every item of every menu of the menu bar that does not lie on top where it is drawn, as "menu: text".
async function coveredMenuItems() {
  const covered = [];
  for (const id of await page.$$eval(".menubar [data-menu]", (els) => els.map((el) => el.dataset.menu))) {
    await page.click(`[data-menu="${id}"] .menu-label`);
    await page.waitForSelector(".menu-pop");
    covered.push(
      ...(await page.$$eval(".menu-pop .menu-item", (items) =>
        items
          .filter((el) => {
            const r = el.getBoundingClientRect();
            return !el.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2));
          })
          .map((el) => `${el.closest("[data-menu]").dataset.menu}: ${el.textContent}`),
      )),
    );
    await page.click(`[data-menu="${id}"] .menu-label`);
  }
  return covered;
}

// Chooses a language from the Language menu with a real click at the item's centre.
async function chooseLanguage(name, code) {
  await page.click('[data-menu="language"] .menu-label');
  const box = await page.locator(".menu-pop .menu-item", { hasText: name }).boundingBox();
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  await until(() => S(() => window.__KSRN__.i18n.getLang()).then((c) => c === code), `language ${code}`);
}

const cases = [
  ["inspector: an unreadable TRIGGER TIME is refused and leaves the clip, the cue and the history as they were", async () => {
    // a clip at 2 s sending to the discard port of the loopback address
    await showOfClips(page, { port: 9, clips: [["/composition/layers/1/clips/1/connect", 50, 30, "trigger"]], fps: 25 });
    const ids = await S(() => {
      const s = window.__KSRN__.useStore.getState();
      const clip = Object.values(s.clips)[0];
      s.selectClip(clip.id);
      return { cue: clip.cueId, clip: clip.id };
    });
    await until(async () => (await page.locator('[data-testid="insp-start"]').inputValue()) === "00:00:02:00", "the inspector at 00:00:02:00");
    await watchDocument();
    const bomb = "1".repeat(1 << 20);
    for (const text of ["2s", "abc", "-1", "", "1:2:3:4:5", "1:00\u0001", "9007199254740993", bomb]) {
      await typeInto('[data-testid="insp-start"]', text);
      await assertRefused('[data-testid="insp-start"]', "00:00:02:00");
      const now = await S(({ cue, clip }) => {
        const s = window.__KSRN__.useStore.getState();
        return [s.clips[clip].startFrame, s.cues[cue].durationFrames];
      }, ids);
      assert.equal(now[0], 50, `clip start after ${JSON.stringify(text.slice(0, 20))}`);
      assert.equal(await documentChanges(), 0, `no change and no undo step for ${JSON.stringify(text.slice(0, 20))}`);
    }
    // typing again clears the outline; a readable time is stored
    await page.locator('[data-testid="insp-start"]').fill("0:03:00");
    assert.equal(await page.locator('[data-testid="insp-start"]').getAttribute("aria-invalid"), null);
    await page.locator('[data-testid="insp-start"]').press("Enter");
    await until(() => S(({ clip }) => window.__KSRN__.useStore.getState().clips[clip].startFrame === 75, ids), "start frame 75");
    // an unreadable LENGTH is refused as well
    const lengthText = await page.locator('[data-testid="insp-length"]').inputValue();
    const length = await S(({ clip }) => window.__KSRN__.useStore.getState().clips[clip].durationFrames, ids);
    await typeInto('[data-testid="insp-length"]', "abc");
    await assertRefused('[data-testid="insp-length"]', lengthText);
    assert.equal(await S(({ clip }) => window.__KSRN__.useStore.getState().clips[clip].durationFrames, ids), length);
  }],

  ["cue list: the folder OFFSET shows the stored offset again after \"abc\" and keeps 01:00:00:00 after \"1h\"", async () => {
    await S(() => {
      const { useStore } = window.__KSRN__;
      useStore.getState().newProject();
      useStore.setState({ fps: 25 });
    });
    const field = '[data-testid="folder-offset"]';
    await typeInto(field, "abc");
    await assertRefused(field, "00:00:00:00");
    await typeInto(field, "01:00:00:00");
    await until(() => S(() => window.__KSRN__.useStore.getState().folders[0].offsetFrames === 90_000), "one hour at 25 fps");
    await watchDocument();
    await typeInto(field, "1h");
    await assertRefused(field, "01:00:00:00");
    assert.equal(await S(() => window.__KSRN__.useStore.getState().folders[0].offsetFrames), 90_000);
    assert.equal(await documentChanges(), 0);
    // Escape drops a half-typed text without a word
    await page.locator(field).fill("7");
    await page.locator(field).press("Escape");
    assert.equal(await page.locator(field).inputValue(), "01:00:00:00");
    assert.equal(await page.locator(field).getAttribute("aria-invalid"), null);
  }],

  ["toolbar: an unreadable OFFSET is refused and the stored offset stays", async () => {
    await typeInto('[data-testid="tb-offset"]', "00:00:10:00");
    await until(() => S(() => window.__KSRN__.useStore.getState().offsetFrames === 250), "offset 250");
    await watchDocument();
    await typeInto('[data-testid="tb-offset"]', "ten seconds");
    await assertRefused('[data-testid="tb-offset"]', "00:00:10:00");
    assert.equal(await S(() => window.__KSRN__.useStore.getState().offsetFrames), 250);
    assert.equal(await documentChanges(), 0);
  }],
  ["menus: every item of every menu lies above the panels in English and Japanese; Français switches the language and leaves the playhead", async () => {
    await S(() => {
      const { useStore } = window.__KSRN__;
      useStore.getState().newProject();
      useStore.setState({ fps: 25, currentFrame: 1234 });
    });
    await page.waitForSelector('[data-testid="timeline"] .tl-inner');
    assert.deepEqual(await coveredMenuItems(), []);
    await chooseLanguage("日本語", "ja");
    await until(() => page.locator('[data-menu="language"] .menu-label').textContent().then((t) => t !== "Language"), "Japanese menu labels");
    assert.deepEqual(await coveredMenuItems(), []);
    await chooseLanguage("English", "en");
    await chooseLanguage("Français", "fr");
    assert.equal(await S(() => window.__KSRN__.useStore.getState().currentFrame), 1234);
    await chooseLanguage("English", "en");
  }],
  ["in Japanese, the main window draws its icons from its own SVG set: no icon glyph a font may lack", async () => {
    await S(() => {
      const { useStore } = window.__KSRN__;
      const s = useStore.getState();
      s.newProject();
      useStore.setState({ fps: 25 });
      const tracks = useStore.getState().tracks.filter((t) => t.kind === "video");
      const cue = s.addCue({ oscAddress: "/composition/layers/1/clips/1/connect" });
      const clip = s.placeClip(cue, tracks[0].id, 0);
      s.updateClip(clip, { follow: true });
      s.placeClip(s.addCue({ oscAddress: "/composition/layers/2/clips/1/connect" }), tracks[1].id, 0);
      useStore.setState({ folders: useStore.getState().folders.map((f) => ({ ...f, tracks: f.tracks.map((t) => (t.id === tracks[1].id ? { ...t, locked: true } : t)) })) });
      s.selectClip(clip);
    });
    await chooseLanguage("日本語", "ja");
    await page.waitForSelector('[data-testid="insp-follow"] svg');
    const glyphs = await page.evaluate(() => {
      const found = [];
      const walk = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
      for (let n = walk.nextNode(); n; n = walk.nextNode()) if (/[⏱⏯⌷📄🔒🗑]/u.test(n.nodeValue)) found.push(n.nodeValue);
      return found;
    });
    assert.deepEqual(glyphs, []);
    await chooseLanguage("English", "en");
  }],
];

await runAndExit(cases, async () => {
  await close();
  await host.stop();
  host.cleanup();
});
