// Draws a layout small on the panel's canvas: boxes, faders, knobs and labels in the layout's own colours, then an
// outline per control that tells mapped from unmapped ones. Texts from the file are drawn as text only.
import { onPage, type Control, type Layout } from "./layout";

const STAGE_BG = "#0b0c10";
const DEFAULT_COLOUR = "#7af";
const TEXT_COLOUR = "#e8eaf3";

type Box = { x: number; y: number; w: number; h: number; r: number };

function shape(g: CanvasRenderingContext2D, b: Box, round: boolean) {
  g.beginPath();
  if (round) g.ellipse(b.x + b.w / 2, b.y + b.h / 2, Math.max(0.5, b.w / 2), Math.max(0.5, b.h / 2), 0, 0, Math.PI * 2);
  else g.roundRect(b.x, b.y, b.w, b.h, Math.max(0, Math.min(b.r, b.w / 2, b.h / 2)));
}

const inset = (b: Box, d: number): Box => ({ x: b.x + d, y: b.y + d, w: Math.max(0, b.w - 2 * d), h: Math.max(0, b.h - 2 * d), r: Math.max(0, b.r - d) });

function drawText(g: CanvasRenderingContext2D, c: Control, b: Box, scale: number) {
  if (!c.text) return;
  const lines = c.text.split(/\r?\n/);
  const size = Math.max(6, Math.min((c.textSize || c.h / 2) * scale, (0.9 * b.h) / lines.length));
  g.save();
  g.beginPath();
  g.rect(b.x, b.y, b.w, b.h);
  g.clip();
  g.font = `700 ${size}px Montserrat, sans-serif`;
  g.fillStyle = c.textColor || TEXT_COLOUR;
  g.textBaseline = "middle";
  g.textAlign = c.align === 1 ? "left" : c.align === 3 ? "right" : "center";
  const x = c.align === 1 ? b.x + 2 : c.align === 3 ? b.x + b.w - 2 : b.x + b.w / 2;
  const lh = 1.05 * size;
  const y0 = b.y + b.h / 2 - ((lines.length - 1) * lh) / 2;
  lines.forEach((line, i) => g.fillText(line, x, y0 + i * lh));
  g.restore();
}

function drawControl(g: CanvasRenderingContext2D, c: Control, scale: number) {
  const b: Box = { x: c.x * scale, y: c.y * scale, w: Math.max(1, c.w * scale), h: Math.max(1, c.h * scale), r: c.radius * scale };
  if (c.type === "LABEL" || c.type === "TEXT") return drawText(g, c, b, scale);
  const colour = c.color || DEFAULT_COLOUR;
  g.save();
  g.fillStyle = g.strokeStyle = colour;
  switch (c.type) {
    case "FADER": {
      const vertical = c.w <= c.h;
      const v = Math.min(1, Math.max(0, c.x0));
      shape(g, b, false);
      g.globalAlpha = 0.18;
      g.fill();
      g.globalAlpha = 0.85;
      if (vertical) g.fillRect(b.x, b.y + b.h * (1 - v), b.w, b.h * v);
      else g.fillRect(b.x, b.y, b.w * v, b.h);
      g.globalAlpha = 0.55;
      g.lineWidth = 1;
      shape(g, inset(b, 0.5), false);
      g.stroke();
      break;
    }
    case "RADIAL":
    case "ENCODER": {
      const lw = Math.max(2, 0.12 * Math.min(b.w, b.h));
      g.globalAlpha = 0.9;
      g.lineWidth = lw;
      g.beginPath();
      g.arc(b.x + b.w / 2, b.y + b.h / 2, Math.max(0.5, Math.min(b.w, b.h) / 2 - lw / 2), 0, Math.PI * 2);
      g.stroke();
      break;
    }
    case "XY":
      g.lineWidth = 1;
      g.strokeRect(b.x + 0.5, b.y + 0.5, b.w - 1, b.h - 1);
      break;
    default:
      if (c.alpha > 0.01 && c.bg) {
        shape(g, b, c.round);
        g.fill();
      }
      if (c.alpha > 0.01 && c.outline) {
        const lw = Math.max(1, 4 * scale);
        g.lineWidth = lw;
        shape(g, inset(b, lw / 2), c.round);
        g.stroke();
      }
  }
  g.restore();
}

function markControl(g: CanvasRenderingContext2D, c: Control, scale: number, mapped: boolean) {
  const b: Box = { x: c.x * scale, y: c.y * scale, w: Math.max(1, c.w * scale), h: Math.max(1, c.h * scale), r: c.radius * scale };
  g.save();
  g.setLineDash([]);
  g.lineWidth = mapped ? 1.5 : 1;
  g.strokeStyle = mapped ? "rgba(70,240,176,.95)" : "rgba(255,255,255,.35)";
  shape(g, inset(b, g.lineWidth / 2), c.round);
  g.stroke();
  if (!mapped && b.w > 8 && b.h > 8) {
    g.setLineDash([3, 3]);
    g.lineWidth = 1;
    g.strokeStyle = "rgba(255,255,255,.5)";
    shape(g, inset(b, 3), c.round);
    g.stroke();
  }
  g.restore();
}

export function drawLayout(g: CanvasRenderingContext2D, layout: Layout, scale: number, pages: Record<string, number>, mapped: (c: Control) => boolean) {
  const root = layout.nodes[0]!;
  g.fillStyle = root.bg && root.color ? root.color : STAGE_BG;
  g.fillRect(0, 0, layout.w * scale, layout.h * scale);
  const shown = layout.nodes.filter((c, i) => i > 0 && onPage(c, pages));
  for (const c of shown) drawControl(g, c, scale);
  for (const c of shown) if (c.interactive) markControl(g, c, scale, mapped(c));
}
