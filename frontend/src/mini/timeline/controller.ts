// The mini timeline's canvas at work: draws once per animation frame when its redraw key changed, and turns the
// pointer and the wheel into scrubs, clip drags, marquees, pans and zooms.
import { formatTc } from "../../shared/timecode";
import { plainWheelScroll, wheelDeltas } from "../../shared/wheel";
import type { MiniClock } from "../rules/clock";
import { folderPosition, shownFolder, type MiniDoc } from "../rules/counters";
import { frameAt, laneAt, layout, type Geometry } from "../rules/layout";
import { dragOverrides, hitTest, marqueeHits, movedEdge, movePatches, startClipDrag, cursorFor, type ClipDrag } from "../rules/pointer";
import { wheelZoom } from "../rules/zoom";
import type { MiniSession } from "../session";
import { drawTimeline } from "./draw";

export interface MiniView {
  zoom: number;
  pan: number | null;
  lastPan: number;
}

export interface TimelineDeps {
  doc(): (MiniDoc & { running?: boolean; ltc?: { on: boolean; locked: boolean }; seq?: number }) | null;
  docSeq(): number;
  clock(): MiniClock;
  session: MiniSession;
  view: MiniView;
  setZoom(seconds: number): void;
  cmd(action: string): void;
  fontPx(): number;
  now(): number;
}

type Drag =
  | { kind: "scrub"; folder: string; sent: number | null }
  | { kind: "clip"; d: ClipDrag; pointer: { x: number; y: number } | null }
  | { kind: "marquee"; start: Set<string>; x0: number; y0: number; x1: number; y1: number };

const PAN_HOLD_MS = 4000;
const SCRUB_HOLD_MS = 600;

export function createTimeline(deps: TimelineDeps) {
  let canvas: HTMLCanvasElement | null = null;
  let geometry: Geometry | null = null;
  let lastKey = "";
  let drag: Drag | null = null;
  let dragRev = 0;
  let redraws = 0;
  let draws = 0;
  let head = 0;

  const fps = () => {
    const d = deps.doc();
    return d && typeof d.fps === "number" && d.fps > 0 ? d.fps : deps.clock().fps || 25;
  };
  const ltcOn = () => deps.clock().src === "ltc" || !!deps.doc()?.ltc?.on;
  const live = () => !!shownFolder(deps.doc())?.live;
  const point = (e: { clientX: number; clientY: number }) => {
    const rect = canvas!.getBoundingClientRect();
    const r = geometry?.r ?? window.devicePixelRatio ?? 1;
    return { x: (e.clientX - rect.left) * r, y: (e.clientY - rect.top) * r };
  };

  function headOf(now: number): number {
    const doc = deps.doc();
    const f = shownFolder(doc);
    return f ? folderPosition(doc, f, deps.clock(), now, deps.session.scrub) : 0;
  }

  function relayout(now: number): Geometry | null {
    if (!canvas) return null;
    const doc = deps.doc();
    const s = deps.session;
    head = headOf(now);
    geometry = layout({
      folder: shownFolder(doc),
      fps: fps(),
      head,
      width: canvas.clientWidth,
      height: canvas.clientHeight,
      ratio: window.devicePixelRatio || 1,
      font: deps.fontPx(),
      zoomSeconds: deps.view.zoom,
      pan: deps.view.pan,
      selected: s.selection,
      overrides: s.overrides,
      hidden: s.hidden,
    });
    return geometry;
  }

  // At most once per animation frame, and only a changed frame; the release sends the last one again.
  function sendScrub(d: Drag | null, force: boolean) {
    const sc = deps.session.scrub;
    if (!d || d.kind !== "scrub" || !sc) return;
    if (force || sc.frame !== d.sent) {
      d.sent = sc.frame;
      deps.cmd(`scrub:${d.folder}:${sc.frame}`);
    }
  }

  function scrubTo(x: number) {
    if (!geometry || !drag || drag.kind !== "scrub") return;
    deps.session.scrub = { folder: drag.folder, frame: frameAt(geometry, x), live: true, until: Infinity };
  }

  function startScrub(g: Geometry, x: number): boolean {
    const f = shownFolder(deps.doc());
    if (ltcOn() || !f) return false;
    if (deps.view.zoom > 0) deps.view.pan = g.first;
    drag = { kind: "scrub", folder: f.id, sent: null };
    scrubTo(x);
    return true;
  }

  function applyClipMove() {
    if (!drag || drag.kind !== "clip" || !drag.pointer || !geometry) return;
    const { x, y } = drag.pointer;
    drag.pointer = null;
    const o = dragOverrides(drag.d, geometry, x, y, laneAt(geometry, y));
    if (!o) return;
    deps.session.dragMoving = true;
    deps.session.setOverrides(o);
    dragRev++;
  }

  function finish(commit: boolean) {
    const d = drag;
    drag = null;
    dragRev++;
    const s = deps.session;
    if (!d) return;
    if (d.kind === "scrub") {
      const sc = s.scrub;
      if (sc) {
        sendScrub(d, true);
        s.scrub = { ...sc, live: false, until: deps.now() + SCRUB_HOLD_MS };
      }
    } else if (d.kind === "clip") {
      applyClipMove();
      s.dragMoving = false;
      const p = commit && d.d.moved && geometry ? movePatches(d.d, s.overrides, geometry) : {};
      if (Object.keys(p).length) s.guards.over = s.send("move", { p });
      else s.setOverrides(new Map());
    } else {
      s.marqueeActive = false;
      if (commit) s.sendSelection();
      else s.setSelection(d.start);
    }
  }

  function down(e: PointerEvent) {
    if (e.button !== 0 || !canvas) return;
    const g = relayout(deps.now());
    if (!g) return;
    const { x, y } = point(e);
    const modifier = e.shiftKey || e.metaKey || e.ctrlKey;
    const hit = hitTest(g, x, y, modifier);
    const s = deps.session;
    if (hit.kind === "header") return;
    canvas.setPointerCapture?.(e.pointerId);
    if (hit.kind === "scrub") {
      startScrub(g, x);
    } else if (hit.kind === "clip") {
      const id = hit.box.clip.id;
      if (modifier && hit.zone === "move") {
        const next = new Set(s.selection);
        if (next.has(id)) next.delete(id);
        else next.add(id);
        s.setSelection(next);
        s.sendSelection();
        return;
      }
      if (!s.selection.has(id)) {
        s.setSelection([id]);
        s.sendSelection();
      }
      const d = startClipDrag(relayout(deps.now())!, hit, s.selection, live(), x, y);
      if (d) drag = { kind: "clip", d, pointer: null };
    } else if (modifier) {
      s.marqueeActive = true;
      drag = { kind: "marquee", start: new Set(s.selection), x0: x, y0: y, x1: x, y1: y };
    } else {
      if (s.selection.size) {
        s.setSelection([]);
        s.sendSelection();
      }
      startScrub(g, x);
    }
    dragRev++;
  }

  function move(e: PointerEvent) {
    if (!canvas) return;
    const { x, y } = point(e);
    if (!drag) {
      const g = geometry;
      if (g) canvas.style.cursor = cursorFor(hitTest(g, x, y, false), g, live());
      return;
    }
    if (drag.kind === "scrub") scrubTo(x);
    else if (drag.kind === "clip") drag.pointer = { x, y };
    else if (geometry) {
      Object.assign(drag, { x1: x, y1: y });
      deps.session.setSelection([...drag.start, ...marqueeHits(geometry, { x: drag.x0, y: drag.y0 }, { x, y })]);
    }
    dragRev++;
  }

  function wheel(e: WheelEvent) {
    e.preventDefault();
    const g = geometry;
    if (!g) return;
    const { dx, dy } = wheelDeltas(e);
    const v = deps.view;
    if (e.ctrlKey || e.metaKey) {
      const next = wheelZoom(v.zoom, g.fit / g.fps, dy);
      const headVisible = g.headX >= g.lw && g.headX <= g.w;
      if (next > 0 && headVisible) {
        const ppf = (g.w - g.lw) / (next * g.fps);
        v.pan = Math.max(-g.fps, g.head - (g.headX - g.lw) / ppf);
        v.lastPan = deps.now();
      } else v.pan = null;
      deps.setZoom(next);
      return;
    }
    if (v.zoom > 0) {
      v.pan = Math.max(-g.fps, g.first + (plainWheelScroll(dx, dy) * g.r) / g.ppf);
      v.lastPan = deps.now();
      redraws++;
    }
  }

  const up = () => finish(true);
  const cancel = () => finish(false);

  return {
    attach(el: HTMLCanvasElement | null) {
      if (canvas) {
        canvas.removeEventListener("pointerdown", down);
        canvas.removeEventListener("pointermove", move);
        canvas.removeEventListener("pointerup", up);
        canvas.removeEventListener("pointercancel", cancel);
        canvas.removeEventListener("lostpointercapture", cancel);
        canvas.removeEventListener("wheel", wheel);
      }
      canvas = el;
      if (!el) return;
      el.addEventListener("pointerdown", down);
      el.addEventListener("pointermove", move);
      el.addEventListener("pointerup", up);
      el.addEventListener("pointercancel", cancel);
      el.addEventListener("lostpointercapture", cancel);
      el.addEventListener("wheel", wheel, { passive: false });
    },
    // Once per animation frame.
    frame(now: number) {
      if (!canvas) return;
      applyClipMove();
      sendScrub(drag, false);
      const v = deps.view;
      const clock = deps.clock();
      if (v.zoom > 0 && v.pan !== null && clock.running && !drag && now - v.lastPan > PAN_HOLD_MS) v.pan = null;
      const sc = deps.session.scrub;
      const h = headOf(now);
      if (sc && !sc.live && h !== sc.frame) deps.session.scrub = null;
      const r = window.devicePixelRatio || 1;
      const key = [
        deps.docSeq(),
        shownFolder(deps.doc())?.id,
        h.toFixed(2),
        fps(),
        deps.fontPx(),
        v.zoom,
        v.pan,
        clock.running,
        deps.session.revision,
        redraws,
        canvas.clientWidth,
        canvas.clientHeight,
        r,
        dragRev,
      ].join("|");
      if (key === lastKey) return;
      lastKey = key;
      const g = relayout(now)!;
      const w = g.w;
      const hgt = g.h;
      if (canvas.width !== w) canvas.width = w;
      if (canvas.height !== hgt) canvas.height = hgt;
      const ctx = canvas.getContext("2d");
      if (!ctx) return;
      draws++;
      const d = drag;
      let tag = null;
      if (d?.kind === "clip" && d.d.moved) {
        const o = deps.session.overrides.get(d.d.grabbed.id);
        const box = g.boxes.find((b) => b.clip.id === d.d.grabbed.id);
        if (o && box) tag = { text: formatTc(movedEdge(d.d.zone, o), g.fps), box, right: d.d.zone === "resize" };
      }
      drawTimeline(ctx, g, {
        shown: !!shownFolder(deps.doc()),
        running: clock.running,
        live: live(),
        tag,
        marquee: d?.kind === "marquee" ? { x0: d.x0, y0: d.y0, x1: d.x1, y1: d.y1 } : null,
      });
    },
    // Escape: ends a drag; answers false when there was none.
    escape(): boolean {
      if (!drag) return false;
      finish(false);
      return true;
    },
    redraw() {
      redraws++;
    },
    get geometry() {
      return geometry;
    },
    get drag() {
      return drag;
    },
    get draws() {
      return draws;
    },
    get head() {
      return head;
    },
  };
}

export type MiniTimeline = ReturnType<typeof createTimeline>;
