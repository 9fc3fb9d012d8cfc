// What the clean-up of recordings removes or repairs: clips recorded twice, cues of the tempo sibling that
// learned a Resolume answer although their pad only sends a key, and recording cues left without clips.
import { isRecCue } from "../store/editing";
import type { Clip, Cue } from "../store/records";
import { scheduleFps } from "../cues/schedule";
import { isLayerOrColumnSlot, isRecClip, plainAddressed, pressOrder, slotOf } from "./parkRules";
import { cueAddress } from "./work";
import { DEFAULT_SYNC, ownCommand, type BpmPad } from "./padsBpm";


export interface CleanState {
  clips: Record<string, Clip>;
  cues: Record<string, Cue>;
  fps: number;
}

// Resolume's answers to a press can come this late and still be the same press.
const DUPE_WINDOW_MS = 3000;

const keyed = (c: Cue): boolean => !!c.midiKey || !!c.midiLearn;
// Written by a press (not by Resolume's own trigger report).
const pressRecorded = (c: Clip): boolean => !!c.rec && typeof c.rec === "object" && (c.rec as { src?: unknown }).src !== "resolume";

export function findDupes(s: CleanState): string[] {
  const window = Math.round((scheduleFps(s.fps) * DUPE_WINDOW_MS) / 1000);
  const marked = new Set<string>();
  // Per cue once (a show has far fewer cues than clips): its address without case and its parking slot.
  const seen = new Map<string, { cue: Cue; a: string; slot: string } | null>();
  const weighed = (clip: Clip) => {
    const cue = plainAddressed(clip, s.cues);
    if (!cue) return null;
    let x = seen.get(cue.id);
    if (x === undefined) {
      const address = cueAddress(cue);
      seen.set(cue.id, (x = { cue, a: address.toLowerCase(), slot: slotOf(address) }));
    }
    return x;
  };
  const groups = new Map<string, Map<string, { clip: Clip; cue: Cue; pr: boolean }[]>>();
  const listIn = <T>(m: Map<string, Map<string, T[]>>, a: string, b: string): T[] => {
    let inner = m.get(a);
    if (!inner) m.set(a, (inner = new Map()));
    let list = inner.get(b);
    if (!list) inner.set(b, (list = []));
    return list;
  };
  for (const clip of Object.values(s.clips)) {
    const x = weighed(clip);
    if (x && x.cue.mode !== "float") listIn(groups, clip.folderId, x.a).push({ clip, cue: x.cue, pr: pressRecorded(clip) });
  }
  for (const list of [...groups.values()].flatMap((m) => [...m.values()])) {
    list.sort((a, b) => a.clip.startFrame - b.clip.startFrame || Number(b.pr) - Number(a.pr) || b.clip.durationFrames - a.clip.durationFrames);
    for (let i = 0; i < list.length; i++) {
      const a = list[i]!;
      if (marked.has(a.clip.id)) continue;
      for (let j = i + 1; j < list.length; j++) {
        const b = list[j]!;
        const gap = b.clip.startFrame - a.clip.startFrame;
        if (gap > window) break;
        const sameCue = b.cue.id === a.cue.id;
        if (sameCue && gap <= 1) marked.add(b.clip.id);
        // Resolume's answer to a press, recorded as a clip of its own. A clip without key whose cue is not a
        // recording cue was placed by hand: it is not a recording and stays.
        else if (a.pr && !b.pr && gap > 0 && ((sameCue && keyed(a.cue)) || (!keyed(b.cue) && isRecClip(b.clip, b.cue)))) marked.add(b.clip.id);
      }
    }
  }
  // Stacked on one layer or column at one moment: Resolume shows only the later one.
  const slots = new Map<string, Map<string, Clip[]>>();
  for (const clip of Object.values(s.clips)) {
    if (marked.has(clip.id)) continue;
    const x = weighed(clip);
    if (x && isLayerOrColumnSlot(x.slot) && isRecClip(clip, x.cue)) listIn(slots, clip.folderId, x.slot).push(clip);
  }
  // The show's clip order, needed only for clips without press order.
  let order: Map<string, number> | null = null;
  const later = (d: Clip, c: Clip) => {
    const pd = pressOrder(d);
    const pc = pressOrder(c);
    if (pd >= 0 && pc >= 0) return pd > pc;
    order ??= new Map(Object.keys(s.clips).map((id, i) => [id, i]));
    return order.get(d.id)! > order.get(c.id)!;
  };
  for (const list of [...slots.values()].flatMap((m) => [...m.values()])) {
    if (list.length < 2) continue;
    list.sort((a, b) => a.startFrame - b.startFrame);
    let lo = 0;
    for (let i = 0; i < list.length; i++) {
      const c = list[i]!;
      while (list[lo]!.startFrame < c.startFrame - 1) lo++;
      for (let j = lo; j < list.length && list[j]!.startFrame <= c.startFrame + 1; j++) {
        const d = list[j]!;
        if (d === c || (pressOrder(d) === pressOrder(c) && pressOrder(c) >= 0)) continue;
        if (later(d, c)) {
          marked.add(c.id);
          break;
        }
      }
    }
  }
  return [...marked];
}

export function findWrongBpm(s: Pick<CleanState, "cues">, padOf: (key: string) => BpmPad | null): string[] {
  const out: string[] = [];
  for (const cue of Object.values(s.cues)) {
    const kind = (cue.midiLearn as { kind?: unknown } | undefined)?.kind;
    const address = cueAddress(cue);
    if (cue.isFolder || typeof cue.midiKey !== "string" || !address || (kind !== "event" && kind !== "param")) continue;
    const pad = padOf(cue.midiKey);
    const syncOnCh16 = /^n:16:\d+$/.test(cue.midiKey) && DEFAULT_SYNC.includes(address.toLowerCase());
    // A pad that sends nothing but its key (no address, cue or messages of its own) learned nothing right.
    if ((pad && !ownCommand(pad)) || syncOnCh16) out.push(cue.id);
  }
  return out;
}

// Recording cues without a clip once the clips in `ignore` (the duplicates unless given) are gone, and not still
// needed by the recorder.
export function findOrphans(s: CleanState, ignore: Iterable<string> = findDupes(s), keep: Set<string> = new Set()): string[] {
  const skip = new Set(ignore);
  const used = new Set<string>();
  for (const c of Object.values(s.clips)) if (c.cueId && !skip.has(c.id)) used.add(c.cueId);
  return Object.values(s.cues)
    .filter((c) => isRecCue(c) && !used.has(c.id) && !keep.has(c.id))
    .map((c) => c.id);
}

export interface CleanPlan {
  dupes: string[];
  wrong: string[];
  orphans: string[];
}

export function cleanPlan(s: CleanState, padOf: (key: string) => BpmPad | null, keep: Set<string>): CleanPlan {
  const dupes = findDupes(s);
  return { dupes, wrong: findWrongBpm(s, padOf), orphans: findOrphans(s, dupes, keep) };
}

// A wrongly learned cue of a key-only pad, given back as what the pad is: a key that sends nothing.
export function keyOnlyCue(cue: Cue, padName: string | undefined, keyLabel: string): Cue {
  const { oscOutId: _out, upArgs: _up, ...rest } = cue;
  return { ...rest, oscAddress: "", name: padName || keyLabel, args: [], mode: cue.mode === "float" ? "trigger" : cue.mode, midiLearn: { kind: "bpm", midiOnly: true } };
}
