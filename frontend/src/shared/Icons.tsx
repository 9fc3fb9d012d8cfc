// Line icons on a 24 × 24 grid, stroked in the current text colour; each caller picks the size.
import type { ReactNode } from "react";

// The path data that canvases draw too (a canvas cannot hold an element of this set).
export const CANVAS_PATHS = {
  lock: "M6 11h12v10H6zM8 11V7a4 4 0 0 1 8 0v4",
  followPlay: "M3 6l9 6-9 6z",
  followBars: "M16 6v12M20 6v12",
};

const PATHS: Record<string, ReactNode> = {
  play: <path d="M7 4l13 8-13 8z" fill="currentColor" />,
  pause: (
    <>
      <rect x="6" y="4" width="4" height="16" fill="currentColor" />
      <rect x="14" y="4" width="4" height="16" fill="currentColor" />
    </>
  ),
  stop: <rect x="5" y="5" width="14" height="14" rx="2" fill="currentColor" />,
  previous: (
    <>
      <path d="M19 5v14L8 12z" fill="currentColor" />
      <path d="M5 5v14" />
    </>
  ),
  next: (
    <>
      <path d="M5 5v14l11-7z" fill="currentColor" />
      <path d="M19 5v14" />
    </>
  ),
  plus: <path d="M12 5v14M5 12h14" />,
  trash: <path d="M4 7h16M9 7V4h6v3M6 7l1 13h10l1-13M10 11v6M14 11v6" />,
  folder: <path d="M3 6h6l2 2h10v11H3z" />,
  search: (
    <>
      <circle cx="11" cy="11" r="6" />
      <path d="M20 20l-4.5-4.5" />
    </>
  ),
  copy: (
    <>
      <rect x="8" y="8" width="12" height="12" rx="2" />
      <path d="M16 8V5a1 1 0 0 0-1-1H5a1 1 0 0 0-1 1v10a1 1 0 0 0 1 1h3" />
    </>
  ),
  eyeOff: <path d="M3 3l18 18M10.6 6.1A9.8 9.8 0 0 1 12 6c5 0 9 6 9 6a15 15 0 0 1-3 3.5M6.6 6.6A15 15 0 0 0 3 12s4 6 9 6a9 9 0 0 0 4.4-1.1M10 10a3 3 0 0 0 4 4" />,
  zoomIn: <path d="M11 4a7 7 0 1 0 0 14 7 7 0 0 0 0-14zM21 21l-5-5M11 8v6M8 11h6" />,
  zoomOut: <path d="M11 4a7 7 0 1 0 0 14 7 7 0 0 0 0-14zM21 21l-5-5M8 11h6" />,
  chevron: <path d="M6 9l6 6 6-6" />,
  bolt: <path d="M13 2L4 14h7l-1 8 9-12h-7z" fill="currentColor" />,
  pulse: <path d="M3 12h4l3-7 4 14 3-7h4" />,
  notes: (
    <>
      <rect x="3" y="4" width="8" height="7" />
      <rect x="13" y="13" width="8" height="7" />
      <path d="M11 8h4v5" />
      <rect x="3" y="15" width="6" height="5" opacity="0.4" />
    </>
  ),
  monitor: <path d="M3 4h18v12H3zM8 20h8M12 16v4" />,
  tree: <path d="M9 3h6v5H9zM3 16h6v5H3zM15 16h6v5h-6zM12 8v4M6 16v-4h12v4" />,
  close: <path d="M6 6l12 12M18 6L6 18" />,
  web: <path d="M12 3a9 9 0 1 0 0 18 9 9 0 0 0 0-18zM3 12h18M12 3c2.5 2.5 3.8 5.5 3.8 9s-1.3 6.5-3.8 9M12 3C9.5 5.5 8.2 8.5 8.2 12s1.3 6.5 3.8 9" />,
  refresh: <path d="M20 11a8 8 0 0 0-14.6-4.5M4 4v3h3M4 13a8 8 0 0 0 14.6 4.5M20 20v-3h-3" />,
  tablet: (
    <>
      <rect x="6" y="3" width="12" height="18" rx="2" />
      <circle cx="12" cy="18" r="0.8" fill="currentColor" />
    </>
  ),
  scissors: <path d="M6 9a3 3 0 1 0 0-6 3 3 0 0 0 0 6zM6 21a3 3 0 1 0 0-6 3 3 0 0 0 0 6zM20 4L8.1 15.9M14.5 14.5L20 20M8.1 8.1L12 12" />,
  pointer: <path d="M5 3l14 8-6 2-2 6z" fill="currentColor" />,
  lock: <path d={CANVAS_PATHS.lock} />,
  pin: <path d="M9 3h6l-1 6 4 4H6l4-4zM12 13v8" />,
  paste: <path d="M9 3h6v4H9zM8 5H5v16h14V5h-3M9 13h6M9 17h4" />,
  unlock: <path d="M6 11h12v10H6zM8 11V7a4 4 0 0 1 7.5-2" />,
  mini: (
    <>
      <path d="M3 4h18v14H3z" />
      <rect x="12" y="11" width="7" height="5" fill="currentColor" />
    </>
  ),
  bulb: <path d="M9 18h6M10 21h4M12 3a6 6 0 0 0-3.5 10.9c.6.5 1 1.2 1 2.1h5c0-.9.4-1.6 1-2.1A6 6 0 0 0 12 3z" />,
  padGrid: (
    <>
      <rect x="4" y="4" width="7" height="7" rx="1.5" fill="currentColor" />
      <rect x="13" y="4" width="7" height="7" rx="1.5" />
      <rect x="4" y="13" width="7" height="7" rx="1.5" />
      <rect x="13" y="13" width="7" height="7" rx="1.5" />
    </>
  ),
  stopwatch: <path d="M12 8a6.5 6.5 0 1 0 0 13 6.5 6.5 0 0 0 0-13zM12 11v3.5l2.2 1.6M10 3h4M12 3v2.5M18.5 7.5l1.3-1.3" />,
  follow: (
    <>
      <path d={CANVAS_PATHS.followPlay} fill="currentColor" />
      <path d={CANVAS_PATHS.followBars} />
    </>
  ),
  piano: <path d="M4 4h16v16H4zM9 4v16M15 4v16M7.5 4v8h3V4M13.5 4v8h3V4" />,
  file: <path d="M6 3h8l4 4v14H6zM14 3v4h4" />,
};

export type IconName = keyof typeof PATHS;

export function Icon({ name, size = 16, className }: { name: IconName; size?: number; className?: string }) {
  return (
    <svg className={className} width={size} height={size} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={2} strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
      {PATHS[name]}
    </svg>
  );
}
