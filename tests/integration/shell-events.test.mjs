// Events of the browser host in a real browser: four back-end threads emit at once, and the main and mini
// pages each receive every thread's events in that thread's order, payload only, only those meant for them;
// a burst of clock ticks reaches a busy page as its newest tick, never after a later event.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, test } from "node:test";

import { launchBrowser, until } from "./frontend-browser.mjs";
import { BURST, assertOrder } from "./shell-order.mjs";

function startHarness() {
  const data = mkdtempSync(join(tmpdir(), "ksrn-events-"));
  const proc = spawn(join(process.env.KSRN_BUILD_DIR, "tests/ksrn_shell_harness"), ["--serve"], {
    env: { ...process.env, XDG_DATA_HOME: data, HOME: data },
    stdio: ["ignore", "pipe", "inherit"],
  });
  const address = new Promise((resolve, reject) => {
    let out = "";
    proc.stdout.on("data", (d) => {
      out += d;
      const m = /^(http:\/\/127\.0\.0\.1:\d+)\/#k=(\S+)$/m.exec(out);
      if (m) resolve({ base: m[1], token: m[2] });
    });
    proc.on("exit", () => reject(new Error("harness exited before printing its address")));
  });
  return { address, stop: () => (proc.kill("SIGKILL"), rmSync(data, { recursive: true, force: true })) };
}

// In the page: record what the shell delivers, from now on.
function record() {
  const seen = { order: [], mini: [], pings: 0, done: null };
  const shell = window.__KSRN_SHELL__;
  shell.listen("order", (p) => seen.order.push(p));
  shell.listen("order-mini", (p) => seen.mini.push(p));
  shell.listen("order-done", (p) => (seen.done = p));
  shell.listen("harness-ping", () => seen.pings++);
  window.__seen = seen;
}

const harness = startHarness();
const { base, token } = await harness.address;
const { browser, close } = await launchBrowser();
after(async () => {
  await close();
  harness.stop();
});
const pages = {};
for (const [label, path] of [["main", "/"], ["mini", "/mini.html"]]) {
  const page = await browser.newPage();
  await page.goto(`${base}${path}#k=${token}`);
  await page.waitForFunction(() => window.__KSRN_SHELL__);
  await page.evaluate(record);
  pages[label] = page;
}
const order = (action) => pages.mini.evaluate((a) => window.__KSRN_SHELL__.invoke("mini_cmd", { action: a }), action);
const seen = (label) => pages[label].evaluate(() => window.__seen);

test("events from several threads reach each page in order", async () => {
  // Both event streams are up once a ping reaches both pages.
  await until(async () => {
    await order("ping");
    return (await seen("main")).pings > 0 && (await seen("mini")).pings > 0;
  }, "both event streams");

  await order(BURST);
  for (const label of ["main", "mini"]) {
    const s = await until(async () => {
      const v = await seen(label);
      return v.done && v;
    }, `order-done in ${label}`);
    assertOrder(label, s, s.done);
  }
});

test("a burst of clock ticks reaches a busy page as its newest tick, in order with the other events", async () => {
  const main = pages.main;
  await main.evaluate(() => {
    const s = { ticks: [], mark: null, done: false };
    const shell = window.__KSRN_SHELL__;
    shell.listen("timecode-tick", (p) => s.ticks.push(p.total_frames));
    shell.listen("tick-mark", (p) => (s.mark = { after: p.after, lastTick: s.ticks.at(-1) }));
    shell.listen("ticks-done", () => (s.done = true));
    window.__ticks = s;
  });
  // The page is held off its event loop while the burst arrives, as a renderer starved of processor time is;
  // the order goes from the test itself, since pages of one site may share the held thread.
  const busy = main.evaluate(() => {
    const until = performance.now() + 600;
    while (performance.now() < until);
  });
  const res = await fetch(`${base}/__ksrn/invoke/mini_cmd`, {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-Ksrn-Token": token, "X-Ksrn-Label": "mini" },
    body: JSON.stringify({ action: "ticks 400" }),
  });
  assert.equal(res.status, 200);
  await busy;
  const s = await until(async () => {
    const v = await main.evaluate(() => window.__ticks);
    return v.done && v;
  }, "ticks-done");
  assert.equal(s.ticks.at(-1), 399, "the newest tick is handed over");
  assert.ok(s.ticks.every((f, i) => i === 0 || f > s.ticks[i - 1]), `ticks in order: ${s.ticks}`);
  assert.deepEqual(s.mark, { after: 200, lastTick: 200 }, "the tick emitted before the mark is handed over before it");
  assert.ok(s.ticks.length < 40, `${s.ticks.length} of 400 ticks handed to the busy page one by one`);
});
