// The input scope in Chromium against the real binary: the shared renderer's colours, opacities and labels in real
// canvas pixels, and the window's poller asking `scope_get` with one request outstanding.
import assert from "node:assert/strict";
import { hostOrSkip, launchBrowser, openMainPage, requireCommands, runAndExit, until } from "./frontend-browser.mjs";

const host = await hostOrSkip();
await requireCommands(host, ["scope_get"]);
const { browser, close } = await launchBrowser();
const { page, calls } = await openMainPage(browser, host);

// Draws `answer` on a fresh 96 × 26 canvas at pixel ratio 1; answers the label drawn and the pixel (r, g, b, a)
// at the given points.
const draw = (answer, points) =>
  page.evaluate(
    ({ answer, points }) => {
      const { scope, i18n } = window.__KSRN__;
      const canvas = document.createElement("canvas");
      canvas.style.cssText = "position:fixed;left:0;top:0;width:96px;height:26px";
      document.body.append(canvas);
      const ctx = canvas.getContext("2d");
      const texts = [];
      const fillText = ctx.fillText.bind(ctx);
      ctx.fillText = (s, x, y) => (texts.push(s), fillText(s, x, y));
      scope.draw(canvas, answer, { t: i18n.t, ratio: 1 });
      const pixels = points.map(([x, y]) => [...ctx.getImageData(x, y, 1, 1).data]);
      canvas.remove();
      return { texts, pixels };
    },
    { answer, points },
  );

const near = (got, want, tol, what) => assert.ok(got.every((v, i) => Math.abs(v - want[i]) <= tol), `${what}: ${got} is not ${want}`);
const wave = Array.from({ length: 48 }, () => [-0.5, 0.5]);

const cases = [
  ["the renderer draws grey bars at 0.35 for a level of 0.005, amber SOUND at 0.02 and '!' for a device error", async () => {
    // (80, 16) lies on a bar, off the middle line and away from the label.
    const quiet = await draw({ ok: true, level: 0.005, wave, looksLtc: false }, [[80, 16]]);
    assert.deepEqual(quiet.texts, ["NO SIGNAL"]);
    near(quiet.pixels[0], [150, 160, 175, Math.round(0.35 * 255)], 3, "quiet bar");
    const sound = await draw({ ok: true, level: 0.02, wave, looksLtc: false }, [[80, 16]]);
    assert.deepEqual(sound.texts, ["SOUND"]);
    near(sound.pixels[0], [255, 197, 49, Math.round(0.95 * 255)], 3, "sound bar");
    const ltc = await draw({ ok: true, level: 0.3, wave, looksLtc: true, tc: "00:59:58:01" }, [[80, 13]]);
    assert.deepEqual(ltc.texts, ["LTC"]);
    near(ltc.pixels[0].slice(0, 3), [61, 255, 160], 2, "LTC bar on the middle row");
    const failed = await draw({ ok: false, level: 0, wave: [], error: "no audio input device" }, []);
    assert.deepEqual(failed.texts, ["!"]);
    const status = await page.evaluate(() => window.__KSRN__.scope.status({ error: "no audio input device" }, window.__KSRN__.i18n.t));
    assert.equal(status, "No audio input device found.");
  }],

  ["a view subscribed to the poller switches the capture on and is handed its answers; the last one switches it off", async () => {
    calls.length = 0;
    // The toolbar's scope, once mounted, is a subscriber of its own for as long as the page lives.
    const others = await page.evaluate(() => {
      window.__scopeAnswers = [];
      const others = window.__KSRN__.scope.poller.subscribers;
      window.__scopeOff = window.__KSRN__.scope.poller.subscribe((a) => window.__scopeAnswers.push(a));
      return others;
    });
    await until(() => page.evaluate(() => window.__scopeAnswers.length >= 10), "ten answers");
    if (!others) assert.equal(calls.find((c) => c.name === "scope_set")?.body.on, true);
    const answer = await page.evaluate(() => window.__scopeAnswers.at(-1));
    assert.equal(typeof answer.ok, "boolean", JSON.stringify(answer));
    await page.evaluate(() => window.__scopeOff());
    if (others) return;
    const lastSet = () => calls.filter((c) => c.name === "scope_set").at(-1);
    await until(() => lastSet()?.body.on === false, "scope_set off");
    assert.deepEqual(lastSet().body, { on: false, device: "", channel: "" });
    const gets = calls.filter((c) => c.name === "scope_get").length;
    await page.waitForTimeout(400);
    assert.equal(calls.filter((c) => c.name === "scope_get").length, gets, "no polls after the last view left");
  }],
];

await runAndExit(cases, async () => {
  await close();
  await host.stop();
  host.cleanup();
});
