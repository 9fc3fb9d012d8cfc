// Press takes: a press writes a clip of the key's cue at the press frame, the key stays held (its clip growing)
// until the release, and after the release Resolume's feedback or the press length decides Trigger or Piano.
import { t } from "../../shared/texts/lang";
import { formatTc } from "../../shared/timecode";
import { scheduleFps } from "../cues/schedule";
import { folderPlayhead } from "../store/helpers";
import { newClip, newCue, newTrack, type Clip, type Cue, type OscArgRec } from "../store/records";
import type { ClipSpec, HoldRecord, RecCtx, RecEvent, Written } from "./context";
import { midiKeyLabel, recColor } from "./keys";
import { laneFix, newLaneName, pickLane } from "./lanes";
import { clipBase, decideMode, pianoByState, type Verdict } from "./modeRules";
import { sampleArg } from "./args";
import { batch, cueAddress, sameAddress, type Work } from "./work";

export const BOUNCE_MS = 80;
export const HOLD_TICK_MS = 150;
export const DECIDE_AFTER_MS = 260;
const DECIDE_MAX_MS = 3000;
const LAYER_CLIP = /^\/composition\/layers\/[^/]+\/clips\/[^/]+\/connect$/;
const COLUMN = /^\/composition\/(?:columns\/[^/]+|groups\/\d+\/columns\/\d+)\/connect$/;

export const isParamCue = (c: Cue | undefined): boolean => (c?.midiLearn as { kind?: string } | undefined)?.kind === "param";
const plainTrigger = (c: Cue, clips: Clip[]) => c.mode === "trigger" && !clips.some((x) => x.keyframes?.length);

export function createTakes(ctx: RecCtx) {
  const { api } = ctx;
  const S = ctx.S;
  const fps = () => scheduleFps(S().fps);
  let ticker: ReturnType<typeof setInterval> | null = null;
  const timers = new Set<ReturnType<typeof setTimeout>>();
  const later = (ms: number, fn: () => void) => {
    const id = setTimeout(() => {
      timers.delete(id);
      ctx.safely(fn);
    }, ms);
    timers.add(id);
  };

  // The folder an event records into: the one it names, else the playing one, else the active one.
  function eventFolder(ev: { folder?: string | null }, s = S()): string | null {
    for (const id of [ev.folder, s.playingFolderId, s.activeFolderId]) if (id && s.folders.some((f) => f.id === id)) return id;
    return null;
  }

  function markPrefired(ids: string[]) {
    if (!ctx.armed() || !ids.length) return;
    ctx.native.addPrefire(ids);
    void ctx.bridge.schedPrefire(ids).catch(() => undefined);
  }

  function fireRecCue(cueId: string, down: boolean, value?: number) {
    const cue = S().cues[cueId];
    if (!cue) return;
    let args: OscArgRec[] | null = null;
    if (cue.mode === "float") args = [{ type: "float", value: Number(value) || 0 }];
    else if (cue.mode === "hold") args = down ? (cue.args?.length ? cue.args : [{ type: "int", value: 1 }]) : cue.upArgs?.length ? cue.upArgs : [{ type: "int", value: 0 }];
    else if (down) args = cue.args;
    if (args) ctx.fireCue({ ...cue, args });
  }

  function mergeClipRec(clipId: string, patch: Record<string, unknown>) {
    const c = S().clips[clipId];
    if (!c) return;
    api.setState({ clips: { ...S().clips, [clipId]: { ...c, rec: { ...((c.rec as object) ?? {}), ...patch } } } });
  }

  // A length for a recorded clip, ending at the latest where the next clip of its cue on its lane starts.
  function capToNext(w: Work, clip: Clip, length: number): number {
    let len = Math.max(1, Math.round(length));
    for (const c of Object.values(w.clips))
      if (c.id !== clip.id && c.folderId === clip.folderId && c.track === clip.track && c.cueId === clip.cueId && c.startFrame > clip.startFrame)
        len = Math.min(len, c.startFrame - clip.startFrame);
    return Math.max(1, len);
  }

  function fixLaneOverlap(w: Work, clipId: string) {
    const clip = w.clips[clipId];
    if (!clip) return;
    const tracks = w.tracksOf(clip.folderId);
    const pick = laneFix(tracks, w.folderClips(clip.folderId).filter((c) => !ctx.hooks.silenced(c.id)), clip);
    if (pick) w.patchClip(clipId, { track: lanePick(w, clip.folderId, pick) ?? clip.track });
  }

  // The track id of a lane pick, making the new lane when asked to.
  function lanePick(w: Work, folderId: string, pick: ReturnType<typeof pickLane>): string | null {
    if (!pick) return null;
    if ("track" in pick) return pick.track;
    const tracks = w.tracksOf(folderId);
    const lane = newTrack(newLaneName(tracks), "rec");
    w.setFolder(folderId, (f) => ({ ...f, tracks: [...tracks, lane] }));
    return lane.id;
  }


  // The cue of a key in a folder: its own, an adopted show cue with the key's address, or a new one.
  function cueForKey(w: Work, folderId: string, key: string, spec: ClipSpec): { cue: Cue; fresh: boolean } {
    const inFolder = w.folderCues(folderId);
    const own = inFolder.find((c) => c.midiKey === key);
    if (own) return { cue: own, fresh: false };
    const elsewhere = Object.values(w.cues).find((c) => c.midiKey === key && !c.isFolder);
    const addr = cueAddress(elsewhere);
    if (elsewhere && addr) {
      const show = inFolder.find((c) => !c.midiKey && sameAddress(cueAddress(c), addr));
      if (show) return { cue: w.putCue({ ...show, midiKey: key, ...(show.recMade ? {} : { recAdopted: true }) }), fresh: false };
    }
    let cue: Cue;
    if (elsewhere) {
      cue = newCue({ name: elsewhere.name, oscAddress: elsewhere.oscAddress || null, color: elsewhere.color, args: elsewhere.args, mode: elsewhere.mode });
      if (!elsewhere.oscAddress) cue.oscAddress = "";
      if (elsewhere.oscOutId) cue.oscOutId = elsewhere.oscOutId;
      if (elsewhere.upArgs) cue.upArgs = elsewhere.upArgs;
      if (elsewhere.midiLearn) cue.midiLearn = elsewhere.midiLearn;
    } else {
      const mode = spec.mode ?? "trigger";
      cue = newCue({ name: spec.name, color: spec.color || recColor(inFolder), mode, args: spec.args ?? (mode === "float" ? [{ type: "float", value: 0 }] : null) });
    }
    cue = { ...cue, recMade: true, midiKey: key };
    w.putCue(cue);
    w.setFolder(folderId, (f) => ({ ...f, children: [...f.children, cue.id] }));
    return { cue, fresh: !elsewhere };
  }

  // The cue of an address without key (Resolume's own triggers, companions).
  function cueForAddress(w: Work, folderId: string, spec: ClipSpec): Cue {
    const addr = spec.address ?? "";
    const out = spec.oscOutId;
    const found = w.folderCues(folderId).find((c) => sameAddress(cueAddress(c), addr) && (!c.oscOutId || c.oscOutId === "all" || c.oscOutId === out));
    if (found) return found;
    const look = Object.values(w.cues).find((c) => !c.isFolder && sameAddress(cueAddress(c), addr));
    let cue = look
      ? newCue({ name: look.name, oscAddress: look.oscAddress, color: look.color, args: look.args, mode: look.mode })
      : newCue({ name: spec.name, oscAddress: addr, ...(spec.mode ? { mode: spec.mode } : {}), ...(spec.args ? { args: spec.args } : {}) });
    cue = { ...cue, recMade: true, ...(out ? { oscOutId: out } : look?.oscOutId ? { oscOutId: look.oscOutId } : {}) };
    w.putCue(cue);
    w.setFolder(folderId, (f) => ({ ...f, children: [...f.children, cue.id] }));
    return cue;
  }

  // With the follow preference on, a recorded clip that starts a Resolume clip or column follows it.
  function followFlags(cue: Cue): Partial<Clip> {
    const address = cueAddress(cue);
    if (!S().midiRec.follow || cue.mode === "float" || !(LAYER_CLIP.test(address) || COLUMN.test(address))) return {};
    const secs = ctx.cachedClipSecs(address);
    return { follow: true, followAuto: true, ...(secs ? { followSecs: secs } : {}) };
  }

  // The first change of an arming starts the take: one undo step for all of it.
  function startTake() {
    if (ctx.take) return;
    ctx.pushHistory();
    ctx.take = { count: 0, ids: [], cues: new Set() };
    ctx.hooks.openReplacePass();
  }

  function writeTakeClip(ev: RecEvent, spec: ClipSpec): Written | undefined {
    const s = S();
    const folderId = eventFolder(ev, s);
    if (!folderId) return undefined;
    const rate = fps();
    const start = Math.max(0, Math.round(Number(ev.frame) || 0));
    let length = spec.dur !== undefined ? Math.max(1, Math.round(spec.dur)) : rate;
    ev.pid ??= ctx.nextPid();
    startTake();
    const made = batch(api, (w) => {
      const { cue, fresh } = spec.key ? cueForKey(w, folderId, spec.key, spec) : { cue: cueForAddress(w, folderId, spec), fresh: true };
      const live = () => w.folderClips(folderId).filter((c) => !ctx.hooks.silenced(c.id));
      const tracks = w.tracksOf(folderId);
      let track = lanePick(w, folderId, pickLane(tracks, live(), start, length, cue.id));
      if (!track) return null;
      const clash = live().filter((c) => c.track === track && !c.isMusic && c.startFrame < start + length && c.startFrame + c.durationFrames > start);
      if (clash.length) {
        const ofCue = clash.every((c) => c.cueId === cue.id);
        if (ofCue && !spec.keyframes?.length && plainTrigger(cue, clash)) {
          for (const c of clash) if (c.startFrame < start) w.patchClip(c.id, { durationFrames: Math.max(1, start - c.startFrame) });
          const next = clash.filter((c) => c.startFrame >= start).sort((a, b) => a.startFrame - b.startFrame)[0];
          if (next) length = Math.max(1, next.startFrame - start);
        } else if (!ofCue) {
          track = lanePick(w, folderId, pickLane(w.tracksOf(folderId), live(), start, length, null)) ?? track;
        }
      }
      const clip: Clip = {
        ...newClip(cue.id, track, start, length, cue.color, cue.name),
        folderId,
        recd: true,
        recPress: ev.pid,
        ...(ev.link === "lanternix" && spec.key ? { plKey: spec.key.split("@")[0] } : {}),
        ...(spec.keyframes?.length ? { keyframes: spec.keyframes } : {}),
      };
      const rec = spec.recOf?.(cue);
      w.putClip({ ...clip, ...followFlags(cue), ...(rec ? { rec } : {}) });
      // The report goes out with the clip: one store update per written clip.
      const folderName = w.folders.length > 1 ? `${w.folder(folderId)?.name ?? ""} ` : "";
      const text = `${spec.label} → ${cue.name} @ ${folderName}${formatTc(start, rate)}`;
      w.extra = { midiRecInfo: { ...w.s.midiRecInfo, last: text, count: ctx.take!.count + 1 } };
      return { clip: w.clips[clip.id]!, cue: w.cues[cue.id]!, fresh, folderId, text };
    });
    if (!made) return undefined;
    const { clip, cue } = made;
    ctx.fired.add(clip.id);
    markPrefired([clip.id]);
    const take = ctx.take!;
    take.count++;
    take.ids.push(clip.id);
    take.cues.add(cue.id);
    const address = cueAddress(cue);
    if (address) ctx.learn.expectAnswers(address, 3000, false);
    ctx.hooks.afterClip(clip.id, !!ev.stopped);
    if (S().activeFolderId !== folderId) ctx.setActiveFolder(folderId);
    ctx.log("●", `REC ${made.text}`);
    if (clip.follow && !clip.followSecs) void Promise.resolve(ctx.autoFollowSecs([clip.id])).catch(() => undefined);
    return made;
  }

  function startTicker() {
    if (ticker) return;
    ticker = setInterval(() => ctx.safely(tick), HOLD_TICK_MS);
  }
  function stopTicker() {
    if (ticker) clearInterval(ticker);
    ticker = null;
  }

  // Held keys' clips grow with the playhead (or the wall clock for a stopped press).
  function tick() {
    if (!ctx.held.size) return stopTicker();
    const s = S();
    const rate = fps();
    const prefire: string[] = [];
    batch(api, (w) => {
      for (const h of ctx.held.values()) {
        const cue = w.cues[h.cueId];
        const clip = w.clips[h.clipId];
        if (!cue || !clip || !(cue.mode === "hold" || h.auto)) continue;
        const len = h.stopped ? Math.round(((ctx.now() - h.at) / 1000) * rate) + 2 : folderPlayhead(s, h.folderId) - h.start + 2;
        if (len > clip.durationFrames && len < 600 * rate) w.patchClip(clip.id, { durationFrames: len });
        if (cue.mode === "hold") prefire.push(clip.id);
      }
    });
    markPrefired(prefire);
  }

  function pressKey(ev: RecEvent, key: string, opts: { sibling?: boolean; fromMap?: boolean } = {}): Written | undefined {
    const sib = !!opts.sibling;
    const prev = ctx.held.get(key);
    if (sib && prev) releaseKey(key, ev);
    else if (prev && ctx.eventTime(ev.t_ms) - prev.atx < BOUNCE_MS) return undefined;
    // Pressed again at the frame where this pass already recorded it (a repeat of the same press).
    if (!sib && !ev.stopped && ctx.hooks.inPass(key, Math.round(Number(ev.frame) || 0))) return undefined;
    // A sibling's pad may drop the press (recorded already) or make the key's cue from its own description.
    const padSpec = ctx.hooks.padSpec(ev, key, sib);
    if (!padSpec) return undefined;
    const s = S();
    const C = Object.values(s.cues).find((c) => c.midiKey === key && !c.isFolder);
    const pad = s.midiRec.pad;
    const mode = C ? undefined : pad === "hold" ? "hold" : "trigger";
    const label = midiKeyLabel(key);
    // What the recorder saw at the press: the value sent (and whether Resolume had answered it already), or, for
    // a sibling's press without an OSC target, that it has none.
    const recOf = (cue: Cue) => {
      const address = cueAddress(cue);
      if (address && !isParamCue(cue)) return { press: { address, value: 1, type: "int", seen: ctx.learn.triggerSeen(address) } };
      return sib && !address ? { midiOnly: true } : null;
    };
    const made = writeTakeClip(ev, { key, name: label, label, recOf, ...(mode ? { mode } : {}), ...padSpec });
    if (!made) return undefined;
    const { cue, clip } = made;
    const resDoes = !!opts.fromMap || (!sib && ctx.mapped.listensTo(ev.port));
    let h: HoldRecord | null = null;
    if (ev.kind !== "pc") {
      h = {
        clipId: clip.id, cueId: cue.id, start: clip.startFrame, folderId: made.folderId, at: ctx.now(), atx: ctx.eventTime(ev.t_ms),
        pos: !ev.stopped && ev.pos !== null && Number.isFinite(ev.pos) ? Math.max(0, ev.pos) : clip.startFrame,
        auto: !C && pad === "auto", forced: !C && pad !== "auto", fresh: made.fresh, val: ev.val, stopped: !!ev.stopped, bpm: sib, resDoes,
      };
      ctx.held.set(key, h);
      startTicker();
    }
    ctx.learn.onPress(ev, key, made, h, { sibling: sib, record: !sib && !isParamCue(cue) && !opts.fromMap });
    if (S().midiRec.fire && !sib && !resDoes) fireRecCue(cue.id, true);
    return made;
  }

  function releaseKey(key: string, ev: RecEvent | null) {
    const h = ctx.held.get(key);
    if (!h) return;
    ctx.held.delete(key);
    const s = S();
    const rate = fps();
    const clip = s.clips[h.clipId];
    const now = ctx.now();
    let end: number;
    if (ev && !ev.stopped && !h.stopped && (!ev.folder || ev.folder === h.folderId)) end = Math.round(ev.frame);
    else if (h.stopped || ev?.stopped) end = h.start + Math.round(((now - h.at) / 1000) * rate);
    else end = clip ? clip.startFrame + clip.durationFrames : h.start;
    const heldFor = Math.max(end - h.start, h.bpm ? 1 : Math.round(rate / 4));
    // Press and release are compared on the back end's stamps (as Resolume's answers are): a busy page that
    // handles an event late does not change how long the key was down.
    const relAt = ctx.eventTime(ev?.t_ms);
    h.heldMs = relAt - h.atx;
    ctx.heldLen.set(h.clipId, heldFor);
    ctx.learn.onRelease(h, relAt, heldFor);
    const cue = s.cues[h.cueId];
    if (clip && cue) {
      if (cue.mode === "hold" || (h.bpm && cue.mode === "float")) {
        batch(api, (w) => w.patchClip(clip.id, { durationFrames: capToNext(w, clip, heldFor) }));
        markPrefired([clip.id]);
        if (s.midiRec.fire && !h.bpm && !h.resDoes) {
          fireRecCue(cue.id, false);
          h.letGoSent = true;
        }
      } else if (h.auto && heldFor > clip.durationFrames) batch(api, (w) => w.patchClip(clip.id, { durationFrames: capToNext(w, clip, heldFor) }));
    }
    later(DECIDE_AFTER_MS, () => decide(key, h, relAt, heldFor));
  }

  // Resolume's clip state is still to come: nothing since shortly before the press (while Resolume is known to
  // talk to us), or a state that says "playing" and is too young to trust.
  function stateExpected(h: HoldRecord, address: string, relAt: number): boolean {
    const now = ctx.backNow();
    const st = ctx.learn.clipState(clipBase(address));
    if (!st || st.time < h.atx - 150) {
      const seen = !!((S().clips[h.clipId]?.rec as { press?: { seen?: boolean } } | undefined)?.press?.seen);
      const talks = !!h.mapClip || ctx.learn.lastRecAt() > now - 30_000;
      return talks && !(seen && ctx.learn.lastStateAt() < now - 30_000);
    }
    return st.value >= 2 && st.time > relAt + 30 && now - st.time < 250;
  }

  function decide(key: string, h: HoldRecord, relAt: number, heldFor: number) {
    const s = S();
    const clip = s.clips[h.clipId];
    const cue = clip?.cueId ? s.cues[clip.cueId] : undefined;
    if (!clip || !cue) return;
    const now = ctx.backNow();
    const groupEnd = ctx.learn.groupEndFor(clip.id);
    if (groupEnd !== null) return later(Math.max(0, groupEnd + 40 - now), () => decide(key, h, relAt, heldFor));
    const param = isParamCue(cue);
    const rec = (clip.rec ?? {}) as { press?: { value?: number } | null };
    if (param && rec.press?.value === undefined && now - h.atx < 490) return later(490 - (now - h.atx), () => decide(key, h, relAt, heldFor));
    const address = cueAddress(cue);
    let verdict: Verdict = null;
    let release: { address: string; value: unknown; type: string } | null = null;
    let releaseArg: OscArgRec | null = null;
    if (param) {
      const pv = h.pval ?? rec.press?.value;
      const sample = ctx.learn.samplesOf(address, relAt - 30, relAt + 260).find((x) => pv === undefined || Math.abs(x.value - pv) > 0.000001);
      if (sample) {
        releaseArg = sampleArg(sample, address);
        release = { address, value: releaseArg.value, type: releaseArg.type };
      }
      verdict = sample ? "piano" : pv !== undefined ? "trigger" : null;
    } else if (address) {
      if (h.auto && LAYER_CLIP.test(address) && now - relAt < DECIDE_MAX_MS && stateExpected(h, address, relAt)) return later(100, () => decide(key, h, relAt, heldFor));
      verdict = pianoByState(address, ctx.learn.clipState(clipBase(address)), h.atx, relAt);
    }
    const m = decideMode({
      auto: h.auto, forced: h.forced, cueMode: cue.mode, param, verdict, mapClip: !!h.mapClip, heldMs: h.heldMs ?? relAt - h.atx, heldFrames: heldFor, fps: fps(),
      siblingFloat: h.bpm && cue.mode === "float",
    });
    const label = midiKeyLabel(key);
    if (h.auto && cue.mode === "trigger" && verdict) ctx.log("·", t(verdict === "piano" ? "midirec.logStatePiano" : "midirec.logStateTrigger", { key: label }));
    let nowHold = cue.mode === "hold";
    batch(api, (w) => {
      const c = w.clips[clip.id];
      if (!c) return;
      const patch: Partial<Clip> = { rec: { ...((c.rec as object) ?? {}), held: heldFor, by: verdict, rule: m.rule, release, ...(!param && verdict ? { stopped: verdict === "piano" } : {}) } };
      if (m.length > 0 && m.length < 600 * fps()) patch.durationFrames = capToNext(w, c, m.length);
      if (releaseArg) patch.upArgs = [releaseArg];
      w.patchClip(c.id, patch);
      if (m.piano) {
        for (const k of Object.values(w.cues))
          if (k.midiKey === key && k.mode === "trigger") w.patchCue(k.id, param ? { mode: "hold", ...(releaseArg ? { upArgs: [releaseArg] } : {}) } : { mode: "hold", args: [{ type: "int", value: 1 }] });
        nowHold = true;
      }
      fixLaneOverlap(w, c.id);
      if (h.mapClip && verdict)
        for (const k of Object.values(w.cues)) if (k.midiKey === key) w.patchCue(k.id, { midiLearn: { ...((k.midiLearn as object) ?? {}), style: verdict } });
    });
    if (nowHold) {
      markPrefired([clip.id]);
      if (S().midiRec.fire && !h.letGoSent && !h.bpm && !h.resDoes) fireRecCue(cue.id, false);
    }
    if (m.piano) ctx.log("●", t("midirec.logPiano", { key: label }));
  }

  function clear() {
    stopTicker();
    for (const id of timers) clearTimeout(id);
    timers.clear();
    ctx.held.clear();
  }

  return { eventFolder, startTake, followFlags, markPrefired, fireRecCue, mergeClipRec, writeTakeClip, pressKey, releaseKey, capToNext, fixLaneOverlap, cueForKey, clear, startTicker, fps };
}

export type Takes = ReturnType<typeof createTakes>;
