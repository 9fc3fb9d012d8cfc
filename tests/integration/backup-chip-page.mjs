// Driven by backup-chip.test.sh inside its namespace: the page's backup chip and switch before and after the
// scripted peer of tests/fixtures/backup/scripted_peer.py starts beating.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { launchBrowser, until } from "./frontend-browser.mjs";

const { browser, close } = await launchBrowser();
let peer = null;
try {
  const page = await (await browser.newContext({ viewport: { width: 1280, height: 900 } })).newPage();
  await page.goto(process.env.PAGE_URL);
  await page.waitForSelector('[data-testid="app"]');
  const chip = page.locator('[data-testid="backup-chip"]');
  // The one ON output at the destination the peer claims; the engine learns it from the page's schedule.
  await until(() => page.evaluate(() => !!window.__KSRN__?.useStore.getState().backupConfig), "the backup settings in the page", 30000);
  await page.evaluate(async () => {
    const { useStore, native } = window.__KSRN__;
    const track = useStore.getState().tracks.find((t) => t.kind === "video").id;
    useStore.setState({ resolumeInstances: [{ id: "o1", name: "Res", host: "10.9.9.9", port: 7000, connected: true }] });
    const s = useStore.getState();
    s.placeClip(s.addCue({ oscAddress: "/composition/layers/1/clips/1/connect" }), track, 10);
    await native.push();
  });
  await until(async () => (await chip.count()) === 1 && (await chip.locator(".chip-long").textContent()) === "ALONE", "ALONE with no peer", 30000);
  assert.equal(await page.locator('[data-testid="backup-btn"]').getAttribute("data-mode"), "alone");

  const [cmd, ...args] = process.env.PEER.split(" ");
  peer = spawn(cmd, args, { stdio: "ignore" });
  await until(async () => (await chip.locator(".chip-long").textContent()) === "STBY", "STBY once the stable peer owns the destination", 30000);
  assert.equal(await chip.getAttribute("data-mode"), "standby");
  assert.equal(await page.locator('[data-testid="backup-btn"]').getAttribute("data-mode"), "standby");
  assert.equal(await chip.locator(".dot.warn").count(), 1);
  console.log("ok - backup chip ALONE, then STBY with the stable peer");
} finally {
  peer?.kill();
  await close();
}
