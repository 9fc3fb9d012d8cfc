// The body of bench/chrome.sh: figures only, nothing asserted.
import { fakeResolume, launchBrowser, loadClipShow, openCountedPage, startHost } from "../tests/integration/frontend-browser.mjs";

const host = await startHost();
const { browser, close } = await launchBrowser();
const page = await openCountedPage(browser, host, '[data-testid="toolbar"]');

await loadClipShow(page, { clips: 40, len: 90, lanes: 2 });
const counts = await page.evaluate(async () => {
  const { useStore } = window.__KSRN__;
  const s = useStore.getState();
  s.selectClip(Object.keys(s.clips)[3]);
  await new Promise((r) => setTimeout(r, 500));
  const names = ["TcChip", "Toolbar", "MenuBar", "CueInspector"];
  const before = Object.fromEntries(names.map((n) => [n, window.__rdt?.by[n] || 0]));
  let frameChanges = 0;
  const off = useStore.subscribe((a, b) => {
    if (a.currentFrame !== b.currentFrame) frameChanges++;
  });
  s._transport.playSmart();
  await new Promise((r) => setTimeout(r, 10000));
  s._transport.stop();
  off();
  return { frameChanges, renders: Object.fromEntries(names.map((n) => [n, (window.__rdt?.by[n] || 0) - before[n]])) };
});
const r = counts.renders;
console.log(`chrome renders while playing 10 s: frame changes ${counts.frameChanges}, TcChip ${r.TcChip} (${(r.TcChip / Math.max(1, counts.frameChanges)).toFixed(2)} per change), Toolbar ${r.Toolbar}, MenuBar ${r.MenuBar}, CueInspector ${r.CueInspector}`);

// A group column whose 48 + 16 layers all answer a length and a play mode at once.
const B = "/transport/position/behaviour";
const answers = {};
for (let n = 1; n <= 48; n++) {
  answers[`/composition/layers/${n}/clips/7${B}/duration`] = { type: "f", value: 5 + n };
  answers[`/composition/layers/${n}/clips/7${B}/playmode`] = { type: "i", value: 0 };
}
for (let n = 1; n <= 16; n++) {
  answers[`/composition/groups/1/layers/${n}/clips/7${B}/duration`] = { type: "f", value: 5 + n };
  answers[`/composition/groups/1/layers/${n}/clips/7${B}/playmode`] = { type: "i", value: 1 };
}
// answers go to the page's own OSC input, which hands them to its question waiters
const inPort = await page.evaluate(() => window.__KSRN__.useStore.getState().oscInputs[0].port);
const res = await fakeResolume(inPort, answers);
const ms = await page.evaluate(async (port) => {
  const { useStore, oscWait } = window.__KSRN__;
  const s = useStore.getState();
  s.newProject();
  useStore.setState({ resolumeInstances: [{ id: "o1", name: "Res", host: "127.0.0.1", port, connected: true }] });
  const track = useStore.getState().tracks.find((t) => t.kind === "video").id;
  const clip = s.placeClip(s.addCue({ oscAddress: "/composition/groups/1/columns/7/connect" }), track, 0);
  s.selectClip(clip);
  s.setClipsFollow([clip], true);
  const t0 = performance.now();
  void oscWait.autoFollowSecs([clip]);
  while (!document.querySelector('[data-testid="follow-col-list"] .follow-entry')) await new Promise((r) => requestAnimationFrame(r));
  return performance.now() - t0;
}, res.port);
console.log(`column question (64 lengths, then play modes) answered at once: entries shown after ${ms.toFixed(0)} ms, ${res.asked.length} questions`);
res.stop();
await close();
await host.stop();
host.cleanup();
