// The body of bench/music.sh: figures only, nothing asserted.
import { launchBrowser, openMainPage, startHost, wavBytes } from "../tests/integration/frontend-browser.mjs";
import { percentile as pct } from "./percentile.mjs";

const PLAY_S = Number(process.env.MUSIC_PLAY_SECONDS || 10);
const host = await startHost();
const { browser, close } = await launchBrowser({ args: ["--autoplay-policy=no-user-gesture-required"] });

// A new project with `songs` songs (one shared WAV address) and `clips` music clips laid end to end on A1.
async function show(page, { songs, clips, seconds, notes }) {
  await page.evaluate(
    ({ b64, songs, clips, seconds, notes }) => {
      const { useStore } = window.__KSRN__;
      const s = () => useStore.getState();
      s().newProject();
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const url = URL.createObjectURL(new Blob([bytes], { type: "audio/wav" }));
      const block = (b) => ({ id: `b${b}`, text: `Block ${b}`, t: b * 0.9, children: Array.from({ length: 200 }, (_, i) => ({ id: `i${b}_${i}`, text: `item ${i}`, t: null })) });
      const ids = Array.from({ length: songs }, (_, k) => s().addMusic({ name: `Song ${k}`, duration: seconds, url, mime: "audio/wav", notes: notes ? Array.from({ length: 60 }, (_, b) => block(b)) : [] }));
      const a1 = s().tracks.find((t) => t.kind === "audio").id;
      for (let i = 0; i < clips; i++) s().placeMusicClip({ musicId: ids[i % songs] }, a1, i * Math.round(seconds * 30));
      s().setZoom(0.5);
    },
    { b64: wavBytes(2).toString("base64"), songs, clips, seconds, notes },
  );
}

async function playFor(page, ms) {
  return page.evaluate(async (ms) => {
    const K = window.__KSRN__;
    const before = K.musicStats();
    K.useStore.getState()._transport.playSmart();
    await new Promise((r) => setTimeout(r, 1500));
    const steady = K.musicStats();
    await new Promise((r) => setTimeout(r, ms));
    const after = K.musicStats();
    K.useStore.getState()._transport.stop();
    return { before, steady, after };
  }, ms);
}

try {
  const { page } = await openMainPage(browser, host);
  await show(page, { songs: 1, clips: 300, seconds: 2, notes: false });
  await page.waitForTimeout(1000);
  const r = await playFor(page, PLAY_S * 1000);
  const passes = r.after.passes - r.steady.passes;
  const times = r.after.passMs.slice(-passes);
  console.log(`300 music clips, ${PLAY_S} s of play:`);
  console.log(`  sync passes per second: ${(passes / PLAY_S).toFixed(1)}`);
  console.log(`  one pass: median ${pct(times, 50).toFixed(3)} ms, p99 ${pct(times, 99).toFixed(3)} ms`);
  console.log(`  element position writes per second (steady play): ${((r.after.writes - r.steady.writes) / PLAY_S).toFixed(2)}`);

  await show(page, { songs: 20, clips: 20, seconds: 60, notes: true });
  await page.waitForTimeout(1500);
  const layout = await page.evaluate(() => {
    const K = window.__KSRN__;
    const n0 = K.musicStats().notesLayouts;
    const t0 = performance.now();
    K.useStore.getState().setZoom(0.6);
    return new Promise((res) =>
      requestAnimationFrame(() => {
        const ms = performance.now() - t0;
        res({ n: K.musicStats().notesLayouts - n0, ms });
      }),
    );
  });
  const play = await playFor(page, PLAY_S * 1000);
  console.log(`20 songs, 60 blocks of 200 items each:`);
  console.log(`  notes lane layouts during ${PLAY_S} s of play: ${play.after.notesLayouts - play.steady.notesLayouts}`);
  console.log(`  one zoom step (layouts ${layout.n}) rendered in ${layout.ms.toFixed(1)} ms`);
  const one = await page.evaluate(() => window.__KSRN__.notesLayoutMs());
  console.log(`  one layout: ${one.toFixed(2)} ms`);
} finally {
  await close();
  await host.stop();
  host.cleanup();
}
