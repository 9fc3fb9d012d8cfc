// The MINI TOUCHOSC panel and the pad lights against the real binary in browser-host mode: a layout written here
// (zlib-compressed XML, as TouchOSC saves it), Resolume's MIDI map read from a fixture folder, TouchOSC's MIDI
// injected into the back end, and the lights caught on the test MIDI output port.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, utimesSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import zlib from "node:zlib";
import { freePort, hostOrSkip, launchBrowser, recordInvokes, runAndExit, startHost, until } from "./frontend-browser.mjs";
import { midiDatagram, udpReceiver } from "./midi-host.mjs";

const RESOLUME = join(process.env.KSRN_SOURCE_DIR || ".", "tests/fixtures/touchosc/resolume");
const BLEND = "/composition/layers/1/video/mixer/blendmode";
const OPACITY = "/composition/layers/1/video/opacity";
const DEVICE = "TouchOSC Bridge";

// A layout: a GRID of `pads` buttons sending notes from 36 on channel 0 (as the file counts), a horizontal fader
// on cc 7 and a label.
function layoutXml(pads) {
  const frame = (x, y, w, h) => `<property type="r"><key>frame</key><value><x>${x}</x><y>${y}</y><w>${w}</w><h>${h}</h></value></property>`;
  const name = (n) => `<property type="s"><key>name</key><value>${n}</value></property>`;
  const colour = `<property type="c"><key>color</key><value><r>0.2</r><g>0.5</g><b>1</b><a>1</a></value></property>`;
  const note = `<messages><midi><enabled>1</enabled><send>1</send><receive>1</receive><message><type>NOTE_ON</type><channel>0</channel><data1>36</data1><data2>127</data2></message></midi></messages>`;
  const cc = `<messages><midi><enabled>1</enabled><send>1</send><receive>1</receive><message><type>CONTROL_CHANGE</type><channel>0</channel><data1>7</data1><data2>127</data2></message></midi></messages>`;
  const pad = (i) => `<node type="BUTTON"><properties>${name(`Pad ${i + 1}`)}${frame((i % 4) * 100, Math.floor(i / 4) * 100, 90, 90)}${colour}</properties></node>`;
  const grid = `<node type="GRID"><properties>${name("Pads")}${frame(10, 60, 400, 100 * Math.ceil(pads / 4))}</properties>${note}<children>${Array.from({ length: pads }, (_, i) => pad(i)).join("")}</children></node>`;
  const fader = `<node type="FADER"><properties>${name("Opacity")}${frame(10, 520, 400, 60)}${colour}</properties><values><value><key>x</key><default>0.5</default></value></values>${cc}</node>`;
  const label = `<node type="LABEL"><properties>${name("Title")}${frame(10, 5, 400, 50)}<property type="s"><key>text</key><value>BLEND MODES</value></property></properties></node>`;
  return `<?xml version="1.0" encoding="UTF-8"?><lexml version="3"><node type="GROUP"><properties>${name("Show pads")}${frame(0, 0, 420, 600)}</properties><children>${label}${grid}${fader}</children></node></lexml>`;
}

const dir = mkdtempSync(join(tmpdir(), "ksrn-tosc-"));
const layoutPath = join(dir, "Show.tosc");
const badPath = join(dir, "Broken.tosc");
writeFileSync(layoutPath, zlib.deflateSync(Buffer.from(layoutXml(16))));
writeFileSync(badPath, "this is no layout");

let host = await hostOrSkip();
const { browser, close } = await launchBrowser();
const lights = await udpReceiver();

// A fresh back end with the fixture map and the lights port, and its main page; `stored` is the page's
// "ksrn.touchosc" before its scripts run; `dialogs` null leaves the file dialogs to the page.
async function openPage({ stored, dialogs = [layoutPath] } = {}) {
  await host.stop();
  host.cleanup();
  const scripted = dialogs ? { KSRN_TEST_DIALOGS: JSON.stringify(dialogs) } : {};
  host = await startHost({ env: { KSRN_RESOLUME_DIR: RESOLUME, ...scripted, KSRN_TEST_MIDI_OUT_UDP: String(lights.port) } });
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  if (stored) await context.addInitScript((v) => localStorage.setItem("ksrn.touchosc", v), JSON.stringify(stored));
  const page = await context.newPage();
  const calls = recordInvokes(page);
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.goto(host.url.replace("/#", "/?debug#"));
  await page.waitForSelector('[data-testid="app"]');
  await until(() => calls.find((c) => c.name === "autosave_boot_ok"), "start-up", 15000);
  return { page, calls, errors, done: () => context.close() };
}

const tosc = (page, fn, arg) => page.evaluate(fn, arg);
const state = (page) => tosc(page, () => { const s = window.__KSRN__.touchOsc.useTouchOsc.getState(); return { n: s.layout?.nodes.length ?? 0, map: !!s.map, error: s.error, lit: s.lit }; });
const text = (page, key, params) => page.evaluate(({ key, params }) => window.__KSRN__.i18n.t(key, params), { key, params });
const areas = (page) => page.locator('[data-testid="tosc-ctl"]');
const area = (page, name) => page.locator(`[data-testid="tosc-ctl"][data-name="${name}"]`);
const panelOpen = (page) => page.evaluate(() => !!window.__KSRN__.useStore.getState().panels.touchosc);
const inject = (bytes) => host.invoke("midi_inject", { port: DEVICE, bytes });
const datagram = (bytes) => midiDatagram(DEVICE, bytes);

// A show whose one OSC output is switched on (a cue without a target fires nothing) and one cue per option in
// `options` setting the blend mode, none selected; answers the cue ids.
const showWithCues = (page, port, options) =>
  page.evaluate(
    ({ port, options, BLEND }) => {
      const { useStore } = window.__KSRN__;
      const ids = options.map((option) => useStore.getState().addCue({ name: `Blend ${option}`, oscAddress: BLEND, mode: "trigger", args: [{ type: "int", value: option }] }));
      useStore.setState({ selectedCueId: null, selectedCueIds: [], selectedClipId: null });
      useStore.setState({ resolumeInstances: [{ id: "out1", name: "Arena", host: "127.0.0.1", port, connected: true }] });
      return ids;
    },
    { port, options, BLEND },
  );
// Lights an earlier case left on the port.
const drainLights = async () => {
  while (await lights.next(300).catch(() => null));
};

const cases = [
  ["the layout opened by the button shows its controls and how many Resolume maps", async () => {
    const { page, errors, done } = await openPage();
    await page.evaluate(() => window.__KSRN__.useStore.getState().setPanel("touchosc", true));
    await until(async () => (await state(page)).map, "the Resolume map");
    await page.click('[data-testid="tosc-open"]');
    await until(async () => (await areas(page).count()) === 17, "17 click areas");
    assert.equal(await page.locator('[data-testid="tosc-ctl"][data-mapped="1"]').count(), 5);
    assert.deepEqual(await page.locator('[data-testid="tosc-ctl"][data-mapped="1"]').evaluateAll((els) => els.map((e) => e.dataset.name)), ["Pad 1", "Pad 2", "Pad 3", "Pad 4", "Opacity"]);
    const line = await text(page, "touchosc.mapLine", { mapped: 5, controls: 17, device: DEVICE });
    await page.getByText(line, { exact: true }).waitFor();
    assert.match(await area(page, "Pad 2").getAttribute("title"), /→ Layer 1 · Blendmode = 1 {2}\(MIDI\)/);
    assert.equal(await page.locator('[data-testid="tosc-nolights"]').count(), 1, "the layout has no light receivers");

    // The header moves the panel, the corner handle resizes it, and the rectangle is stored.
    const panel = page.locator('[data-testid="tosc-panel"]');
    const before = await panel.boundingBox();
    const drag = async (x, y, dx, dy) => {
      await page.mouse.move(x, y);
      await page.mouse.down();
      await page.mouse.move(x + dx / 2, y + dy / 2);
      await page.mouse.move(x + dx, y + dy);
      await page.mouse.up();
    };
    await drag(before.x + 60, before.y + 12, -200, 40);
    const handle = await page.locator('[data-testid="tosc-resize"]').boundingBox();
    await drag(handle.x + 5, handle.y + 5, 60, 30);
    const after = await panel.boundingBox();
    assert.deepEqual([after.x - before.x, after.y - before.y, after.width - before.width, after.height - before.height].map(Math.round), [-200, 40, 60, 30]);
    await until(async () => JSON.parse((await page.evaluate(() => localStorage.getItem("ksrn.toscWin"))) ?? "{}").w === Math.round(after.width), "the stored rectangle");
    assert.deepEqual(errors, []);
    await done();
  }],

  ["TouchOSC presses flash their control, open the panel until it is closed by hand, and assign to the selected cue", async () => {
    const { page, calls, errors, done } = await openPage({ stored: { path: layoutPath, open: false } });
    await until(async () => (await state(page)).n === 20 && (await state(page)).map, "the stored layout and the map");
    await until(() => calls.find((c) => c.name === "touchosc_listen" && c.body?.on === true), "listening");
    await calls.find((c) => c.name === "touchosc_listen" && c.body?.on === true).answered();
    assert.equal(await panelOpen(page), false);
    const pad1 = await page.evaluate(() => window.__KSRN__.touchOsc.controlsForMapKey("note:1:36"));
    assert.equal(pad1.length, 1);
    // A flash lasts 450 ms: on a busy machine the first render may come later, so the press is repeated.
    let seen = false;
    for (let i = 0; i < 6 && !seen; i++) {
      assert.match(await inject([0x90, 36, 127]), /true/);
      seen = await page.locator('[data-testid="tosc-ctl"][data-name="Pad 1"].lit').waitFor({ timeout: 2000 }).then(() => true, () => false);
    }
    assert.ok(seen, "the pressed pad flashes");
    const lit = await tosc(page, (id) => window.__KSRN__.touchOsc.useTouchOsc.getState().lit[id], pad1[0]);
    assert.ok(lit > 0);
    assert.equal(await page.locator('[data-testid="tosc-status"]').getAttribute("data-connected"), "1");

    await page.click('[data-testid="tosc-close"]');
    assert.equal(await panelOpen(page), false);
    await page.waitForTimeout(200);
    await inject([0x90, 36, 127]);
    await until(async () => (await state(page)).lit[pad1[0]] !== lit, "the second press");
    assert.equal(await panelOpen(page), false, "a press after a close by hand leaves the panel closed");

    await page.evaluate(() => {
      const { useStore } = window.__KSRN__;
      const id = useStore.getState().addCue({ name: "Look" });
      useStore.getState().setSelectedCueIds([id]);
      useStore.getState().setAutoTrigger(true);
      useStore.getState().setPanel("touchosc", true);
    });
    const cue = () => page.evaluate(() => { const s = window.__KSRN__.useStore.getState(); const c = s.cues[s.selectedCueId]; return { oscAddress: c.oscAddress, mode: c.mode, args: c.args, name: c.name }; });
    await area(page, "Pad 2").click();
    assert.deepEqual(await cue(), { oscAddress: BLEND, mode: "trigger", args: [{ type: "int", value: 1 }], name: "Look" });
    assert.equal(await page.locator('[data-testid="tosc-hint"]').textContent(), await text(page, "touchosc.assigned", { name: "Look", n: 1 }));
    const box = await area(page, "Opacity").boundingBox();
    await page.mouse.click(box.x + box.width * 0.25, box.y + box.height / 2);
    const faded = await cue();
    assert.deepEqual({ ...faded, args: faded.args.map((a) => a.type) }, { oscAddress: OPACITY, mode: "float", args: ["float"], name: "Look" });
    // The pointer lands on a whole pixel: a quarter of the width, to a pixel.
    assert.ok(Math.abs(faded.args[0].value - 0.25) <= 1 / box.width, `${faded.args[0].value} at a quarter of ${box.width} px`);
    await page.evaluate(() => window.__KSRN__.useStore.getState().setAutoTrigger(false));
    await area(page, "Pad 3").click();
    assert.equal(await page.locator('[data-testid="tosc-hint"]').textContent(), await text(page, "touchosc.needAuto"));
    assert.equal((await cue()).oscAddress, OPACITY);
    assert.deepEqual(errors, []);
    await done();
  }],

  ["pad lights follow fired and selected cues and go out when switched off", async () => {
    const { page, errors, done } = await openPage();
    await page.evaluate((p) => window.__KSRN__.touchOsc.loadLayout(p), layoutPath);
    await until(async () => (await state(page)).map, "the Resolume map");
    await page.evaluate(() => window.__KSRN__.useStore.getState().setPanel("touchosc", true));
    const [one, two] = await showWithCues(page, await freePort("udp"), [1, 2]);
    assert.deepEqual(await page.evaluate((ids) => ids.map((id) => window.__KSRN__.useStore.getState().cues[id].args), [one, two]), [[{ type: "int", value: 1 }], [{ type: "int", value: 2 }]]);
    await drainLights();
    await page.evaluate((id) => window.__KSRN__.fire.fireCue(window.__KSRN__.useStore.getState().cues[id]), one);
    assert.deepEqual([...(await lights.next())], datagram([0x88, 36, 0, 0x88, 38, 0, 0x98, 37, 127]));
    await until(async () => (await area(page, "Pad 2").getAttribute("data-fb")) === "1", "the lit pad in the panel");

    await page.click('[data-testid="tosc-lights"]');
    assert.deepEqual([...(await lights.next())], datagram([0x88, 37, 0]));
    await until(async () => (await page.locator('[data-testid="tosc-ctl"][data-fb="1"]').count()) === 0, "no lit pad");

    await page.click('[data-testid="tosc-lights"]');
    assert.deepEqual([...(await lights.next())], datagram([0x88, 36, 0, 0x88, 38, 0, 0x98, 37, 127]), "switching on replays what is known");
    await page.evaluate((id) => window.__KSRN__.useStore.getState().setSelectedCueIds([id]), two);
    assert.deepEqual([...(await lights.next())], datagram([0x88, 36, 0, 0x88, 37, 0, 0x98, 38, 127]));
    await until(async () => (await area(page, "Pad 3").getAttribute("data-fb")) === "1", "the selected cue's pad");
    assert.deepEqual(errors, []);
    await done();
  }],

  ["a changed file is reloaded while the panel is open; a failed load keeps the shown layout", async () => {
    const { page, errors, done } = await openPage();
    await page.evaluate((p) => window.__KSRN__.touchOsc.loadLayout(p), layoutPath);
    await page.evaluate(() => window.__KSRN__.useStore.getState().setPanel("touchosc", true));
    await until(async () => (await areas(page).count()) === 17, "17 click areas");
    const modified = Number(await host.invoke("touchosc_modified", { path: layoutPath }).then((t) => JSON.parse(t)));
    writeFileSync(layoutPath, zlib.deflateSync(Buffer.from(layoutXml(17))));
    utimesSync(layoutPath, modified + 2, modified + 2);
    await until(async () => (await areas(page).count()) === 18, "18 click areas after the reload", 10000);

    assert.equal(await page.evaluate((p) => window.__KSRN__.touchOsc.loadLayout(p), badPath), false);
    assert.equal((await state(page)).error, "not a TouchOSC layout (.tosc)");
    assert.equal(await areas(page).count(), 18);
    assert.equal(await page.locator('[data-testid="tosc-error"]').count(), 0);
    assert.deepEqual(errors, []);
    writeFileSync(layoutPath, zlib.deflateSync(Buffer.from(layoutXml(16))));
    await done();
  }],

  ["a file that is not a layout says so when no layout is shown", async () => {
    const { page, errors, done } = await openPage({ dialogs: [badPath] });
    await page.evaluate(() => window.__KSRN__.useStore.getState().setPanel("touchosc", true));
    await page.click('[data-testid="tosc-open"]');
    const want = await text(page, "touchosc.cannotRead", { error: "not a TouchOSC layout (.tosc)" });
    await until(async () => (await page.locator('[data-testid="tosc-error"]').textContent().catch(() => "")) === want, "the error");
    assert.deepEqual(errors, []);
    await done();
  }],

  ["in a browser on the host's machine the layout is chosen in the page's dialog, which shows layouts only", async () => {
    writeFileSync(join(dir, "notes.txt"), "not shown");
    const { page, errors, done } = await openPage({ dialogs: null });
    await page.evaluate(() => window.__KSRN__.useStore.getState().setPanel("touchosc", true));
    await page.click('[data-testid="tosc-open"]');
    await page.waitForSelector('[data-testid="path-dialog"]');
    // The dialog is above the panel that opened it: each of its corners is its own.
    const onTop = await page.evaluate(() => {
      const r = document.querySelector('[data-testid="path-dialog"]').getBoundingClientRect();
      const corners = [[r.left + 4, r.top + 4], [r.right - 4, r.top + 4], [r.left + 4, r.bottom - 4], [r.right - 4, r.bottom - 4]];
      return corners.map(([x, y]) => !!document.elementFromPoint(x, y)?.closest('[data-testid="path-dialog"]'));
    });
    assert.deepEqual(onTop, [true, true, true, true]);
    await until(async () => (await page.inputValue('[data-testid="path-dialog-path"]')) === host.home, "the home folder listed");
    await page.fill('[data-testid="path-dialog-path"]', dir);
    await page.press('[data-testid="path-dialog-path"]', "Enter");
    const files = page.locator('[data-testid="path-dialog-file"] .path-name');
    await until(async () => (await files.allTextContents()).join() === "Broken.tosc,Show.tosc", "the layouts of the folder");
    // By keyboard: the arrow moves from the first layout to the next, Enter opens it.
    await page.locator('[data-testid="path-dialog-file"]', { hasText: "Broken.tosc" }).focus();
    await page.keyboard.press("ArrowDown");
    assert.equal(await page.evaluate(() => document.activeElement.textContent), "Show.tosc" + (await page.locator('[data-testid="path-dialog-file"] .path-size').nth(1).textContent()));
    await page.keyboard.press("Enter");
    await until(async () => (await areas(page).count()) === 17, "17 click areas");
    assert.equal(await page.locator('[data-testid="path-dialog"]').count(), 0);
    assert.deepEqual(errors, []);
    await done();
  }],
];

await runAndExit(cases, async () => {
  lights.close();
  await close();
  await host.stop();
  host.cleanup();
  rmSync(dir, { recursive: true, force: true });
});
