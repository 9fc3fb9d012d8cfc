// The page's in-page drag and drop: cue cards and songs are dragged onto the timeline's lanes. One drag at a time;
// a ghost follows the pointer, the target under it is marked `dragover`, the release calls its drop handler.
import { trackPointer } from "./pointerTracker";

export interface CuePayload {
  kind: "cue";
  cueId: string;
  cueIds: string[] | null;
  color: string;
  name: string;
}

export interface SongPayload {
  kind: "music";
  musicId: string;
  name: string;
  duration: number;
  peaks: number[] | null;
  url: string | null;
  dataUrl: string | null;
  mime: string | null;
  color: string;
}

export type DragPayload = CuePayload | SongPayload;
export type DropHandler = (x: number, y: number, payload: DragPayload) => void;

interface Target {
  el: HTMLElement;
  onDrop: DropHandler;
}

export const GHOST_OFFSET = 12;
// Drops that miss every target by element still land on a lane of the timeline when the point lies in its box.
const SCROLL_AREA = ".timeline-scroll";

let payload: DragPayload | null = null;
let ghost: HTMLDivElement | null = null;
let stopTracking: (() => void) | null = null;
const targets: Target[] = [];
const listeners = new Set<(active: boolean) => void>();

function makeGhost(p: DragPayload, x: number, y: number): HTMLDivElement {
  const g = document.createElement("div");
  g.className = "drag-ghost";
  g.textContent = p.name || "item";
  Object.assign(g.style, {
    position: "fixed",
    left: "0",
    top: "0",
    zIndex: "99999",
    pointerEvents: "none",
    background: p.color || "var(--neon-green)",
    padding: "4px 10px",
    borderRadius: "5px",
    color: "#fff",
    font: "600 12px var(--font, Montserrat, sans-serif)",
    border: "1px solid rgba(255,255,255,0.4)",
    boxShadow: "0 6px 20px rgba(0,0,0,0.5)",
    whiteSpace: "nowrap",
  });
  placeGhost(g, x, y);
  document.body.appendChild(g);
  return g;
}

function placeGhost(g: HTMLElement, x: number, y: number) {
  g.style.transform = `translate(${x + GHOST_OFFSET}px, ${y + GHOST_OFFSET}px)`;
}

export function targetAt(x: number, y: number): Target | null {
  let el: Element | null = null;
  try {
    el = document.elementFromPoint(x, y);
  } catch {
    el = null;
  }
  if (!el) return null;
  for (let i = targets.length - 1; i >= 0; i--) if (targets[i]!.el === el || targets[i]!.el.contains(el)) return targets[i]!;
  const area = el.closest(SCROLL_AREA);
  if (!area) return null;
  for (let i = targets.length - 1; i >= 0; i--) {
    const t = targets[i]!;
    if (!area.contains(t.el)) continue;
    const r = t.el.getBoundingClientRect();
    if (x >= r.left && x <= r.right && y >= r.top && y <= r.bottom) return t;
  }
  return null;
}

function mark(over: Target | null) {
  for (const t of targets) t.el.classList.toggle("dragover", t === over);
}

function tell(active: boolean) {
  for (const l of [...listeners])
    try {
      l(active);
    } catch {
      // A failing listener must not keep the others from hearing the drag end.
    }
}

export function endDrag(): void {
  const was = payload !== null;
  payload = null;
  ghost?.remove();
  ghost = null;
  for (const t of targets) t.el.classList.remove("dragover");
  const stop = stopTracking;
  stopTracking = null;
  stop?.();
  if (was) tell(false);
}

export function startDrag(e: { clientX: number; clientY: number; preventDefault?(): void }, p: DragPayload): void {
  endDrag();
  try {
    e.preventDefault?.();
  } catch {
    // Some synthetic events refuse it; the drag goes on.
  }
  payload = p;
  ghost = makeGhost(p, e.clientX, e.clientY);
  stopTracking = trackPointer(
    (m) => {
      if (ghost) placeGhost(ghost, m.clientX, m.clientY);
      mark(targetAt(m.clientX, m.clientY));
    },
    (ev, cancelled) => {
      const p = payload;
      stopTracking = null;
      const pt = ev instanceof PointerEvent ? { x: ev.clientX, y: ev.clientY } : null;
      const target = !cancelled && pt ? targetAt(pt.x, pt.y) : null;
      endDrag();
      if (!target || !p || !pt) return;
      try {
        target.onDrop(pt.x, pt.y, p);
      } catch (err) {
        console.error("drop failed", err);
      }
    },
  );
  tell(true);
}

export function startCueDrag(e: { clientX: number; clientY: number; preventDefault?(): void }, cue: { id: string; color: string; name: string }, cueIds: string[] | null): void {
  const many = cueIds && cueIds.length > 1 ? cueIds : null;
  startDrag(e, {
    kind: "cue",
    cueId: cue.id,
    cueIds: many,
    color: cue.color,
    name: many ? `${many.length} cues` : cue.name,
  });
}

export function registerDropTarget(el: HTMLElement, onDrop: DropHandler): () => void {
  const t = { el, onDrop };
  targets.push(t);
  return () => {
    const i = targets.indexOf(t);
    if (i >= 0) targets.splice(i, 1);
    el.classList.remove("dragover");
  };
}

export function onDragActivity(l: (active: boolean) => void): () => void {
  listeners.add(l);
  return () => {
    listeners.delete(l);
  };
}

export const currentDrag = (): DragPayload | null => payload;
