// What the counters bar shows: the current timecode with the shown folder's offset, the next cue and the time
// remaining to the folder's end.
import { formatTc } from "../../shared/timecode";
import { clipsOfFolder, numberOr } from "../store/helpers";
import type { CoreState } from "../store/types";

export interface CountersModel {
  current: { main: string; frames: string; sep: ":" | ";" };
  next: { text: string; name: string | null };
  remaining: string;
}

export function countersModel(s: CoreState): CountersModel {
  const fps = Math.round(numberOr(s.fps, 30)) || 30;
  const shownId = (s.running || s.ltc.reading) && s.playingFolderId ? s.playingFolderId : s.activeFolderId;
  const folder = s.folders.find((f) => f.id === shownId);
  const offset = typeof folder?.offsetFrames === "number" ? folder.offsetFrames : s.offsetFrames;
  const clips = clipsOfFolder(s.clips, shownId).filter((c) => !c.hidden);
  const end = clips.reduce((m, c) => Math.max(m, c.startFrame + c.durationFrames), 0);
  const upcoming = clips
    .filter((c) => !c.isMusic && c.cueId && s.cues[c.cueId])
    .sort((a, b) => a.startFrame - b.startFrame)
    .find((c) => c.startFrame > s.currentFrame);
  const tc = formatTc(s.currentFrame + offset, fps);
  const drop = s.ltc.reading && s.ltcInfo.drop && fps === 30;
  return {
    current: { main: tc.slice(0, -3), frames: tc.slice(-2), sep: drop ? ";" : ":" },
    next: upcoming ? { text: `-${formatTc(upcoming.startFrame - s.currentFrame, fps)}`, name: s.cues[upcoming.cueId!]!.name } : { text: "—:—:—:—", name: null },
    remaining: formatTc(Math.max(0, end - s.currentFrame), fps),
  };
}
