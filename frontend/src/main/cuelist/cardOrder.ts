// The order of the active folder's cue cards: by the earliest non-music clip in the folder, cues without one last,
// ties in the folder's own order.
import type { Clip, Cue, Folder } from "../store/records";

export function cardOrder(folder: Pick<Folder, "id" | "children">, cues: Readonly<Record<string, Cue>>, clips: Readonly<Record<string, Clip>> | readonly Clip[]): Cue[] {
  const first = new Map<string, number>();
  for (const c of Array.isArray(clips) ? clips : Object.values(clips)) {
    if (c.folderId !== folder.id || c.isMusic || !c.cueId) continue;
    const prev = first.get(c.cueId);
    if (prev === undefined || c.startFrame < prev) first.set(c.cueId, c.startFrame);
  }
  const list = (folder.children ?? []).map((id) => cues[id]).filter((c): c is Cue => !!c && !c.isFolder);
  // Array sort is stable, so ties keep the folder's order.
  return list.sort((a, b) => (first.get(a.id) ?? Infinity) - (first.get(b.id) ?? Infinity));
}

export const cueCount = (folder: Pick<Folder, "children">, cues: Readonly<Record<string, Cue>>): number =>
  (folder.children ?? []).filter((id) => cues[id] && !cues[id]!.isFolder).length;
