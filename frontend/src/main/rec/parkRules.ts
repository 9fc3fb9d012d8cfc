// Which recorded clips count as the recorder's own, and the Resolume "slot" an address plays into: Resolume shows
// one clip per layer and one column per composition (or group) at a time, so presses that land on one slot at
// one moment overwrite each other there.
import { isRecCue } from "../store/editing";
import type { Clip, Cue } from "../store/records";
import { cueAddress } from "./work";

// A clip the recorder wrote: marked at writing, or a clip of a cue the recorder made or keyed (not a show cue it
// only adopted).
export const isRecClip = (clip: Clip, cue: Cue | undefined): boolean => clip.recd === true || isRecCue(cue);

// The press a clip came from, in arming order; −1 when it was not written by a press.
export const pressOrder = (clip: Clip): number => (typeof clip.recPress === "number" && Number.isFinite(clip.recPress) ? clip.recPress : -1);

const LAYER_CLIP = /^\/composition\/(?:groups\/([^/]+)\/)?layers\/([^/]+)\/(?:clips\/[^/]+\/connect|clear)$/;
const COLUMN = /^\/composition\/(?:groups\/([^/]+)\/)?columns\/[^/]+\/connect$/;

export function slotOf(address: string): string {
  const a = address.trim().toLowerCase();
  const layer = LAYER_CLIP.exec(a);
  if (layer) return `layer:${layer[1] ?? ""}/${layer[2]}`;
  const column = COLUMN.exec(a);
  if (column) return `column:${column[1] ?? ""}`;
  return a;
}

export const isLayerOrColumnSlot = (slot: string): boolean => slot.startsWith("layer:") || slot.startsWith("column:");

// A clip that parking and the duplicate search may weigh: not a song, no curve, its cue has an address.
export function plainAddressed(clip: Clip, cues: Record<string, Cue>): Cue | null {
  if (clip.isMusic || clip.keyframes?.length || !clip.cueId) return null;
  const cue = cues[clip.cueId];
  return cue && cueAddress(cue) ? cue : null;
}

export interface ParkInput {
  clips: Iterable<Clip>;
  cues: Record<string, Cue>;
  folderId: string;
  frame: number;
  // Clips still waiting for their target (the open learn group) are left alone.
  spared: (clipId: string) => boolean;
}

// Presses with the show stopped at one frame (±1): in each slot with two or more recorded clips, only the
// last press's clips stay (the one Resolume shows); answers the ids to remove.
export function parkVictims({ clips, cues, folderId, frame, spared }: ParkInput): string[] {
  const groups = new Map<string, Clip[]>();
  for (const c of clips) {
    if (c.folderId !== folderId || Math.abs(c.startFrame - frame) > 1 || spared(c.id)) continue;
    const cue = plainAddressed(c, cues);
    if (!cue || !isRecClip(c, cue)) continue;
    const slot = slotOf(cueAddress(cue));
    groups.set(slot, [...(groups.get(slot) ?? []), c]);
  }
  const out: string[] = [];
  for (const group of groups.values()) {
    if (group.length < 2) continue;
    const last = Math.max(...group.map(pressOrder));
    if (last >= 0) for (const c of group) if (pressOrder(c) < last) out.push(c.id);
  }
  return out;
}
