// The sticky time ruler; ticks are built only near the visible window. The labels are elements; the second and
// frame ticks, hundreds of them, are drawn on one canvas: as elements they cost every repaint of the page.
import { memo, useEffect, useLayoutEffect, useMemo, useReducer, useRef } from "react";
import { canvasColor, onColorsChanged } from "./canvasColors";
import { RULER_H, rulerTicks, type Ticks } from "./layout";
import { readCssVar } from "../../shared/cssVar";

// Ticks stand from a share of the ruler's height down to its foot; a frame's number sits above its tick.
const SECOND = { top: 0.4, width: 2, color: "var(--orange)", alpha: 0.55 };
const FRAME = { top: 0.72, width: 1, color: "var(--tx-2)", alpha: 0.5 };
// The numbers are as faint as their ticks.
const NUMBER = { dx: 2, dy: -11, size: 8, color: "var(--tx-1)", alpha: FRAME.alpha };
// Room right of the last frame tick for its number.
const NUMBER_ROOM = 24;

interface Span {
  left: number;
  width: number;
  height: number;
}

// A length at or a little above css that covers whole device pixels, so that the backing store is not stretched
// onto the screen; css itself when no small step gets there.
function whole(css: number, ratio: number): number {
  for (let n = css; n <= css + 20; n++) if (Math.abs(n * ratio - Math.round(n * ratio)) < 1e-6) return n;
  return css;
}

function drawTicks(cv: HTMLCanvasElement, t: Ticks, { left, width, height }: Span, ratio: number, redraw: () => void): void {
  const g = cv.getContext("2d");
  if (!g) return;
  const [w, hh] = [Math.round(width * ratio), Math.round(height * ratio)];
  if (cv.width !== w) cv.width = w;
  if (cv.height !== hh) cv.height = hh;
  g.clearRect(0, 0, w, hh);
  // The ruler's own height: the canvas may reach below it, where the ruler clips it.
  const h = Math.round(RULER_H * ratio);
  // In device pixels, rounded as the browser snaps a box: each tick covers the pixels its element did.
  const at = (x: number) => Math.round((x - left) * ratio);
  const bars = (xs: readonly number[], k: typeof SECOND) => {
    g.globalAlpha = k.alpha;
    g.fillStyle = canvasColor(k.color, readCssVar);
    const y = Math.round(k.top * h);
    for (const x of xs) g.fillRect(at(x), y, at(x + k.width) - at(x), h - y);
  };
  bars(t.seconds, SECOND);
  bars(t.frames.map((f) => f.x), FRAME);
  const numbered = t.frames.filter((f) => f.n !== null);
  if (numbered.length) {
    const font = `${NUMBER.size * ratio}px ${readCssVar("--font-mono")}`;
    // Drawn with the font there is now, and again once the face has loaded; a face that fails stays replaced.
    if (!document.fonts.check(font)) document.fonts.load(font).then((faces) => faces.length && redraw(), () => {});
    g.font = font;
    g.globalAlpha = NUMBER.alpha;
    g.fillStyle = canvasColor(NUMBER.color, readCssVar);
    // Where an element's text stands: its box's top plus the font's ascent, rounded as the line box's is.
    const y = (FRAME.top * RULER_H + NUMBER.dy) * ratio + Math.round(g.measureText("0").fontBoundingBoxAscent);
    for (const f of numbered) g.fillText(String(f.n), (f.x - left + NUMBER.dx) * ratio, y);
  }
  g.globalAlpha = 1;
  // What is drawn, for the page's tests.
  cv.dataset.seconds = String(t.seconds.length);
  cv.dataset.frames = String(t.frames.length);
  cv.dataset.numbers = String(numbered.length);
}

// The stretch of the ruler the ticks cover; both lists run left to right.
function spanOf(t: Ticks, ratio: number): Span {
  const first = Math.min(t.seconds[0] ?? Infinity, t.frames[0]?.x ?? Infinity);
  if (first === Infinity) return { left: 0, width: 0, height: 0 };
  const last = Math.max(t.seconds.at(-1) ?? 0, t.frames.at(-1)?.x ?? 0);
  const left = Math.floor(first);
  return { left, width: whole(Math.ceil(last) + NUMBER_ROOM - left, ratio), height: whole(RULER_H, ratio) };
}

export const Ruler = memo(function Ruler(props: { x0: number; x1: number; zoom: number; fps: number; total: number; width: number }) {
  const { x0, x1, zoom, fps, total } = props;
  const ticks = useMemo(() => rulerTicks({ x0, x1 }, zoom, fps, total), [x0, x1, zoom, fps, total]);
  const ratio = window.devicePixelRatio || 1;
  // One span for the canvas's box and its drawing, so the two always agree.
  const span = useMemo(() => spanOf(ticks, ratio), [ticks, ratio]);
  const ref = useRef<HTMLCanvasElement>(null);
  const [colors, redraw] = useReducer((n: number) => n + 1, 0);
  useEffect(() => onColorsChanged(redraw), []);
  useLayoutEffect(() => {
    if (ref.current) drawTicks(ref.current, ticks, span, ratio, redraw);
  }, [ticks, span, ratio, colors]);

  return (
    <div className="tl-ruler" style={{ width: props.width }}>
      {ticks.labels.map((l) => (
        <div key={`l${l.x}`} className="tl-tick" style={{ left: l.x }}>
          <span>{l.text}</span>
        </div>
      ))}
      <canvas ref={ref} className="tl-ticks" style={{ left: span.left, width: span.width, height: span.height }} />
    </div>
  );
});
