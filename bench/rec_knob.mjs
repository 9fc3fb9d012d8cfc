// The body of bench/rec_knob.sh: figures only, nothing asserted.
import { until } from "../tests/integration/frontend-browser.mjs";
import { pct } from "./percentile.mjs";
import { armedRecordingPage, sleep } from "./recRig.mjs";

const RATE = Number(process.env.KNOB_RATE || 500);
const SECONDS = Number(process.env.KNOB_SECONDS || 10);
const OPACITY = "/composition/layers/1/video/opacity";

const { page, midi, resolume, end } = await armedRecordingPage();
// A 14-bit control (pitch bend): dense messages that each carry a new value.
const fader = (v) => midi("Fader", [0xe0, v & 0x7f, v >> 7]);
const echo = (v) => resolume(OPACITY, { type: "f", value: v / 16383 });

await until(() => page.evaluate(() => window.__KSRN__.useStore.getState().currentFrame > 5), "the show running");
await sleep(300);

const t0 = await page.evaluate(() => performance.now());
const start = Date.now();
let sent = 0;
while (Date.now() - start < SECONDS * 1000) {
  const due = Math.floor(((Date.now() - start) / 1000) * RATE);
  for (; sent < due; sent++) {
    // A slow sine (4 s a cycle), as a hand moves a fader.
    const v = Math.round(8191.5 + 8191.5 * Math.sin((2 * Math.PI * sent) / (4 * RATE)));
    fader(v);
    setTimeout(() => echo(v), 25);
  }
  await sleep(4);
}
const t1 = await page.evaluate(() => performance.now());
await sleep(1500);

const r = await page.evaluate(({ t0, t1 }) => {
  const k = window.__KSRN__;
  const within = window.__recBench.updates.filter((x) => x >= t0 && x <= t1);
  const perSecond = new Map();
  for (const x of within) perSecond.set(Math.floor((x - t0) / 1000), (perSecond.get(Math.floor((x - t0) / 1000)) ?? 0) + 1);
  const s = k.useStore.getState();
  const clips = Object.values(s.clips);
  const out = { timing: k.midiRec.timing(), updates: within.length, maxPerSecond: Math.max(0, ...perSecond.values()), secs: (t1 - t0) / 1000, clips: clips.length, keyframes: clips.map((c) => c.keyframes?.length ?? 0), sizes: k.midiRec.sizes().knob, redraws: k.midiRec.knobRedraws() };
  k.midiRec.setRecArmed(false);
  return out;
}, { t0, t1 });
console.log(`fader messages: ${sent} in ${SECONDS} s (${RATE}/s), Resolume echoes as many; clips recorded: ${r.clips}, keyframes: ${r.keyframes.join(", ")}`);
console.log(`store updates while moving: ${(r.updates / r.secs).toFixed(1)} per second on average, ${r.maxPerSecond} in the busiest second`);
console.log(`midi-in handling ms: p50 ${pct(r.timing.midi, 50)}  p99 ${pct(r.timing.midi, 99)}  (last ${r.timing.midi.length} events)`);
console.log(`rec-osc handling ms: p50 ${pct(r.timing.osc, 50)}  p99 ${pct(r.timing.osc, 99)}  (last ${r.timing.osc.length} events)`);
console.log(`redraws: ${r.redraws.count}, each taking ms: p50 ${pct(r.redraws.ms, 50)}  p99 ${pct(r.redraws.ms, 99)}`);
console.log(`knob takes at the end: ${JSON.stringify(r.sizes)}`);
await end();
