// Shift+click ranges of cue cards: in the folder's `children` order, whatever order the cards are shown in.
export interface Anchor {
  folderId: string;
  cueId: string;
}

export function shiftRange(children: readonly string[], folderId: string, anchor: Anchor | null, cueId: string): string[] {
  const from = anchor && anchor.folderId === folderId ? anchor.cueId : cueId;
  const a = children.indexOf(from);
  const b = children.indexOf(cueId);
  if (a < 0 || b < 0) return [cueId];
  return children.slice(Math.min(a, b), Math.max(a, b) + 1);
}

// Whether a press has travelled far enough to start a drag (horizontal plus vertical).
export const CARD_DRAG_PX = 5;
export const pastDragThreshold = (dx: number, dy: number): boolean => Math.abs(dx) + Math.abs(dy) > CARD_DRAG_PX;

// The cues the selection bar counts and acts on: a cue deleted with its last clip may still be named by the
// selection, and does not count.
export function selectedCueCount(s: { cues: Record<string, unknown>; selectedCueIds: readonly string[]; selectedCueId: string | null }): number {
  if (s.selectedCueIds.length) return s.selectedCueIds.filter((id) => id in s.cues).length;
  return s.selectedCueId && s.selectedCueId in s.cues ? 1 : 0;
}
