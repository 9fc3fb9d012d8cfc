// The body of bench/osc_panels.sh: figures only, nothing asserted.
import { createSocket } from "node:dgram";
import { createRequire } from "node:module";
import { join } from "node:path";
import { launchBrowser, openMainPage, startHost } from "../tests/integration/frontend-browser.mjs";

const RATE = Number(process.env.OSC_RATE || 2000);
const SECONDS = Number(process.env.OSC_SECONDS || 10);
const POLL = ["resolume_osc_prefs", "osc_route_check", "osc_sources", "osc_targets_status", "osc_res_listen"];
const osc = createRequire(join(process.env.KSRN_SOURCE_DIR || ".", "frontend/node_modules") + "/")("osc");

const host = await startHost();
const { browser, close } = await launchBrowser();
const { page, calls, oscInPort } = await openMainPage(browser, host);
await page.evaluate(() => {
  const { useStore } = window.__KSRN__;
  useStore.setState({ autoTrigger: true, showOscMonitor: true, resolumeInstances: [{ id: "o1", name: "Arena", host: "127.0.0.1", port: 9, connected: true }] });
  const cue = useStore.getState().addCue({ name: "Learn me", mode: "trigger" });
  useStore.setState({ selectedCueId: cue, selectedCueIds: [cue] });
  // Learn stays armed: a commit disarms it, the bench arms it again.
  useStore.getState().armOscLearn(cue);
  useStore.subscribe((s) => {
    if (!s.oscLearnArmed) queueMicrotask(() => useStore.getState().armOscLearn(cue));
  });
  const seen = new Set();
  window.__oscBench = { logUpdates: 0, rows: 0 };
  useStore.subscribe((s, prev) => {
    if (s.oscLog === prev.oscLog) return;
    window.__oscBench.logUpdates++;
    for (const l of s.oscLog)
      if (l.dir === "←" && !seen.has(l.id)) {
        seen.add(l.id);
        window.__oscBench.rows++;
      }
  });
});

const cdp = await page.context().newCDPSession(page);
await cdp.send("Performance.enable");
const taskSeconds = async () => (await cdp.send("Performance.getMetrics")).metrics.find((m) => m.name === "TaskDuration").value;

const sock = createSocket("udp4");
await new Promise((r) => sock.bind(0, "127.0.0.1", r));
const encode = (address, value) => Buffer.from(osc.writePacket({ address, args: [{ type: Number.isInteger(value) ? "i" : "f", value }] }, { metadata: true }));
let n = 0;
// Of every 100 messages: 70 clip positions, 28 parameter moves, one press and its release.
function next() {
  const k = n++ % 100;
  const layer = 1 + (n % 8);
  if (k < 70) return encode(`/composition/layers/${layer}/clips/${1 + (n % 5)}/transport/position`, (n % 1000) / 1000);
  if (k < 98) return encode(`/composition/layers/${layer}/video/opacity`, Math.random());
  return encode(`/composition/layers/${layer}/clips/${1 + (n % 9)}/connect`, k === 98 ? 1 : 0);
}

await page.evaluate(() => Object.assign(window.__oscBench, { logUpdates: 0, rows: 0 }));
calls.length = 0;
const busy0 = await taskSeconds();
const t0 = Date.now();
let sent = 0;
await new Promise((resolve) => {
  const timer = setInterval(() => {
    const due = Math.floor(((Date.now() - t0) / 1000) * RATE);
    while (sent < due) {
      sock.send(next(), oscInPort, "127.0.0.1");
      sent++;
    }
    if (Date.now() - t0 >= SECONDS * 1000) {
      clearInterval(timer);
      resolve();
    }
  }, 5);
});
const secs = (Date.now() - t0) / 1000;
const busy = (await taskSeconds()) - busy0;
const b = await page.evaluate(() => window.__oscBench);
const polled = calls.filter((c) => POLL.includes(c.name)).length;
const ticks = Math.max(1, Math.round(secs));
console.log(`sent ${sent} OSC messages in ${secs.toFixed(1)} s (${(sent / secs).toFixed(0)}/s) to the page's input port ${oscInPort}`);
console.log(`main-thread busy: ${((busy / secs) * 1000).toFixed(0)} ms per second`);
console.log(`oscLog updates: ${(b.logUpdates / secs).toFixed(1)} per second`);
console.log(`monitor rows listed: ${(b.rows / secs).toFixed(1)} per second`);
console.log(`invokes per poll tick: ${(polled / ticks).toFixed(2)} (all invokes ${(calls.length / secs).toFixed(1)} per second)`);
sock.close();
await close();
await host.stop();
host.cleanup();
