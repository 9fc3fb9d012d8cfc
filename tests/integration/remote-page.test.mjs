// The remote page in a phone-sized headless chromium against the web remote (stand-in host with the real
// command table): it follows the clock and the pushed state, a tap on PLAY becomes "web-remote-cmd",
// the review page sends nothing, show names stay text, and a page without the key asks for it in the language of
// the last state it read, else the phone's.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { createServer } from 'node:net';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';

const require = createRequire(join(process.env.NODE_PATH, 'x.js'));
const { chromium } = require('playwright-core');

const work = mkdtempSync(join(tmpdir(), 'ksrn-remote-page-'));
const host = spawn(join(process.env.KSRN_BUILD_DIR, 'tests', 'ksrn_remote_harness'), [], {
  // An audio input playing timecode, for the page following LTC.
  env: { ...process.env, XDG_DATA_HOME: join(work, 'data'),
    KSRN_TEST_AUDIO_INPUTS: `Clean=${join(process.env.KSRN_BUILD_DIR, 'fixtures', 'timecode', 'clean25.wav')}` },
  stdio: ['pipe', 'pipe', 'inherit'],
});
const events = [];
const waiting = [];
createInterface({ input: host.stdout }).on('line', (line) => {
  const m = /^(ANSWER|ERROR|EVENT) (\S+) (.*)$/.exec(line);
  if (!m) return;
  if (m[1] === 'EVENT') { events.push({ name: m[2], payload: JSON.parse(m[3]) }); return; }
  const i = waiting.findIndex((w) => w.name === m[2]);
  if (i >= 0) waiting.splice(i, 1)[0].resolve(m[1] === 'ANSWER' ? JSON.parse(m[3]) : { error: m[3] });
});
const call = (name, args = {}) => new Promise((resolve) => {
  waiting.push({ name, resolve });
  host.stdin.write(`${name} ${JSON.stringify(args)}\n`);
});
const freePort = () => new Promise((resolve) => {
  const s = createServer().listen(0, '127.0.0.1', () => { const p = s.address().port; s.close(() => resolve(p)); });
});
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function until(what, fn, ms = 5000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}
// A dictionary's key request, as its source file writes it.
const needKeyText = (file) => JSON.parse(/^    needKey: ("(?:[^"\\]|\\.)*"),$/m.exec(
  readFileSync(join(process.env.KSRN_SOURCE_DIR || '.', 'frontend/src/shared/texts', file), 'utf8'))[1]);
const tcToFrames = (tc, fps) => {
  const [h, m, s, f] = tc.split(/[:;]/).map(Number);
  return ((h * 60 + m) * 60 + s) * fps + f;
};

let browser, phone;
try {
  const port = await freePort();
  const addr = await call('web_start', { port });
  assert.equal(addr, `http://${await call('web_local_ip')}:${port}`);
  const { key } = await call('web_diag');
  const base = `http://127.0.0.1:${port}`;

  // A stopped clock at a known frame, and a show whose names would be markup if inserted as HTML.
  assert.equal(await call('tc_set_fps', { fps: 25 }), null);
  await call('tc_seek', { frame: 1500 });
  const state = {
    fps: 25, off: 0, mode: 'stopped', playing: null, active: 'f1',
    folders: [{
      id: 'f1', name: '<img src=x onerror="window.__pwned=1">Show', offset: 250,
      clips: [{ start: 1600, dur: 250, name: '<b>Intro</b>', color: '#ff0000' }],
      cues: [{ start: 1600, end: 1700, name: '<script>window.__pwned=2</script>', color: '#00ff00' }],
    }],
  };
  await call('web_set_state', { json: JSON.stringify(state) });

  // A fresh profile folder per run; a persistent context is playwright's way of passing it.
  browser = await chromium.launchPersistentContext(join(work, 'chrome'), {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--no-first-run'],
    viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true,
  });
  const page = await browser.newPage();

  // Without the key, and with a wrong one, the page is locked: the show's time and state answer 403, no time
  // is shown, the transport is disabled, and a tap points at the key notice and sends nothing.
  for (const k of ['', `?k=wrong${key}`]) {
    for (const route of ['/clock', '/tc', '/state']) assert.equal((await fetch(`${base}${route}${k}`)).status, 403, `${route}${k}`);
  }
  events.length = 0;
  for (const fragment of ['', `#k=wrong${key}`]) {
    await page.goto('about:blank');
    await page.goto(`${base}/${fragment}`);
    await until('the key message', () => page.evaluate(() => document.body.classList.contains('nokey')).catch(() => false));
    await sleep(500);
    assert.equal(await page.locator('#tc').textContent(), '--:--:--:--');
    assert.deepEqual(await page.$$eval('.transport button', (bs) => bs.map((b) => b.disabled)), [true, true, true]);
    assert.equal(await page.locator('#needkey').isVisible(), true);
    await page.locator('#bplay').dispatchEvent('pointerdown');
    assert.equal(await page.locator('#needkey').getAttribute('class'), 'ask');
  }
  await sleep(300);
  assert.deepEqual(events.filter((e) => e.name === 'web-remote-cmd'), []);

  page.on("pageerror", (e) => console.error("page error:", e.message));
  // Same document, new fragment (a code scanned while the page is open): the page takes the key.
  // The state answers before the clock: the list is written at the clock's rate once that is known.
  await page.goto('about:blank');
  let clockHeld = true;
  await page.route('**/clock?*', async (route) => {
    if (clockHeld) { clockHeld = false; await sleep(800); }
    await route.continue();
  });
  await page.goto(`${base}/#k=${key}`);
  await until('the folder list', () => page.locator('.folder').count());
  // The clock has a poll of its own, drawn on the next animation frame: it may show after the folder list.
  const tc = () => page.locator('#tc').textContent();
  await until('the clock', async () => (await tc()) !== '--:--:--:--');
  assert.equal(await tc(), '00:01:00:00');
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.equal(await page.locator('.fname b').textContent(), state.folders[0].name);
  assert.equal(await page.locator('.cn').textContent(), state.folders[0].cues[0].name);
  assert.equal(await page.locator('.folder img').count(), 0);
  assert.equal(await page.locator('#nn').textContent(), '<b>Intro</b>');
  assert.equal(await page.locator('#nv').textContent(), '-00:00:04:00');
  await page.unroute('**/clock?*');
  const listTexts = () => page.evaluate(() => [document.querySelector('.cs').textContent, document.querySelector('.fname small').textContent.split(' ').pop(),
    document.querySelector('.ticks span:last-child').textContent]);
  assert.deepEqual(await listTexts(), ['00:01:04:00', '00:00:10:00', '1:14']);
  // The clock's rate changes before the state does.
  await call('tc_set_fps', { fps: 30 });
  await until('the list at 30 fps', async () => (await listTexts())[0] === '00:00:53:10');
  assert.deepEqual(await listTexts(), ['00:00:53:10', '00:00:08:10', '1:01']);
  await call('tc_set_fps', { fps: 25 });
  await call('tc_seek', { frame: 1500 });
  await until('the list at 25 fps', async () => (await listTexts())[0] === '00:01:04:00');

  // Paused, the playing folder's tag says so.
  await call('web_set_state', { json: JSON.stringify({ ...state, mode: 'paused', playing: 'f1' }) });
  await until('the paused tag', async () => (await page.locator('.tag').textContent()) === 'PAUSED');
  assert.equal(await page.locator('#bpause').getAttribute('class'), 'on');
  await call('web_set_state', { json: JSON.stringify(state) });

  // The server gone: the whole page says so, and comes back with it.
  await page.route('**/clock?*', (route) => route.abort());
  await until('the disconnected page', () => page.evaluate(() => document.body.classList.contains('offline')));
  assert.equal(await page.locator('#offline').isVisible(), true);
  await page.unroute('**/clock?*');
  await until('the connected page', () => page.evaluate(() => !document.body.classList.contains('offline')));

  // Running: the shown timecode stays within a frame of the back end's.
  await call('tc_start');
  await sleep(600);
  // The back end's frame is read just before and just after the page's, so a busy machine cannot skew it.
  for (let i = 0; i < 5; i++) {
    const before = (await fetch(`${base}/clock?k=${key}`).then((r) => r.json())).frame;
    // Read right after the page's own frame loop ran (a busy machine delays animation frames).
    const shown = tcToFrames(await page.evaluate(() => new Promise((r) => requestAnimationFrame(() =>
      requestAnimationFrame(() => r(document.getElementById('tc').textContent))))), 25);
    const after = (await fetch(`${base}/clock?k=${key}`).then((r) => r.json())).frame;
    assert.ok(shown >= before - 1 && shown <= after + 1, `page ${shown} vs clock ${before}..${after}`);
    await sleep(150);
  }
  await call('tc_stop');

  // A tap on PLAY and on the folder's play button reach the main window as remote commands, in the order
  // tapped even when the first request is slow.
  events.length = 0;
  let held = true;
  await page.route('**/cmd?*', async (route) => {
    if (held) { held = false; await sleep(300); }
    await route.continue();
  });
  await page.locator('#bplay').dispatchEvent('pointerdown');
  await page.locator('.fplay').dispatchEvent('pointerdown');
  await until('the commands', () => events.filter((e) => e.name === 'web-remote-cmd').length >= 2);
  assert.deepEqual(events.filter((e) => e.name === 'web-remote-cmd').map((e) => e.payload), ['play', 'folder:f1']);
  await page.unroute('**/cmd?*');

  // The pushed state is followed: a new folder appears without reloading.
  state.folders.push({ id: 'f2', name: 'Encore', clips: [], cues: [] });
  await call('web_set_state', { json: JSON.stringify(state) });
  await until('the second folder', async () => (await page.locator('.folder').count()) === 2);

  // Following LTC the main window acts on "sel:" alone: the folder play buttons are hidden, and a press that
  // still reaches one sends nothing, while a tap on a folder's head selects it.
  assert.equal((await call('ltc_start_read', { cfg: { audio_input: 'Clean', frames: 25 } })).device, 'Clean');
  await until('LTC mode', () => page.evaluate(() => document.body.classList.contains('ltcmode')));
  assert.equal(await page.locator('.fplay').first().isVisible(), false);
  events.length = 0;
  await page.locator('.fplay').first().dispatchEvent('pointerdown');
  await page.locator('.fhead').first().dispatchEvent('pointerdown');
  await until('the selection', () => events.some((e) => e.name === 'web-remote-cmd'));
  await sleep(300);
  assert.deepEqual(events.filter((e) => e.name === 'web-remote-cmd').map((e) => e.payload), ['sel:f1']);
  assert.equal(await call('ltc_stop'), null);
  await until('clock mode', () => page.evaluate(() => !document.body.classList.contains('ltcmode')));
  assert.equal(await page.locator('.fplay').first().isVisible(), true);

  // The review page (key kept on the device) sends nothing on any tap.
  events.length = 0;
  await page.goto(`${base}/review`);
  await until('the review list', () => page.locator('.folder').count());
  assert.equal(await page.locator('#bplay').isVisible(), false);
  // Its footer offers no hint about PLAY and taps, which it does not have.
  assert.equal(await page.locator('#hint').isVisible(), false);
  for (const sel of ['#bplay', '.fplay', '.fhead', '.bar']) await page.locator(sel).first().dispatchEvent('pointerdown');
  await sleep(500);
  assert.deepEqual(events.filter((e) => e.name === 'web-remote-cmd'), []);

  // Without a key the page cannot read the state's texts: it asks in the phone's language (a stored language
  // that is no code of the list is ignored), and once it has read a state, in that state's language, also when
  // its key is gone or wrong.
  phone = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--headless', '--no-sandbox', '--disable-gpu'] });
  const german = await (await phone.newContext({ locale: 'de', viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true })).newPage();
  // A fragment with a key reloads the page: a read that meets the reload tries again.
  const keyRequest = () => until('the key request', async () =>
    (await german.evaluate(() => document.body.classList.contains('nokey')).catch(() => false)) && german.locator('#needkey').textContent());
  await german.goto(`${base}/`);
  assert.equal(await keyRequest(), needKeyText('langs/de.ts'));
  await german.evaluate(() => localStorage.setItem('ksrn.remote.lang', 'xx'));
  await german.reload();
  assert.equal(await keyRequest(), needKeyText('langs/de.ts'));
  await call('web_set_state', { json: JSON.stringify({ ...state, lang: 'fr', i18n: { needKey: needKeyText('langs/fr.ts') } }) });
  await german.goto(`${base}/#k=${key}`);
  await until('the French state', () => german.evaluate(() => localStorage.getItem('ksrn.remote.lang') === 'fr').catch(() => false));
  await german.evaluate(() => localStorage.removeItem('ksrn.remote.key'));
  await german.reload();
  assert.equal(await keyRequest(), needKeyText('langs/fr.ts'));
  await german.goto(`${base}/#k=wrong${key}`);
  assert.equal(await keyRequest(), needKeyText('langs/fr.ts'));
  assert.equal(await german.locator('#needkey').getAttribute('lang'), 'fr');
  console.log('remote-page: all checks passed');
} finally {
  if (browser) await browser.close();
  if (phone) await phone.close();
  host.stdin.end();
  await new Promise((r) => host.on('exit', r));
  rmSync(work, { recursive: true, force: true });
}
