// The rubber band from an empty spot of the lanes, and scrubbing from the ruler and the playhead.
import { frameThrottle, trackPointer } from "../ui/pointerTracker";
import { laneBoxes, S } from "./editEnv";
import { bandBetween, clipsInBand, isBandDrag } from "./marquee";

export function startMarquee(e: PointerEvent, lanesEl: HTMLElement): void {
  const s = S();
  s.setFocusedPanel("clips");
  s.setSelectedKeyframe(null);
  e.preventDefault();
  const origin = () => lanesEl.getBoundingClientRect();
  const x0 = e.clientX - origin().left;
  const y0 = e.clientY;
  let band: HTMLDivElement | null = null;
  let moved = false;
  let last = { x: e.clientX, y: e.clientY };
  const draw = (p: { x: number; y: number }) => {
    const o = origin();
    const b = bandBetween(x0, y0 - o.top, p.x - o.left, p.y - o.top);
    if (!band) {
      band = document.createElement("div");
      band.className = "tl-marquee";
      band.dataset.testid = "tl-marquee";
      lanesEl.appendChild(band);
    }
    Object.assign(band.style, { left: `${b.x}px`, top: `${b.y}px`, width: `${b.w}px`, height: `${b.h}px` });
  };
  const frames = frameThrottle(draw);
  trackPointer(
    (m) => {
      last = { x: m.clientX, y: m.clientY };
      if (!moved && isBandDrag(m.clientX - e.clientX, m.clientY - e.clientY)) moved = true;
      if (moved) frames.push(last);
    },
    (_, cancelled) => {
      frames.cancel();
      band?.remove();
      if (cancelled) return;
      if (!moved) return S().clearClipSelection();
      const o = origin();
      const b = bandBetween(x0, y0, last.x - o.left, last.y);
      const st = S();
      const clips = Object.values(st.clips).filter((c) => c.folderId === st.activeFolderId);
      st.setSelectedClipIds(clipsInBand(b, laneBoxes(lanesEl), clips, st.zoom));
    },
  );
}

export function startScrub(e: PointerEvent, lanesEl: HTMLElement, seek: (frame: number) => void): void {
  if (e.button !== 0 || S().ltc.reading) return;
  e.preventDefault();
  e.stopPropagation();
  const frameAt = (x: number) => Math.max(0, (x - lanesEl.getBoundingClientRect().left) / S().zoom);
  seek(frameAt(e.clientX));
  const frames = frameThrottle((x: number) => seek(frameAt(x)));
  trackPointer(
    (m) => frames.push(m.clientX),
    () => frames.flush(),
  );
}
