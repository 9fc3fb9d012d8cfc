// Punch-in: a knob take cuts into the earlier clips of its cue on its lane. Every cut is computed afresh from
// the clip as it was before the first cut, so a take that grows (or shrinks its guard at the end) never cuts a
// part twice, and undoing restores exactly what was there.
import { curveAt } from "../store/editing";
import type { Clip, Keyframe } from "../store/records";

export const PUNCH_GUARD = 0.62;

// Frames kept free after a running take's newest point, so that playback does not fire an old value just
// ahead of the recording.
export const punchGuard = (fps: number): number => Math.ceil(PUNCH_GUARD * fps);

export interface PunchState {
  // The clips cut by this take, as they were before the cut.
  punched: Map<string, Clip>;
  // Uncut clip id → id of its part after the take.
  after: Map<string, string>;
}

export interface PunchResult {
  put: Clip[];
  drop: string[];
}

const round6 = (x: number) => Math.round(x * 1e6) / 1e6;

// The uncut clip's keyframes over [a, b) (absolute frames): its values at both cut points and its keyframes
// strictly inside, re-timed to the part.
export function resampleKeyframes(uncut: Pick<Clip, "startFrame" | "durationFrames" | "keyframes">, a: number, b: number): Keyframe[] | undefined {
  const kf = uncut.keyframes;
  if (!kf?.length) return undefined;
  const sorted = [...kf].sort((x, y) => x.t - y.t);
  const len = Math.max(1, uncut.durationFrames);
  const abs = (t: number) => uncut.startFrame + t * len;
  const at = (frame: number) => curveAt(sorted, (frame - uncut.startFrame) / len);
  const width = Math.max(1e-9, b - a);
  const inside = sorted.filter((k) => abs(k.t) > a && abs(k.t) < b).map((k) => ({ t: round6((abs(k.t) - a) / width), v: k.v }));
  return [{ t: 0, v: round6(at(a)) }, ...inside, { t: 1, v: round6(at(b)) }];
}

function part(uncut: Clip, a: number, b: number, id: string): Clip {
  const keyframes = resampleKeyframes(uncut, a, b);
  const c: Clip = { ...uncut, id, startFrame: a, durationFrames: b - a };
  if (keyframes) c.keyframes = keyframes;
  return c;
}

export interface PunchSpan {
  cueId: string;
  folderId: string;
  track: string;
  start: number;
  end: number;
  guard: number;
  // The take's own clip and parts, never cut.
  own: ReadonlySet<string>;
}

// Cuts [start, end + guard) out of the other clips of the take's cue on its lane. `clips` is the store's clip
// map; `newId` names a part after.
export function punch(clips: Readonly<Record<string, Clip>>, span: PunchSpan, state: PunchState, newId: () => string): PunchResult {
  const hole = span.end + span.guard;
  const mine = new Set([...span.own, ...state.after.values()]);
  for (const c of Object.values(clips)) {
    if (mine.has(c.id) || state.punched.has(c.id) || c.isMusic || c.cueId !== span.cueId || c.folderId !== span.folderId || c.track !== span.track) continue;
    if (c.startFrame < hole && c.startFrame + c.durationFrames > span.start) state.punched.set(c.id, c);
  }
  const put: Clip[] = [];
  const drop: string[] = [];
  for (const [id, u] of state.punched) {
    const r = u.startFrame;
    const e = u.startFrame + u.durationFrames;
    const afterId = state.after.get(id);
    if (!(r < hole && e > span.start)) {
      // No longer under the take (its guard went away): whole again.
      put.push(u);
      if (afterId) drop.push(afterId);
      continue;
    }
    const from = Math.max(r, hole);
    const hasBefore = r < span.start;
    const hasAfter = e > from;
    if (hasBefore) put.push(part(u, r, span.start, id));
    if (hasAfter && hasBefore) {
      const aid = afterId ?? newId();
      state.after.set(id, aid);
      put.push(part(u, from, e, aid));
    } else if (afterId) drop.push(afterId);
    if (!hasBefore) {
      if (hasAfter) put.push(part(u, from, e, id));
      else drop.push(id);
    }
  }
  return { put, drop };
}

// Undoing a take's punches: every cut clip as it was, and no part after.
export function unpunch(state: PunchState): PunchResult {
  return { put: [...state.punched.values()], drop: [...state.after.values()] };
}
