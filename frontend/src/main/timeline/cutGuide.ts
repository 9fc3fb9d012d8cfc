// The scissors' guide over a clip element: where a click would cut, with that frame as timecode above the clip.
// Drawn beside the clip element (which clips its children) on pointer moves, so hovering never renders a clip.
import { formatTc } from "../../shared/timecode";
import type { Clip } from "../store/records";
import { scissorFrame } from "./clipDrag";
import { fpsOf, playheadOf, S } from "./editEnv";

let guide: HTMLDivElement | null = null;

export function showCutGuide(el: HTMLElement, clip: Clip, clientX: number): void {
  const s = S();
  const host = el.parentElement;
  if (!host) return clearCutGuide();
  const frame = scissorFrame(clip.startFrame, clientX - el.getBoundingClientRect().left, s.zoom, playheadOf(s, clip.folderId));
  if (!guide) {
    guide = document.createElement("div");
    guide.className = "cut-guide";
    guide.dataset.testid = "cut-guide";
    guide.appendChild(document.createElement("span"));
  }
  if (guide.parentElement !== host) host.appendChild(guide);
  guide.style.left = `${(frame - clip.startFrame) * s.zoom}px`;
  guide.firstElementChild!.textContent = formatTc(frame, fpsOf(s));
}

export function clearCutGuide(): void {
  guide?.remove();
}
