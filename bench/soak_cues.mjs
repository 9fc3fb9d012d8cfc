// The body of bench/soak_cues.sh (run it through that script, which keeps the cores busy around it): the real
// binary with the main page in Chromium plays a show of trigger clips and a few Piano clips at 25 fps end to
// end PASSES times; an independent receiver (tests/fixtures/udp_recorder.py, kernel receive stamps) records
// every datagram. Prints the messages expected, received, lost and doubled, and the lateness of each message
// as a fraction of a frame: its arrival minus its frame's time, measured from the pass's most punctual
// message (the engine's own start instant is not visible from outside).
// Settings from the environment: SOAK_PASSES (5), SOAK_CLIPS (200), SOAK_PIANO (4), SOAK_LOAD (a text for the
// report). Exits 1 when a message was lost or doubled.
import { join } from "node:path";
import { launchBrowser, openMainPage, showOfClips, startHost, until } from "../tests/integration/frontend-browser.mjs";
import { readRecorded, sleep, startUdpRecorder, tempDir } from "../tests/integration/host.mjs";

const FPS = 25;
const passes = Number(process.env.SOAK_PASSES || 5);
const clips = Number(process.env.SOAK_CLIPS || 200);
const pianos = Number(process.env.SOAK_PIANO || 4);

// The show: trigger clip n at frame 25 + 3n (one every 120 ms, 2 frames long), then the Piano clips, 10
// frames long with 15 frames between their starts, each on a Resolume clip of its own. Each message as
// [address, int, frame]: a trigger connects its clip (1), a Piano clip presses (1) and releases (0).
const clipAddress = (layer, clip) => `/composition/layers/${layer}/clips/${clip}/connect`;
const triggers = Array.from({ length: clips }, (_, n) => [clipAddress(1 + (n % 8), 1 + Math.floor(n / 8)), 25 + 3 * n, 2, "trigger"]);
const pianoFrom = 25 + 3 * clips + 10;
const holds = Array.from({ length: pianos }, (_, n) => [clipAddress(9, 1 + n), pianoFrom + 15 * n, 10, "hold"]);
const expected = [
  ...triggers.map(([a, f]) => [a, 1, f]),
  ...holds.flatMap(([a, f, len]) => [[a, 1, f], [a, 0, f + len]]),
];
const lastFrame = Math.max(...expected.map((e) => e[2]));

const log = join(tempDir("ksrn-soak-"), "received.txt");
const port = await startUdpRecorder(log);

// Every datagram recorded since `from` characters into the log: [address, int, arrival ms].
function received(from) {
  const { datagrams, end } = readRecorded(log, from);
  return { out: datagrams.map((d) => [d.address, d.int, d.at]), end };
}

const host = await startHost();
const { browser, close } = await launchBrowser();
let failed = true;
try {
  const { page } = await openMainPage(browser, host);
  await showOfClips(page, { port, clips: [...triggers, ...holds], fps: FPS });
  if (!(await page.evaluate(() => window.__KSRN__.native.chase.on))) throw new Error("the engine did not take the schedule");

  let taken = 0;
  const totals = { expected: 0, received: 0, lost: 0, doubled: 0 };
  const late = [];
  for (let pass = 1; pass <= passes; pass++) {
    await page.evaluate(() => window.__KSRN__.useStore.getState()._transport.stop());
    await sleep(500);
    taken = received(taken).end;  // whatever stopping sent (the Piano releases) is not part of the pass
    await page.evaluate(() => window.__KSRN__.useStore.getState()._transport.playSmart());
    // The pass ends with the last message of the show (or its time and 15 s more).
    const [lastAddress, lastInt] = expected.reduce((a, b) => (b[2] > a[2] ? b : a));
    let timedOut = false;
    await until(() => received(taken).out.some(([a, i]) => a === lastAddress && i === lastInt), "the last message of the pass",
      (lastFrame / FPS) * 1000 + 15000).catch(() => (timedOut = true));
    await sleep(300);  // a late double would come now
    const got = received(taken).out;
    taken = received(taken).end;
    const counts = new Map();
    for (const [a, i, at] of got) {
      const key = `${a} ${i}`;
      counts.set(key, [...(counts.get(key) ?? []), at]);
    }
    const offsets = [];
    let lost = 0;
    let doubled = 0;
    for (const [a, i, f] of expected) {
      const at = counts.get(`${a} ${i}`);
      if (!at) lost++;
      else {
        if (at.length > 1) doubled += at.length - 1;
        offsets.push(at[0] - (f * 1000) / FPS);
      }
    }
    const best = Math.min(...offsets);
    for (const o of offsets) late.push(((o - best) * FPS) / 1000);
    totals.expected += expected.length;
    totals.received += got.length;
    totals.lost += lost;
    totals.doubled += doubled;
    console.log(`pass ${pass}: ${got.length} received, ${lost} lost, ${doubled} doubled${timedOut ? " (timed out)" : ""}`);
  }
  await page.evaluate(() => window.__KSRN__.useStore.getState()._transport.stop());
  late.sort((a, b) => a - b);
  const q = (p) => late[Math.min(late.length - 1, Math.floor(late.length * p))] ?? NaN;
  console.log(`load: ${process.env.SOAK_LOAD || "none"}; ${passes} passes of ${clips} trigger clips and ${pianos} Piano clips at ${FPS} fps`);
  console.log(`cues expected ${totals.expected}, received ${totals.received}, lost ${totals.lost}, doubled ${totals.doubled}`);
  console.log(`lateness (fraction of a frame): p50 ${q(0.5).toFixed(3)}, p99 ${q(0.99).toFixed(3)}, worst ${late.at(-1)?.toFixed(3)} (goal: p99 under 0.25)`);
  failed = totals.lost > 0 || totals.doubled > 0;
} finally {
  await close();
  await host.stop();
  host.cleanup();
}
process.exit(failed ? 1 : 0);
