// Shared by the timeline-editing and cue-list browser tests: a small show, and the pointer and store helpers
// both files use.

// A new project at 30 fps, zoom 4: `clips` as [name, start, length, lane index among the video lanes, mode,
// address] each with its own cue; answers the clip ids in order and the tracks. Runs inside the page: the
// desktop tests hand its source to their page script.
export function showInPage({ clips = [], cues = 0, extraVideo = 1, playhead = 0 }) {
  const { useStore } = window.__KSRN__;
  const S = () => useStore.getState();
  S().newProject();
  for (let i = 0; i < extraVideo; i++) S().addTrack("video");
  useStore.setState({ fps: 30, zoom: 4 });
  const folder = S().activeFolderId;
  useStore.setState({ folderPlayheads: { [folder]: playhead }, currentFrame: playhead });
  const tracks = S().folders.find((f) => f.id === folder).tracks;
  const video = tracks.filter((t) => t.kind === "video");
  const ids = clips.map(([name, start, len, lane = 0, mode = "trigger", address = "/composition/layers/1/clips/1/connect"]) => {
    const cue = S().addCue({ name, oscAddress: address, mode, durationFrames: len });
    const id = S().placeClip(cue, video[lane].id, start);
    S().updateClip(id, { durationFrames: len });
    return id;
  });
  for (let i = 0; i < cues; i++) S().addCue({ name: `Cue ${i + 1}`, durationFrames: 90 });
  S().commitClip();
  S().clearClipSelection();
  return { ids, tracks: tracks.map((t) => ({ id: t.id, kind: t.kind })) };
}

export const show = (page, options) => page.evaluate(showInPage, options);

export const clipOf = (page, id) => page.evaluate((id) => {
  const c = window.__KSRN__.useStore.getState().clips[id];
  return c ? { start: c.startFrame, len: c.durationFrames, track: c.track, hidden: !!c.hidden } : null;
}, id);
export const st = (page, fn, arg) => page.evaluate(fn, arg);
export const box = (page, sel) => page.$eval(sel, (el) => { const r = el.getBoundingClientRect(); return { x: r.left, y: r.top, w: r.width, h: r.height }; });
export const frames = (page, n = 2) => page.evaluate((n) => new Promise((r) => { let k = n; const f = () => (--k ? requestAnimationFrame(f) : r()); requestAnimationFrame(f); }), n);

// Presses the clip at `dx` px from its left edge and moves the pointer `steps` times to `dx + by` px.
// `rest`: milliseconds the pointer rests halfway, held down.
export async function dragClip(page, id, { dx = 40, by = 100, steps = 10, release = true, rest = 0 } = {}) {
  const b = await box(page, `.clip[data-clip-id="${id}"]`);
  const y = b.y + b.h / 2;
  await page.mouse.move(b.x + dx, y);
  await page.mouse.down();
  for (let i = 1; i <= steps; i++) {
    await page.mouse.move(b.x + dx + (by * i) / steps, y);
    await frames(page, 1);
    if (rest && i === steps >> 1) await new Promise((r) => setTimeout(r, rest));
  }
  await frames(page);
  if (release) await page.mouse.up();
}

export async function laneAt(page, trackId) {
  return box(page, `.tl-track[data-track-id="${trackId}"]`);
}

// Drags the cue card of `cueId` from the cue list to `to` ({ x, y }, or a function answering it once the card is
// picked up: a point that moves, such as one beside the running playhead), as the pointer would, and answers the
// id of the clip the drop made. A moving point is asked again for the last step: on a loaded machine the steps
// there can take seconds, and the point moves on meanwhile.
export async function dragCueCard(page, cueId, to) {
  const card = page.locator(`[data-testid="cue-card"][data-cue-id="${cueId}"]`);
  await card.scrollIntoViewIfNeeded();
  const b = await card.boundingBox();
  const had = await page.evaluate(() => Object.keys(window.__KSRN__.useStore.getState().clips));
  const aim = typeof to === "function" ? to : async () => to;
  await page.mouse.move(b.x + 40, b.y + b.height / 2);
  await page.mouse.down();
  await page.mouse.move(b.x + 60, b.y + b.height / 2, { steps: 3 });
  const { x, y } = await aim();
  await page.mouse.move(x, y, { steps: 3 });
  const last = await aim();
  await page.mouse.move(last.x, last.y);
  await page.mouse.up();
  const made = await page.waitForFunction((had) => Object.keys(window.__KSRN__.useStore.getState().clips).find((k) => !had.includes(k)), had);
  return made.jsonValue();
}
