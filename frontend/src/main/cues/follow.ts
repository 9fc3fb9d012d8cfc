// Follow predicates shared by the schedule builder and the firing path.
import { clipConnect, columnConnect } from "../store/helpers";
import type { Clip, Cue } from "../store/records";
import type { CoreState } from "../store/types";

export const layerClipSlot = clipConnect;
export const columnSlot = columnConnect;

// The follow switch of the MIDI record settings: automatic follows count only while it is on.
export const recFollowOn = (s: CoreState): boolean => Boolean((s as CoreState & { midiRec?: { follow?: boolean } }).midiRec?.follow);

export function followActive(clip: Clip, recFollow: boolean): boolean {
  return !!clip.follow && (!clip.followAuto || recFollow);
}

export function smpteFollow(clip: Clip, cue: Cue | undefined, recFollow: boolean): boolean {
  return !clip.isMusic && followActive(clip, recFollow) && !!cue && !!(layerClipSlot(cue.oscAddress) || columnSlot(cue.oscAddress));
}

// A clip that only starts near its start frame: start-only clips and clips that follow a Resolume clip.
export function fireAtStartOnly(clip: Clip, cue: Cue | undefined, recFollow: boolean): boolean {
  return !clip.isMusic && (!!clip.startOnly || smpteFollow(clip, cue, recFollow));
}

export const clipPath = (layer: number, clip: number) => `/composition/layers/${layer}/clips/${clip}`;
export const groupClipPath = (group: number, layer: number, column: number) => `/composition/groups/${group}/layers/${layer}/clips/${column}`;
