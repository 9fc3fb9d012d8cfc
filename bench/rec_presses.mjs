// The body of bench/rec_presses.sh: figures only, nothing asserted.
import { pct } from "./percentile.mjs";
import { armedRecordingPage, sleep } from "./recRig.mjs";

const RATE = Number(process.env.REC_RATE || 20);
const SECONDS = Number(process.env.REC_SECONDS || 60);

const { page, midi, resolume, end } = await armedRecordingPage();
const answer = (address) => resolume(address, { type: "i", value: 1 });
await sleep(500);

const gap = 1000 / RATE;
const start = Date.now();
let presses = 0;
while (Date.now() - start < SECONDS * 1000) {
  const n = 36 + (presses % 16);
  midi("Pads", [0x90, n, 100]);
  setTimeout(() => answer(`/composition/layers/${1 + (n % 4)}/clips/${1 + (n % 8)}/connect`), 40);
  setTimeout(() => midi("Pads", [0x80, n, 0]), 30);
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
  const out = { timing: t, sizes, updates: window.__recBench.updates.length, clips: Object.keys(s.clips).length };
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
await end();
