// The remote page with a folder of 5,000 cues, in a phone-sized chromium against the real binary's web remote: only
// the rows near the screen are written, yet scrolling anywhere shows the cues that belong there, cues that have
// ended leave the list while the clock runs, and the folder below the long list takes its taps where it is shown.
import assert from "node:assert/strict";
import { freePort, hostOrSkip, launchBrowser, until } from "./frontend-browser.mjs";

const N = 5000;
// Cue i starts at i seconds (30 fps) and lasts 20 frames.
const cues = Array.from({ length: N }, (_, i) => ({ start: i * 30, end: i * 30 + 20, name: `Cue ${i}`, color: ["#ff7a1a", "#4d8bff"][i % 2] }));
const state = {
  fps: 30, off: 0, mode: "stopped", playing: null, active: "f1",
  folders: [
    { id: "f1", name: "Long set", offset: 0, clips: cues.map((q) => ({ start: q.start, dur: 20, name: q.name, color: q.color, ln: 0 })), cues },
    { id: "f2", name: "Encore", offset: 0, clips: [{ start: 0, dur: 300, name: "Last", color: "#3dffa0" }], cues: [{ start: 0, end: 300, name: "Last", color: "#3dffa0" }] },
  ],
};

const host = await hostOrSkip();
const { browser, close } = await launchBrowser();
try {
  const port = await freePort();
  await host.invoke("web_start", { port });
  const { key } = JSON.parse(await host.invoke("web_diag"));
  await host.invoke("tc_set_fps", { fps: 30 });
  await host.invoke("tc_seek", { frame: 0 });
  await host.invoke("web_set_state", { json: JSON.stringify(state) });
  const context = await browser.newContext({ viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true });
  const phone = await context.newPage();
  const errors = [];
  phone.on("pageerror", (e) => errors.push(e.message));
  await phone.goto(`http://127.0.0.1:${port}/#k=${key}`);
  // Ready once the first state (about a megabyte for 5,000 cues) is fetched, parsed and drawn: a CI run with a browser
  // test beside this one on two cores took over the default 10 s. How fast is the bench's question, not this case's.
  await until(() => phone.locator(".cue").count(), "the cue rows", 60000);

  // The rows under the middle of the screen's width, top to bottom, after the page's next frames: each with its text
  // and, with `count` rows in the list, the index its place gives it (the list's height divided evenly).
  const shownRows = (count) =>
    phone.evaluate((count) => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => {
      const list = document.querySelector(".cues").getBoundingClientRect();
      const step = parseFloat(getComputedStyle(document.querySelector(".cue")).height);
      const out = [];
      for (let y = Math.max(list.top, 100) + step / 2; y < Math.min(list.bottom, innerHeight); y += step) {
        const row = document.elementFromPoint(innerWidth / 2, y)?.closest(".cue");
        const at = row && count ? Math.round(((row.getBoundingClientRect().top - list.top - 1) * count) / (list.height - 1)) : null;
        out.push([at, row ? `${row.querySelector(".cn").textContent} ${row.querySelector(".cs").textContent}` : null]);
      }
      done({ rows: out, written: document.querySelectorAll(".cue").length, tc: document.getElementById("tc").textContent });
    }))), count);
  const fmt = (f) => [f / 108000, (f / 1800) % 60, (f / 30) % 60, f % 30].map((v) => String(Math.floor(v)).padStart(2, "0")).join(":");
  // Row i of the N of the list 150 px below the screen's top.
  const scrollToRow = (i) =>
    phone.evaluate(([i, n]) => {
      const list = document.querySelector(".cues").getBoundingClientRect();
      scrollTo(0, scrollY + list.top + (i * (list.height - 1)) / n - 150);
    }, [i, N]);

  // Stopped: every cue has its row, in order, wherever the list is scrolled to; only those near the screen exist.
  for (const at of [0, 2500, N - 20]) {
    await scrollToRow(at);
    const { rows, written } = await shownRows(N);
    assert.ok(rows.length >= 20, `rows on screen near ${at}: ${rows.length}`);
    for (const [i, text] of rows) assert.equal(text, `Cue ${i} ${fmt(i * 30)}`);
    assert.ok(rows.some(([i]) => i === at), `row ${at} on screen`);
    assert.ok(written < 200, `${written} rows written for ${N} cues`);
  }

  // The folder below the long list is where it is shown: its play button and its bar take their taps.
  await phone.locator(".folder").nth(1).locator(".fplay").tap();
  const bar = phone.locator(".folder").nth(1).locator(".bar");
  const box = await bar.boundingBox();
  await phone.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
  // Each poll takes what has come since the last one: the two taps' commands can come a poll apart.
  const cmds = [];
  await until(async () => {
    cmds.push(...JSON.parse(await host.invoke("web_poll_commands")));
    return cmds.length >= 2;
  }, "the far folder's commands");
  // The middle of a 300-frame bar, give or take the pixel the tap lands on.
  assert.ok(cmds.length === 2 && cmds[0] === "folder:f2" && /^jump:f2:1(4[89]|5[012])$/.test(cmds[1]), cmds.join());

  // Running: the cues that have ended leave the list, so its top row is the first cue not yet over.
  await host.invoke("tc_seek", { frame: 1000 * 30 + 10 });
  await host.invoke("tc_start");
  await until(() => phone.evaluate(() => document.getElementById("tc").textContent > "00:16:40:12"), "the running clock");
  await phone.evaluate(() => scrollTo(0, 0));
  for (let k = 0; k < 3; k++) {
    const { rows, tc } = await shownRows(null);
    const [h, m, s, f] = tc.split(":").map(Number);
    const frame = ((h * 60 + m) * 60 + s) * 30 + f;
    // The first cue whose end (start + 20) is not behind the shown frame; the frame under way may end one more.
    const first = Math.ceil((frame - 20) / 30);
    const top = Number(/^Cue (\d+)/.exec(rows[0][1])?.[1]);
    assert.ok(top === first || top === first + 1, `top row ${rows[0][1]} at ${tc}`);
    rows.forEach(([i, text], n) => assert.match(text, new RegExp(`^Cue ${top + n} `), `row ${i} at ${tc}`));
    await phone.waitForTimeout(700);
  }
  await host.invoke("tc_stop");
  assert.deepEqual(errors, []);
  console.log("remote-page-long: all checks passed");
} finally {
  await close();
  await host.stop();
  host.cleanup();
}
