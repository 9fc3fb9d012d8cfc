// The rubber band of the lanes: when a press becomes one, and which clips it meets.
import type { Clip } from "../store/records";
import { MIN_CLIP_W } from "./clipSet";

export const MARQUEE_START_PX = 3;

export interface Band {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface LaneBox {
  id: string;
  left: number;
  top: number;
  height: number;
}

export const isBandDrag = (dx: number, dy: number): boolean => Math.abs(dx) + Math.abs(dy) > MARQUEE_START_PX;

export function bandBetween(x0: number, y0: number, x1: number, y1: number): Band {
  return { x: Math.min(x0, x1), y: Math.min(y0, y1), w: Math.abs(x1 - x0), h: Math.abs(y1 - y0) };
}

// Lane by lane in track order, every clip whose box meets the band, whether or not it is drawn as an element.
export function clipsInBand(band: Band, lanes: readonly LaneBox[], clips: readonly Clip[], zoom: number): string[] {
  const byLane = new Map<string, Clip[]>();
  for (const c of clips) {
    const l = byLane.get(c.track);
    if (l) l.push(c);
    else byLane.set(c.track, [c]);
  }
  const out: string[] = [];
  for (const lane of lanes) {
    if (lane.top > band.y + band.h || lane.top + lane.height < band.y) continue;
    for (const c of byLane.get(lane.id) ?? []) {
      const x = lane.left + c.startFrame * zoom;
      const w = Math.max(MIN_CLIP_W, c.durationFrames * zoom);
      if (x <= band.x + band.w && x + w >= band.x) out.push(c.id);
    }
  }
  return out;
}
