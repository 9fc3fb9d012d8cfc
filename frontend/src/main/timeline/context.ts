// What the panel hands down to clips without re-rendering them: the scroll area and the transport's seek.
import { createContext } from "react";

export interface TimelineEnv {
  scroller: () => HTMLDivElement | null;
  // The transport's seek, for scrubbing from the ruler and the playhead.
  seek: (frame: number) => void;
}

export const TimelineCtx = createContext<TimelineEnv>({ scroller: () => null, seek: () => undefined });
