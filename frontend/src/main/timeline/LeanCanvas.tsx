// Narrow clips of a busy lane drawn as rectangles on one canvas instead of elements; members of a large
// multi-selection among them get the white inner outline of a selected clip element.
import { useEffect, useLayoutEffect, useReducer, useRef } from "react";
import { formatTc } from "../../shared/timecode";
import { t as tr } from "../../shared/texts/lang";
import type { Clip, Cue } from "../store/records";
import { canvasColor, onColorsChanged } from "./canvasColors";
import { WINDOW_MARGIN } from "./clipSet";
import { cleanKeyframes } from "./curve";
import { readCssVar } from "../../shared/cssVar";

interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

// The context's styles written only when they change: a colour text is parsed on every write, and a busy lane
// draws thousands of rectangles in a few colours.
function pen(g: CanvasRenderingContext2D) {
  let fill = "";
  let stroke = "";
  let alpha = 1;
  let line = 1;
  g.globalAlpha = 1;
  g.lineWidth = 1;
  return {
    g,
    fill(style: string, a: number) {
      if (style !== fill) g.fillStyle = fill = style;
      if (a !== alpha) g.globalAlpha = alpha = a;
    },
    stroke(style: string, width: number, a: number) {
      if (style !== stroke) g.strokeStyle = stroke = style;
      if (width !== line) g.lineWidth = line = width;
      if (a !== alpha) g.globalAlpha = alpha = a;
    },
  };
}
type Pen = ReturnType<typeof pen>;

function drawClip(p: Pen, c: Clip, cue: Cue | undefined, { x, y: top, w, h }: Box, base: number): void {
  const { g } = p;
  const color = canvasColor(c.isMusic ? "var(--neon-cyan)" : cue?.color || c.color, readCssVar);
  if (c.hidden && !c.isMusic) {
    p.fill(color, base * 0.28);
    g.fillRect(x, top, w, h);
    if (w >= 4) {
      p.stroke("rgba(255,255,255,0.55)", 1, base);
      g.setLineDash([3, 2]);
      g.strokeRect(x + 0.5, top + 0.5, w - 1, h - 1);
      g.setLineDash([]);
    }
    return;
  }
  p.fill(color, base);
  g.fillRect(x, top, w, h);
  if (cue?.mode === "hold") {
    p.fill("rgba(255,255,255,0.3)", base);
    g.fillRect(x, top, w, h);
  }
  p.fill("rgba(0,0,0,0.45)", base);
  g.fillRect(x, top, 1, h);
  const kf = cleanKeyframes(c.keyframes);
  if (w >= 6 && kf.length >= 2) {
    p.stroke("rgba(0,0,0,0.6)", 1, base);
    g.beginPath();
    kf.forEach((k, i) => {
      const px = x + k.t * w;
      const py = top + h * (1 - Math.min(1, Math.max(0, k.v)));
      if (i) g.lineTo(px, py);
      else g.moveTo(px, py);
    });
    g.stroke();
  }
}

export function LeanCanvas(props: {
  clips: Clip[];
  selected: ReadonlySet<string>;
  cues: Record<string, Cue>;
  x0: number;
  x1: number;
  zoom: number;
  fps: number;
  height: number;
  dim: boolean;
  scissor: boolean;
  dragActive: boolean;
}) {
  const { clips, cues, zoom, selected } = props;
  const ref = useRef<HTMLCanvasElement>(null);
  const [colors, redraw] = useReducer((n: number) => n + 1, 0);
  useEffect(() => onColorsChanged(redraw), []);
  const left = Math.max(0, props.x0 - WINDOW_MARGIN);
  const width = Math.max(1, Math.ceil(props.x1 + WINDOW_MARGIN - left));
  const height = Math.max(8, props.height);

  useLayoutEffect(() => {
    const cv = ref.current;
    const g = cv?.getContext("2d");
    if (!cv || !g) return;
    const ratio = Math.min(2, window.devicePixelRatio || 1);
    // A backing store written with its own size is still thrown away and made again.
    const cw = Math.round(width * ratio);
    const ch = Math.round(height * ratio);
    if (cv.width !== cw) cv.width = cw;
    if (cv.height !== ch) cv.height = ch;
    g.setTransform(ratio, 0, 0, ratio, 0, 0);
    g.clearRect(0, 0, width, height);
    const base = props.dim ? 0.45 : 1;
    const top = 6;
    const h = Math.max(2, height - 12);
    const p = pen(g);
    for (const c of clips) {
      const x = c.startFrame * zoom - left;
      const w = Math.max(2, c.durationFrames * zoom);
      drawClip(p, c, c.cueId ? cues[c.cueId] : undefined, { x, y: top, w, h }, base);
      if (selected.has(c.id)) {
        p.stroke("#fff", 2, base);
        g.strokeRect(x + 1, top + 1, Math.max(0, w - 2), Math.max(0, h - 2));
      }
    }
    g.globalAlpha = 1;
  }, [clips, selected, cues, zoom, left, width, height, props.dim, colors]);

  const clipAt = (px: number): Clip | null => {
    let hit: Clip | null = null;
    for (const c of clips) {
      const x = c.startFrame * zoom;
      if (px >= x && px < x + Math.max(Math.max(2, c.durationFrames * zoom), 3)) hit = c;
    }
    return hit;
  };

  return (
    <canvas
      ref={ref}
      className={`lean-canvas${props.dragActive ? " drag-through" : ""}${props.scissor ? " scissor" : ""}`}
      data-testid="lean-canvas"
      style={{ left, width, height }}
      onMouseMove={(e) => {
        const px = left + e.nativeEvent.offsetX;
        const c = clipAt(px);
        const el = e.currentTarget;
        if (!c) {
          el.title = "";
          el.style.cursor = props.scissor ? "" : "grab";
          return;
        }
        const cue = c.cueId ? cues[c.cueId] : undefined;
        const hidden = !!c.hidden && !c.isMusic;
        el.title = `${hidden ? "⊘ " : ""}${cue?.name || c.name} — ${formatTc(c.startFrame, props.fps)} · ${c.durationFrames}f${hidden ? `\n⊘ ${tr("clipx.hiddenTip")}` : ""}`;
        const x = c.startFrame * zoom;
        const w = c.durationFrames * zoom;
        const nearEnd = w >= 14 && (px - x <= 4 || x + w - px <= 4);
        el.style.cursor = props.scissor ? "" : nearEnd ? "ew-resize" : "grab";
      }}
    />
  );
}
