// Placement of a help tip's pop-up: 8 px inside the window, below its button, or above it when it would run off
// the bottom, else pinned.
export function helpTipPlacement(button: { left: number; top: number; bottom: number }, pop: { width: number; height: number }, win: { width: number; height: number }) {
  const maxHeight = Math.max(120, win.height - 16);
  const left = Math.max(8, Math.min(button.left - 8, win.width - 8 - pop.width));
  let top = button.bottom + 4;
  if (top + pop.height > win.height - 8) {
    const above = button.top - 4 - pop.height;
    top = above >= 8 ? above : Math.max(8, win.height - 8 - pop.height);
  }
  return { left, top, maxHeight };
}

export const plainTip = (text: string) => text.replace(/\*\*|`/g, "");
