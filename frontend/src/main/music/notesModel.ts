// Song notes: a two-level tree of blocks with items, each optionally pinned to a moment of the song. Every write
// and every loaded project passes through `normalizeNotes`, which repairs instead of refusing.
import { shortId } from "../store/ids";

export const MAX_BLOCKS = 60;
export const MAX_ITEMS = 200;
export const MAX_NOTE_TEXT = 600;
export const MAX_NOTE_ID = 24;

export interface NoteItem {
  id: string;
  text: string;
  t: number | null;
}
export interface NoteBlock extends NoteItem {
  children: NoteItem[];
}

type Rec = Record<string, unknown>;
const isRec = (v: unknown): v is Rec => v !== null && typeof v === "object" && !Array.isArray(v);

// Seconds into the song: a finite number not below 0 at three decimals; anything else is "not pinned".
export function noteTime(v: unknown): number | null {
  if (typeof v !== "number" && typeof v !== "string") return null;
  if (typeof v === "string" && v.trim() === "") return null;
  const n = Number(v);
  if (!Number.isFinite(n) || n < 0) return null;
  return Math.round(n * 1000) / 1000;
}

const text = (v: unknown): string => (typeof v === "string" ? v : typeof v === "number" && Number.isFinite(v) ? String(v) : "").slice(0, MAX_NOTE_TEXT);

// One id namespace per song: an id seen earlier in the same notes (a block's or an item's) gets a fresh one, so
// the lane's keys and removals never address two notes at once.
function itemOf(r: Rec, seen: Set<string>): NoteItem {
  let id = typeof r.id === "string" || typeof r.id === "number" ? String(r.id).slice(0, MAX_NOTE_ID) : "";
  while (!id || seen.has(id)) id = shortId();
  seen.add(id);
  return { id, text: text(r.text), t: noteTime(r.t) };
}

export function normalizeNotes(list: unknown): NoteBlock[] {
  if (!Array.isArray(list)) return [];
  const seen = new Set<string>();
  const out: NoteBlock[] = [];
  for (const b of list) {
    if (out.length >= MAX_BLOCKS) break;
    if (!isRec(b)) continue;
    const block = itemOf(b, seen);
    const children: NoteItem[] = [];
    if (Array.isArray(b.children))
      for (const c of b.children) {
        if (children.length >= MAX_ITEMS) break;
        if (isRec(c)) children.push(itemOf(c, seen));
      }
    out.push({ ...block, children });
  }
  return out;
}

// The notes of a song as stored (already normalised by every write).
export const notesOf = (song: { notes?: unknown } | null | undefined): NoteBlock[] => (Array.isArray(song?.notes) ? (song!.notes as NoteBlock[]) : []);

export const noteCount = (notes: readonly NoteBlock[]): number => notes.reduce((n, b) => n + 1 + b.children.length, 0);

// Blocks in lane order after `block` got a new time: taken out and put before the first other block pinned later;
// an unpinned block goes to the end.
export function placeBlock(blocks: readonly NoteBlock[], block: NoteBlock): NoteBlock[] {
  const rest = blocks.filter((b) => b.id !== block.id);
  const t = block.t;
  const at = t === null ? -1 : rest.findIndex((b) => b.t !== null && b.t > t);
  return at < 0 ? [...rest, block] : [...rest.slice(0, at), block, ...rest.slice(at)];
}

// m:ss.s, the time badge of the notes modal.
export function noteMssTenth(t: number): string {
  const tenths = Math.max(0, Math.round(t * 10));
  const m = Math.floor(tenths / 600);
  const sec = (tenths - m * 600) / 10;
  return `${m}:${sec.toFixed(1).padStart(4, "0")}`;
}
