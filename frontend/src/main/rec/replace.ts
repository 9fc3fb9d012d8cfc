// The replace pass of one arming: pressing a recorded key again replaces its old clips from the press on. Old
// clips ahead of the playhead are silenced (left out of the schedule) and deleted once the playhead gets to
// them; a jump of the show or disarming gives back the ones it did not reach.
import { t } from "../../shared/texts/lang";
import { scheduleFps } from "../cues/schedule";
import { isRecCue, protectedCues } from "../store/editing";
import { folderPlayhead } from "../store/helpers";
import type { RecCtx } from "./context";
import { replaceNeeded, replaceSets } from "./replaceRules";
import { batch, type Work } from "./work";

export const REPLACE_TICK_MS = 100;
// A sounding hold is kept out of the schedule this long while the engine forgets its up message.
export const FORGET_MUTE_MS = 1500;
// A jump of the show: back more than this many frames, or forward more than this many seconds.
const JUMP_BACK_FRAMES = 2;
const JUMP_FORWARD_S = 3;

export interface ReplacePass {
  folderId: string | null;
  ph: number;
  ids: Set<string>;
  reps: Map<string, number>;
  muted: Set<string>;
}

export interface ReplaceDeps {
  ctx: RecCtx;
  native: { muteClips(ids: string[]): unknown; unmuteClips(ids: string[]): unknown; push(): unknown };
  schedForget(ids: string[]): Promise<unknown>;
}

// Deletes clips and the recording cues they leave without clips (unless the recorder still needs them).
export function dropClips(w: Work, ids: Iterable<string>): void {
  const cues = new Set<string>();
  for (const id of ids) {
    const c = w.clips[id];
    if (!c) continue;
    if (c.cueId) cues.add(c.cueId);
    w.dropClip(id);
  }
  if (!cues.size) return;
  const used = new Set(Object.values(w.clips).map((c) => c.cueId));
  const keep = protectedCues.provider?.() ?? new Set<string>();
  for (const id of cues) if (!used.has(id) && !keep.has(id) && isRecCue(w.cues[id])) w.dropCue(id);
}

export function createReplace({ ctx, native, schedForget }: ReplaceDeps) {
  const S = ctx.S;
  let pass: ReplacePass | null = null;
  let ticker: ReturnType<typeof setInterval> | null = null;
  const showFolder = () => {
    const s = S();
    return s.playingFolderId ?? s.activeFolderId ?? null;
  };
  const playhead = (folderId: string | null) => (folderId ? folderPlayhead(S(), folderId) : S().currentFrame);

  // Silenced clips the playhead has reached are gone for good; their cues go with them when left empty.
  function dropReached(p: ReplacePass) {
    const s = S();
    const gone = [...p.muted].filter((id) => !s.clips[id]);
    const due = [...p.muted].filter((id) => s.clips[id] && s.clips[id]!.startFrame <= folderPlayhead(s, s.clips[id]!.folderId));
    for (const id of [...gone, ...due]) p.muted.delete(id);
    if (gone.length) native.unmuteClips(gone);
    if (!due.length) return;
    batch(ctx.api, (w) => dropClips(w, due));
    native.unmuteClips(due);
    void Promise.resolve(native.push()).catch(() => undefined);
  }

  function close() {
    const p = pass;
    if (!p) return;
    pass = null;
    dropReached(p);
    if (p.muted.size) native.unmuteClips([...p.muted]);
  }

  function open() {
    close();
    const folderId = showFolder();
    pass = { folderId, ph: playhead(folderId), ids: new Set(), reps: new Map(), muted: new Set() };
    if (!ticker) ticker = setInterval(() => ctx.safely(tick), REPLACE_TICK_MS);
  }

  function stopTicker() {
    if (ticker) clearInterval(ticker);
    ticker = null;
  }

  function tick() {
    if (!ctx.armed()) return stopTicker();
    if (!pass) return open();
    const folderId = showFolder();
    const ph = playhead(folderId);
    if (folderId !== pass.folderId || ph < pass.ph - JUMP_BACK_FRAMES || ph > pass.ph + JUMP_FORWARD_S * scheduleFps(S().fps)) return open();
    pass.ph = ph;
    dropReached(pass);
  }

  // The old clips of a key's cue from half a second before the new clip on make way for the new pass.
  function replaceRule(clipId: string) {
    const s = S();
    const clip = s.clips[clipId];
    const cue = clip?.cueId ? s.cues[clip.cueId] : undefined;
    const p = pass;
    if (!clip || !cue || !p || !s.midiRec.replace || p.reps.has(cue.id)) return;
    p.reps.set(cue.id, clip.startFrame);
    const folderId = clip.folderId;
    const old = Object.values(s.clips).filter((c) => c.cueId === cue.id && c.folderId === folderId && !c.isMusic && !p.ids.has(c.id));
    const sets = replaceSets({ old, start: clip.startFrame, playhead: folderPlayhead(s, folderId), fps: scheduleFps(s.fps), hold: cue.mode === "hold" });
    if (!replaceNeeded(sets)) return;
    const run = () => {
      const ahead = sets.A.map((c) => c.id);
      for (const id of ahead) p.muted.add(id);
      native.muteClips(ahead);
      batch(ctx.api, (w) => {
        for (const c of sets.P) if (w.clips[c.id]) w.patchClip(c.id, { durationFrames: Math.max(1, clip.startFrame - c.startFrame) });
        dropClips(w, sets.R.map((c) => c.id));
      });
      void Promise.resolve(native.push()).catch(() => undefined);
      ctx.log("·", t("midirec.logReplace", { name: cue.name || "?", n: sets.R.length + sets.A.length + sets.P.length }));
    };
    if (!sets.S.length) return run();
    // A hold that sounds now must not send its up message later: the engine forgets it before it is cut.
    const sounding = sets.S.map((c) => c.id);
    native.muteClips(sounding);
    setTimeout(() => ctx.safely(() => native.unmuteClips(sounding.filter((id) => !p.muted.has(id)))), FORGET_MUTE_MS);
    void schedForget(sounding).then(
      () => ctx.safely(run),
      () => ctx.safely(run),
    );
  }

  return {
    open,
    close: () => {
      close();
      stopTicker();
    },
    silenced: (clipId: string) => !!pass?.muted.has(clipId),
    inPass: (key: string, frame: number) => {
      const s = S();
      for (const id of pass?.ids ?? []) {
        const c = s.clips[id];
        if (c && !c.keyframes?.length && Math.abs(c.startFrame - frame) <= 1 && c.cueId && s.cues[c.cueId]?.midiKey === key) return true;
      }
      return false;
    },
    remember: (clipId: string) => pass?.ids.add(clipId),
    forget: (clipId: string) => pass?.ids.delete(clipId),
    replaceRule,
    pass: () => pass,
  };
}

export type Replace = ReturnType<typeof createReplace>;
