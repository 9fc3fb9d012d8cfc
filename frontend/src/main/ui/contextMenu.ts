// The one context menu of the window: item records, the request every view makes at the pointer, and where the
// box lands so that it stays inside the window. The host component registers itself as the receiver and notes
// whether a menu is open.
import type { ReactNode } from "react";

export type MenuItem =
  | { sep: true }
  | { sep?: false; label: ReactNode; on?: () => void; danger?: boolean; checked?: boolean; disabled?: boolean; testid?: string; title?: string };

export interface MenuRequest {
  x: number;
  y: number;
  items: MenuItem[];
}

type Falsy = false | null | undefined | 0 | "";
type PointerLike = { clientX: number; clientY: number; preventDefault?(): void; stopPropagation?(): void };

let receiver: ((req: MenuRequest) => void) | null = null;
let shown = false;

// A menu is open: the timeline's view holds still under it rather than follow the playhead, whose scrolls
// would close it at once.
export const contextMenuShown = (): boolean => shown;
export function noteMenuShown(open: boolean): void {
  shown = open;
}

// The host registers here while mounted; the returned function unregisters it (only if it is still the receiver).
export function registerMenuHost(fn: (req: MenuRequest) => void): () => void {
  receiver = fn;
  return () => {
    if (receiver === fn) receiver = null;
  };
}

export function openContextMenu(e: PointerLike, items: (MenuItem | Falsy)[]): void {
  e.preventDefault?.();
  e.stopPropagation?.();
  receiver?.({ x: e.clientX, y: e.clientY, items: items.filter((i): i is MenuItem => !!i) });
}

export const MENU_MARGIN = 8;

// Top-left corner of a laid-out box of size w × h asked for at (x, y) in a window of size W × H.
export function placeMenu(x: number, y: number, w: number, h: number, W: number, H: number): { left: number; top: number } {
  return {
    left: Math.max(MENU_MARGIN, Math.min(x, W - w - MENU_MARGIN)),
    top: Math.max(MENU_MARGIN, Math.min(y, H - h - MENU_MARGIN)),
  };
}
