// The dark layer over the played part of a music clip, moved on animation frames while its folder plays,
// written straight to the element.
import { useEffect, useRef } from "react";
import { useStore } from "../store/store";
import type { Clip } from "../store/records";

export function playedPercent(frame: number, start: number, length: number): string {
  const f = Math.min(1, Math.max(0, (frame - start) / Math.max(1, length)));
  return `${Math.round(f * 1000) / 10}%`;
}

export function PlayedMarker({ clip }: { clip: Pick<Clip, "folderId" | "startFrame" | "durationFrames"> }) {
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    let raf = 0;
    let shown = "";
    const write = (w: string) => {
      if (w !== shown && ref.current) ref.current.style.width = shown = w;
    };
    const tick = () => {
      const s = useStore.getState();
      write(playedPercent(s.currentFrame, clip.startFrame, clip.durationFrames));
      raf = requestAnimationFrame(tick);
    };
    const sync = () => {
      const s = useStore.getState();
      const plays = (s.running || s.ltc.reading) && s.playingFolderId === clip.folderId;
      if (plays && !raf) raf = requestAnimationFrame(tick);
      if (!plays) {
        if (raf) cancelAnimationFrame(raf);
        raf = 0;
        write("0%");
      }
    };
    sync();
    let last = useStore.getState();
    const off = useStore.subscribe((s) => {
      if (s.playingFolderId !== last.playingFolderId || s.running !== last.running || s.ltc.reading !== last.ltc.reading) sync();
      last = s;
    });
    return () => {
      off();
      if (raf) cancelAnimationFrame(raf);
    };
  }, [clip.folderId, clip.startFrame, clip.durationFrames]);
  return <div ref={ref} className="clip-played" style={{ width: "0%" }} />;
}
