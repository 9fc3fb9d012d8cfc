// Knob and fader takes: a moving control records one clip of a float cue whose keyframes follow the move. The
// clip grows while the control moves (redrawn at most every 50 ms for all takes together, in one store update),
// the take learns which Resolume parameter the control drives from Resolume's feedback, and when the control
// rests for 500 ms the final curve is built, thinned, and cut into the earlier takes of the same cue.
import { t } from "../../shared/texts/lang";
import { paramLabel, subKey, type DevTarget } from "../midimap";
import { longId } from "../store/ids";
import { isRecCue } from "../store/editing";
import type { Clip, Cue } from "../store/records";
import { normToAddress } from "./args";
import type { RecCtx, RecEvent, RecHooks } from "./context";
import { midiKeyLabel } from "./keys";
import { plPadOf } from "./padsLight";
import { punch, punchGuard, unpunch, type PunchState } from "./knobPunch";
import {
  EARLY_RECHECK_MS, EPS, IDLE_MS, LEARN_WINDOW_MS, LOOK_BACK_MS, REDRAW_MS, clamp01, earlyPick, learnSample, mappedPts, normValue, pickParam,
  resolumePts, scoreParams, takeKeyframes, thin, type KnobPt, type KnobSample, type LearnEntry, type TakeView,
} from "./knobRules";
import { batch, cueAddress, sameAddress, type Work } from "./work";

export interface KnobTake extends TakeView, PunchState {
  key: string;
  clipId: string;
  folderId: string;
  lastF: number;
  lastAt: number;
  stopped: boolean;
  fromZero: boolean;
  learn: Map<string, LearnEntry>;
  early: string | null;
  earlyAt: number;
  earlyN: number;
  adopted: boolean;
  eps: number;
  flushAt: number;
  // Last sample time on the page's clock, for the idle end.
  seenAt: number;
  idle: ReturnType<typeof setTimeout> | null;
  earlyTimer: ReturnType<typeof setTimeout> | null;
  // Resolume acts on the control itself (its MIDI map) or the pad sends its own message: nothing is sent live.
  quiet: boolean;
}

const eventPos = (ev: RecEvent): number => (!ev.stopped && ev.pos !== null && Number.isFinite(ev.pos) ? Math.max(0, ev.pos) : Math.max(0, ev.frame));

// The learned entry of an address, case ignored.
function entryOf(take: Pick<TakeView, "learn">, address: string): [string, LearnEntry] | null {
  for (const [a, e] of take.learn) if (sameAddress(a, address)) return [a, e];
  return null;
}

export function createKnobs(ctx: RecCtx) {
  const { api, S } = ctx;
  const fps = () => ctx.takes.fps();
  const live = new Map<string, KnobTake>();
  const waiting = new Map<string, KnobTake[]>();
  // Keys' last values: the value of the last point of each key's last take.
  const lastValue = new Map<string, number>();
  const firsts = new Map<string, { frame: number; value: number; at: number }>();
  const dirty = new Set<KnobTake>();
  let redrawTimer: ReturnType<typeof setTimeout> | null = null;
  let lastFlush = -Infinity;
  let updates = 0;
  // How long each redraw took (ms), for the speed figures.
  const redrawMs: number[] = [];

  const cueOf = (take: KnobTake, s = S()): Cue | undefined => {
    const clip = s.clips[take.clipId];
    return clip?.cueId ? s.cues[clip.cueId] : undefined;
  };
  const stop = (id: ReturnType<typeof setTimeout> | null) => {
    if (id !== null) clearTimeout(id);
    return null;
  };

  // ---- redraws ----
  function request(take: KnobTake) {
    dirty.add(take);
    if (redrawTimer) return;
    redrawTimer = setTimeout(flush, Math.max(0, lastFlush + REDRAW_MS - ctx.now()));
  }

  const sameShape = (a: Clip | undefined, b: Clip) =>
    !!a && a.startFrame === b.startFrame && a.durationFrames === b.durationFrames && JSON.stringify(a.keyframes) === JSON.stringify(b.keyframes);

  // Writes a take's clip from points and cuts the earlier clips under it; answers whether other clips changed.
  function drawInto(w: Work, take: KnobTake, pts: readonly KnobPt[], guard: number): boolean {
    const clip = w.clips[take.clipId];
    if (!clip || !clip.cueId) return false;
    const address = cueAddress(w.cues[clip.cueId]);
    const { length, keyframes } = takeKeyframes(take.start, take.lastF, pts, (n) => normToAddress(address, n));
    w.patchClip(clip.id, { durationFrames: length, ...(keyframes.length ? { keyframes } : {}) });
    const cut = punch(w.clips, { cueId: clip.cueId, folderId: clip.folderId, track: clip.track, start: take.start, end: take.start + length, guard, own: new Set([clip.id]) }, take, () => longId());
    let changed = false;
    for (const c of cut.put)
      if (!sameShape(w.clips[c.id], c)) {
        w.putClip(c);
        changed = true;
      }
    for (const id of cut.drop)
      if (w.clips[id]) {
        w.dropClip(id);
        changed = true;
      }
    return changed;
  }

  // While the take runs, a cue that knows its parameter shows what Resolume reports of it.
  function shownPts(take: KnobTake): readonly KnobPt[] {
    const address = cueAddress(cueOf(take));
    const e = address ? entryOf(take, address) : null;
    return e && e[1].samples.length ? resolumePts(take, e[0]) : take.pts;
  }

  function flush() {
    redrawTimer = null;
    lastFlush = ctx.now();
    ctx.safely(redraw);
    redrawMs.push(ctx.now() - lastFlush);
    if (redrawMs.length > 2048) redrawMs.splice(0, 1024);
  }

  function redraw() {
    const list = [...dirty].filter((x) => live.get(x.key) === x);
    dirty.clear();
    if (!list.length) return;
    const guard = punchGuard(fps());
    let punched = false;
    batch(api, (w) => {
      for (const take of list) {
        take.flushAt = lastFlush;
        punched = drawInto(w, take, shownPts(take), guard) || punched;
      }
    });
    updates++;
    ctx.takes.markPrefired(list.map((x) => x.clipId));
    if (punched) void Promise.resolve(ctx.native.push()).catch(() => undefined);
  }

  function earlyCheck(take: KnobTake) {
    if (live.get(take.key) !== take || take.early) return;
    const cue = cueOf(take);
    if (!cue || cueAddress(cue)) return;
    const n = ctx.now();
    const count = take.learn.size;
    if (n - take.earlyAt < EARLY_RECHECK_MS && count === take.earlyN) {
      take.earlyTimer ??= setTimeout(() => {
        take.earlyTimer = null;
        ctx.safely(() => earlyCheck(take));
      }, EARLY_RECHECK_MS - (n - take.earlyAt));
      return;
    }
    take.earlyAt = n;
    take.earlyN = count;
    const taken = new Set([...live.values()].filter((x) => x !== take && x.early).map((x) => x.early!.toLowerCase()));
    const a = earlyPick(take, taken);
    if (!a) return;
    take.early = a;
    learnFloat(take.key, a, take);
    request(take);
  }

  // The key plays a parameter from now on: it adopts a show cue of its folder that has the address, or its
  // cues without address take it.
  function learnFloat(key: string, address: string, take: KnobTake) {
    const s = S();
    const cue = cueOf(take, s);
    if (!cue) return;
    const label = midiKeyLabel(key);
    const folderCues = (s.folders.find((f) => f.id === take.folderId)?.children ?? []).map((id) => s.cues[id]);
    const show = folderCues.some((c) => c && c.id !== cue.id && sameAddress(cueAddress(c), address));
    if (show && ctx.learn.adopt(key, cue.id, address)) {
      for (const x of [take, ...live.values(), ...(waiting.get(key) ?? [])]) if (x.key === key) x.adopted = true;
      finishWaiting(key);
      return;
    }
    const look = Object.values(s.cues).find((c) => !c.isFolder && c.midiKey !== key && sameAddress(cueAddress(c), address));
    const from = entryOf(take, address)?.[1].from ?? "";
    const out = look?.oscOutId ?? ctx.learn.outFor(from);
    const newest = take.pts[take.pts.length - 1]?.n ?? 0;
    const midiLearn = { kind: "float", address };
    batch(api, (w) => {
      const changed = new Set<string>();
      for (const c of Object.values(w.cues)) {
        if (c.isFolder || c.midiKey !== key || cueAddress(c)) continue;
        changed.add(c.id);
        const patch: Partial<Cue> = look
          ? { name: look.name, color: look.color, args: look.args, oscAddress: look.oscAddress, mode: "float", midiLearn }
          : { oscAddress: address, mode: "float", args: [{ type: "float", value: normToAddress(address, newest) }], midiLearn, ...(c.name === label ? { name: paramLabel(address) } : {}) };
        w.patchCue(c.id, { ...patch, ...(out ? { oscOutId: out } : {}) });
      }
      for (const c of Object.values(w.clips))
        if (c.cueId && changed.has(c.cueId) && ctx.take?.ids.includes(c.id)) w.patchClip(c.id, { name: w.cues[c.cueId]!.name, color: w.cues[c.cueId]!.color });
    });
    finishWaiting(key);
    ctx.log("●", t("midirec.logLearned", { key: label, address }));
  }

  function finishWaiting(key: string) {
    const list = waiting.get(key);
    if (!list) return;
    waiting.delete(key);
    for (const take of list) finish(take);
  }

  // ---- the final curve ----
  // The take's points rebuilt from its cue's address: the control's own points mapped onto the parameter when
  // the fit holds, else what Resolume reported, else the control's own curve.
  function finish(take: KnobTake) {
    const cue = cueOf(take);
    if (!cue) return;
    const address = cueAddress(cue);
    const e = address ? entryOf(take, address) : null;
    let pts: readonly KnobPt[] = take.pts;
    take.eps = EPS;
    if (e) {
      const fit = mappedPts(take, e[0]);
      if (fit) {
        pts = fit.pts;
        take.eps = Math.min(EPS, 0.9 * fit.step);
      } else if (e[1].samples.length) pts = resolumePts(take, e[0]);
    }
    const samples = e?.[1].samples ?? [];
    const float = { address, n: samples.length, from: samples[0]?.v ?? null, to: samples[samples.length - 1]?.v ?? null, fromResolume: samples.length > 0 };
    let punched = false;
    batch(api, (w) => {
      punched = drawInto(w, take, thin(pts, take.eps), 0);
      const c = w.clips[take.clipId];
      if (c) w.patchClip(c.id, { rec: { ...((c.rec as object) ?? {}), float } });
      ctx.takes.fixLaneOverlap(w, take.clipId);
    });
    updates++;
    ctx.takes.markPrefired([take.clipId]);
    if (punched) void Promise.resolve(ctx.native.push()).catch(() => undefined);
  }

  // A take that never left 0 leaves no trace: its cuts are undone and its clip removed.
  function discard(take: KnobTake) {
    const { put, drop } = unpunch(take);
    const arming = ctx.take;
    if (arming) {
      arming.ids = arming.ids.filter((id) => id !== take.clipId);
      arming.count = Math.max(0, arming.count - 1);
    }
    batch(api, (w) => {
      for (const c of put) w.putClip(c);
      for (const id of drop) w.dropClip(id);
      const cueId = w.clips[take.clipId]?.cueId;
      w.dropClip(take.clipId);
      if (cueId && isRecCue(w.cues[cueId]) && !Object.values(w.clips).some((c) => c.cueId === cueId)) w.dropCue(cueId);
      if (arming) w.extra = { midiRecInfo: { ...w.s.midiRecInfo, count: arming.count } };
    });
    if (put.length || drop.length) void Promise.resolve(ctx.native.push()).catch(() => undefined);
  }

  // The early pick is checked once more with everything learned: a clearly better parameter replaces it.
  function recheckEarly(take: KnobTake) {
    const early = take.early;
    if (!early) return;
    const scored = scoreParams(take);
    const best = scored[0];
    const was = scored.find((x) => x.address === early)?.score ?? 0;
    if (!best || sameAddress(best.address, early) || best.score <= was + 1) return;
    batch(api, (w) => {
      for (const c of Object.values(w.cues))
        if (c.midiKey === take.key && c.mode === "float" && sameAddress(cueAddress(c), early))
          w.patchCue(c.id, {
            oscAddress: best.address,
            midiLearn: { ...((c.midiLearn as object) ?? {}), kind: "float", address: best.address },
            ...(c.name === paramLabel(early) ? { name: paramLabel(best.address) } : {}),
          });
    });
    take.early = best.address;
    ctx.log("●", t("midirec.logLearned", { key: midiKeyLabel(take.key), address: best.address }));
  }

  function endKnobTake(key: string) {
    const take = live.get(key);
    if (!take) return;
    live.delete(key);
    dirty.delete(take);
    take.idle = stop(take.idle);
    take.earlyTimer = stop(take.earlyTimer);
    lastValue.set(key, take.pts[take.pts.length - 1]!.n);
    const cue = cueOf(take);
    if (!cue) return;
    if (cueAddress(cue)) {
      recheckEarly(take);
      return finish(take);
    }
    const picked = pickParam(take);
    if (picked) {
      learnFloat(key, picked, take);
      return finish(take);
    }
    if (take.fromZero && take.pts.every((p) => p.n === 0)) return discard(take);
    finish(take);
    waiting.set(key, [...(waiting.get(key) ?? []), take]);
  }

  function idleCheck(take: KnobTake) {
    take.idle = null;
    if (live.get(take.key) !== take) return;
    const left = take.seenAt + IDLE_MS - ctx.now();
    if (left > 0) take.idle = setTimeout(() => ctx.safely(() => idleCheck(take)), left);
    else endKnobTake(take.key);
  }

  // ---- samples ----
  function startTake(ev: RecEvent, key: string, v: number, time: number, quiet: boolean): KnobTake | null {
    const frame = eventPos(ev);
    const first = firsts.get(key);
    firsts.delete(key);
    const given = first && Number.isFinite(first.frame) && first.frame <= frame ? first : null;
    const p0: KnobPt = given ? { f: Math.max(0, given.frame), n: clamp01(Number(given.value) || 0), at: Number.isFinite(given.at) ? given.at : time } : { f: frame, n: v, at: time };
    const pad = ev.link === "lanternix" ? plPadOf(ev.pad) : null;
    const keyLabel = midiKeyLabel(key);
    const name = pad?.name || keyLabel;
    const made = ctx.takes.writeTakeClip(
      { ...ev, frame: Math.floor(p0.f) },
      { key, name, ...(pad?.color ? { color: pad.color } : {}), label: pad ? `Lanternix · ${name}` : keyLabel, mode: "float", dur: 1, keyframes: [{ t: 0, v: p0.n }, { t: 1, v: p0.n }] },
    );
    if (!made) return null;
    // The cue the press made (a first message is only taken for a press of a new cue) plays the knob's moves.
    if (given && made.cue.mode !== "float" && !cueAddress(made.cue))
      batch(api, (w) => w.patchCue(made.cue.id, { mode: "float", args: [{ type: "float", value: normToAddress("", p0.n) }] }));
    const pts = given && given.frame < frame ? [p0, { f: frame, n: v, at: Math.max(time, p0.at) }] : [{ f: frame, n: v, at: Math.max(time, p0.at) }];
    const last = pts[pts.length - 1]!;
    const take: KnobTake = {
      key, clipId: made.clip.id, folderId: made.folderId, start: made.clip.startFrame, pts, lastF: last.f, lastAt: last.at, t0: p0.at, firstF: p0.f,
      stopped: !!ev.stopped, fromZero: !given && v === 0, before: ctx.learn.paramValues(), prevN: lastValue.get(key) ?? null, learn: new Map(),
      early: null, earlyAt: -Infinity, earlyN: 0, adopted: false, eps: EPS, punched: new Map(), after: new Map(), flushAt: -Infinity,
      seenAt: ctx.now(), idle: null, earlyTimer: null, quiet: quiet || !!pad?.address,
    };
    live.set(key, take);
    for (const s of ctx.learn.samplesSince(take.t0 - LOOK_BACK_MS)) if (!ctx.hooks.padOwned(key, s.address)) learnSample(take, s, fps());
    earlyCheck(take);
    if (take.pts.length >= 2 || take.early) request(take);
    return take;
  }

  function knobSample(ev: RecEvent, key: string, opts: { quiet?: boolean } = {}) {
    const v = normValue(ev);
    const time = ctx.eventTime(ev.t_ms);
    const folderId = ctx.takes.eventFolder(ev);
    if (!folderId) return;
    let take = live.get(key);
    const frameIn = (x: KnobTake) => (x.stopped && ev.stopped ? x.start + ((time - x.t0) / 1000) * fps() : eventPos(ev));
    if (take && (take.folderId !== folderId || frameIn(take) < take.lastF - 3 || take.stopped !== !!ev.stopped)) {
      endKnobTake(key);
      take = undefined;
    }
    if (take) {
      const f = frameIn(take);
      const at = Math.max(take.lastAt, time);
      const newest = take.pts[take.pts.length - 1]!;
      if (!(f > newest.f)) [newest.n, newest.at] = [v, at];
      else take.pts.push({ f, n: v, at });
      take.lastF = Math.max(take.lastF, f);
      take.lastAt = at;
      take.seenAt = ctx.now();
      request(take);
    } else {
      take = startTake(ev, key, v, time, !!opts.quiet) ?? undefined;
      if (!take) return;
    }
    take.idle ??= setTimeout(() => ctx.safely(() => idleCheck(take!)), IDLE_MS);
    if (!S().midiRec.fire || take.quiet) return;
    const cue = cueOf(take);
    const address = cueAddress(cue);
    if (cue && address) ctx.takes.fireRecCue(cue.id, true, normToAddress(address, v));
  }

  // A parameter sample from Resolume, for every live take that moved within the last 400 ms.
  function knobParam(raw: unknown) {
    if (!live.size) return;
    const s = raw as KnobSample;
    if (!s || typeof s.address !== "string" || !Number.isFinite(s.time)) return;
    for (const take of live.values()) {
      if (s.time - take.lastAt > LEARN_WINDOW_MS || ctx.hooks.padOwned(take.key, s.address)) continue;
      learnSample(take, s, fps());
      earlyCheck(take);
    }
  }

  // A control that Resolume's MIDI map ties to parameters: each range target records under its sub-key into a
  // float cue of that parameter; nothing is sent (Resolume moves the parameter itself).
  function knobMapped(ev: RecEvent, key: string, targets: DevTarget[]) {
    const folderId = ctx.takes.eventFolder(ev);
    if (!folderId) return;
    targets.forEach((target, i) => {
      const k = subKey(key, target, i, targets.length);
      if (!live.has(k)) batch(api, (w) => ctx.mapped.mappedCue(w, folderId, k, target));
      knobSample({ ...ev }, k, { quiet: true });
    });
  }

  function endKnobs() {
    for (const key of [...live.keys()]) endKnobTake(key);
    waiting.clear();
    firsts.clear();
  }

  const hooks: Pick<RecHooks, "knobRuns" | "knobSample" | "knobFromPress" | "knobMapped" | "knobParam" | "endKnobs" | "knobAddresses"> = {
    knobRuns: (key) => live.has(key),
    knobSample: (ev, key) => knobSample(ev, key),
    // The press the first message was taken for gives the take its first point.
    knobFromPress: (_ev, key, first) => void firsts.set(key, first),
    knobMapped,
    knobParam,
    endKnobs,
    knobAddresses: () => new Set([...live.values()].flatMap((x) => [...x.learn.keys()].map((a) => a.toLowerCase()))),
  };
  return {
    hooks,
    endKnobTake,
    sizes: () => ({ live: live.size, waiting: [...waiting.values()].reduce((n, l) => n + l.length, 0), lastValues: lastValue.size }),
    redraws: () => ({ count: updates, ms: [...redrawMs] }),
  };
}

export type Knobs = ReturnType<typeof createKnobs>;
