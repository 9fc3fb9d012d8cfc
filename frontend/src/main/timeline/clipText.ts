// What a clip element says and which classes it carries: badges, the label's font size, the slot line, the
// start-only mark, the tooltip and the sticky shift of its text.
import { addressLabel } from "../../shared/osc/addressLabel";
import { formatTc } from "../../shared/timecode";
import { clipConnect, columnConnect } from "../store/helpers";
import type { Clip, Cue } from "../store/records";

type ClipLike = Pick<Clip, "isMusic" | "hidden" | "startOnly" | "follow" | "followAuto" | "note"> & { name?: string };
type CueLike = Pick<Cue, "name" | "mode" | "oscAddress"> | null | undefined;

export interface ClipMarks {
  hidden: boolean;
  followShows: boolean;
  startOnly: boolean;
  soAutoOwn: boolean;
  piano: boolean;
  hasNote: boolean;
}

export function clipMarks(clip: ClipLike, cue: CueLike): ClipMarks {
  const cueClip = !clip.isMusic;
  const followShows = cueClip && !!clip.follow && (!!clipConnect(cue?.oscAddress) || !!columnConnect(cue?.oscAddress));
  const startOnly = cueClip && !!clip.startOnly && !(followShows && !clip.followAuto);
  return {
    hidden: cueClip && !!clip.hidden,
    followShows,
    startOnly,
    soAutoOwn: startOnly && followShows && !!clip.followAuto,
    piano: cueClip && cue?.mode === "hold",
    hasNote: cueClip && typeof clip.note === "string" && clip.note.trim() !== "",
  };
}

export const clipName = (clip: ClipLike, cue: CueLike) => String(cue?.name || clip.name || "");

// Label size in px: fits the name (plus its badges) into the width, capped by the lane height, even, at least 8.
export function labelFontSize(name: string, m: ClipMarks, follow: boolean, width: number, trackHeight: number): number {
  const N = Math.max(3, name.length + (m.piano ? 2 : 0) + (m.startOnly ? 2 : 0) + (follow ? 2 : 0) + (m.hidden ? 2 : 0));
  const size = Math.max(8, Math.min(30, 0.3 * trackHeight, Math.max(8, (width - 14) / (0.6 * N))));
  return Math.max(8, Math.floor(size / 2) * 2);
}

export interface ClipLines {
  slot: { text: string; title: string } | null;
  note: string | null;
  slotSize: number;
  noteSize: number;
}

export function clipLines(clip: ClipLike, cue: CueLike, width: number, trackHeight: number, fontSize: number): ClipLines {
  const slotSize = Math.round(fontSize * 0.72);
  const noteSize = Math.round(fontSize * 0.68);
  let slot: ClipLines["slot"] = null;
  const long = clip.isMusic ? "" : addressLabel(cue?.oscAddress);
  if (long && trackHeight >= 30) {
    const fits = width >= 0.72 * 0.62 * fontSize * long.length + 14;
    slot = { text: fits ? long : addressLabel(cue?.oscAddress, true), title: long };
  }
  const note = !clip.isMusic && trackHeight >= 46 && width > 40 && typeof clip.note === "string" && clip.note ? clip.note.split("\n")[0]! : null;
  return { slot, note, slotSize, noteSize };
}

export interface TooltipTexts {
  locked: string;
  clip: (vars: { name: string; tc: string; n: number }) => string;
  hiddenTip: string;
  startOnlyHint: string;
}

export function clipTooltip(
  clip: ClipLike & Pick<Clip, "startFrame" | "durationFrames">,
  cue: CueLike,
  locked: boolean,
  fps: number,
  tx: TooltipTexts,
): string {
  if (locked) return tx.locked;
  const m = clipMarks(clip, cue);
  let s = tx.clip({ name: clipName(clip, cue), tc: formatTc(clip.startFrame, fps), n: clip.durationFrames });
  if (m.hidden) s += `\n⊘ ${tx.hiddenTip}`;
  if (m.startOnly && (!m.followShows || clip.followAuto)) s += `\n⇥ ${tx.startOnlyHint}`;
  if (m.hasNote) s += `\n✎ ${clip.note}`;
  return s;
}


// A clip element sticks while it straddles the window's left edge (40 px either side).
export const sticks = (left: number, width: number, x0: number) => left < x0 + 40 && left + width > x0 - 40;
