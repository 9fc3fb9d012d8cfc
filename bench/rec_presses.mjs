// The body of bench/rec_presses.sh: figures only, nothing asserted.
import { createSocket } from "node:dgram";
import { createRequire } from "node:module";
import { join } from "node:path";
import { freePort, launchBrowser, openMainPage, startHost } from "../tests/integration/frontend-browser.mjs";
import { sendUdp } from "../tests/integration/midi-host.mjs";
import { pct } from "./percentile.mjs";

const RATE = Number(process.env.REC_RATE || 20);
const SECONDS = Number(process.env.REC_SECONDS || 60);
const osc = createRequire(join(process.env.KSRN_SOURCE_DIR || ".", "frontend/node_modules") + "/")("osc");

const midiPort = await freePort("udp");
const host = await startHost({ env: { KSRN_TEST_MIDI_UDP: String(midiPort) } });
const { browser, close } = await launchBrowser();
const { page, oscInPort } = await openMainPage(browser, host);
const resolume = createSocket("udp4");
await new Promise((r) => resolume.bind(0, "127.0.0.1", r));
const answer = (address) => resolume.send(Buffer.from(osc.writePacket({ address, args: [{ type: "i", value: 1 }] }, { metadata: true })), oscInPort, "127.0.0.1");
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

await page.evaluate(() => {
  const k = window.__KSRN__;
  k.useStore.getState().newProject();
  k.transport.setFps(25);
  k.transport.transport.play();
  window.__recBench = { updates: 0, history: 0 };
  k.useStore.subscribe((s, p) => {
    if (s.clips !== p.clips || s.cues !== p.cues || s.folders !== p.folders) window.__recBench.updates++;
  });
  window.__recBench.history = k.useStore.getState()._history.length;
  k.midiRec.setRecArmed(true);
});
await sleep(500);

const gap = 1000 / RATE;
const start = Date.now();
let presses = 0;
while (Date.now() - start < SECONDS * 1000) {
  const n = 36 + (presses % 16);
  await sendUdp(midiPort, [...Buffer.from("@Pads"), 0, 0x90, n, 100]);
  setTimeout(() => answer(`/composition/layers/${1 + (n % 4)}/clips/${1 + (n % 8)}/connect`), 40);
  setTimeout(() => void sendUdp(midiPort, [...Buffer.from("@Pads"), 0, 0x80, n, 0]), 30);
  presses++;
  const next = start + presses * gap;
  await sleep(Math.max(0, next - Date.now()));
}
await sleep(4000);

const r = await page.evaluate(() => {
  const k = window.__KSRN__;
  const t = k.midiRec.timing();
  const sizes = k.midiRec.sizes();
  const s = k.useStore.getState();
  const out = { timing: t, sizes, updates: window.__recBench.updates, clips: Object.keys(s.clips).length };
  k.midiRec.setRecArmed(false);
  out.undo = k.useStore.getState()._history.length - window.__recBench.history;
  return out;
});
console.log(`presses: ${presses} in ${SECONDS} s (${RATE}/s), clips recorded: ${r.clips}`);
console.log(`midi-in handling ms: p50 ${pct(r.timing.midi, 50)}  p99 ${pct(r.timing.midi, 99)}  (${r.timing.midi.length} events)`);
console.log(`rec-osc handling ms: p50 ${pct(r.timing.osc, 50)}  p99 ${pct(r.timing.osc, 99)}  (${r.timing.osc.length} events)`);
console.log(`store updates of clips/cues/folders per press: ${(r.updates / presses).toFixed(2)}`);
console.log(`undo steps added: ${r.undo}`);
console.log(`list sizes at the end: ${JSON.stringify(r.sizes)}`);
resolume.close();
await close();
await host.stop();
host.cleanup();
