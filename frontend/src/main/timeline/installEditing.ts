// One set of delegated listeners on the timeline's scroll area routes presses, double clicks and context menus
// to the editing code: scrubbing, keyframes, clips, the lane canvas, the rubber band, the menus and the
// scissors' guide.
import { pressClipElement } from "./clipPointer";
import { clearCutGuide, showCutGuide } from "./cutGuide";
import { useStore } from "../store/store";
import { clipLocked, fpsOf, S } from "./editEnv";
import { menuOnCanvas, pressCanvas } from "./handover";
import { doubleClickEditor, editorFraction, pointUnder, pointUnderHandle, pressPoint } from "./keyframeEdit";
import { startMarquee, startScrub } from "./marqueeDrag";
import { musicHooks } from "./musicHooks";
import { clipMenu, editorMenu, laneMenu, pointMenu, songTimeAt } from "./timelineMenus";

function clipBelowPlayhead(e: PointerEvent): Element | null {
  return document.elementsFromPoint(e.clientX, e.clientY).find((x) => !x.closest(".playhead") && x.closest("[data-clip-id]")) ?? null;
}

export function installEditing(scroller: HTMLElement, seek: (frame: number) => void): () => void {
  const lanes = () => scroller.querySelector<HTMLElement>(".tl-lanes");

  // With the scissors in hand the playhead's grab zone does not hide the clip under it: a cut next to the
  // playhead is what snapping to it is for.
  const pointed = (e: PointerEvent): Element => {
    const el = e.target as Element;
    return el.closest(".playhead") && S().scissorMode ? (clipBelowPlayhead(e) ?? el) : el;
  };

  const down = (e: PointerEvent) => {
    const el = pointed(e);
    const lanesEl = lanes();
    if (!lanesEl || e.button !== 0) return;
    if (el.closest(".playhead, .tl-ruler")) return startScrub(e, lanesEl, seek);
    // The REC row holds the recorder's controls: a press there is theirs, not a rubber band's.
    if (!lanesEl.contains(el) || el.closest(".note-flag, .notes-lane, .rec-head")) return;
    if (pressPoint(e)) return;
    const clip = el.closest<HTMLElement>("[data-clip-id]");
    if (clip) return pressClipElement(e, clip, lanesEl, el);
    if (el.classList.contains("lean-canvas") && pressCanvas(e, el as HTMLElement, lanesEl)) return;
    startMarquee(e, lanesEl);
  };

  const dbl = (e: MouseEvent) => {
    if (doubleClickEditor(e)) return;
    const el = (e.target as Element).closest<HTMLElement>("[data-clip-id]");
    const s = S();
    const clip = el ? s.clips[el.dataset.clipId!] : undefined;
    if (!el || !clip?.isMusic || !clip.musicId) return;
    musicHooks.addMusicNoteAt(clip, songTimeAt(clip, e.clientX, el.getBoundingClientRect().left, s.zoom, fpsOf(s)));
  };

  const menu = (e: MouseEvent) => {
    const el = e.target as Element;
    const lanesEl = lanes();
    if (!lanesEl || !lanesEl.contains(el) || el.closest(".notes-lane")) return;
    const point = pointUnder(el) ?? pointUnderHandle(e);
    if (point) {
      e.preventDefault();
      const n = S().clips[point.clipId]?.keyframes?.length ?? 0;
      return pointMenu(e, point.clipId, point.index, n);
    }
    const editor = editorFraction(e);
    if (editor && S().selectedClipId === editor.clipId) return editorMenu(e, editor.clipId, editor.fraction);
    const clip = el.closest<HTMLElement>("[data-clip-id]");
    if (clip) {
      e.preventDefault();
      return clipMenu(e, clip.dataset.clipId!, clip.getBoundingClientRect().left);
    }
    if (el.classList.contains("lean-canvas") && menuOnCanvas(e, el as HTMLElement, lanesEl)) return;
    laneMenu(e, lanesEl);
  };

  const move = (e: PointerEvent) => {
    const s = S();
    if (!s.scissorMode) return;
    const el = pointed(e).closest<HTMLElement>("[data-clip-id]");
    const clip = el && lanes()?.contains(el) ? s.clips[el.dataset.clipId!] : undefined;
    if (el && clip && !clipLocked(s, clip)) showCutGuide(el, clip, e.clientX);
    else clearCutGuide();
  };

  // Putting the scissors down (a key, the toolbar) takes the guide away without waiting for the pointer.
  const unsubscribe = useStore.subscribe((s, prev) => {
    if (prev.scissorMode && !s.scissorMode) clearCutGuide();
  });

  scroller.addEventListener("pointerdown", down);
  scroller.addEventListener("pointermove", move);
  scroller.addEventListener("pointerleave", clearCutGuide);
  scroller.addEventListener("dblclick", dbl);
  scroller.addEventListener("contextmenu", menu);
  return () => {
    unsubscribe();
    scroller.removeEventListener("pointerdown", down);
    scroller.removeEventListener("pointermove", move);
    scroller.removeEventListener("pointerleave", clearCutGuide);
    scroller.removeEventListener("dblclick", dbl);
    scroller.removeEventListener("contextmenu", menu);
  };
}
