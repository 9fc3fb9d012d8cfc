// The body of bench/rec_clean.sh: figures only, nothing asserted.
import { launchBrowser, openMainPage, startHost } from "../tests/integration/frontend-browser.mjs";
import { percentile } from "./percentile.mjs";

const CLIPS = Number(process.env.CLEAN_CLIPS || 20000);
const host = await startHost();
const { browser, close } = await launchBrowser();
const { page } = await openMainPage(browser, host);

const r = await page.evaluate((total) => {
  const { findDupes } = window.__KSRN__.midiRec;
  const cues = {};
  const clips = {};
  const address = (i) => (i % 2 ? `/composition/layers/${1 + (i % 40)}/clips/${1 + (i % 9)}/connect` : `/composition/columns/${1 + (i % 40)}/connect`);
  for (let i = 0; i < 400; i++) cues[`c${i}`] = { id: `c${i}`, name: `Pad ${i}`, oscAddress: address(i), mode: "trigger", args: [], midiKey: `n:${1 + (i % 16)}:${i % 128}`, recMade: true };
  let press = 0;
  for (let i = 0, n = 0; n < total; i++, n++) {
    const cue = `c${(i * 7) % 400}`;
    const folderId = `f${i % 4}`;
    const start = Math.floor(i / 4) * 3;
    const clip = (id, at) => ({ id, folderId, track: "r1", cueId: cue, name: cue, color: "", startFrame: at, durationFrames: 25, isMusic: false, recd: true, recPress: press++, rec: { press: {} } });
    clips[`k${i}`] = clip(`k${i}`, start);
    if (i % 50 === 0 && ++n < total) clips[`d${i}`] = clip(`d${i}`, start + 1);
  }
  const state = { clips, cues, fps: 25 };
  const times = [];
  let marked = 0;
  for (let n = 0; n < 21; n++) {
    const t0 = performance.now();
    marked = findDupes(state).length;
    if (n) times.push(performance.now() - t0);
  }
  return { clips: Object.keys(clips).length, marked, times };
}, CLIPS);

const mean = r.times.reduce((a, b) => a + b, 0) / r.times.length;
console.log(`findDupes over ${r.clips} recorded clips: mean ${mean.toFixed(2)} ms, p50 ${percentile(r.times, 50).toFixed(2)} ms, max ${Math.max(...r.times).toFixed(2)} ms per call (${r.marked} marked)`);
await close();
await host.stop();
host.cleanup();
