// The window's chrome against the real binary: the context menu host, the toolbar, the menus and chips of the
// title bar, and the cue inspector.
import assert from "node:assert/strict";
import { join } from "node:path";
import { frames } from "./editing-page.mjs";
import { fakeResolume, hostOrSkip, launchBrowser, openMainPage, runAndExit, serveDist, until } from "./frontend-browser.mjs";
import { followRecorded, startUdpRecorder, tempDir } from "./host.mjs";

const received = [];
const recLog = join(tempDir("ksrn-chrome-"), "received.txt");
const recPort = await startUdpRecorder(recLog);
const stopFollowing = followRecorded(recLog, received);

const host = await hostOrSkip();
const { browser, close } = await launchBrowser();
const { page, oscInPort } = await openMainPage(browser, host);

const S = (fn, arg) => page.evaluate(fn, arg);
const menuBox = () => page.locator('[data-testid="ctx-menu"]').boundingBox();
const menuOpen = () => page.locator('[data-testid="ctx-menu"]').count();

// Opens a three-item menu through the debug global at the window's bottom-right corner.
async function openCornerMenu() {
  await S(() => {
    const ev = new MouseEvent("contextmenu", { clientX: window.innerWidth - 1, clientY: window.innerHeight - 1 });
    window.__picked = null;
    window.__KSRN__.openContextMenu(ev, [
      { label: "First", on: () => (window.__picked = "first"), testid: "ctx-first" },
      null,
      { sep: true },
      { label: "Second item with a longer label", checked: true, testid: "ctx-second" },
      { label: "Remove", danger: true, disabled: true },
    ]);
  });
  await page.waitForSelector('[data-testid="ctx-menu"]');
  await until(async () => (await page.locator('[data-testid="ctx-menu"]').evaluate((el) => el.style.visibility)) === "visible", "menu placed");
}

const cases = [
  ["a context menu at the bottom-right corner stands 8 px inside the window and closes on Escape, an outside press and a scroll", async () => {
    await openCornerMenu();
    const vp = page.viewportSize();
    const b = await menuBox();
    assert.ok(b.width >= 180, `width ${b.width}`);
    assert.equal(Math.round(b.x + b.width), vp.width - 8);
    assert.equal(Math.round(b.y + b.height), vp.height - 8);
    assert.equal(await page.locator(".ctx-sep").count(), 1);
    assert.equal(await page.locator('[data-testid="ctx-second"]').getAttribute("aria-checked"), "true");
    assert.ok(await page.locator(".ctx-item.danger").isDisabled());
    await page.keyboard.press("Escape");
    assert.equal(await menuOpen(), 0);

    await openCornerMenu();
    await page.mouse.click(20, 300);
    assert.equal(await menuOpen(), 0);

    await openCornerMenu();
    await frames(page);  // scrolls announced in the frame it opened in were made before it
    await S(() => document.querySelector(".timeline-box, .box")?.dispatchEvent(new Event("scroll")));
    await until(async () => (await menuOpen()) === 0, "closed by a scroll");

    await openCornerMenu();
    await page.locator('[data-testid="ctx-first"]').click();
    assert.equal(await menuOpen(), 0);
    assert.equal(await S(() => window.__picked), "first");
  }],

  ["the transport is disabled with its reasons while LTC is read, the LTC switch stays usable", async () => {
    const buttons = page.locator('[data-testid="tb-transport"] button');
    assert.equal(await buttons.count(), 5);
    const setReading = (on) => S((on) => {
      const { useStore } = window.__KSRN__;
      useStore.setState({ ltc: { ...useStore.getState().ltc, reading: on } });
    }, on);
    await setReading(true);
    try {
      for (let i = 0; i < 5; i++) assert.ok(await buttons.nth(i).isDisabled(), `button ${i} disabled`);
      assert.equal(await buttons.first().getAttribute("title"), "LTC is on: the timecode source drives the transport");
      assert.equal(await buttons.nth(1).getAttribute("title"), "Following LTC");
      const ltc = page.locator('[data-testid="tb-ltc"]');
      assert.ok(await ltc.isEnabled());
      assert.equal((await ltc.textContent()).trim(), "LTC RECEIVER ON");
      assert.equal(await page.locator('[data-testid="tb-transport"]').evaluate((el) => getComputedStyle(el).opacity), "0.4");
    } finally {
      await setReading(false);
    }
    assert.ok(await buttons.first().isEnabled());
  }],

  ["the frame rate list holds exactly 24, 25, 29.97 and 30 and sets the project rate", async () => {
    const values = await page.locator('[data-testid="tb-fps"] option').evaluateAll((os) => os.map((o) => o.value));
    assert.deepEqual(values, ["24", "25", "29.97", "30"]);
    await page.selectOption('[data-testid="tb-fps"]', "25");
    await until(() => S(() => window.__KSRN__.useStore.getState().fps === 25), "fps 25");
  }],

  ["zoom buttons, slider and the offset field reach the store", async () => {
    await S(() => window.__KSRN__.useStore.getState().setZoom(79));
    await page.click('[data-testid="zoom-in"]');
    await until(() => S(() => window.__KSRN__.useStore.getState().zoom === 80), "zoom 80");
    await page.locator('[data-testid="zoom-range"]').fill("500");
    await until(() => S(() => Math.abs(window.__KSRN__.useStore.getState().zoom - 2) < 1e-9), "zoom 2");
    await page.fill('[data-testid="tb-offset"]', "1:00:00:00");
    await page.keyboard.press("Enter");
    await until(() => S(() => window.__KSRN__.useStore.getState().offsetFrames === 90000), "offset of one hour at 25 fps");
  }],

  ["File menu: no OPEN RECENT without recent files; with ten, eight entries named by file with the path as tooltip", async () => {
    await page.click('[data-menu="file"] .menu-label');
    assert.equal(await page.locator(".menu-sub").count(), 0);
    await page.click('[data-menu="file"] .menu-label');
    assert.equal(await page.locator(".menu-pop").count(), 0);
    const paths = Array.from({ length: 10 }, (_, i) => `/shows/tour/show-${i}.ksrn`);
    const other = await openMainPage(browser, host, { init: { fn: (p) => localStorage.setItem("ksrn.recent", JSON.stringify(p)), arg: paths } });
    try {
      // a second page of the same session is told that its project was kept
      await other.page.locator(".app-dialog .quit-btn").first().click();
      await other.page.click('[data-menu="file"] .menu-label');
      assert.equal(await other.page.locator(".menu-sub").textContent(), "OPEN RECENT");
      const items = other.page.locator('[data-testid="menu-recent"]');
      assert.equal(await items.count(), 8);
      assert.equal((await items.first().textContent()).trim(), "show-0.ksrn");
      assert.equal(await items.first().locator("svg").count(), 1);
      assert.equal(await items.first().getAttribute("title"), "/shows/tour/show-0.ksrn");
    } finally {
      await other.page.context().close();
    }
  }],

  ["moving across the menu labels opens nothing until a menu is open, then the menu under the pointer", async () => {
    await page.hover('[data-menu="edit"] .menu-label');
    await page.hover('[data-menu="view"] .menu-label');
    assert.equal(await page.locator(".menu.open").count(), 0);
    await page.click('[data-menu="file"] .menu-label');
    await page.hover('[data-menu="view"] .menu-label');
    assert.equal(await page.locator(".menu.open").getAttribute("data-menu"), "view");
    await page.hover('[data-menu="help"] .menu-label');
    assert.equal(await page.locator(".menu.open").getAttribute("data-menu"), "help");
    await page.mouse.click(300, 500);
    assert.equal(await page.locator(".menu.open").count(), 0);
  }],

  ["Help shows the 17 shortcut lines and the about notice names the native engine", async () => {
    await page.click('[data-menu="help"] .menu-label');
    await page.click('[data-testid="menu-shortcuts"]');
    const text = await page.locator(".app-dialog .quit-text").textContent();
    assert.equal(text.split("\n").length, 17);
    assert.equal(await page.locator(".app-dialog .quit-head").textContent(), "Keyboard Shortcuts");
    await page.locator(".app-dialog .quit-btn").first().click();
    await page.click('[data-menu="help"] .menu-label');
    await page.click('[data-testid="menu-about"]');
    assert.match(await page.locator(".app-dialog .quit-text").textContent(), /Engine: native/);
    await page.locator(".app-dialog .quit-btn").first().click();
    assert.equal((await page.locator('[data-chip="engine"]').textContent()).trim(), "NATIVE");
  }],

  ["Interface Color: Magenta recolours at once and is stored", async () => {
    await page.click('[data-menu="edit"] .menu-label');
    await page.click('[data-testid="menu-theme"]');
    await page.click('.theme-swatch[data-theme="pink"]');
    assert.equal(await S(() => getComputedStyle(document.documentElement).getPropertyValue("--orange").trim()), "#ff4d9d");
    const stored = JSON.parse(await S(() => localStorage.getItem("ksrn.theme")));
    assert.equal(stored.id, "pink");
    await page.locator(".theme-modal .modal-title .iconbtn").click();
    await page.evaluate(() => localStorage.removeItem("ksrn.theme"));
  }],

  ["the outputs chip shows the error dot and RES 1/2 when the one ON output's last send failed", async () => {
    await S((port) => {
      const { useStore } = window.__KSRN__;
      useStore.setState({ resolumeInstances: [
        { id: "o1", name: "A", host: "127.0.0.1", port, connected: true },
        { id: "o2", name: "B", host: "127.0.0.1", port: port + 1, connected: false },
      ] });
      // larger than any UDP datagram: the send fails
      return window.__KSRN__.bridge.oscSend("127.0.0.1", port, "/big", [{ type: "string", value: "x".repeat(70000) }]).catch(() => undefined);
    }, recPort);
    // the network poll that reads the send statistics, run once by hand
    await until(async () => {
      await S(() => window.__KSRN__.oscNet.tick(1));
      return (await page.locator('[data-testid="res-chip"] .dot.err').count()) === 1;
    }, "error dot", 15000);
    assert.equal((await page.locator('[data-testid="res-chip"]').textContent()), " RES 1/2");
    assert.match(await page.locator('[data-testid="res-chip"]').getAttribute("title"), /1 OSC output\(s\) cannot send/);
  }],

  ["the backup chip is hidden while backup is off and says ALONE with no peer alive", async () => {
    assert.equal(await page.locator('[data-testid="backup-chip"]').count(), 0);
    assert.equal(await page.locator('[data-testid="backup-btn"]').getAttribute("data-mode"), "off");
    await S(() => window.__KSRN__.useStore.setState({ backupConfig: { enabled: true }, backupStatus: { peers: [] } }));
    assert.equal((await page.locator('[data-testid="backup-chip"] .chip-long').textContent()), "ALONE");
    assert.equal(await page.locator('[data-testid="backup-btn"]').getAttribute("data-mode"), "alone");
    await S(() => window.__KSRN__.useStore.setState({ backupConfig: null, backupStatus: null }));
  }],

  ["inspector: timecode entry at 25 fps, batch and song panels", async () => {
    const ids = await S(() => {
      const { useStore } = window.__KSRN__;
      const s = useStore.getState();
      s.newProject();
      useStore.setState({ fps: 25 });
      const track = useStore.getState().tracks.find((t) => t.kind === "video").id;
      const cue = s.addCue({ oscAddress: "/composition/layers/1/clips/1/connect" });
      const a = s.placeClip(cue, track, 0);
      const b = s.placeClip(cue, track, 200);
      const song = "songclip";
      useStore.setState({ clips: { ...useStore.getState().clips, [song]: { ...useStore.getState().clips[a], id: song, isMusic: true, cueId: null, name: "Song" } } });
      s.selectClip(a);
      return { cue, a, b, song };
    });
    await page.fill('[data-testid="insp-start"]', "1:02:03:04");
    await page.keyboard.press("Enter");
    await until(() => S(({ cue, a }) => {
      const s = window.__KSRN__.useStore.getState();
      return s.clips[a].startFrame === 93079 && s.cues[cue].triggerFrame === 93079;
    }, ids), "start frame 93079 on clip and cue");
    await S(({ a, b }) => window.__KSRN__.useStore.getState().setSelectedClipIds([a, b]), ids);
    assert.equal(await page.locator('[data-testid="inspector"] .panel-head .title').textContent(), "2 clips selected");
    assert.match(await page.locator('[data-testid="insp-batch-hint"]').textContent(), /apply to 1 cue\(s\)/);
    await S(({ song }) => window.__KSRN__.useStore.getState().selectClip(song), ids);
    assert.equal(await page.locator('[data-testid="inspector"] [data-panel="song"]').count(), 1);
  }],

  ["Turn both ON switches AUTO TRIGGER on and only the first output", async () => {
    await S(() => {
      const { useStore } = window.__KSRN__;
      const s = useStore.getState();
      s.newProject();
      useStore.setState({ autoTrigger: false, resolumeInstances: [
        { id: "o1", name: "A", host: "127.0.0.1", port: 9, connected: false },
        { id: "o2", name: "B", host: "127.0.0.1", port: 10, connected: false },
      ] });
      const cue = s.addCue({ oscAddress: "" });
      useStore.setState({ selectedCueId: cue, selectedClipId: null, selectedClipIds: [] });
    });
    await page.click('[data-testid="turn-on-both"]');
    await until(() => S(() => {
      const s = window.__KSRN__.useStore.getState();
      return s.autoTrigger && s.resolumeInstances[0].connected;
    }), "auto trigger and the first output on");
    assert.equal(await S(() => window.__KSRN__.useStore.getState().resolumeInstances[1].connected), false);
  }],

  ["Play Now sends a cue without a clip at once, and logs instead of sending when all its clips are hidden", async () => {
    const cue = await S((port) => {
      const { useStore } = window.__KSRN__;
      const s = useStore.getState();
      s.newProject();
      useStore.setState({ showOscMonitor: true, resolumeInstances: [{ id: "o1", name: "Rx", host: "127.0.0.1", port, connected: true }] });
      const cue = s.addCue({ oscAddress: "/composition/layers/4/clips/2/connect", name: "Now" });
      useStore.setState({ selectedCueId: cue, selectedClipId: null, selectedClipIds: [] });
      return cue;
    }, recPort);
    received.length = 0;
    await page.click('[data-testid="insp-play-now"]');
    await until(() => received.some((m) => m.address === "/composition/layers/4/clips/2/connect"), "the cue sent at once");
    await S((cue) => {
      const { useStore } = window.__KSRN__;
      const track = useStore.getState().tracks.find((t) => t.kind === "video").id;
      const clip = useStore.getState().placeClip(cue, track, 50);
      useStore.getState().setClipsHidden([clip], true);
      useStore.setState({ selectedCueId: cue, selectedClipId: null, selectedClipIds: [] });
    }, cue);
    received.length = 0;
    await page.click('[data-testid="insp-play-now"]');
    await until(() => S(() => window.__KSRN__.useStore.getState().oscLog.some((l) => l.msg.includes("every clip of it in this folder is hidden"))), "the hidden warning");
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(received.length, 0);
  }],

  ["the built files served plainly: the engine chip says SIM and the about notice names the browser preview", async () => {
    const dist = await serveDist();
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    try {
      const p = await context.newPage();
      await p.goto(dist.url);
      await until(async () => (await p.locator('[data-chip="engine"]').count()) === 1, "the title bar");
      assert.equal((await p.locator('[data-chip="engine"]').textContent()).trim(), "SIM");
      await p.click('[data-menu="help"] .menu-label');
      await p.click('[data-testid="menu-about"]');
      assert.match(await p.locator(".app-dialog .quit-text").textContent(), /Engine: browser preview \(SIM\)/);
    } finally {
      await context.close();
      dist.close();
    }
  }],

  ["follow against a fake Resolume: the duration question, the week fraction, the play mode, a shared question, silence, group columns and a cleared length", async () => {
    const L = "/composition/layers/2/clips/3";
    const B = "/transport/position/behaviour";
    // answers go to the page's own OSC input, which hands them to its question waiters
    const res = await fakeResolume(oscInPort, {
      [`${L}${B}/duration`]: { type: "f", value: 0.0001 },
      [`${L}${B}/playmode`]: { type: "s", value: "Play Once & Clear" },
      [`/composition/layers/2/clips/5${B}/duration`]: { type: "f", value: 12.5 },
      [`/composition/groups/2/layers/1/clips/4${B}/duration`]: { type: "f", value: 20 },
      [`/composition/layers/5/clips/4${B}/duration`]: { type: "f", value: 10 },
      [`/composition/layers/3/clips/6${B}/duration`]: { type: "f", value: 8 },
    });
    try {
      const ids = await S(async ({ resPort }) => {
        const { useStore } = window.__KSRN__;
        const s = useStore.getState();
        s.newProject();
        useStore.setState({ fps: 25, resolumeInstances: [{ id: "o1", name: "Res", host: "127.0.0.1", port: resPort, connected: true }] });
        const track = useStore.getState().tracks.find((t) => t.kind === "video").id;
        const clipOf = (address, at) => s.placeClip(s.addCue({ oscAddress: address }), track, at);
        const out = {
          a: clipOf("/composition/layers/2/clips/3/connect", 0),
          c: s.placeClip(s.addCue({ oscAddress: "/composition/layers/2/clips/5/connect" }), track, 400),
          silent: clipOf("/composition/layers/9/clips/9/connect", 800),
          group: clipOf("/composition/groups/2/columns/4/connect", 1200),
          plain: clipOf("/composition/groups/3/columns/6/connect", 1600),
        };
        const cueC = useStore.getState().clips[out.c].cueId;
        out.d = s.placeClip(cueC, track, 500);
        s.selectClip(out.a);
        return out;
      }, { resPort: res.port });

      const clicked = Date.now();
      await page.click('[data-testid="insp-follow"]');
      await until(async () => (await page.locator('[data-testid="follow-secs"]').inputValue()) === "60.48", "60.48 s from the week fraction").catch((e) => {
        throw new Error(`${e.message}; Resolume was asked ${JSON.stringify(res.asked.map((m) => [m.address, m.at - clicked]))} ms after the click`);
      });
      const q = res.asked.find((m) => m.address === `${L}${B}/duration`);
      assert.deepEqual(q.args, [{ type: "s", value: "?" }]);
      await until(() => S((a) => window.__KSRN__.useStore.getState().clips[a].followMode === "once", ids.a), "the play mode once");

      await S(({ c, d }) => {
        const k = window.__KSRN__;
        k.useStore.getState().setClipsFollow([c, d], true);
        return k.oscWait.autoFollowSecs([c, d]);
      }, ids);
      assert.deepEqual(await S(({ c, d }) => [c, d].map((id) => window.__KSRN__.useStore.getState().clips[id].followSecs), ids), [12.5, 12.5]);
      assert.equal(res.asked.filter((m) => m.address === `/composition/layers/2/clips/5${B}/duration`).length, 1);

      await S((id) => window.__KSRN__.useStore.getState().selectClip(id), ids.silent);
      await page.click('[data-testid="insp-follow"]');
      const started = Date.now();
      await page.click('[data-testid="follow-fetch"]');
      await until(async () => (await page.locator('[data-testid="follow-msg"]').textContent()) === "No answer — type the length, or set Resolume's OSC Output to this computer", "the no-answer message", 10000);
      assert.ok(Date.now() - started >= 1400, "the message waits for the time-out");

      await S((id) => window.__KSRN__.useStore.getState().selectClip(id), ids.group);
      await page.click('[data-testid="insp-follow"]');
      await until(async () => (await page.locator('[data-testid="follow-col-list"] .follow-entry').count()) > 0, "the group's entries", 15000);
      assert.deepEqual(await page.locator('[data-testid="follow-col-list"] .follow-entry').allTextContents(), ["Layer 1 · 20.00 s — the long video (runs the whole column): exact frame"]);
      assert.equal(await page.locator('[data-testid="follow-group-note"]').count(), 0);

      await S((id) => window.__KSRN__.useStore.getState().selectClip(id), ids.plain);
      await page.click('[data-testid="insp-follow"]');
      await page.waitForSelector('[data-testid="follow-group-note"]', { timeout: 15000 });
      assert.deepEqual(await page.locator('[data-testid="follow-col-list"] .follow-entry').allTextContents(), ["Layer 3 · 8.00 s"]);

      await S((id) => window.__KSRN__.useStore.getState().selectClip(id), ids.a);
      await page.fill('[data-testid="follow-secs"]', "0");
      await page.keyboard.press("Enter");
      await until(() => S((a) => !("followSecs" in window.__KSRN__.useStore.getState().clips[a]), ids.a), "followSecs removed");
    } finally {
      res.stop();
      await S(() => window.__KSRN__.bridge.oscSetForward(false));
    }
  }],
];

await runAndExit(cases, async () => {
  stopFollowing();
  await close();
  await host.stop();
  host.cleanup();
});
