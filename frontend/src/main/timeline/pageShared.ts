// Page-wide timeline state kept outside React's render: the scroll offset handed to sticking clip texts through
// "--sx", and the clips being dragged (they stay in the page while scrolled away).
const sticking = new Set<HTMLElement>();
let scrollLeft = 0;

export const dragging = new Set<string>();

export function setScrollLeft(x: number): void {
  if (x === scrollLeft) return;
  scrollLeft = x;
  const v = `${x}px`;
  for (const el of sticking) el.style.setProperty("--sx", v);
}

export function registerSticking(el: HTMLElement): () => void {
  sticking.add(el);
  el.style.setProperty("--sx", `${scrollLeft}px`);
  return () => sticking.delete(el);
}
