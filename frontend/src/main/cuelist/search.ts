// Which folders and cues the search field lets through: name, OSC address and trigger timecode, case-blind.
import { formatTc, rateOf } from "../../shared/timecode";
import type { Cue, Folder } from "../store/records";

export const searchQuery = (text: string): string => String(text ?? "").trim().toLowerCase();

export function cueMatches(cue: Pick<Cue, "name" | "oscAddress" | "triggerFrame">, query: string, fps: number): boolean {
  if (!query) return true;
  const hay = `${cue.name ?? ""} ${cue.oscAddress ?? ""} ${formatTc(cue.triggerFrame, rateOf(fps || 30))}`.toLowerCase();
  return hay.includes(query);
}

// A folder shows when its name matches or one of its cues does (`listed`: the active folder's listed cues).
export function folderShows(folder: Pick<Folder, "name">, cues: readonly Pick<Cue, "name" | "oscAddress" | "triggerFrame">[], query: string, fps: number): boolean {
  if (!query) return true;
  return String(folder.name ?? "").toLowerCase().includes(query) || cues.some((c) => cueMatches(c, query, fps));
}
