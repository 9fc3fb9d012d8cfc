// Narrow clips of a busy lane drawn as rectangles on one canvas instead of elements.
import { useEffect, useLayoutEffect, useReducer, useRef } from "react";
import { formatTc } from "../../shared/timecode";
import { t as tr } from "../../shared/texts/lang";
import type { Clip, Cue } from "../store/records";
import { canvasColor, onColorsChanged } from "./canvasColors";
import { WINDOW_MARGIN } from "./clipSet";
import { cleanKeyframes } from "./curve";

const readVar = (name: string) => getComputedStyle(document.documentElement).getPropertyValue(name);

export function LeanCanvas(props: {
  clips: Clip[];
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
  const { clips, cues, zoom } = props;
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
    cv.width = Math.round(width * ratio);
    cv.height = Math.round(height * ratio);
    g.setTransform(ratio, 0, 0, ratio, 0, 0);
    g.clearRect(0, 0, width, height);
    const base = props.dim ? 0.45 : 1;
    const top = 6;
    const h = Math.max(2, height - 12);
    for (const c of clips) {
      const cue = c.cueId ? cues[c.cueId] : undefined;
      const x = c.startFrame * zoom - left;
      const w = Math.max(2, c.durationFrames * zoom);
      g.globalAlpha = base;
      g.fillStyle = canvasColor(c.isMusic ? "var(--neon-cyan)" : cue?.color || c.color, readVar);
      if (c.hidden && !c.isMusic) {
        g.globalAlpha = base * 0.28;
        g.fillRect(x, top, w, h);
        if (w >= 4) {
          g.globalAlpha = base;
          g.setLineDash([3, 2]);
          g.strokeStyle = "rgba(255,255,255,0.55)";
          g.lineWidth = 1;
          g.strokeRect(x + 0.5, top + 0.5, w - 1, h - 1);
          g.setLineDash([]);
        }
        continue;
      }
      g.fillRect(x, top, w, h);
      if (cue?.mode === "hold") {
        g.fillStyle = "rgba(255,255,255,0.3)";
        g.fillRect(x, top, w, h);
      }
      g.fillStyle = "rgba(0,0,0,0.45)";
      g.fillRect(x, top, 1, h);
      const kf = cleanKeyframes(c.keyframes);
      if (w >= 6 && kf.length >= 2) {
        g.strokeStyle = "rgba(0,0,0,0.6)";
        g.lineWidth = 1;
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
    g.globalAlpha = 1;
  }, [clips, cues, zoom, left, width, height, props.dim, colors]);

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
