// A music clip's song waveform on a canvas that covers only the part of the clip near the screen: the cached
// overview at 200 columns per second, a detail window from the back end when the overview is too coarse.
import { useContext, useEffect, useLayoutEffect, useRef, useState } from "react";
import { songWave, songWaveNow, songWaveWindow } from "../audio";
import { waveColumn, waveSpan, type SongLike, type SongWave } from "../audio/songWave";
import { lighten, rgbOf } from "./canvasColors";
import { TimelineCtx } from "./context";

interface Span {
  x0: number;
  x1: number;
  w: number;
}
interface Detail {
  t0: number;
  t1: number;
  cols: number;
  data: Uint8Array;
}

const MAX_COLS = 16_000;
const dpr = () => window.devicePixelRatio || 1;

export function SongCanvas(props: {
  song: SongLike | null;
  left: number;
  width: number;
  height: number;
  pxPerSec: number;
  offset: number;
  peaks: number[] | null | undefined;
  audioDuration: number | null | undefined;
  color: string;
}) {
  const { song, left, width, height, pxPerSec, offset } = props;
  const env = useContext(TimelineCtx);
  const ref = useRef<HTMLCanvasElement>(null);
  const [span, setSpan] = useState<Span>({ x0: 0, x1: Math.min(width, 2000), w: width });
  const [wave, setWave] = useState<SongWave | null>(() => (song ? songWaveNow(song) : null));
  const [detail, setDetail] = useState<Detail | null>(null);
  // Detail waits for the overview's answer: while it loads, every clip of the song would ask for its window.
  const [settled, setSettled] = useState(false);

  // Visible span, checked at most once per animation frame on scroll and resize.
  useEffect(() => {
    const el = env.scroller();
    if (!el) return;
    let raf = 0;
    const measure = () => {
      raf = 0;
      const M = Math.max(200, el.clientWidth / 2);
      const x0 = Math.max(0, Math.floor(el.scrollLeft - left - M));
      const x1 = Math.max(x0, Math.min(width, Math.ceil(el.scrollLeft + el.clientWidth - left + M)));
      setSpan((s) => (Math.abs(s.x0 - x0) >= M / 2 || Math.abs(s.x1 - x1) >= M / 2 || s.w !== width ? { x0, x1, w: width } : s));
    };
    const ask = () => {
      if (!raf) raf = requestAnimationFrame(measure);
    };
    measure();
    el.addEventListener("scroll", ask, { passive: true });
    window.addEventListener("resize", ask);
    return () => {
      if (raf) cancelAnimationFrame(raf);
      el.removeEventListener("scroll", ask);
      window.removeEventListener("resize", ask);
    };
  }, [env, left, width]);

  // The overview: whatever is cached now, then the shared computation's answer.
  useEffect(() => {
    if (!song) return;
    let live = true;
    setWave(songWaveNow(song));
    void songWave(song).then((w) => {
      if (!live) return;
      if (w) setWave(w);
      setSettled(true);
    });
    return () => {
      live = false;
    };
  }, [song?.dataUrl, song?.duration, song?.id]); // eslint-disable-line react-hooks/exhaustive-deps

  const cols = Math.min(MAX_COLS, Math.max(1, Math.round((span.x1 - span.x0) * dpr())));
  const a = Math.max(0, offset);
  const t0 = a + span.x0 / pxPerSec;
  const t1 = a + span.x1 / pxPerSec;
  const overviewEnough = !!wave && ((span.x1 - span.x0) / pxPerSec) * wave.rate >= 0.75 * cols;

  // Detail, 40 ms after the inputs settled; an answer for outdated inputs is dropped.
  useEffect(() => {
    if (!song || !settled || overviewEnough) return;
    let live = true;
    const timer = setTimeout(() => {
      void songWaveWindow(song, t0, t1, cols).then((data) => {
        if (live && data) setDetail({ t0, t1, cols, data });
      });
    }, 40);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [song, settled, overviewEnough, t0, t1, cols]);

  useLayoutEffect(() => {
    const cv = ref.current;
    if (!cv) return;
    const ratio = dpr();
    const h = Math.max(1, Math.round(height * ratio));
    cv.width = cols;
    cv.height = h;
    cv.style.left = `${span.x0}px`;
    cv.style.width = `${span.x1 - span.x0}px`;
    const g = cv.getContext("2d");
    if (!g) return;
    g.clearRect(0, 0, cols, h);
    const rgb = rgbOf(getComputedStyle(cv).color);
    const css = (f: number, alpha: number) => `rgba(${lighten(rgb, f).join(",")},${alpha})`;
    const mid = h / 2;
    const scale = 0.46 * h;
    const line = Math.max(1, Math.round(ratio));
    g.fillStyle = css(0.55, 0.16);
    g.fillRect(0, Math.round(mid - line / 2), cols, line);
    const duration = Number(song?.duration) > 0 ? Number(song!.duration) : Number(props.audioDuration) > 0 ? Number(props.audioDuration) : 0;
    const useDetail = detail && Math.abs(detail.t0 - t0) < 1e-6 && Math.abs(detail.t1 - t1) < 1e-6 && detail.cols === cols ? detail : null;
    const peaks = Array.isArray(props.peaks) ? props.peaks : null;
    const colSec = 1 / (pxPerSec * ratio);
    const range = css(0.35, 0.78);
    const loud = css(0.78, 0.95);
    for (let c = 0; c < cols; c++) {
      const t = a + (span.x0 * ratio + c) / (pxPerSec * ratio);
      if (duration > 0 && t >= duration) break;
      let min = 0;
      let max = 0;
      let rms = 0;
      if (useDetail) ({ min, max, rms } = waveColumn(useDetail.data, c));
      else if (wave) {
        const i0 = Math.floor(t * wave.rate);
        const i1 = Math.max(i0 + 1, Math.floor((t + colSec) * wave.rate));
        if (i0 >= wave.n) continue;
        ({ min, max, rms } = waveSpan(wave.data, wave.n, i0, i1));
      } else if (peaks?.length && duration > 0) {
        const p = Math.abs(Number(peaks[Math.floor((t / duration) * peaks.length)]) || 0);
        [min, max, rms] = [-p, p, 0.55 * p];
      }
      if (!(max > min)) continue;
      const yTop = mid - max * scale;
      g.fillStyle = range;
      g.fillRect(c, yTop, 1, Math.max(1, (max - min) * scale));
      const L = Math.min(1.25 * rms, Math.max(Math.abs(min), Math.abs(max)));
      if (L > 0.004) {
        g.fillStyle = loud;
        g.fillRect(c, mid - L * scale, 1, 2 * L * scale);
      }
    }
  }, [span, wave, detail, height, pxPerSec, a, song, props.peaks, props.audioDuration, props.color, cols, t0, t1]);

  return <canvas ref={ref} className="clip-wave-canvas" data-testid="wave-canvas" style={{ height }} />;
}
