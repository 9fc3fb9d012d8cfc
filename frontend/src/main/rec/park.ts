// Parking: with the show stopped, presses that land on one Resolume layer or column at one moment leave only
// the last press's clip, as Resolume itself shows only the last one. Run again later because Resolume's answers
// and the learning of a target can arrive seconds after the press.
import { t } from "../../shared/texts/lang";
import { formatTc } from "../../shared/timecode";
import { scheduleFps } from "../cues/schedule";
import type { RecCtx } from "./context";
import { parkVictims } from "./parkRules";
import type { Replace } from "./replace";
import { dropClips } from "./replace";
import { batch } from "./work";

export const PARK_AFTER_MS = [0, 600, 3750];

export function createParking(ctx: RecCtx, replace: Pick<Replace, "forget">) {
  const S = ctx.S;

  function park(folderId: string, frame: number) {
    const s = S();
    const victims = parkVictims({ clips: Object.values(s.clips), cues: s.cues, folderId, frame, spared: (id) => ctx.learn.groupEndFor(id) !== null });
    if (!victims.length) return;
    const gone = new Set(victims);
    const rate = scheduleFps(s.fps);
    const lines = victims.map((id) => {
      const c = s.clips[id]!;
      return t("midirec.logParked", { tc: formatTc(c.startFrame, rate), name: (c.cueId && s.cues[c.cueId]?.name) || c.name || "?" });
    });
    for (const [key, h] of ctx.held) if (gone.has(h.clipId)) ctx.held.delete(key);
    batch(ctx.api, (w) => dropClips(w, victims));
    const take = ctx.take;
    if (take) {
      take.count = Math.max(0, take.count - take.ids.filter((id) => gone.has(id)).length);
      take.ids = take.ids.filter((id) => !gone.has(id));
    }
    for (const id of victims) replace.forget(id);
    for (const line of lines) ctx.log("·", line);
    if (take) ctx.api.setState({ midiRecInfo: { ...S().midiRecInfo, count: take.count } });
  }

  // After a clip of a stopped press is written.
  function afterStoppedClip(clipId: string) {
    const clip = S().clips[clipId];
    if (!clip) return;
    const { folderId, startFrame } = clip;
    for (const ms of PARK_AFTER_MS) {
      if (ms === 0) park(folderId, startFrame);
      else setTimeout(() => ctx.safely(() => park(folderId, startFrame)), ms);
    }
  }

  return { park, afterStoppedClip };
}
