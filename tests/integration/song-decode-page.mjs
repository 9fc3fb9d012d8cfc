// Shared by the long-song browser test and its benchmark: a song file imported in the main page as the operator
// adds one (the page decodes an MP3 itself), then placed on the first audio lane until the timeline has its
// waveform; answers what the page itself saw meanwhile: its long tasks (PerformanceObserver) and its JS heap.
// The browser runs with --enable-precise-memory-info, else the heap reads 0.
export async function importAndPlaceSong(page, song) {
  // The song reaches the page through a route, which is dropped before the import: a route carries every request
  // of the page through this process, the upload's chunks included, and would time that instead of the page.
  await page.route("**/bench-song.mp3", (route) => route.fulfill({ path: song, contentType: "audio/mpeg" }));
  await page.evaluate(async () => (window.benchSong = await (await fetch("/bench-song.mp3")).blob()));
  await page.unrouteAll();
  const r = await page.evaluate(async () => {
    const tasks = [];
    const seen = new PerformanceObserver((list) => tasks.push(...list.getEntries().map((e) => ({ at: e.startTime, ms: e.duration }))));
    seen.observe({ entryTypes: ["longtask"] });
    // The spans during which the web view's own decodeAudioData ran: a long task that starts inside one is its.
    const spans = [];
    const decode = OfflineAudioContext.prototype.decodeAudioData;
    OfflineAudioContext.prototype.decodeAudioData = function (...args) {
      const span = { from: performance.now(), to: Infinity };
      spans.push(span);
      const p = decode.apply(this, args);
      p.then(() => (span.to = performance.now()), () => (span.to = performance.now()));
      return p;
    };
    const heap = () => performance.memory?.usedJSHeapSize ?? 0;
    let peak = heap();
    const sampler = setInterval(() => (peak = Math.max(peak, heap())), 50);
    const blob = window.benchSong;
    const t0 = performance.now();
    const a = await window.__KSRN__.audioStore.importAudioFile(new File([blob], "set.mp3", { type: "audio/mpeg" }));
    const ms = performance.now() - t0;
    await new Promise((r) => setTimeout(r, 200));
    clearInterval(sampler);
    seen.disconnect();
    OfflineAudioContext.prototype.decodeAudioData = decode;
    const inDecoder = (t) => spans.some((s) => t.at >= s.from && t.at <= s.to);

    // Then the song placed at the start of the first audio lane, until the timeline has its waveform.
    const { useStore, songWaveColumns } = window.__KSRN__;
    const placed = [];
    const seenPlaced = new PerformanceObserver((list) => placed.push(...list.getEntries().map((e) => e.duration)));
    seenPlaced.observe({ entryTypes: ["longtask"] });
    let placedPeak = heap();
    const placedSampler = setInterval(() => (placedPeak = Math.max(placedPeak, heap())), 50);
    const t1 = performance.now();
    const s = useStore.getState();
    const song = { name: "set.mp3", duration: a.duration, peaks: a.peaks, url: a.url, dataUrl: a.ref, mime: a.mime, size: a.size };
    const musicId = s.addMusic(song);
    s.placeMusicClip({ kind: "music", musicId, ...song }, s.tracks.find((t) => t.kind === "audio").id, 0);
    let columns = 0;
    while (!(columns = songWaveColumns(musicId)) && performance.now() - t1 < 180_000) await new Promise((r) => setTimeout(r, 50));
    const placedMs = performance.now() - t1;
    await new Promise((r) => setTimeout(r, 200));
    clearInterval(placedSampler);
    seenPlaced.disconnect();
    const clip = document.querySelector('[data-testid="wave-canvas"]');
    return {
      placedMs,
      columns,
      canvas: !!clip,
      placedLongest: Math.max(0, ...placed),
      placedOver200: placed.filter((ms) => ms > 200).length,
      placedPeakMb: placedPeak / 1048576,
      ms,
      duration: a.duration,
      peaks: a.peaks.length,
      longest: Math.max(0, ...tasks.map((t) => t.ms)),
      over200: tasks.filter((t) => t.ms > 200).length,
      decoderOver200: tasks.filter((t) => t.ms > 200 && inDecoder(t)).length,
      decodeAudioData: spans.length > 0,
      peakMb: peak / 1048576,
    };
  });
  return r;
}
