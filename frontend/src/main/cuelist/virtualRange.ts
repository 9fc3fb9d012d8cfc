// The long list's rendered range: only cards near the visible part, with spacers standing in for the rest.
export const VIRTUAL_THRESHOLD = 60;
// Cards rendered beyond each edge of the visible part. The range is rendered in the frame that scrolled, so these
// only cover what the compositor scrolls ahead of the page; ten on each side made a fast scroll lay out four
// times the visible cards every frame.
export const EXTRA_ROWS = 3;
export const INITIAL_ROWS = 40;
export const DEFAULT_PITCH = 56;
export const CARD_GAP = 6;

export interface Range {
  from: number;
  to: number;
}

export const isVirtual = (count: number): boolean => count > VIRTUAL_THRESHOLD;

export const initialRange = (count: number): Range => ({ from: 0, to: Math.min(count, INITIAL_ROWS) });

// `top` and `bottom` are the visible part in list coordinates (the container's edges minus the list's top). Away
// from the list's ends the range is always `rangeCapacity` long: one that grew and shrank by a card with the
// visible part's alignment to the pitch made the page build one card's elements and remove them again every
// other frame of a scroll.
export function visibleRange(top: number, bottom: number, pitch: number, count: number): Range {
  const p = pitch > 0 ? pitch : DEFAULT_PITCH;
  const from = Math.min(count, Math.max(0, Math.floor(top / p) - EXTRA_ROWS));
  const to = Math.min(count, from + rangeCapacity(bottom - top, p), Math.max(0, Math.ceil(bottom / p) + EXTRA_ROWS + 1));
  return { from, to: Math.max(from, to) };
}

// The cards `visibleRange` gives for a visible part `height` high (fewer only at the list's end); the card keys
// recycle over this many.
export function rangeCapacity(height: number, pitch: number): number {
  const p = pitch > 0 ? pitch : DEFAULT_PITCH;
  return Math.ceil(Math.max(0, height) / p) + 1 + 2 * EXTRA_ROWS;
}

// The key of the card rendered at list position `i`: its place in a ring of `span` keys turned by `base`. While
// scrolling, a card that leaves one end of the range and one that enters the other share a key, so the page reuses
// the leaving card's elements for the entering cue and changes only its texts and attributes: mounting and removing
// a whole range's cards every frame made a fast scroll through a long list miss frames on a busy machine. Keys stay
// unique while the range is no longer than `span`.
export function cardSlot(i: number, base: number, span: number): number {
  const s = Math.max(1, span);
  return (((i - base) % s) + s) % s;
}

// The ring's turn for the range `next` after `prev` was rendered with `base`. While the two share most of their
// cards the turn stays, so a card that stays keeps its elements and only the few that leave one end move to the
// other. After a longer jump (a fast scroll shows all-new cards every frame) the turn follows the range, so every
// card element stays where it is in the page and only its texts change: moving an element makes the browser build
// its styles and layout again, which for a whole range cost more than the frame had.
export function nextBase(prev: Range, next: Range, base: number): number {
  const shared = Math.min(prev.to, next.to) - Math.max(prev.from, next.from);
  return 2 * shared >= next.to - next.from ? base : base + next.from - prev.from;
}

// Heights of the two spacers around the rendered range.
export function gapHeights(r: Range, count: number, pitch: number): { above: number; below: number } {
  const h = (n: number) => (n > 0 ? n * pitch - CARD_GAP : 0);
  return { above: h(r.from), below: h(count - r.to) };
}
