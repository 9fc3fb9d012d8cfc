// Presses on clips: scissor cuts, modifier selection, and drags that move or resize one clip or the selection.
// A drag applies the latest pointer position once per animation frame and is one undo step.
import { formatTc } from "../../shared/timecode";
import type { Clip } from "../store/records";
import { trackThrottled } from "../ui/pointerTracker";
import { applyPointer, elementPressMode, restorePlaces, scissorFrame, type ClipDragRecord, type ClipPlace, type DragMode, type GroupEntry } from "./clipDrag";
import { clearCutGuide } from "./cutGuide";
import { clipLocked, folderTracksOf, fpsOf, laneRefs, laneUnder, playheadOf, S } from "./editEnv";
import { dragging } from "./pageShared";
import { dragSnapFrames } from "./snap";

export interface PressPoint {
  clientX: number;
  clientY: number;
  shiftKey?: boolean;
  ctrlKey?: boolean;
  metaKey?: boolean;
}

function write(places: ClipPlace[], group: boolean) {
  const patch = (p: ClipPlace) => ({ startFrame: p.startFrame, durationFrames: p.durationFrames, track: p.track, ...(p.audioOffset !== undefined ? { audioOffset: p.audioOffset } : {}) });
  if (group) S().updateClips(Object.fromEntries(places.map((p) => [p.id, patch(p)])));
  else if (places[0]) S().updateClip(places[0].id, patch(places[0]));
}

function groupOf(clip: Clip): GroupEntry[] | null {
  const s = S();
  const sel = s.selectedClipIds.map((id) => s.clips[id]).filter((c): c is Clip => !!c && c.folderId === clip.folderId);
  if (sel.length < 2 || !sel.some((c) => c.id === clip.id)) return null;
  const tracks = folderTracksOf(s, clip.folderId);
  const playing = s.running && s.playingFolderId === clip.folderId;
  return sel
    .filter((c) => !tracks.find((t) => t.id === c.track)?.locked && !(playing && c.isMusic))
    .map((c) => ({ id: c.id, start: c.startFrame, dur: c.durationFrames, track: c.track, isMusic: !!c.isMusic, off: Number(c.audioOffset) || 0 }));
}

// The badge beside the end being resized, on clips whose box lets it show (those with a curve editor).
function resizeBadge(el: HTMLElement | null) {
  let badge: HTMLDivElement | null = null;
  return {
    show(mode: DragMode, p: ClipPlace, zoom: number, fps: number) {
      if (!el || mode === "move") return;
      if (!badge) {
        badge = document.createElement("div");
        badge.className = "resize-badge";
        el.appendChild(badge);
      }
      if (mode === "resize-r") {
        badge.textContent = formatTc(p.startFrame + p.durationFrames, fps);
        Object.assign(badge.style, { left: `${Math.min(el.clientWidth, p.durationFrames * zoom) + 6}px`, right: "" });
      } else {
        badge.textContent = formatTc(p.startFrame, fps);
        Object.assign(badge.style, { left: "", right: `calc(100% + 6px)` });
      }
    },
    remove() {
      badge?.remove();
      badge = null;
    },
  };
}

// From step 2 of a press on: the clip, its mode already decided, the pointer where the press was.
export function beginClipDrag(clipId: string, mode: DragMode, at: PressPoint, lanesEl: HTMLElement, el: HTMLElement | null): void {
  const s = S();
  const clip = s.clips[clipId];
  if (!clip) return;
  s.setFocusedPanel("clips");
  if (clipLocked(s, clip)) return;
  const zoom = s.zoom;
  if (s.scissorMode && mode === "move") {
    const left = lanesEl.getBoundingClientRect().left + clip.startFrame * zoom;
    clearCutGuide();
    s.cutClipAt(clip.id, scissorFrame(clip.startFrame, at.clientX - left, zoom, playheadOf(s, clip.folderId)));
    return;
  }
  s.setSelectedKeyframe(null);
  if (mode === "move" && (at.shiftKey || at.ctrlKey || at.metaKey)) {
    s.toggleClipSelected(clip.id);
    return;
  }
  const group = groupOf(clip);
  if (!group) s.selectClip(clip.id);
  const folderClips = Object.values(s.clips).filter((c) => c.folderId === clip.folderId);
  const rec: ClipDragRecord = {
    id: clip.id,
    mode,
    startX: at.clientX,
    origStart: clip.startFrame,
    origDur: clip.durationFrames,
    origTrack: clip.track,
    origOffset: Number(clip.audioOffset) || 0,
    isMusic: !!clip.isMusic,
    inGroup: !!group,
    groupStarts: group,
    edges: group ? [] : dragSnapFrames(clip, folderClips, s.musicLibrary, fpsOf(s)),
  };
  const ids = group ? group.map((g) => g.id) : [clip.id];
  for (const id of ids) dragging.add(id);
  const badge = resizeBadge(el);
  s._holdEdit();
  const apply = (p: { x: number; y: number }) => {
    const st = S();
    const env = { zoom, fps: fpsOf(st), playhead: playheadOf(st, clip.folderId), lanes: laneRefs(folderTracksOf(st, clip.folderId)), laneUnder: laneUnder(lanesEl, p.y) };
    const places = applyPointer(rec, p.x, env);
    write(places, rec.inGroup);
    if (!rec.inGroup && places[0]) badge.show(mode, places[0], zoom, env.fps);
  };
  trackThrottled(
    at,
    apply,
    () => write(restorePlaces(rec), rec.inGroup),
    () => {
      S().commitClip();
      for (const id of ids) dragging.delete(id);
      badge.remove();
    },
  );
}

// A press on a clip element: the handles resize, the body's 12 px end zones too.
export function pressClipElement(e: PointerEvent, el: HTMLElement, lanesEl: HTMLElement, target: Element = e.target as Element): void {
  if (e.button !== 0) return;
  const id = el.dataset.clipId;
  if (!id) return;
  e.preventDefault();
  e.stopPropagation();
  const handle = target.closest?.(".handle") as HTMLElement | null;
  let mode: DragMode = handle ? (handle.dataset.handle === "l" ? "resize-l" : "resize-r") : "move";
  if (!handle && !target.closest?.(".kf-editor")) {
    const r = el.getBoundingClientRect();
    const s = S();
    const clip = s.clips[id];
    mode = elementPressMode(mode, e.clientX - r.left, r.width, !clip || clipLocked(s, clip));
  }
  beginClipDrag(id, mode, e, lanesEl, el);
}
