// The OSC panels against the real binary: output link tests, the search and the port checks with an independent
// OSC peer playing Resolume (tests/fixtures/osc/osc-peer.cjs), Resolume's preferences moving the input listener,
// the monitor's filter on real datagrams, and auto-assign, the picker and learn fed by Resolume-like feedback.
// Every port is this test's own (the page's input port included), except the search's fixed candidate 7003.
import assert from "node:assert/strict";
import { createSocket } from "node:dgram";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { DEFAULT_OSC_IN, fakeResolume, freePort, hostOrSkip, launchBrowser, openMainPage, requireCommands, runAndExit, startHost, until } from "./frontend-browser.mjs";

const source = process.env.KSRN_SOURCE_DIR || ".";
const require = createRequire(join(source, "frontend/node_modules") + "/");
const osc = require("osc");
const FIND_PORT = 7003;

const work = mkdtempSync(join(tmpdir(), "ksrn-osc-"));
const prefsFile = join(work, "OSC.xml");
writeFileSync(prefsFile, "<nothing/>");
const host = await hostOrSkip({ env: { KSRN_RESOLUME_PREFS: prefsFile } });
await requireCommands(host, ["osc_link_test", "osc_res_listen"]);
const { browser, close } = await launchBrowser();
const { page, calls, oscInPort: IN } = await openMainPage(browser, host);
const peers = [];

// A target that hears but never answers.
async function silentPort() {
  const sock = createSocket("udp4");
  await new Promise((r) => sock.bind(0, "127.0.0.1", r));
  peers.push({ kill: () => sock.close() });
  return sock.address().port;
}

const sender = createSocket("udp4");
await new Promise((r) => sender.bind(0, "127.0.0.1", r));
const SENDER = `127.0.0.1:${sender.address().port}`;
const typeOf = (v) => (typeof v === "string" ? "s" : Number.isInteger(v) ? "i" : "f");
function send(port, address, ...values) {
  const packet = osc.writePacket({ address, args: values.map((value) => ({ type: typeOf(value), value })) }, { metadata: true });
  return new Promise((r) => sender.send(Buffer.from(packet), port, "127.0.0.1", r));
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A fader held in Resolume, trembling by a hair: a value every 40 ms until `done()` answers true.
async function stream(port, address, done, what) {
  const deadline = Date.now() + 10000;
  for (let i = 0; ; i++) {
    await send(port, address, 0.5 + (i % 2) * 0.02);
    await sleep(40);
    if (await done()) return;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
  }
}

const store = (fn, arg) => page.evaluate(fn, arg);
const t = (key, params) => store(({ key, params }) => window.__KSRN__.i18n.t(key, params), { key, params });
const card = (id) => `[data-testid="osc-card"][data-output="${id}"]`;
const log = () => store(() => window.__KSRN__.useStore.getState().oscLog);
const incoming = async () => (await log()).filter((l) => l.dir === "←");

async function setOutputs(list) {
  await store((list) => {
    const { useStore } = window.__KSRN__;
    useStore.setState({ resolumeInstances: list.map((o) => ({ name: o.id, connected: false, ...o })) });
  }, list);
}

async function clearLog() {
  await sleep(400); // the 350 ms batch in flight lands first
  await store(() => window.__KSRN__.useStore.setState({ oscLog: [] }));
}

const cases = [
  ["connecting an output tests it at once; a silent target, the search and the own input port give their lines", async () => {
    const out = await freePort("udp");
    const peer = await fakeResolume(IN, {}, { bind: out });
    peers.push({ kill: peer.stop });
    await setOutputs([{ id: "o1", host: "127.0.0.1", port: out }]);
    calls.length = 0;
    await page.click(`${card("o1")} [data-testid="osc-connect"]`);
    await until(() => calls.find((c) => c.name === "osc_link_test" && c.body.port === out), "the test after connecting");
    await page.waitForSelector(`${card("o1")} [data-testid="osc-result-echo"]`, { timeout: 10000 });
    assert.equal(await page.textContent(`${card("o1")} [data-testid="osc-result-echo"]`), await t("osc.resultEcho"));
    assert.equal(await page.textContent(`${card("o1")} [data-testid="osc-connect"]`), await t("osc.on"));
    peer.stop();

    const silent = await silentPort();
    await page.fill(`${card("o1")} [data-testid="osc-port"]`, String(silent));
    await page.click(`${card("o1")} [data-testid="osc-test"]`);
    const noEcho = await page.waitForSelector(`${card("o1")} [data-testid="osc-result-noecho"]`, { timeout: 10000 });
    const text = await noEcho.innerText();
    for (const [key, params] of [
      ["osc.resultNoEchoLocal", { target: `127.0.0.1:${silent}` }],
      ["osc.checkInput", { port: silent }],
      ["osc.checkMonitor", {}],
      ["osc.checkOutgoing", { ip: "127.0.0.1", inPort: IN }],
    ])
      assert.ok(text.includes(await t(key, params)), `${key} in ${text}`);

    const found = await fakeResolume(IN, {}, { bind: FIND_PORT });
    peers.push({ kill: found.stop });
    await page.fill(`${card("o1")} [data-testid="osc-port"]`, String(await freePort("udp")));
    await page.click(`${card("o1")} [data-testid="osc-find"]`);
    await page.waitForSelector(`${card("o1")} [data-testid="osc-found"]`, { timeout: 20000 });
    assert.equal(await store(() => window.__KSRN__.useStore.getState().resolumeInstances[0].port), FIND_PORT);
    assert.equal(await page.textContent(`${card("o1")} [data-testid="osc-found"]`), await t("osc.foundAt", { host: "127.0.0.1", port: FIND_PORT }));

    await setOutputs([{ id: "o2", host: "127.0.0.1", port: IN }]);
    await page.waitForSelector(`${card("o2")} [data-testid="oscport-self"]`);
    await page.click(`${card("o2")} [data-testid="osc-test"]`);
    await page.waitForSelector(`${card("o2")} [data-testid="osc-result-self"]`, { timeout: 10000 });
  }],

  ["Resolume listening on our input port: the fix moves the listener to where Resolume answers", async () => {
    const back = await freePort("udp");
    writeFileSync(prefsFile, `<?xml version="1.0" encoding="utf-8"?>\n<OscController name="OSC">\n  <INPUT Enabled="1" PORT="${IN}"/>\n  <Output enabled="1" targetAddress="127.0.0.1" targetPort="${back}" />\n</OscController>\n`);
    await setOutputs([{ id: "o3", host: "127.0.0.1", port: IN }]);
    calls.length = 0;
    await store(() => window.__KSRN__.oscNet.refreshResolumePrefs());
    await until(() => calls.find((c) => c.name === "osc_res_listen" && c.body.port === back), "the extra listener asked for Resolume's answers");
    await until(() => store(() => window.__KSRN__.oscNet.store.getState().alsoIn).then((p) => p === back), "alsoIn");
    const fix = await page.waitForSelector(`${card("o3")} [data-testid="oscport-fix-inIsRes"]`);
    await page.waitForSelector(`${card("o3")} [data-testid="oscport-inIsRes"]`);
    assert.equal(await fix.textContent(), await t("oscport.useIn", { port: back }));
    await store(() => window.__KSRN__.useStore.setState({ showOscMonitor: true }));
    const pressed = Date.now();
    await fix.click();
    // The page waits 400 ms after the change; the rest is a loaded machine's page and host.
    const moved = await until(() => calls.find((c) => c.name === "osc_start_listener" && c.body.port === back), "the listener moved", 5000);
    console.log(`# listener moved ${moved.at - pressed} ms after the fix`);
    await until(() => store(() => window.__KSRN__.useStore.getState().oscLog.some((l) => l.msg.includes("listening"))), "the listening line");
    await clearLog();
    await send(IN, "/composition/layers/9/clips/9/connect", 1);
    await send(back, "/composition/layers/8/clips/8/connect", 1);
    await until(async () => (await incoming()).some((l) => l.msg.includes("/layers/8/")), "the datagram to Resolume's answer port");
    await sleep(500);
    assert.ok(!(await incoming()).some((l) => l.msg.includes("/layers/9/")), "nothing listens on the old port");
    await page.waitForSelector(`${card("o3")} [data-testid="oscport-ok"]`);
    writeFileSync(prefsFile, "<nothing/>");
    await store(() => window.__KSRN__.oscNet.refreshResolumePrefs());
  }],

  ["the monitor lists presses, value jumps and at most 20 lines a second, never positions; hiding it stops forwarding", async () => {
    const inPort = await store(() => window.__KSRN__.useStore.getState().oscInputs[0].port);
    await store(() => window.__KSRN__.useStore.setState({ showOscMonitor: true, autoTrigger: false }));
    await clearLog();
    await send(inPort, "/composition/layers/1/clips/2/connect", 1);
    await send(inPort, "/composition/layers/1/clips/2/connect", 0);
    await until(async () => (await incoming()).length, "the press");
    await sleep(500);
    const rows = await incoming();
    assert.deepEqual(rows.map((r) => r.msg), [`${SENDER} /composition/layers/1/clips/2/connect 1`]);

    await clearLog();
    for (let i = 0; i <= 100; i++) {
      await send(inPort, "/composition/layers/1/video/opacity", i / 100);
      if (i % 10 === 0) await sleep(80);
    }
    await sleep(600);
    assert.equal((await incoming()).filter((r) => r.msg.includes("/video/opacity")).length, 1, "one line for a sweep");

    await sleep(1100);
    await clearLog();
    for (let i = 0; i < 30; i++) await send(inPort, `/composition/layers/1/clips/${i + 1}/name`, `clip ${i}`);
    await sleep(800);
    const burst = (await incoming()).length;
    assert.ok(burst > 0 && burst <= 20, `${burst} lines for 30 addresses`);

    await sleep(1100);
    await clearLog();
    for (let i = 0; i < 50; i++) await send(inPort, "/composition/layers/1/clips/2/transport/position", i / 50);
    await sleep(800);
    assert.equal((await incoming()).length, 0, "positions are never listed");

    calls.length = 0;
    await store(() => window.__KSRN__.useStore.getState().toggleOscMonitor());
    const off = await until(() => calls.find((c) => c.name === "osc_set_forward"), "forwarding switched");
    assert.equal(off.body.on, false);
  }],

  ["auto-assign, the picker and learn take addresses from Resolume's feedback", async () => {
    const inPort = await store(() => window.__KSRN__.useStore.getState().oscInputs[0].port);
    const ids = await store(() => {
      const { useStore } = window.__KSRN__;
      const s = useStore.getState();
      s.newProject();
      useStore.setState({ autoTrigger: true, showOscMonitor: true, resolumeInstances: [{ id: "o4", name: "Arena", host: "127.0.0.1", port: 9, connected: true }] });
      const trig = useStore.getState().addCue({ name: "Intro", mode: "trigger", oscAddress: "/composition/layers/1/clips/1/connect" });
      const float = useStore.getState().addCue({ name: "Fade", mode: "float", oscAddress: "/composition/layers/1/video/opacity" });
      useStore.setState({ selectedCueId: trig, selectedCueIds: [trig] });
      return { trig, float };
    });
    const cue = (id) => store((id) => window.__KSRN__.useStore.getState().cues[id], id);
    const forwarding = await until(() => calls.find((c) => c.name === "osc_set_forward" && c.body.on === true), "forwarding for auto-assign");
    await forwarding.answered();  // the back end forwards what it hears from here on

    // Press, release and another clip's press leave together: the page hears the third within 250 ms of the
    // assignment, on its own clock.
    await send(inPort, "/composition/layers/2/clips/5/connect", 1);
    await send(inPort, "/composition/layers/2/clips/5/connect", 0);
    await send(inPort, "/composition/layers/2/clips/6/connect", 1);
    await until(async () => (await cue(ids.trig)).oscAddress === "/composition/layers/2/clips/5/connect", "the pressed clip assigned");
    assert.deepEqual((await cue(ids.trig)).args, [{ type: "int", value: 1 }]);
    // The address the cue had is named with the new one.
    await until(async () => (await log()).some((l) => l.dir === "!" && l.msg.startsWith("/composition/layers/1/clips/1/connect → /composition/layers/2/clips/5/connect")), "the assignment line");
    // The monitor lists a message in the same dispatch, just before learning sees it.
    const heard = (address) => until(async () => (await incoming()).some((l) => l.msg.includes(address)), address);
    await heard("/composition/layers/2/clips/6/connect");
    assert.equal((await cue(ids.trig)).oscAddress, "/composition/layers/2/clips/5/connect", "a press within 250 ms is ignored");
    await until(() => store(() => Date.now() - window.__KSRN__.useStore.getState()._lastLearnAt >= 300), "300 ms after the assignment");
    await send(inPort, "/composition/layers/2/clips/6/connect", 1);
    await until(async () => (await cue(ids.trig)).oscAddress === "/composition/layers/2/clips/6/connect", "the later press assigned");

    await store(() => window.__KSRN__.useStore.setState({ running: true }));
    await send(inPort, "/composition/layers/2/clips/7/connect", 1);
    await heard("/composition/layers/2/clips/7/connect");
    assert.equal((await cue(ids.trig)).oscAddress, "/composition/layers/2/clips/6/connect", "nothing assigned while playing");
    await store(() => window.__KSRN__.useStore.setState({ running: false }));

    // The inspector closes a picker whose cue is not the inspected one: the float cue is selected first.
    await store((id) => {
      const { useStore } = window.__KSRN__;
      useStore.setState({ selectedCueId: id, selectedCueIds: [id] });
      useStore.getState().openOscPicker(id);
    }, ids.float);
    // A fader already moving when the picker opens is background, whatever it does later.
    const opened = Date.now();
    await stream(inPort, "/composition/layers/1/video/opacity", () => Date.now() - opened > 500, "half a second");
    await until(() => store(() => Date.now() - window.__KSRN__.useStore.getState().oscPickerOpenedAt > 1050), "the picker's first second");
    await send(inPort, "/composition/layers/1/clips/3/audio/volume", 0.96875);
    await send(inPort, "/composition/layers/1/video/opacity", 0.9);
    const seen = await until(() => store(() => window.__KSRN__.useStore.getState().oscSeen).then((s) => (Object.keys(s).length ? s : null)), "the picker's list");
    assert.deepEqual(Object.keys(seen), ["/composition/layers/1/clips/3/audio/volume"]);
    await store(() => window.__KSRN__.useStore.getState().pickOscAddress("/composition/layers/1/clips/3/audio/volume"));
    assert.deepEqual((await cue(ids.float)).args, [{ type: "float", value: -6 }]);

    await store((id) => window.__KSRN__.useStore.getState().armOscLearn(id), ids.trig);
    const backgroundDone = await t("store.learnBackgroundDone");
    await stream(inPort, "/composition/layers/3/video/opacity", () => log().then((l) => l.some((x) => x.msg === backgroundDone)), "the end of learn's background");
    await send(inPort, "/composition/columns/4/connect", 1);
    await until(async () => (await cue(ids.trig)).oscAddress === "/composition/columns/4/connect", "the learned column", 5000);
    assert.deepEqual((await cue(ids.trig)).args, [{ type: "int", value: 1 }]);
    assert.equal(await store(() => window.__KSRN__.useStore.getState().oscLearnArmed), false);
  }],

  ["an address a press in Resolume replaced shows in the inspector with the old one and an Undo, for a few seconds", async () => {
    const inPort = await store(() => window.__KSRN__.useStore.getState().oscInputs[0].port);
    const typed = "/composition/layers/1/clips/1/connect";
    calls.length = 0;
    const trig = await store((typed) => {
      const { useStore } = window.__KSRN__;
      useStore.getState().newProject();
      useStore.setState({ autoTrigger: true, showOscMonitor: false, running: false, resolumeInstances: [{ id: "o4", name: "Arena", host: "127.0.0.1", port: 9, connected: true }] });
      const id = useStore.getState().addCue({ name: "Intro", mode: "trigger", oscAddress: typed });
      useStore.setState({ selectedCueId: id, selectedCueIds: [id] });
      return id;
    }, typed);
    const address = () => store((id) => window.__KSRN__.useStore.getState().cues[id].oscAddress, trig);
    // The new show cleared the selection that kept forwarding on: the press is sent once the "on" is answered.
    const forwarding = await until(() => calls.find((c) => c.name === "osc_set_forward" && c.body.on === true), "forwarding for auto-assign");
    await forwarding.answered();
    await page.waitForSelector('[data-testid="insp-address"]');
    const hint = await store(() => window.__KSRN__.i18n.t("inspector.notLearnable"));
    assert.doesNotMatch(hint, /can't be learned/);
    assert.ok((await page.textContent('[data-testid="inspector"]')).includes(hint));
    await until(() => store(() => Date.now() - window.__KSRN__.useStore.getState()._lastLearnAt >= 300), "300 ms after the last assignment");
    await send(inPort, "/composition/layers/3/clips/2/connect", 1);
    await until(async () => (await address()) === "/composition/layers/3/clips/2/connect", "the pressed clip assigned");
    const note = await page.waitForSelector('[data-testid="insp-auto-assigned"]');
    const text = await note.textContent();
    assert.ok(text.includes("Set from Resolume: /composition/layers/3/clips/2/connect"), text);
    assert.ok(text.includes(`Was: ${typed}`), text);
    await page.click('[data-testid="insp-auto-undo"]');
    assert.equal(await address(), typed);
    await page.waitForSelector('[data-testid="insp-auto-assigned"]', { state: "detached" });

    // Unanswered, the note goes by itself after a few seconds; the new address stays.
    await until(() => store(() => Date.now() - window.__KSRN__.useStore.getState()._lastLearnAt >= 300), "300 ms after the last assignment");
    await send(inPort, "/composition/layers/3/clips/4/connect", 1);
    await page.waitForSelector('[data-testid="insp-auto-assigned"]');
    await page.waitForSelector('[data-testid="insp-auto-assigned"]', { state: "detached", timeout: 9000 });
    assert.equal(await address(), "/composition/layers/3/clips/4/connect");
  }],

  ["only the host of an ON output, or loopback with an ON output here, teaches or records cues; others are listed as ignored", async () => {
    const inPort = await store(() => window.__KSRN__.useStore.getState().oscInputs[0].port);
    const silent = await silentPort();
    const ignoredLine = (from) => t("monitor.senderIgnored", { from, address: "" }).then((line) => line.split(" ")[0] + " " + from);
    // A socket of its own per row and way in: the ignored line is listed once per sender and 2 s.
    async function sendFrom(ip, address, value) {
      const sock = createSocket("udp4");
      await new Promise((ok) => sock.bind(0, ip, ok));
      const packet = osc.writePacket({ address, args: [{ type: typeOf(value), value }] }, { metadata: true });
      await new Promise((ok) => sock.send(Buffer.from(packet), inPort, "127.0.0.1", ok));
      const from = `${ip}:${sock.address().port}`;
      sock.close();
      return from;
    }
    async function freshShow(outHost) {
      return store(({ outHost, port }) => {
        const k = window.__KSRN__;
        k.midiRec.setRecArmed(false);
        k.useStore.getState().newProject();
        k.useStore.setState({ autoTrigger: true, showOscMonitor: true, oscLog: [], resolumeInstances: [{ id: "on", name: "Arena", host: outHost, port, connected: true }] });
        const trig = k.useStore.getState().addCue({ name: "Intro", mode: "trigger", oscAddress: "/typed/by/hand" });
        const float = k.useStore.getState().addCue({ name: "Fade", mode: "float", oscAddress: "" });
        k.useStore.setState({ selectedCueId: trig, selectedCueIds: [trig] });
        return { trig, float };
      }, { outHost, port: silent });
    }
    const cue = (id) => store((id) => window.__KSRN__.useStore.getState().cues[id], id);

    // Each way in: sets itself up, sends from `ip`, answers the sender text and a check of whether the show took it.
    const ways = {
      "auto-assign": async (ip, ids) => {
        const from = await sendFrom(ip, "/composition/layers/3/clips/2/connect", 1);
        return { from, took: async () => (await cue(ids.trig)).oscAddress === "/composition/layers/3/clips/2/connect" };
      },
      learn: async (ip, ids) => {
        await store((id) => window.__KSRN__.useStore.getState().armOscLearn(id), ids.trig);
        // The capture starts with the first message the page receives and takes what comes in its first 600 ms
        // as background: the press goes 700 ms after the page listed the first, however late that reached it.
        const first = await sendFrom(ip, "/composition/layers/9/video/opacity", 0.3);
        const [background, ignored] = [await t("store.learnRecordingBackground"), await ignoredLine(first)];
        await until(async () => (await log()).some((l) => l.msg === background || l.msg.startsWith(ignored)), `the page's first message from ${first}`, 5000);
        await sleep(700);
        const from = await sendFrom(ip, "/composition/columns/5/connect", 1);
        return { from, took: async () => (await cue(ids.trig)).oscAddress === "/composition/columns/5/connect" };
      },
      picker: async (ip, ids) => {
        await store((id) => {
          const { useStore } = window.__KSRN__;
          useStore.setState({ selectedCueId: id, selectedCueIds: [id] });
          useStore.getState().openOscPicker(id);
        }, ids.float);
        await until(() => store(() => Date.now() - window.__KSRN__.useStore.getState().oscPickerOpenedAt > 1100), "the picker's first second");
        const from = await sendFrom(ip, "/composition/layers/1/video/opacity", 0.5);
        return { from, took: async () => "/composition/layers/1/video/opacity" in (await store(() => window.__KSRN__.useStore.getState().oscSeen)) };
      },
      recorder: async (ip) => {
        const switched = page.waitForResponse((r) => r.url().endsWith("/__ksrn/invoke/rec_osc_set"), { timeout: 15000 });
        await store(() => window.__KSRN__.midiRec.setRecArmed(true));
        await switched;
        await store(() => window.__KSRN__.transport.transport.play());
        const from = await sendFrom(ip, "/composition/layers/4/clips/4/connect", 1);
        return { from, took: async () => Object.values(await store(() => window.__KSRN__.useStore.getState().clips)).some((c) => c.rec?.src === "resolume") };
      },
    };
    const rows = [
      ["the host of an ON output", "127.0.0.3", "127.0.0.3", true],
      ["loopback with an ON output on 127.0.0.1", "127.0.0.1", "127.0.0.1", true],
      ["another loopback address with no output", "127.0.0.2", "127.0.0.1", false],
    ];
    // The monitor stays shown throughout, so the back end forwards from the first show on. The first show clears
    // the selection that kept forwarding on, so the switch goes off and on again: what is sent waits for the "on".
    calls.length = 0;
    await freshShow("127.0.0.1");
    const forwarding = await until(() => calls.find((c) => c.name === "osc_set_forward" && c.body.on === true), "forwarding with the monitor shown");
    await forwarding.answered();
    for (const [sender, ip, outHost, accepted] of rows) {
      for (const [way, run] of Object.entries(ways)) {
        const what = `${way} from ${sender}`;
        const ids = await freshShow(outHost);
        const { from, took } = await run(ip, ids);
        // What the page listed, told when the show did not take the message.
        if (accepted) await until(took, what, 5000).catch(async (e) => assert.fail(`${e.message}\nthe page's log: ${JSON.stringify((await log()).slice(0, 12))}`));
        else {
          const line = await ignoredLine(from);
          await until(async () => (await log()).some((l) => l.dir === "!" && l.msg.startsWith(line)), `the ignored line of ${what}`, 5000);
          await sleep(500); // a recorded take would have come 350 ms after the answer
          assert.equal(await took(), false, what);
        }
        await store(() => {
          const k = window.__KSRN__;
          k.midiRec.setRecArmed(false);
          k.transport.transport.stop();
          k.useStore.getState().disarmOscLearn();
          k.useStore.getState().closeOscPicker();
        });
      }
    }
  }],

  ["a start listens on the restored show's input port from its first request, with 7000 held by another program", async () => {
    const SHOW_IN = 9621;
    // Another program on the default port; one that already holds it does as well.
    const held = createSocket("udp4");
    await new Promise((ok) => {
      held.once("error", ok);
      held.bind(DEFAULT_OSC_IN, "127.0.0.1", ok);
    });
    const dataDir = mkdtempSync(join(work, "data-"));
    let h = await startHost({ dataDir });
    try {
      const before = await openMainPage(browser, h);
      await before.page.evaluate((port) => {
        const { useStore } = window.__KSRN__;
        const [first, ...rest] = useStore.getState().oscInputs;
        useStore.setState({ oscInputs: [{ ...first, port }, ...rest], showOscMonitor: true });
      }, SHOW_IN);
      const { dir } = JSON.parse(await h.invoke("autosave_status"));
      const saved = (file, pattern) => () => {
        try {
          return pattern.test(readFileSync(join(dir, file), "utf8"));
        } catch {
          return false;
        }
      };
      await until(saved("project.json", /port\\?":9621\b/), "the show with its input port in the autosave folder", 20000);
      await until(saved("state.json", /showOscMonitor\\?":true/), "the shown monitor in the saved interface state", 20000);
      await before.context.close();
      await h.stop("SIGKILL");
      h = await startHost({ dataDir });
      // This page starts from the store's defaults (no port of its own) and notes every listen request before
      // anything can answer it.
      const init = {
        fn: () => {
          Object.defineProperty(window, "__KSRN__", { configurable: true, writable: true, value: undefined });
          window.__listenAsks = [];
          const fetch = window.fetch.bind(window);
          window.fetch = (input, options) => {
            if (String(input).endsWith("/__ksrn/invoke/osc_start_listener")) window.__listenAsks.push(JSON.parse(options.body).port);
            return fetch(input, options);
          };
        },
      };
      const after = await openMainPage(browser, h, { init });
      const listening = await after.page.evaluate((port) => window.__KSRN__.i18n.t("app.oscInListening", { port }), SHOW_IN);
      await until(() => after.page.evaluate((line) => window.__KSRN__.useStore.getState().oscLog.some((l) => l.dir === "·" && l.msg === line), listening), "the monitor's listening line");
      assert.deepEqual(await after.page.evaluate(() => window.__listenAsks), [SHOW_IN]);
      assert.equal(JSON.parse(await h.invoke("osc_status"))[0], SHOW_IN);
      const failed = await t("app.oscInFailedTitle");
      assert.ok(!(await after.page.content()).includes(failed), "no listener failure dialog");
      await after.context.close();
    } finally {
      held.close();
      await h.stop();
      h.cleanup();
    }
  }],

  ["no page of this test showed the listener failure dialog", async () => {
    const failed = await t("app.oscInFailedTitle");
    assert.ok(!(await page.content()).includes(failed));
  }],
];

await runAndExit(cases, async () => {
  for (const p of peers) p.kill();
  sender.close();
  await close();
  await host.stop();
  host.cleanup();
  rmSync(work, { recursive: true, force: true });
});
