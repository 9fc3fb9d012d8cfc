// Pointer editing of a float clip's curve: a double click adds a point, a press on a point selects or drags it.
import { trackThrottled } from "../ui/pointerTracker";
import { cleanKeyframes, curvePoints, curveRange, pointInHitCircles } from "./curve";
import { S } from "./editEnv";
import { addPointAt, dragPointBy, POINT_DRAG_SLOP_PX, type EditorBox } from "./keyframePointer";

// The curve editor under a pointer event: the clip's texts lie above it, so the clip's own editor counts when
// the point is inside its box.
function editorOf(e: MouseEvent): { editor: HTMLElement; clipId: string } | null {
  const target = e.target as Element;
  const clip = target.closest<HTMLElement>("[data-clip-id]");
  const editor = target.closest<HTMLElement>(".kf-editor") ?? clip?.querySelector<HTMLElement>(".kf-editor");
  if (!editor || !clip?.dataset.clipId) return null;
  const b = editor.getBoundingClientRect();
  if (e.clientX < b.left || e.clientX > b.right || e.clientY < b.top || e.clientY > b.bottom) return null;
  return { editor, clipId: clip.dataset.clipId };
}

function pointsAndRange(clipId: string) {
  const s = S();
  const clip = s.clips[clipId];
  const cue = clip?.cueId ? s.cues[clip.cueId] : undefined;
  const kf = cleanKeyframes(clip?.keyframes);
  const range = curveRange(cue?.oscAddress, kf);
  return { points: curvePoints(kf, range), range };
}

const boxOf = (el: Element): EditorBox => {
  const r = el.getBoundingClientRect();
  return { left: r.left, top: r.top, width: r.width, height: r.height };
};

export function doubleClickEditor(e: MouseEvent): boolean {
  const hit = editorOf(e);
  if (!hit) return false;
  const { points, range } = pointsAndRange(hit.clipId);
  const added = addPointAt(points, e.clientX, e.clientY, boxOf(hit.editor), range);
  e.preventDefault();
  if (!added) return true;
  const s = S();
  s.updateClip(hit.clipId, { keyframes: added.list });
  s.commitClip();
  s.setSelectedKeyframes(hit.clipId, [added.index]);
  return true;
}

export function editorFraction(e: MouseEvent): { clipId: string; fraction: number } | null {
  const hit = editorOf(e);
  if (!hit) return null;
  const b = boxOf(hit.editor);
  return { clipId: hit.clipId, fraction: (e.clientX - b.left - 2) / Math.max(1, b.width - 4) };
}

export function pointUnder(target: Element): { clipId: string; index: number } | null {
  const g = target.closest<SVGGElement>("[data-kf-index]");
  const clipId = g?.closest<HTMLElement>("[data-clip-id]")?.dataset.clipId;
  const index = Number(g?.getAttribute("data-kf-index"));
  return g && clipId && Number.isInteger(index) ? { clipId, index } : null;
}

// A press on a resize handle of the selected clip that falls inside a keyframe's hit circle: the handle lies
// above the curve, so the circles drawn under it are read by position.
export function pointUnderHandle(e: MouseEvent): { clipId: string; index: number } | null {
  const target = e.target as Element;
  if (!target.closest?.(".handle")) return null;
  const clip = target.closest<HTMLElement>("[data-clip-id]");
  const svg = clip?.querySelector<SVGSVGElement>(".kf-editor svg");
  if (!svg || !clip?.dataset.clipId) return null;
  const groups = [...svg.querySelectorAll<SVGGElement>("[data-kf-index]")];
  const box = svg.getBoundingClientRect();
  const circles = groups.map((g) => {
    const c = g.querySelector<SVGCircleElement>(".kf-hit");
    return { x: Number(c?.getAttribute("cx")), y: Number(c?.getAttribute("cy")), r: Number(c?.getAttribute("r")) || 0 };
  });
  const at = pointInHitCircles(circles, e.clientX - box.left, e.clientY - box.top);
  const index = at === null ? NaN : Number(groups[at]!.getAttribute("data-kf-index"));
  return Number.isInteger(index) ? { clipId: clip.dataset.clipId, index } : null;
}

export function pressPoint(e: PointerEvent): boolean {
  const hit = pointUnder(e.target as Element) ?? pointUnderHandle(e);
  if (!hit || e.button !== 0) return !!hit;
  e.preventDefault();
  e.stopPropagation();
  const s = S();
  s.setFocusedPanel("clips");
  if (e.shiftKey || e.ctrlKey || e.metaKey) {
    s.toggleKeyframeSelected(hit.clipId, hit.index, true);
    return true;
  }
  s.setSelectedKeyframes(hit.clipId, [hit.index]);
  const editor = (e.target as Element).closest("[data-clip-id]")?.querySelector(".kf-editor");
  if (!editor) return true;
  const box = boxOf(editor);
  const { points, range } = pointsAndRange(hit.clipId);
  // Until the pointer has travelled past the slop the press only selects: nothing is written, so no undo step.
  let moving = false;
  const apply = (p: { x: number; y: number }) => {
    const dx = p.x - e.clientX;
    const dy = p.y - e.clientY;
    moving ||= Math.hypot(dx, dy) > POINT_DRAG_SLOP_PX;
    if (moving) S().updateClip(hit.clipId, { keyframes: dragPointBy(points, hit.index, dx, dy, box, range) });
  };
  s._holdEdit();
  trackThrottled(
    e,
    apply,
    () => S().updateClip(hit.clipId, { keyframes: points }),
    () => S().commitClip(),
  );
  return true;
}
