// Paints the mini timeline from its geometry: lanes, ruler, clips (songs with their waves, cues with their marks
// and curves), the playhead, the drag tag, the marquee and the lane headers on top.
import type { ClipBox, Geometry } from "../rules/layout";
import { rulerLabel, rulerStep } from "../rules/layout";
import { pinned } from "../rules/pointer";
import { CANVAS_PATHS } from "../../shared/Icons";

export const MINI_FONTS = `Montserrat, "PingFang SC", "Hiragino Sans", "Apple SD Gothic Neo", "Microsoft YaHei", "Yu Gothic UI", "Malgun Gothic", "Noto Sans CJK SC", system-ui, sans-serif`;

export interface DrawExtras {
  shown: boolean;
  running: boolean;
  live: boolean;
  tag: { text: string; box: ClipBox; right: boolean } | null;
  marquee: { x0: number; y0: number; x1: number; y1: number } | null;
}

const font = (weight: number, px: number) => `${weight} ${Math.max(1, Math.round(px))}px ${MINI_FONTS}`;

// The longest prefix of `text` that fits `width`, with "…" when cut.
function fit(ctx: CanvasRenderingContext2D, text: string, width: number): string {
  if (ctx.measureText(text).width <= width) return text;
  let lo = 0;
  let hi = text.length;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (ctx.measureText(text.slice(0, mid) + "…").width <= width) lo = mid;
    else hi = mid - 1;
  }
  return lo ? text.slice(0, lo) + "…" : "";
}

// Icons of the set (24 × 24 paths) are drawn rather than typed: not every system has a font with their glyphs.
const path = (d: string) => (typeof Path2D === "function" ? new Path2D(d) : null);
const LOCK = path(CANVAS_PATHS.lock);
const FOLLOW_PLAY = path(CANVAS_PATHS.followPlay);
const FOLLOW_BARS = path(CANVAS_PATHS.followBars);

function drawIcon(ctx: CanvasRenderingContext2D, x: number, y: number, size: number, colour: string, stroke: Path2D | null, fill: Path2D | null = null) {
  if (!stroke) return;
  ctx.save();
  ctx.translate(x, y);
  ctx.scale(size / 24, size / 24);
  ctx.strokeStyle = colour;
  ctx.fillStyle = colour;
  ctx.lineWidth = 2.4;
  if (fill) ctx.fill(fill);
  ctx.stroke(stroke);
  ctx.restore();
}

const drawLock = (ctx: CanvasRenderingContext2D, x: number, y: number, size: number, colour: string) => drawIcon(ctx, x, y, size, colour, LOCK);

// Text followed by the lock when `locked`, cut to `width`.
function textWithLock(ctx: CanvasRenderingContext2D, text: string, locked: boolean, x: number, y: number, width: number, size: number, colour: string) {
  const lock = locked ? size * 1.2 : 0;
  const shown = fit(ctx, text, width - lock);
  ctx.fillText(shown, x, y);
  if (locked) drawLock(ctx, x + ctx.measureText(shown).width + size * 0.2, y - (ctx.textBaseline === "middle" ? size / 2 : 0), size, colour);
}

function roundRect(ctx: CanvasRenderingContext2D, x: number, y: number, w: number, h: number, rad: number) {
  ctx.beginPath();
  ctx.roundRect(x, y, w, h, Math.min(rad, w / 2, h / 2));
}

function drawWave(ctx: CanvasRenderingContext2D, g: Geometry, b: ClipBox) {
  const wp = b.clip.wp ?? "";
  if (!wp) return;
  const seconds = b.clip.ad && b.clip.ad > 0 ? b.clip.ad : b.dur / g.fps;
  const step = Math.max(1, Math.round(g.r));
  const mid = b.y + b.h / 2;
  ctx.fillStyle = b.clip.color || "#22d3ee";
  const x0 = Math.max(b.x, g.lw);
  const x1 = Math.min(b.x + b.w, g.w);
  for (let x = x0; x < x1; x += step) {
    const t = (b.clip.ao ?? 0) + (x - b.x) / g.ppf / g.fps;
    const i = Math.floor((t / seconds) * wp.length);
    if (i < 0 || i >= wp.length) continue;
    const half = Math.max(0.04, parseInt(wp[i]!, 16) / 15) * 0.44 * b.h;
    ctx.fillRect(x, mid - half, step, half * 2);
  }
}

function drawCurve(ctx: CanvasRenderingContext2D, g: Geometry, b: ClipBox) {
  const kf = b.clip.kf;
  if (!kf || kf.length < 2 || b.w <= 4 * g.r) return;
  const top = b.y + b.h * 0.12;
  const bottom = b.y + b.h - 2 * g.r;
  const secs = b.dur / g.fps;
  const px = (t: number) => b.x + Math.min(1, Math.max(0, secs > 0 ? t / secs : 0)) * b.w;
  const py = (v: number) => bottom - v * (bottom - top);
  ctx.beginPath();
  ctx.moveTo(px(kf[0]![0]), bottom);
  for (const [t, v] of kf) ctx.lineTo(px(t), py(v));
  ctx.lineTo(px(kf[kf.length - 1]![0]), bottom);
  ctx.closePath();
  ctx.fillStyle = "rgba(8,10,14,.28)";
  ctx.fill();
  ctx.beginPath();
  kf.forEach(([t, v], i) => (i ? ctx.lineTo(px(t), py(v)) : ctx.moveTo(px(t), py(v))));
  ctx.strokeStyle = "rgba(8,10,14,.9)";
  ctx.lineWidth = 1.6 * g.r;
  ctx.stroke();
}

function drawLabel(ctx: CanvasRenderingContext2D, g: Geometry, b: ClipBox, locked: boolean) {
  const S = g.font * g.r;
  if (b.w <= 0.9 * S) return;
  const c = b.clip;
  const marks = `${c.hid ? "⊘ " : ""}${c.so ? "⇥ " : ""}${c.hold ? "P " : ""}${c.note ? "✎ " : ""}`;
  const text = `${marks}${c.name ?? ""}${c.kf ? " ⟿" : ""}`;
  const I = Math.min(1.05 * S, Math.max(0.62 * S, 0.34 * g.laneH));
  const pad = 0.25 * S;
  const x0 = Math.max(b.x, g.lw) + pad;
  const follow = c.fo ? 1.1 * I : 0; // the follow mark leads the label
  const x = x0 + follow;
  const width = b.x + b.w - x - pad;
  if (width <= 0) return;
  const colour = c.music ? "#f4f5fb" : c.hid ? "rgba(244,245,251,.72)" : "rgba(8,10,14,.92)";
  if (follow) drawIcon(ctx, x0, b.y + 0.15 * I, 0.9 * I, colour, FOLLOW_BARS, FOLLOW_PLAY);
  ctx.fillStyle = colour;
  ctx.font = font(800, I);
  ctx.textBaseline = "top";
  textWithLock(ctx, text, locked, x, b.y + 0.2 * I, width, I, colour);
  const slot = c.slot;
  if (slot && b.h >= 1.55 * I) {
    ctx.font = font(700, Math.max(0.5 * S, 0.66 * I));
    const label = ctx.measureText(slot).width <= width ? slot : (c.slotS ?? slot);
    ctx.fillText(fit(ctx, label, width), x, b.y + 1.3 * I);
  }
}

function drawClip(ctx: CanvasRenderingContext2D, g: Geometry, b: ClipBox, ex: DrawExtras) {
  const S = g.font * g.r;
  const c = b.clip;
  const locked = pinned(g, b, ex.live);
  const under = ex.running && g.head >= b.start && g.head < b.start + b.dur;
  roundRect(ctx, b.x, b.y, b.w, b.h, 0.3 * S);
  if (c.music) {
    ctx.fillStyle = "rgba(255,255,255,.07)";
    ctx.fill();
    ctx.strokeStyle = "rgba(255,255,255,.2)";
    ctx.lineWidth = g.r;
    ctx.stroke();
    drawWave(ctx, g, b);
  } else {
    ctx.globalAlpha = c.hid ? 0.28 : locked ? 0.55 : under ? 1 : 0.86;
    ctx.fillStyle = c.color || "#3dffa0";
    ctx.fill();
    ctx.globalAlpha = 1;
    if (c.hid) {
      ctx.setLineDash([4 * g.r, 3 * g.r]);
      ctx.strokeStyle = "rgba(255,255,255,.55)";
      ctx.lineWidth = g.r;
      ctx.stroke();
      ctx.setLineDash([]);
    }
    if (under) {
      ctx.strokeStyle = "#fff";
      ctx.lineWidth = 2 * g.r;
      ctx.stroke();
    }
    if (c.so) {
      ctx.fillStyle = "rgba(8,10,14,.75)";
      ctx.fillRect(b.x, b.y, Math.max(2 * g.r, 0.18 * S), b.h);
    }
    drawCurve(ctx, g, b);
  }
  if (b.selected) {
    ctx.save();
    ctx.shadowColor = "#2ad4ff";
    ctx.shadowBlur = 8 * g.r;
    roundRect(ctx, b.x, b.y, b.w, b.h, 0.3 * S);
    ctx.strokeStyle = "#fff";
    ctx.lineWidth = 2.6 * g.r;
    ctx.stroke();
    ctx.restore();
  }
  drawLabel(ctx, g, b, locked);
}

function drawRuler(ctx: CanvasRenderingContext2D, g: Geometry) {
  const S = g.font * g.r;
  ctx.fillStyle = "#101218";
  ctx.fillRect(g.lw, 0, g.w - g.lw, g.rh);
  const step = rulerStep(g);
  const firstSec = Math.max(0, Math.floor(g.first / g.fps / step) * step);
  ctx.font = font(600, 0.72 * S);
  ctx.textBaseline = "middle";
  for (let s = firstSec; ; s += step) {
    const x = Math.round(g.lw + (s * g.fps - g.first) * g.ppf);
    if (x > g.w) break;
    if (x < g.lw) continue;
    ctx.fillStyle = "rgba(255,255,255,.07)";
    ctx.fillRect(x, g.rh, 1, g.h - g.rh);
    ctx.fillStyle = "rgba(255,255,255,.22)";
    ctx.fillRect(x, g.rh - 0.4 * S, 1, 0.4 * S);
    ctx.fillStyle = "#8a93a6";
    ctx.fillText(rulerLabel(s), x + 0.2 * S, g.rh * 0.42);
  }
}

function drawHeaders(ctx: CanvasRenderingContext2D, g: Geometry) {
  const S = g.font * g.r;
  ctx.fillStyle = "#0b0c10";
  ctx.fillRect(0, 0, g.lw, g.h);
  ctx.fillStyle = "rgba(255,255,255,.07)";
  ctx.fillRect(g.lw - 1, 0, 1, g.h);
  const size = Math.min(0.8 * S, 0.5 * g.laneH);
  ctx.font = font(800, size);
  ctx.textBaseline = "middle";
  g.lanes.forEach((l, i) => {
    const colour = l.k === "a" ? "#46f0b0" : "#ff5a5a";
    ctx.fillStyle = colour;
    textWithLock(ctx, l.n, !!l.lk, 0.25 * S, g.rh + (i + 0.5) * g.laneH, g.lw - 0.4 * S, size, colour);
  });
}

export function drawTimeline(ctx: CanvasRenderingContext2D, g: Geometry, ex: DrawExtras): void {
  if (g.w < 10 || g.h < 10) return;
  const S = g.font * g.r;
  ctx.fillStyle = "#07080c";
  ctx.fillRect(0, 0, g.w, g.h);
  g.lanes.forEach((l, i) => {
    const y = g.rh + i * g.laneH;
    ctx.fillStyle = l.lk ? "rgba(255,90,90,.05)" : i % 2 ? "rgba(255,255,255,.025)" : "rgba(255,255,255,.05)";
    ctx.fillRect(g.lw, y, g.w - g.lw, g.laneH);
    ctx.fillStyle = "rgba(255,255,255,.07)";
    ctx.fillRect(g.lw, Math.round(y + g.laneH) - 1, g.w - g.lw, 1);
  });
  drawRuler(ctx, g);
  ctx.save();
  ctx.beginPath();
  ctx.rect(g.lw, g.rh, g.w - g.lw, g.h - g.rh);
  ctx.clip();
  for (const b of g.boxes) if (b.x + b.w >= g.lw && b.x <= g.w) drawClip(ctx, g, b, ex);
  ctx.restore();
  if (ex.shown && g.headX >= g.lw && g.headX <= g.w) {
    ctx.save();
    ctx.shadowColor = "#ff5c5c";
    ctx.shadowBlur = 8 * g.r;
    ctx.fillStyle = "#ff5c5c";
    ctx.fillRect(g.headX - g.r, 0, 2 * g.r, g.h);
    ctx.beginPath();
    ctx.moveTo(g.headX - 7 * g.r, 0);
    ctx.lineTo(g.headX + 7 * g.r, 0);
    ctx.lineTo(g.headX, 11 * g.r);
    ctx.closePath();
    ctx.fill();
    ctx.restore();
  }
  if (ex.tag) {
    const { box, right } = ex.tag;
    ctx.font = font(800, 0.7 * S);
    const tw = ctx.measureText(ex.tag.text).width + 0.5 * S;
    const th = 0.95 * S;
    let x = right ? box.x + box.w + 0.2 * S : box.x - tw - 0.2 * S;
    x = Math.min(g.w - tw, Math.max(g.lw, x));
    const y = Math.min(g.h - th, Math.max(g.rh, box.y + (box.h - th) / 2));
    ctx.fillStyle = "#22d3ee";
    roundRect(ctx, x, y, tw, th, 0.2 * S);
    ctx.fill();
    ctx.fillStyle = "#04131a";
    ctx.textBaseline = "middle";
    ctx.fillText(ex.tag.text, x + 0.25 * S, y + th / 2);
  }
  if (ex.marquee) {
    const m = ex.marquee;
    const [x, y, w, h] = [Math.min(m.x0, m.x1), Math.min(m.y0, m.y1), Math.abs(m.x1 - m.x0), Math.abs(m.y1 - m.y0)];
    ctx.fillStyle = "rgba(42,212,255,.12)";
    ctx.fillRect(x, y, w, h);
    ctx.setLineDash([4 * g.r, 3 * g.r]);
    ctx.strokeStyle = "#2ad4ff";
    ctx.lineWidth = g.r;
    ctx.strokeRect(x, y, w, h);
    ctx.setLineDash([]);
  }
  drawHeaders(ctx, g);
}
