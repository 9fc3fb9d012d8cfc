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

// `top` and `bottom` are the visible part in list coordinates (the container's edges minus the list's top).
export function visibleRange(top: number, bottom: number, pitch: number, count: number): Range {
  const p = pitch > 0 ? pitch : DEFAULT_PITCH;
  const from = Math.max(0, Math.floor(top / p) - EXTRA_ROWS);
  const to = Math.min(count, Math.max(0, Math.ceil(bottom / p) + EXTRA_ROWS));
  return { from: Math.min(from, count), to: Math.max(to, Math.min(from, count)) };
}

// The key of the card rendered at list position `i`. While scrolling, a card that leaves one end of the range and
// one that enters the other share a key, so the page reuses the leaving card's elements for the entering cue and
// changes only its texts and attributes: mounting and removing a whole range's cards every frame made a fast
// scroll through a long list miss frames on a busy machine. Keys stay unique while the range is shorter than
// `span`.
export const cardSlot = (i: number, span: number): number => i % Math.max(1, span);

// Keys recycle over at least this many positions, so a range that grows a little does not renumber every card.
export const SLOT_SPAN_MIN = 64;

// Heights of the two spacers around the rendered range.
export function gapHeights(r: Range, count: number, pitch: number): { above: number; below: number } {
  const h = (n: number) => (n > 0 ? n * pitch - CARD_GAP : 0);
  return { above: h(r.from), below: h(count - r.to) };
}
