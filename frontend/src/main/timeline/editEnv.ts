// What the timeline's pointer code reads from the store and the page: the viewed folder's lanes, which lane lies
// under a point, where the lanes start, and whether a clip is locked.
import { scheduleFps } from "../cues/schedule";
import { folderPlayhead } from "../store/helpers";
import type { Clip, Track } from "../store/records";
import type { StoreState as CoreState } from "../store/store";
import { useStore } from "../store/store";
import type { LaneRef } from "./clipDrag";
import type { LaneBox } from "./marquee";

export const S = () => useStore.getState();
export const fpsOf = (s: Pick<CoreState, "fps"> = S()): number => scheduleFps(s.fps);

export function folderTracksOf(s: CoreState, folderId: string): Track[] {
  const f = s.folders.find((x) => x.id === folderId);
  return f?.tracks?.length ? f.tracks : s.tracks;
}

export const laneRefs = (tracks: readonly Track[]): LaneRef[] =>
  tracks.map((t) => ({ id: t.id, kind: t.kind, locked: !!t.locked }));

// Locked: its lane is locked, or it lies on an audio lane while the transport runs with its folder playing.
export function clipLocked(s: CoreState, c: Clip): boolean {
  const tr = folderTracksOf(s, c.folderId).find((t) => t.id === c.track);
  return !!tr?.locked || (tr?.kind === "audio" && s.running && s.playingFolderId === c.folderId);
}

export const playheadOf = (s: CoreState, folderId: string): number => folderPlayhead(s, folderId);

// The lanes in page order with their boxes in lane coordinates (x from the lanes' left edge, y in the client).
export function laneBoxes(lanesEl: HTMLElement): LaneBox[] {
  const origin = lanesEl.getBoundingClientRect();
  return [...lanesEl.querySelectorAll<HTMLElement>(":scope > .tl-track[data-track-id]")].map((el) => {
    const r = el.getBoundingClientRect();
    return { id: el.dataset.trackId!, left: r.left - origin.left, top: r.top, height: r.height };
  });
}

export function laneUnder(lanesEl: HTMLElement, clientY: number): string | null {
  for (const b of laneBoxes(lanesEl)) if (clientY >= b.top && clientY < b.top + b.height) return b.id;
  return null;
}

export const lanesLeft = (lanesEl: HTMLElement): number => lanesEl.getBoundingClientRect().left;
