// The items of one clip for the cue engine: a clip item (messages at the start), a hold item (down at the start,
// up at the end) for a Piano cue, a ramp for a keyframed Float cue, and follows that keep Resolume clips in step.
// The page's own firing sends from these same items, so both paths send exactly the same messages.
import { addressValueSpec } from "../../shared/osc/valueTypes";
import { clipFollowMode, columnClipFollowMode, numberOr } from "../store/helpers";
import type { Clip, Cue, OscOutput } from "../store/records";
import { clipPath, fireAtStartOnly, followActive, groupClipPath, columnSlot, layerClipSlot } from "./follow";
import { argsOut, cueMessages, cueMore, oscTargets, usableAddress, type OscArgOut, type Target } from "./messages";

export interface SchedMsg {
  host: string;
  port: number;
  address: string;
  args: OscArgOut[];
}
export interface SchedBase {
  id: string;
  frame: number;
  dur: number;
  ord: number;
}
export interface SchedClip extends SchedBase {
  msgs: SchedMsg[];
  strict: boolean;
}
export interface SchedHold extends SchedBase {
  down: SchedMsg[];
  up: SchedMsg[];
  strict: boolean;
}
export interface SchedRamp extends SchedBase {
  address: string;
  targets: Target[];
  int: boolean;
  norm: boolean;
  curve: string;
  min: number;
  max: number;
  kf: { t: number; v: number }[];
  strict: boolean;
}
export interface SchedFollow extends SchedBase {
  layer: number;
  clip: number;
  fps: number;
  secs: number;
  exact: boolean;
  mode: string;
  targets: Target[];
  piano?: true;
  src?: string;
  base?: string;
  gate?: boolean;
  group?: number;
  cueDur?: number;
}
export interface ClipItems {
  clip: SchedClip | null;
  hold: SchedHold | null;
  ramp: SchedRamp | null;
  follows: SchedFollow[];
}

export interface ItemContext {
  fps: number;
  outputs: OscOutput[];
  recFollow: boolean;
  followModes: Record<string, string>;
}

export const itemFrame = (clip: Clip) => Math.max(0, Math.round(numberOr(clip.startFrame, 0)));
export const itemDur = (clip: Clip) => Math.max(1, Math.round(numberOr(clip.durationFrames, 1)));

const perTarget = (targets: Target[], address: string, args: OscArgOut[]): SchedMsg[] => targets.map((t) => ({ host: t.host, port: t.port, address, args }));
const clipArgs = (clip: Clip, key: "args" | "upArgs", cue: Cue) => {
  const own = clip[key];
  return Array.isArray(own) && own.length ? own : cue[key];
};

export function itemsFor(clip: Clip, cue: Cue, ctx: ItemContext, ord: number): ClipItems {
  const out: ClipItems = { clip: null, hold: null, ramp: null, follows: [] };
  const base = { id: clip.id, frame: itemFrame(clip), dur: itemDur(clip), ord };
  const strict = fireAtStartOnly(clip, cue, ctx.recFollow);
  const targets = () => oscTargets(cue, ctx.outputs);
  const address = cue.oscAddress;

  if (cue.mode === "hold") {
    if ((cue.protocol && cue.protocol !== "OSC") || !usableAddress(address)) return out;
    let down = argsOut(address, clipArgs(clip, "args", cue));
    if (!down.length) down = [{ type: "int", value: 1 }];
    let up = argsOut(address, clipArgs(clip, "upArgs", cue));
    if (!up.length) up = [{ type: "int", value: 0 }];
    const tg = targets();
    out.hold = { ...base, down: perTarget(tg, address, down), up: perTarget(tg, address, up), strict };
    const slot = layerClipSlot(address);
    if (slot && followActive(clip, ctx.recFollow)) {
      const secs = Number(clip.followSecs) > 0 ? Number(clip.followSecs) : 0;
      const mode = clipFollowMode(clip, clipPath(slot.layer, slot.clip), ctx) ?? "";
      out.follows.push({ ...base, layer: slot.layer, clip: slot.clip, fps: ctx.fps, secs, exact: secs > 0 && mode !== "random", mode, targets: tg, piano: true });
    }
    return out;
  }

  if (cue.mode === "float" && clip.keyframes && clip.keyframes.length) {
    if (!usableAddress(address)) return out;
    const spec = addressValueSpec(address);
    const kf = clip.keyframes
      .map((k) => ({ t: Number(k.t), v: Number(k.v) }))
      .filter((k) => Number.isFinite(k.t) && Number.isFinite(k.v))
      .sort((a, b) => a.t - b.t);
    if (kf.length) {
      const num = spec && spec.kind !== "string";
      out.ramp = {
        ...base, address, targets: targets(), int: spec?.kind === "int", norm: !!spec && spec.kind !== "string" && spec.norm !== false && spec.kind !== "int",
        curve: (num && spec.curve) || "", min: num && Number.isFinite(spec.min) ? spec.min : 0, max: num && Number.isFinite(spec.max) ? spec.max : 1, kf, strict: !!clip.startOnly,
      };
    }
    return out;
  }

  const set = cueMessages(cue, ctx.outputs, Array.isArray(clip.args) && clip.args.length ? clip.args : undefined);
  const msgs: SchedMsg[] = [];
  if (!set.skip) {
    msgs.push(...perTarget(set.targets, set.address, set.args));
    for (const m of cueMore(cue)) msgs.push(...perTarget(set.targets, m.address, m.args));
  }
  out.clip = { ...base, msgs, strict };
  if (set.skip || !followActive(clip, ctx.recFollow)) return out;

  const column = columnSlot(address);
  if (column && Array.isArray(clip.followClips) && clip.followClips.length) {
    const longest = Math.max(...clip.followClips.map((e) => Number(e.secs) || 0));
    const dur = Math.max(base.dur, Math.round(longest * ctx.fps));
    for (const e of clip.followClips) {
      const secs = Number(e.secs) > 0 ? Number(e.secs) : 0;
      const inGroup = column.group !== undefined && !!e.rel;
      const mode = columnClipFollowMode(e, column, ctx) ?? "";
      out.follows.push({
        id: `${clip.id}#${inGroup ? "g" : ""}${e.layer}`, src: clip.id, frame: base.frame, dur, cueDur: base.dur, layer: e.layer, clip: column.column, fps: ctx.fps,
        secs, exact: secs > 0 && mode !== "random", mode, base: inGroup ? groupClipPath(column.group!, e.layer, column.column) : "",
        gate: column.group !== undefined && !inGroup, group: column.group ?? 0, targets: set.targets, ord,
      });
    }
  }
  const slot = layerClipSlot(address);
  if (slot) {
    const secs = Number(clip.followSecs) > 0 ? Number(clip.followSecs) : 0;
    const mode = clipFollowMode(clip, clipPath(slot.layer, slot.clip), ctx) ?? "";
    const exact = mode !== "random" && (secs > 0 || (!clip.followAuto && base.dur > ctx.fps * 2));
    out.follows.push({ ...base, layer: slot.layer, clip: slot.clip, fps: ctx.fps, secs, exact, mode, targets: set.targets });
  }
  return out;
}
