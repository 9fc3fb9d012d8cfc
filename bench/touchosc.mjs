// The body of bench/touchosc.sh: figures only, nothing asserted.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import zlib from "node:zlib";
import { launchBrowser, openMainPage, startHost } from "../tests/integration/frontend-browser.mjs";

const SECONDS = Number(process.env.TOSC_SECONDS || 10);
const PAGES = 20;
const PER_PAGE = 100;

// 20 pages of 100 buttons; page p's buttons send notes 0..99 on channel p mod 16 (the file counts from 0).
const frame = (x, y, w, h) => `<property type="r"><key>frame</key><value><x>${x}</x><y>${y}</y><w>${w}</w><h>${h}</h></value></property>`;
const button = (p, i) =>
  `<node type="BUTTON"><properties><property type="s"><key>name</key><value>P${p} B${i}</value></property>${frame((i % 10) * 60, Math.floor(i / 10) * 60, 55, 55)}` +
  `<property type="c"><key>color</key><value><r>${(i % 10) / 10}</r><g>0.5</g><b>0.8</b><a>1</a></value></property></properties>` +
  `<messages><midi><enabled>1</enabled><send>1</send><receive>1</receive><message><type>NOTE_ON</type><channel>${p % 16}</channel><data1>${i}</data1><data2>127</data2></message></midi></messages></node>`;
const page = (p) => `<node type="GROUP"><properties><property type="s"><key>name</key><value>Page ${p + 1}</value></property>${frame(0, 40, 600, 600)}</properties><children>${Array.from({ length: PER_PAGE }, (_, i) => button(p, i)).join("")}</children></node>`;
const xml = `<?xml version="1.0"?><lexml version="3"><node type="GROUP"><properties>${frame(0, 0, 600, 640)}</properties><children><node type="PAGER" ID="pager"><properties>${frame(0, 0, 600, 640)}</properties><children>${Array.from({ length: PAGES }, (_, p) => page(p)).join("")}</children></node></children></node></lexml>`;
const dir = mkdtempSync(join(tmpdir(), "ksrn-tosc-bench-"));
const path = join(dir, "Big.tosc");
writeFileSync(path, zlib.deflateSync(Buffer.from(xml)));

// 1,000 entries: every note of pages 1..10 as an option of one of 100 choices.
const entries = [];
for (let ch = 1; ch <= 10; ch++)
  for (let num = 0; num < 100; num++)
    entries.push({ device: "TouchOSC Bridge", kind: "note", ch, num, path: `/composition/layers/${ch}/video/effects/${1 + (num % 10)}/mode`, node: "ParamChoice", behaviour: 0, option: Math.floor(num / 10), choices: 10 });

const host = await startHost();
const { browser, close } = await launchBrowser();
const { page: pg } = await openMainPage(browser, host);
const figures = await pg.evaluate(
  async ({ path, entries }) => {
    const { touchOsc, bridge } = window.__KSRN__;
    const r = await bridge.touchoscRead(path);
    const tx = performance.now();
    new DOMParser().parseFromString(r.xml, "application/xml");
    const t0 = performance.now();
    const layout = touchOsc.parseLayout(r.xml);
    const t1 = performance.now();
    touchOsc._setMap({ preset: "Bench", app: "Arena", modified: 1, entries });
    const map = touchOsc.useTouchOsc.getState().map;
    const t2 = performance.now();
    const match = touchOsc.matchLayout(layout, map);
    let mapped = 0;
    for (const c of layout.nodes) if (touchOsc.targetsOf(c, map, match).length) mapped++;
    const t3 = performance.now();
    return { controls: layout.nodes.length, xml: t0 - tx, bytes: r.xml.length, parse: t1 - t0, match: t3 - t2, mapped, hits: match.hits };
  },
  { path, entries },
);
await pg.evaluate(async (path) => {
  performance.clearMeasures("tosc-draw");
  await window.__KSRN__.touchOsc.loadLayout(path);
  window.__KSRN__.useStore.getState().setPanel("touchosc", true);
}, path);
await pg.waitForSelector('[data-testid="tosc-ctl"]');
await pg.waitForTimeout(500);
const draws = await pg.evaluate(() => performance.getEntriesByName("tosc-draw").map((e) => e.duration));

// 20 presses a second on the first page's pads, straight into the module as the back end's event would; the
// page's main-thread time over that window, per 120 ms panel tick.
const cdp = await pg.context().newCDPSession(pg);
await cdp.send("Performance.enable");
const taskSeconds = async () => (await cdp.send("Performance.getMetrics")).metrics.find((m) => m.name === "TaskDuration").value;
async function flash() {
  const busy0 = await taskSeconds();
  const t0 = Date.now();
  await pg.evaluate(
    (seconds) =>
      new Promise((resolve) => {
        let n = 0;
        const h = setInterval(() => {
          window.__KSRN__.touchOsc._midi({ kind: "on", ch: 1, num: n++ % 100, val: 127, port: "TouchOSC Bridge" });
          if (n >= seconds * 20) {
            clearInterval(h);
            resolve();
          }
        }, 50);
      }),
    SECONDS,
  );
  const secs = (Date.now() - t0) / 1000;
  const busy = (await taskSeconds()) - busy0;
  return `${((busy * 1000) / (secs / 0.12)).toFixed(2)} ms per 120 ms tick (${((busy / secs) * 1000).toFixed(0)} ms per second over ${secs.toFixed(1)} s)`;
}
const open = await flash();
await pg.evaluate(() => window.__KSRN__.useStore.getState().setPanel("touchosc", false));
const closed = await flash();
console.log(`layout: ${figures.controls} controls on ${PAGES} pages; map: ${entries.length} entries; ${figures.mapped} controls mapped, ${figures.hits} hits`);
console.log(`parse: ${figures.parse.toFixed(1)} ms (of which the web view's XML parser alone: ${figures.xml.toFixed(1)} ms for ${figures.bytes} bytes)`);
console.log(`match and targets of every control: ${figures.match.toFixed(1)} ms`);
console.log(`canvas draw: ${draws.map((d) => d.toFixed(1)).join(", ")} ms`);
console.log(`flashing at 20 presses/s, panel open: main thread ${open}`);
console.log(`the same with the panel closed: ${closed}`);
await close();
await host.stop();
host.cleanup();
rmSync(dir, { recursive: true, force: true });
