// The cue list in Chromium against the real binary: long lists, Shift ranges, press-versus-drag, offsets,
// search, folder deletion and folder reordering by the grip.
import assert from "node:assert/strict";
import { box, frames, show, st } from "./editing-page.mjs";
import { freshPageSession, runAndExit, until } from "./frontend-browser.mjs";

const { open, end } = await freshPageSession();

const cases = [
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

  ["cue list: a long list scrolled by the wheel shows cards over the whole box", async () => {
    const { page, done } = await open();
    await show(page, { cues: 5000 });
    await page.waitForSelector('[data-testid="cue-card"]');
    const list = await box(page, ".cue-list-box");
    await page.mouse.move(list.x + list.w / 2, list.y + list.h - 20);
    // A wheel step a frame, as a hand gives them.
    for (let i = 0; i < 12; i++) {
      await page.mouse.wheel(0, 400);
      await frames(page, 1);
    }
    // Rows of the box below its sticky head that neither a card nor the gap after one covers.
    const bare = () =>
      page.evaluate(() => {
        const b = document.querySelector(".cue-list-box").getBoundingClientRect();
        const head = document.querySelector(".cue-sticky").getBoundingClientRect().bottom;
        const cards = [...document.querySelectorAll(".cue-card")].map((c) => c.getBoundingClientRect());
        let n = 0;
        for (let y = Math.ceil(head); y < b.bottom; y++) if (!cards.some((r) => r.top <= y && y < r.bottom + 6)) n++;
        return n;
      });
    await until(async () => (await bare()) === 0, "cards over the whole box after the wheel");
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

await runAndExit(cases, end);
