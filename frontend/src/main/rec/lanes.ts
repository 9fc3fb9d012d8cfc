// Recording lanes: tracks of kind "rec" named "R{n}", at most 48 per folder. Which lane a new recorded clip
// goes to, and where a clip moves when it overlaps another cue's clip.
import type { Clip, Track } from "../store/records";

export const MAX_REC_LANES = 48;

export const recLanes = (tracks: readonly Track[]): Track[] => tracks.filter((t) => t.kind === "rec");

export function newLaneName(tracks: readonly Track[]): string {
  let n = recLanes(tracks).length + 1;
  while (tracks.some((t) => t.name === `R${n}`)) n++;
  return `R${n}`;
}

const overlaps = (c: Clip, start: number, end: number) => !c.isMusic && c.startFrame < end && c.startFrame + c.durationFrames > start;

export type LanePick = { track: string } | { newLane: true } | null;

// With a cue: the unlocked lane holding most of its clips, else the first empty one. Otherwise (or when that
// gives nothing): the first unlocked lane free over [start, start + length), a new lane, the first unlocked lane.
export function pickLane(tracks: readonly Track[], clips: readonly Clip[], start: number, length: number, cueId?: string | null, exclude?: string): LanePick {
  const lanes = recLanes(tracks).filter((t) => !t.locked);
  const canAdd = recLanes(tracks).length < MAX_REC_LANES;
  const on = (id: string) => clips.filter((c) => c.track === id && c.id !== exclude);
  if (cueId) {
    let best: Track | null = null;
    let most = 0;
    for (const t of lanes) {
      const n = on(t.id).filter((c) => c.cueId === cueId).length;
      if (n > most) [best, most] = [t, n];
    }
    if (best) return { track: best.id };
    const empty = lanes.find((t) => !on(t.id).length);
    if (empty) return { track: empty.id };
    if (canAdd) return { newLane: true };
  }
  const end = start + Math.max(1, length);
  const free = lanes.find((t) => !on(t.id).some((c) => overlaps(c, start, end)));
  if (free) return { track: free.id };
  if (canAdd) return { newLane: true };
  return lanes[0] ? { track: lanes[0].id } : null;
}

// A recorded clip overlapping a clip of another cue on its lane moves to the lane a cue-less pick gives.
export function laneFix(tracks: readonly Track[], clips: readonly Clip[], clip: Clip): LanePick {
  const lane = tracks.find((t) => t.id === clip.track);
  if (!lane || lane.kind !== "rec") return null;
  const end = clip.startFrame + clip.durationFrames;
  const clash = clips.some((c) => c.id !== clip.id && c.track === clip.track && c.cueId !== clip.cueId && overlaps(c, clip.startFrame, end));
  if (!clash) return null;
  const pick = pickLane(tracks, clips, clip.startFrame, clip.durationFrames, null, clip.id);
  return pick && "track" in pick && pick.track === clip.track ? null : pick;
}
