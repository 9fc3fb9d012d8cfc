// The page's own firing: used while no schedule is installed in the cue engine (browser preview, before the
// first install, after a failed one) and for cues fired by hand. Timeline clips are sent from the same items the
// engine gets (per-clip arguments, the Piano clip's own down and up arguments, nothing from locked lanes or muted
// clips), so the show sounds the same whichever side fires. Also the cue log and the mirror of engine reports.
import { t } from "../../shared/texts/lang";
import { addressValueSpec, normalise } from "../../shared/osc/valueTypes";
import { clipsOfFolder } from "../store/helpers";
import { pushLog } from "../store/log";
import type { Clip, Cue } from "../store/records";
import type { CoreApi, CoreState } from "../store/types";
import { firing } from "./fired";
import { curveAt } from "../store/editing";
import { cueMessages, cueMore, oscTargets, type MessageSet, type OscArgOut } from "./messages";
import type { NativePush } from "./nativePush";
import { scheduleFps, strictTolerance, clipOrd } from "./schedule";
import type { SchedMsg } from "./scheduleItems";

export type OscSend = (host: string, port: number, address: string, args: OscArgOut[]) => Promise<unknown>;

export interface CueReport {
  folder?: string;
  frame?: number;
  ids?: string[];
  gap?: number;
  down?: string[];
  up?: string[];
  held?: number;
  paused?: string[];
  resumed?: string[];
  session?: number;
}

export function createFiring(api: CoreApi, send: OscSend, native: Pick<NativePush, "mutedClipIds" | "itemsFor">, now = () => Date.now()) {
  const S = () => api.getState();
  const log = (dir: string, msg: string) => pushLog(api, dir, msg);
  const heldClips = new Set<string>();
  const activeRampClips = new Set<string>();
  const lastRampValues = new Map<string, number>();
  let lastRound = 0;
  const coalesced = new Map<string, { host: string; port: number; address: string; args: OscArgOut[] }>();
  let interval: ReturnType<typeof setInterval> | null = null;
  let lastWarnAt = -Infinity;
  const reportListeners = new Map<string, (r: CueReport, s: CoreState) => void>();
  // Hears what the page fires, with the cue it came from (a light shows a choice only for a cue that sets one).
  let fireHook: ((msgs: { address: string; args: OscArgOut[] }[], cue: Cue) => void) | null = null;

  function sendNow(host: string, port: number, address: string, args: OscArgOut[]) {
    try {
      send(host, port, address, args).catch((e: unknown) => {
        const n = now();
        if (n - lastWarnAt < 2000) return;
        lastWarnAt = n;
        log("!", `OSC → ${host}:${port} ${address}: ${e instanceof Error ? e.message : String(e)}`);
      });
    } catch {
      /* a send that throws at once is ignored */
    }
  }

  function sendOsc(host: string, port: number, address: string, args: OscArgOut[], coalesce = false) {
    if (!coalesce) return sendNow(host, port, address, args);
    coalesced.set(`${host}:${port}|${address}`, { host, port, address, args });
    if (interval) return;
    interval = setInterval(() => {
      if (!coalesced.size) {
        clearInterval(interval!);
        interval = null;
        return;
      }
      const batch = [...coalesced.values()];
      coalesced.clear();
      for (const m of batch) sendNow(m.host, m.port, m.address, m.args);
    }, 33);
  }

  const sendMsgs = (msgs: SchedMsg[], coalesce = false) => msgs.forEach((m) => sendOsc(m.host, m.port, m.address, m.args, coalesce));

  function logCueSent(cue: Cue | undefined, set: MessageSet | null, note = "") {
    if (!cue || !set) return;
    if (set.skip === "protocol") log("→", t("store.notBridged", { protocol: cue.protocol, address: cue.oscAddress }));
    else if (set.skip === "invalid") log("!", t("store.cueNotSentInvalid", { name: cue.name }));
    else if (set.skip === "noTarget") log("!", t("store.cueNotSentNoTarget", { name: cue.name }));
    else if (!set.skip)
      log("→", `${set.targets.map((x) => `${x.host}:${x.port}`).join(", ")}  ${set.address} ${set.args.map((a) => String(a.value)).join(" ")}${note}`);
  }

  function callHook(set: MessageSet, cue: Cue) {
    if (!fireHook || set.skip) return;
    try {
      fireHook([{ address: set.address, args: set.args }, ...cueMore(cue)], cue);
    } catch {
      /* a failing hook does not stop firing */
    }
  }

  // A cue fired by hand (no clip): the cue's own message set.
  function fireCue(cue: Cue) {
    const set = cueMessages(cue, S().resolumeInstances);
    if (set.skip) return logCueSent(cue, set);
    for (const tg of set.targets) sendOsc(tg.host, tg.port, set.address, set.args, cue.mode === "float");
    for (const m of cueMore(cue)) for (const tg of set.targets) sendOsc(tg.host, tg.port, m.address, m.args);
    logCueSent(cue, set);
    callHook(set, cue);
  }

  const lockedLanes = (s: CoreState, folderId: string) => new Set((s.folders.find((f) => f.id === folderId)?.tracks ?? []).filter((tr) => tr.locked).map((tr) => tr.id));

  // A timeline clip: exactly the engine's clip item.
  function fireClip(id: string) {
    const s = S();
    const clip = s.clips[id];
    if (!clip) return;
    firing.fired.add(id);
    const cue = clip.cueId ? s.cues[clip.cueId] : undefined;
    if (!cue || !cue.enabled || clip.hidden || native.mutedClipIds.has(id) || lockedLanes(s, clip.folderId).has(clip.track)) return;
    const set = cueMessages(cue, s.resolumeInstances, Array.isArray(clip.args) && clip.args.length ? clip.args : undefined);
    const item = native.itemsFor(clip, cue, s).clip;
    if (item) sendMsgs(item.msgs, cue.mode === "float");
    logCueSent(cue, set);
    callHook(set, cue);
  }

  const clipEnd = (c: Clip) => c.startFrame + Math.max(1, Math.round(c.durationFrames));
  const isStrict = (c: Clip, s: CoreState) => {
    const cue = c.cueId ? s.cues[c.cueId] : undefined;
    return native.itemsFor(c, cue!, s).clip?.strict ?? !!c.startOnly;
  };

  function fireTouched(folderId: string | null, a: number, b: number, opts: { land?: boolean; catchFrom?: number } = {}) {
    if (!folderId) return;
    const s = S();
    const folder = s.folders.find((f) => f.id === folderId);
    const tol = strictTolerance(scheduleFps(s.fps));
    const locked = lockedLanes(s, folderId);
    const clips = clipsOfFolder(s.clips, folderId);
    const candidates = clips.filter((c) => {
      const cue = c.cueId ? s.cues[c.cueId] : undefined;
      if (c.isMusic || c.hidden || locked.has(c.track) || native.mutedClipIds.has(c.id) || firing.fired.has(c.id) || !cue || cue.mode === "hold" || c.startFrame > b) return false;
      if (isStrict(c, s)) return (opts.land || c.startFrame > a) && b - c.startFrame <= tol;
      if (opts.land) return b < clipEnd(c) || (opts.catchFrom !== undefined && c.startFrame > opts.catchFrom);
      return clipEnd(c) > a + 1;
    });
    const index = new Map((folder?.tracks ?? []).map((tr, i) => [tr.id, i]));
    candidates.sort((x, y) => x.startFrame - y.startFrame || clipOrd(x, index) - clipOrd(y, index));
    for (const c of candidates) {
      const cue = s.cues[c.cueId!]!;
      if (cue.mode === "float" && c.keyframes && c.keyframes.length) firing.fired.add(c.id);
      else fireClip(c.id);
    }
    const now2 = S();
    for (const id of [...firing.fired]) {
      const c = now2.clips[id];
      if (!c || c.folderId !== folderId || !(c.startFrame <= b && b < clipEnd(c))) firing.fired.delete(id);
    }
    reconcileHolds(b);
  }

  function sendHold(clip: Clip, cue: Cue, down: boolean) {
    const item = native.itemsFor(clip, cue, S()).hold;
    if (!item) return;
    sendMsgs(down ? item.down : item.up);
    log(down ? "▼" : "▲", t(down ? "store.holdDown" : "store.holdUp", { address: cue.oscAddress }));
  }

  function reconcileHolds(f: number) {
    const s = S();
    const folderId = s.playingFolderId;
    const allowed = (s.running || (s.ltc.reading && s.ltc.locked)) && !!folderId;
    const tol = strictTolerance(scheduleFps(s.fps));
    const locked = folderId ? lockedLanes(s, folderId) : new Set<string>();
    const own = folderId ? clipsOfFolder(s.clips, folderId) : [];
    for (const c of own) {
      const cue = c.cueId ? s.cues[c.cueId] : undefined;
      if (!cue || cue.mode !== "hold") continue;
      if (native.mutedClipIds.has(c.id)) {
        heldClips.delete(c.id);
        continue;
      }
      const down = heldClips.has(c.id);
      const should =
        allowed && !c.isMusic && !c.hidden && !locked.has(c.track) && cue.enabled && c.startFrame <= f && f < c.startFrame + c.durationFrames &&
        (!isStrict(c, s) || down || f - c.startFrame <= tol);
      if (should && !down) {
        heldClips.add(c.id);
        sendHold(c, cue, true);
      } else if (!should && down) {
        heldClips.delete(c.id);
        sendHold(c, cue, false);
      }
    }
    for (const id of [...heldClips]) {
      const c = s.clips[id];
      if (c && c.folderId === folderId) continue;
      heldClips.delete(id);
      if (c && !native.mutedClipIds.has(id) && c.cueId && s.cues[c.cueId]) sendHold(c, s.cues[c.cueId]!, false);
    }
  }

  function releaseAllHolds() {
    const s = S();
    for (const id of [...heldClips]) {
      heldClips.delete(id);
      const c = s.clips[id];
      if (c && c.cueId && s.cues[c.cueId]) sendHold(c, s.cues[c.cueId]!, false);
    }
  }

  function sendRampValue(c: Clip, place: number) {
    const s = S();
    const cue = c.cueId ? s.cues[c.cueId] : undefined;
    if (c.hidden || !c.keyframes || !c.keyframes.length || !cue || !cue.enabled || cue.mode !== "float" || !cue.oscAddress || cue.oscAddress.includes("*")) return;
    const kf = [...c.keyframes].sort((x, y) => x.t - y.t);
    const v = curveAt(kf, place);
    if (!Number.isFinite(v)) return;
    const spec = addressValueSpec(cue.oscAddress);
    const value = spec?.kind === "int" ? Math.round(v) : (normalise(spec, v) as number);
    if (!Number.isFinite(value)) return;
    const last = lastRampValues.get(c.id);
    if (last !== undefined && (spec?.kind === "int" ? last === value : Math.abs(last - value) < 0.0005)) return;
    const targets = oscTargets(cue, s.resolumeInstances);
    if (!targets.length) return;
    lastRampValues.set(c.id, value);
    const args: OscArgOut[] = [{ type: spec?.kind === "int" ? "int" : "float", value }];
    for (const tg of targets) sendOsc(tg.host, tg.port, cue.oscAddress, args, true);
  }

  function sendKeyframedOsc(f: number) {
    const s = S();
    const folderId = s.playingFolderId;
    const tol = strictTolerance(scheduleFps(s.fps));
    const finishing = [...activeRampClips].filter((id) => {
      const c = s.clips[id];
      return !c || c.folderId !== folderId || !(c.startFrame <= f && f <= c.startFrame + c.durationFrames);
    });
    const n = now();
    const throttled = n - lastRound < 28;
    if (throttled && !finishing.length) return;
    if (!throttled) lastRound = n;
    for (const id of finishing) {
      activeRampClips.delete(id);
      const c = s.clips[id];
      if (c && c.folderId === folderId && f > c.startFrame + c.durationFrames) sendRampValue(c, 1);
    }
    if (throttled || !folderId) return;
    for (const c of clipsOfFolder(s.clips, folderId)) {
      if (c.isMusic || c.hidden || !c.keyframes || !c.keyframes.length) continue;
      if (!(c.startFrame <= f && f <= c.startFrame + c.durationFrames)) continue;
      if (c.startOnly && !activeRampClips.has(c.id) && f - c.startFrame > tol) continue;
      activeRampClips.add(c.id);
      sendRampValue(c, c.durationFrames ? (f - c.startFrame) / c.durationFrames : 0);
    }
  }

  function resetAll() {
    releaseAllHolds();
    activeRampClips.clear();
    lastRampValues.clear();
    lastRound = 0;
  }
  firing.resetHooks.push(resetAll);

  function followName(id: string, s: CoreState): string | null {
    const [clipId, layerPart] = id.split("#");
    const c = s.clips[clipId!];
    const cue = c?.cueId ? s.cues[c.cueId] : undefined;
    if (!cue) return null;
    return layerPart === undefined ? cue.name : `${cue.name} · Layer ${layerPart.replace(/^g/, "")}`;
  }

  function mirrorNative(r: CueReport, note = "") {
    const s = S();
    for (const l of reportListeners.values()) {
      try {
        l(r, s);
      } catch {
        /* ignored */
      }
    }
    if ((r.held ?? 0) > 0) note += `  ${t("store.heldByBackup")}`;
    const cueOf = (id: string) => {
      const c = s.clips[id];
      return c?.cueId ? s.cues[c.cueId] : undefined;
    };
    for (const id of r.up ?? []) {
      const cue = cueOf(id);
      if (cue) log("▲", t("store.holdUp", { address: cue.oscAddress }));
    }
    for (const id of r.ids ?? []) {
      firing.fired.add(id);
      const cue = cueOf(id);
      if (cue) logCueSent(cue, cueMessages(cue, s.resolumeInstances), note);
    }
    for (const id of r.down ?? []) {
      const cue = cueOf(id);
      if (cue) log("▼", t("store.holdDown", { address: cue.oscAddress }));
    }
    for (const id of r.paused ?? []) {
      const name = followName(id, s);
      if (name) log("⏸", t("follow.logPaused", { name }));
    }
    for (const id of r.resumed ?? []) {
      const name = followName(id, s);
      if (name) log("▶", t("follow.logResumed", { name }));
    }
  }

  return {
    sendOsc,
    fireCue,
    fireClip,
    fireTouched,
    fireCrossed: (a: number, b: number, opts?: { land?: boolean; catchFrom?: number }) => fireTouched(S().playingFolderId, a, b, opts),
    fireCuesAtFrame: (f: number) => fireTouched(S().playingFolderId ?? S().activeFolderId, f, f, { land: true }),
    reconcileHolds,
    releaseAllHolds,
    sendKeyframedOsc,
    mirrorNative,
    ltcNote: (r: CueReport) => ((r.gap ?? 0) > 2 ? `  ${t("store.cueLate", { n: r.gap })}` : ""),
    onReport: (key: string, fn?: (r: CueReport, s: CoreState) => void) => (fn ? reportListeners.set(key, fn) : reportListeners.delete(key)),
    setFireHook: (fn: unknown) => (fireHook = typeof fn === "function" ? (fn as typeof fireHook) : null),
    heldClips,
    firedMarks: firing.fired,
  };
}

export type Firing = ReturnType<typeof createFiring>;
