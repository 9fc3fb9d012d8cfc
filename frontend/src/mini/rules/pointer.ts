// What the pointer means on the mini timeline: what a press hits, the cursor over it, and the clip overrides a
// drag produces (move, resize on the right, trim at the start) with snapping to the playhead and other clips.
import type { ClipBox, ClipOverride, Geometry } from "./layout";

export type Zone = "trim" | "move" | "resize";
export type Hit =
  | { kind: "header" }
  | { kind: "scrub" }
  | { kind: "clip"; box: ClipBox; zone: Zone }
  | { kind: "empty" };

// A clip that stays where it is: on a locked lane, or a song of the folder that is playing.
export function pinned(g: Pick<Geometry, "lanes">, box: Pick<ClipBox, "lane" | "clip">, live: boolean): boolean {
  return !!g.lanes[box.lane]?.lk || (!!box.clip.music && live);
}

export function hitTest(g: Geometry, x: number, y: number, modifier: boolean): Hit {
  if (x < g.lw) return { kind: "header" };
  if (!modifier && (y < g.rh || Math.abs(x - g.headX) <= 7 * g.r)) return { kind: "scrub" };
  for (let i = g.boxes.length - 1; i >= 0; i--) {
    const b = g.boxes[i]!;
    if (x < b.x || x > b.x + b.w || y < b.y || y > b.y + b.h) continue;
    const edge = Math.min(b.w / 3, Math.max(6 * g.r, 0.45 * g.font * g.r));
    return { kind: "clip", box: b, zone: x - b.x <= edge ? "trim" : b.x + b.w - x <= edge ? "resize" : "move" };
  }
  return { kind: "empty" };
}

export function cursorFor(hit: Hit, g: Pick<Geometry, "lanes">, live: boolean): string {
  switch (hit.kind) {
    case "header":
      return "default";
    case "scrub":
      return "ew-resize";
    case "clip":
      if (pinned(g, hit.box, live)) return "not-allowed";
      return hit.zone === "move" ? "grab" : "ew-resize";
    default:
      return "crosshair";
  }
}

export interface DragClip {
  id: string;
  start: number;
  dur: number;
  lane: number;
  ao: number;
  music: boolean;
}

export interface ClipDrag {
  zone: Zone;
  grabbed: DragClip;
  clips: DragClip[];
  snaps: number[];
  x0: number;
  y0: number;
  moved: boolean;
}

const asDragClip = (b: ClipBox): DragClip => ({ id: b.clip.id, start: b.start, dur: b.dur, lane: b.lane, ao: Math.max(0, b.clip.ao ?? 0), music: !!b.clip.music });

// The drag a press on a clip starts: the whole selection when more than one clip is selected, else this clip,
// without the pinned ones; null when nothing can move.
export function startClipDrag(g: Geometry, hit: Extract<Hit, { kind: "clip" }>, selected: ReadonlySet<string>, live: boolean, x: number, y: number): ClipDrag | null {
  if (pinned(g, hit.box, live)) return null;
  const group = selected.size > 1 && selected.has(hit.box.clip.id) ? g.boxes.filter((b) => selected.has(b.clip.id)) : [hit.box];
  const clips = group.filter((b) => !pinned(g, b, live)).map(asDragClip);
  const ids = new Set(clips.map((c) => c.id));
  const snaps: number[] = [];
  for (const b of g.boxes) if (!ids.has(b.clip.id)) snaps.push(b.start, b.start + b.dur);
  return { zone: hit.zone, grabbed: asDragClip(hit.box), clips, snaps, x0: x, y0: y, moved: false };
}

// Moves a frame to the nearest snap point (the playhead or another clip's edge) within max(1, 8 r / ppf) frames.
export function snapFrame(f: number, points: readonly number[], g: Pick<Geometry, "r" | "ppf">): number {
  const reach = Math.max(1, (8 * g.r) / g.ppf);
  let best = f;
  let dist = reach;
  for (const p of points) {
    const d = Math.abs(p - f);
    if (d <= dist) [best, dist] = [p, d];
  }
  return best;
}

// The lanes of one kind (songs on audio lanes, cues on the others) as indices into all lanes.
const lanesOfKind = (g: Pick<Geometry, "lanes">, music: boolean) =>
  g.lanes.flatMap((l, i) => ((l.k === "a") === music ? [i] : []));

// The overrides while the pointer is at (x, y); null until it moved 3 r from the press.
export function dragOverrides(d: ClipDrag, g: Geometry, x: number, y: number, laneUnder: number): Map<string, ClipOverride> | null {
  if (!d.moved && Math.abs(x - d.x0) < 3 * g.r && Math.abs(y - d.y0) < 3 * g.r) return null;
  d.moved = true;
  const delta = (x - d.x0) / g.ppf;
  const points = [g.head, ...d.snaps];
  const snap = (f: number) => snapFrame(f, points, g);
  const one = d.clips.length === 1;
  const out = new Map<string, ClipOverride>();
  const put = (c: DragClip, o: Partial<ClipOverride>) => out.set(c.id, { start: c.start, dur: c.dur, ln: c.lane, ...(c.music ? { ao: c.ao } : {}), ...o });

  if (d.zone === "move") {
    if (one) {
      const c = d.clips[0]!;
      let start = Math.max(0, Math.round(c.start + delta));
      const snapped = snap(start);
      if (snapped !== start) start = snapped;
      else start = Math.max(0, snap(start + c.dur) - c.dur);
      const lane = g.lanes[laneUnder];
      const ln = lane && !lane.lk && (lane.k === "a") === c.music ? laneUnder : c.lane;
      put(c, { start, ln });
      return out;
    }
    const shift = Math.max(-Math.min(...d.clips.map((c) => c.start)), Math.round(delta));
    const kinds = lanesOfKind(g, d.grabbed.music);
    let laneShift = laneUnder >= 0 ? kinds.indexOf(laneUnder) - kinds.indexOf(d.grabbed.lane) : 0;
    if (kinds.indexOf(laneUnder) < 0) laneShift = 0;
    // Every clip must stay on a lane of its own kind.
    for (const c of d.clips) {
      const own = lanesOfKind(g, c.music);
      const at = own.indexOf(c.lane);
      laneShift = Math.min(Math.max(laneShift, -at), own.length - 1 - at);
    }
    for (const c of d.clips) {
      const own = lanesOfKind(g, c.music);
      const target = own[own.indexOf(c.lane) + laneShift];
      put(c, { start: c.start + shift, ln: target !== undefined && !g.lanes[target]!.lk ? target : c.lane });
    }
    return out;
  }

  if (d.zone === "resize") {
    for (const c of d.clips) {
      const dur = one ? Math.max(1, snap(Math.round(c.start + c.dur + delta)) - c.start) : Math.max(1, c.dur + Math.round(delta));
      put(c, { dur });
    }
    return out;
  }

  for (const c of d.clips) {
    const end = c.start + c.dur;
    const lower = c.music ? Math.max(0, c.start - Math.floor(c.ao * g.fps)) : 0;
    const wanted = one ? snap(Math.round(c.start + delta)) : c.start + Math.round(delta);
    const start = Math.min(end - 1, Math.max(lower, wanted));
    const moved = start - c.start;
    put(c, { start, dur: Math.max(1, c.dur - moved), ...(c.music ? { ao: Math.max(0, c.ao + moved / g.fps) } : {}) });
  }
  return out;
}

export interface MovePatch {
  s: number;
  d: number;
  tr: string;
  ao?: number;
}

// The "move" request's `p` of a finished drag: only clips whose start, duration or lane changed.
export function movePatches(d: ClipDrag, overrides: ReadonlyMap<string, ClipOverride>, g: Pick<Geometry, "lanes">): Record<string, MovePatch> {
  const p: Record<string, MovePatch> = {};
  for (const c of d.clips) {
    const o = overrides.get(c.id);
    if (!o || (o.start === c.start && o.dur === c.dur && o.ln === c.lane)) continue;
    p[c.id] = { s: o.start, d: o.dur, tr: g.lanes[o.ln]?.id ?? "", ...(c.music ? { ao: o.ao ?? c.ao } : {}) };
  }
  return p;
}

// The edge a drag moves, for the tag beside the box: the end when resizing on the right, else the start.
export const movedEdge = (zone: Zone, o: ClipOverride) => (zone === "resize" ? o.start + o.dur : o.start);

// Clips whose boxes touch the rectangle between two canvas points.
export function marqueeHits(g: Pick<Geometry, "boxes">, a: { x: number; y: number }, b: { x: number; y: number }): string[] {
  const [x0, x1] = [Math.min(a.x, b.x), Math.max(a.x, b.x)];
  const [y0, y1] = [Math.min(a.y, b.y), Math.max(a.y, b.y)];
  return g.boxes.filter((k) => k.x <= x1 && k.x + k.w >= x0 && k.y <= y1 && k.y + k.h >= y0).map((k) => k.clip.id);
}
