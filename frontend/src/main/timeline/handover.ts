// Presses and context menus on the lane canvas: the clip under the pointer is selected, which gives it an element,
// and that element takes over the press (or the menu) right after it is laid out. A member of a multi-selection
// (drawn on the canvas when the selection is large) is dragged or given its menu at once, the selection kept.
import type { Clip } from "../store/records";
import { canvasPressMode, scissorFrame, type DragMode } from "./clipDrag";
import { beginClipDrag, type PressPoint } from "./clipPointer";
import { clipLocked, playheadOf, S } from "./editEnv";
import { clipMenu } from "./timelineMenus";

type Handover =
  | { clipId: string; mode: DragMode; at: PressPoint; released: boolean; off: () => void }
  | { clipId: string; menu: true; at: PressPoint };

let pending: Handover | null = null;

const inMultiSelection = (clipId: string) => {
  const ids = S().selectedClipIds;
  return ids.length > 1 && ids.includes(clipId);
};

function drop() {
  if (pending && "off" in pending) pending.off();
  pending = null;
}

// The last clip of the lane whose drawn range [x, x + max(width, 3)) holds the lane x.
export function canvasClipAt(canvas: HTMLElement, laneX: number): Clip | null {
  const track = canvas.closest<HTMLElement>(".tl-track")?.dataset.trackId;
  const s = S();
  let hit: Clip | null = null;
  for (const c of Object.values(s.clips)) {
    if (c.folderId !== s.activeFolderId || c.track !== track) continue;
    const x = c.startFrame * s.zoom;
    if (laneX >= x && laneX < x + Math.max(Math.max(2, c.durationFrames * s.zoom), 3)) hit = c;
  }
  return hit;
}

export function pressCanvas(e: PointerEvent, canvas: HTMLElement, lanesEl: HTMLElement): boolean {
  const laneX = e.clientX - lanesEl.getBoundingClientRect().left;
  const clip = canvasClipAt(canvas, laneX);
  if (!clip) return false;
  if (e.button !== 0) return true;
  e.preventDefault();
  e.stopPropagation();
  const s = S();
  s.setFocusedPanel("clips");
  const playingFolder = s.running && !!s.playingFolderId;
  const lane = canvas.closest<HTMLElement>(".tl-track");
  if (clipLocked(s, clip) || (playingFolder && lane?.classList.contains("audio")) || (clip.isMusic && s.running && s.playingFolderId === clip.folderId)) return true;
  const w = clip.durationFrames * s.zoom;
  const mode = canvasPressMode(laneX - clip.startFrame * s.zoom, w);
  if (s.scissorMode && mode === "move") {
    s.cutClipAt(clip.id, scissorFrame(clip.startFrame, laneX - clip.startFrame * s.zoom, s.zoom, playheadOf(s, clip.folderId)));
    return true;
  }
  s.setSelectedKeyframe(null);
  if (e.shiftKey || e.ctrlKey || e.metaKey) {
    s.toggleClipSelected(clip.id);
    return true;
  }
  drop();
  const at = { clientX: e.clientX, clientY: e.clientY };
  // A member of a multi-selection drawn on the canvas drags the selection, as a press on its element would.
  if (inMultiSelection(clip.id)) {
    beginClipDrag(clip.id, mode, at, lanesEl, null);
    return true;
  }
  const rec = { clipId: clip.id, mode, at, released: false, off: () => window.removeEventListener("pointerup", up) };
  function up() {
    rec.released = true;
    window.removeEventListener("pointerup", up);
  }
  window.addEventListener("pointerup", up);
  pending = rec;
  s.selectClip(clip.id);
  return true;
}

export function menuOnCanvas(e: MouseEvent, canvas: HTMLElement, lanesEl: HTMLElement): boolean {
  const clip = canvasClipAt(canvas, e.clientX - lanesEl.getBoundingClientRect().left);
  if (!clip) return false;
  e.preventDefault();
  e.stopPropagation();
  drop();
  const at = { clientX: e.clientX, clientY: e.clientY };
  if (inMultiSelection(clip.id)) {
    clipMenu(at, clip.id, lanesEl.getBoundingClientRect().left + clip.startFrame * S().zoom);
    return true;
  }
  pending = { clipId: clip.id, menu: true, at };
  S().selectClip(clip.id);
  return true;
}

// Called by a clip element once laid out; `openMenu` opens the clip's context menu at the recorded point.
export function takeHandover(clipId: string, el: HTMLElement, openMenu: (at: PressPoint) => void): void {
  const h = pending;
  if (!h || h.clipId !== clipId) return;
  pending = null;
  if ("menu" in h) return openMenu(h.at);
  h.off();
  const lanesEl = el.closest<HTMLElement>(".tl-lanes");
  if (!h.released && lanesEl) beginClipDrag(clipId, h.mode, h.at, lanesEl, el);
}
