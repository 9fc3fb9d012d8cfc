// What the counters bar shows: the current timecode with the shown folder's offset, the next cue and the time
// remaining to the folder's end.
import { formatTc } from "../../shared/timecode";
import { clipsOfFolder, folderEnd, numberOr } from "../store/helpers";
import type { Clip } from "../store/records";
import type { CoreState } from "../store/types";

export interface CountersModel {
  current: { main: string; frames: string; sep: ":" | ";" };
  next: { text: string; name: string | null };
  remaining: string;
}

// What the bar needs of a folder's clips, kept while the clip list and the cues stand: it renders on every tick
// of play, and a large show's thousands of clips were filtered and sorted anew each time.
interface FolderTimes {
  cues: CoreState["cues"];
  end: number;
  // the clips that fire a cue, by start frame
  cued: Clip[];
}
const timesOf = new WeakMap<readonly Clip[], FolderTimes>();

function folderTimes(all: readonly Clip[], cues: CoreState["cues"]): FolderTimes {
  const kept = timesOf.get(all);
  if (kept && kept.cues === cues) return kept;
  const cued = all.filter((c) => !c.hidden && !c.isMusic && c.cueId && cues[c.cueId]).sort((a, b) => a.startFrame - b.startFrame);
  const times = { cues, end: folderEnd(all).end, cued };
  timesOf.set(all, times);
  return times;
}

// The first of `cued` (sorted by start) that starts after `frame`.
function firstAfter(cued: Clip[], frame: number): Clip | undefined {
  let lo = 0;
  let hi = cued.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (cued[mid]!.startFrame > frame) hi = mid;
    else lo = mid + 1;
  }
  return cued[lo];
}

export function countersModel(s: CoreState): CountersModel {
  const fps = Math.round(numberOr(s.fps, 30)) || 30;
  const shownId = (s.running || s.ltc.reading) && s.playingFolderId ? s.playingFolderId : s.activeFolderId;
  const folder = s.folders.find((f) => f.id === shownId);
  const offset = typeof folder?.offsetFrames === "number" ? folder.offsetFrames : s.offsetFrames;
  const { end, cued } = folderTimes(clipsOfFolder(s.clips, shownId), s.cues);
  const upcoming = firstAfter(cued, s.currentFrame);
  const tc = formatTc(s.currentFrame + offset, fps);
  const drop = s.ltc.reading && s.ltcInfo.drop && fps === 30;
  return {
    current: { main: tc.slice(0, -3), frames: tc.slice(-2), sep: drop ? ";" : ":" },
    next: upcoming ? { text: `-${formatTc(upcoming.startFrame - s.currentFrame, fps)}`, name: s.cues[upcoming.cueId!]!.name } : { text: "—:—:—:—", name: null },
    remaining: formatTc(Math.max(0, end - s.currentFrame), fps),
  };
}
