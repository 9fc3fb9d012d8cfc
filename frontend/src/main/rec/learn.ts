// Learning from Resolume's answers while armed: "rec-osc" reports tell which address a press drove (a clip, a
// column, an event, a parameter), which further clips one press started (companions), and which clips the user
// started in Resolume itself (Resolume takes). Every list is bounded in time and count, so a composition that
// streams feedback cannot grow memory while armed.
import { addressLabel } from "../../shared/osc/addressLabel";
import { t } from "../../shared/texts/lang";
import { paramLabel } from "../midimap";
import type { Clip, Cue, OscArgRec } from "../store/records";
import { sampleArg } from "./args";
import type { HoldRecord, PressRecord, RecCtx, RecEvent, Written } from "./context";
import { midiKeyLabel } from "./keys";
import { answers, clipLayer, clipNumberOf, columnOf, isSelectedAlias, pickPadParam, pickTrigger, type ParamSample } from "./learnRules";
import { clipBase, type StateEntry } from "./modeRules";
import { batch, cueAddress, sameAddress } from "./work";

export const PENDING_MS = 350;
export const CONSUMED_MS = 600;
export const SAMPLES_MS = 1500;
export const RECORD_MS = 3000;
export const GROUP_MS = 450;
export const CHORD_MS = 80;
export const SETTLE_MS = 70;
const EXPECTED_MAX = 300;
const STATES_MAX = 2000;
const STATE_HIST_MAX = 4000;
const TRIG_HIST_MAX = 3000;
const LAST_PARAM_MAX = 5000;
const ADDRESS_MAX = 512;
// A sender flooding triggers or parameters must not flood the show or the page: beyond these, new ones wait out.
const PENDING_MAX = 256;
const SAMPLES_MAX = 2000;

export interface RecOscEvent {
  address: string;
  a: string;
  kind: "trigger" | "release" | "param" | "state";
  value: number | null;
  vtype: string;
  from: string;
  own: string[];
  prevMs: number | null;
  time: number;
  ev: RecEvent;
}

interface Pending {
  address: string;
  a: string;
  from: string;
  at: number;
  ev: RecEvent;
  own: boolean;
  timer: ReturnType<typeof setTimeout> | null;
}
interface Member {
  cueId: string;
  clipId: string;
  key: string;
  pressAt: number;
}
interface LearnGroup extends Member {
  until: number;
  endAt: number;
  cands: Pending[];
  timer: ReturnType<typeof setTimeout> | null;
  settling: boolean;
  members: Member[];
  lastPress: number;
  own: Set<string>;
  rec: PressRecord | null;
  // A chord cue pressed again: the address its answer is checked against.
  verify: string | null;
  done: boolean;
}

const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);
const str = (v: unknown, max: number) => (typeof v === "string" ? v.slice(0, max) : "");
const lastTwo = (address: string, sep: string) => address.split("/").filter(Boolean).slice(-2).join(sep);
export const slotName = (address: string): string => addressLabel(address) || lastTwo(address, " ");
const LOOPBACK = new Set(["127.0.0.1", "localhost", "::1"]);

// A "rec-osc" report as this page reads it; null for what cannot be one.
export function readRecOsc(raw: unknown, now: number, eventTime: (t: unknown) => number): RecOscEvent | null {
  if (!raw || typeof raw !== "object") return null;
  const r = raw as Record<string, unknown>;
  const address = str(r.address, ADDRESS_MAX + 1);
  if (!address.startsWith("/") || address.length > ADDRESS_MAX) return null;
  const kinds = ["trigger", "release", "param", "state"];
  const kind = (kinds.includes(r.kind as string) ? r.kind : r.param === true ? "param" : "trigger") as RecOscEvent["kind"];
  const own = Array.isArray(r.own) ? r.own.slice(0, 64).map((o) => (Array.isArray(o) ? str(o[0], ADDRESS_MAX) : "")).filter(Boolean) : [];
  const tms = num(r.t_ms);
  const time = tms !== null ? eventTime(tms) : now - Math.max(0, num(r.age_ms) ?? 0);
  const frame = Math.max(0, num(r.frame) ?? 0);
  const ev: RecEvent = {
    kind: "trigger", ch: 0, num: 0, val: 0, fine: null, port: "", frame, pos: num(r.pos), t_ms: tms,
    folder: typeof r.folder === "string" ? r.folder : null, running: r.running === true, src: str(r.src, 16),
  };
  return { address, a: address.toLowerCase(), kind, value: num(r.value), vtype: str(r.vtype, 8) || "float", from: str(r.from, 128), own, prevMs: num(r.prev_ms), time, ev };
}

export function createLearning(ctx: RecCtx) {
  const { api, S } = ctx;
  const now = () => ctx.backNow();
  let pending: Pending[] = [];
  let consumed = new Map<string, number>();
  let expected: { a: string; until: number; press: boolean }[] = [];
  let states = new Map<string, StateEntry>();
  let stateHist: { base: string; value: number; time: number }[] = [];
  let trigHist: { base: string; a: string; time: number }[] = [];
  let samples: (ParamSample & { frame: number; running: boolean; prevMs: number | null })[] = [];
  const lastParam = new Map<string, number>();
  let confirms = new Map<string, { clipId: string; at: number }>();
  let records: PressRecord[] = [];
  let group: LearnGroup | null = null;
  let lastStateAt = -Infinity;
  let lastRecAt = -Infinity;
  const timers = new Set<ReturnType<typeof setTimeout>>();
  const later = (ms: number, fn: () => void) => {
    const id = setTimeout(() => {
      timers.delete(id);
      ctx.safely(fn);
    }, Math.max(0, ms));
    timers.add(id);
    return id;
  };
  const cancel = (id: ReturnType<typeof setTimeout> | null) => {
    if (id === null) return;
    clearTimeout(id);
    timers.delete(id);
  };

  const consume = (a: string) => void consumed.set(a.toLowerCase(), now());
  function expectAnswers(address: string, ms = 3000, press = false) {
    const n = now();
    expected = expected.filter((e) => e.until > n);
    expected.push({ a: address.toLowerCase(), until: n + ms, press });
    if (expected.length > EXPECTED_MAX) expected = expected.slice(-200);
  }
  const isExpected = (a: string) => expected.some((e) => e.until > now() && answers(e.a, a));

  // Which of Resolume's sender addresses maps to one of the show's outputs, when the show has several.
  function outFor(from: string): string | undefined {
    const outs = S().resolumeInstances.filter((o) => o.host);
    if (outs.length < 2) return undefined;
    const host = from.replace(/:\d+$/, "").replace(/^\[|\]$/g, "").toLowerCase();
    const match = (h: string) => h === host || (LOOPBACK.has(h) && LOOPBACK.has(host));
    return outs.find((o) => match(String(o.host).trim().replace(/^\[|\]$/g, "").toLowerCase()))?.id;
  }

  const latestState = (base: string, from: number, to: number) => {
    let at = -Infinity;
    for (const e of stateHist) if (e.base === base && e.value >= 3 && e.time >= from && e.time <= to) at = Math.max(at, e.time);
    return at;
  };
  const latestTrig = (base: string, from: number, to: number) => {
    let at = -Infinity;
    for (const e of trigHist) if (e.base === base && e.time >= from && e.time <= to) at = Math.max(at, e.time);
    return at;
  };
  // Of several clips of one layer, the one Resolume showed connected last, else triggered last.
  function layerWinner(addresses: string[], from: number, to: number, fallback: string): string {
    const by = (f: (b: string) => number) => {
      let best: string | null = null;
      let at = -Infinity;
      for (const a of addresses) {
        const x = f(clipBase(a));
        if (x > at) [best, at] = [a, x];
      }
      return best;
    };
    return by((b) => latestState(b, from, to)) ?? by((b) => latestTrig(b, from, to)) ?? fallback;
  }
  const latestFor = (pressAt: number) => (address: string) => {
    const b = clipBase(address);
    const s = latestState(b, pressAt - 60, pressAt + 600);
    return s > -Infinity ? s + 1e9 : latestTrig(b, pressAt - 60, pressAt + 600);
  };

  // A trigger can be a companion of a press: not its own address, no "selected" alias, not a clip of its column.
  function mayCompanion(r: PressRecord, a: string): boolean {
    if (!r.a || r.a === a || isSelectedAlias(a) || a.includes("/columns/selected")) return false;
    const col = columnOf(r.a);
    return !(col !== null && clipNumberOf(a) === col);
  }

  function owner(a: string, T: number): PressRecord | "wait" | null {
    const cands = records.filter((r) => r.at >= T - 450 && r.at <= T + 300 && mayCompanion(r, a));
    if (!cands.length) return null;
    const early = cands.filter((r) => r.at <= T + 15);
    const preferred = early.length ? early[early.length - 1]! : cands[0]!;
    if (cands.length === 1) return preferred;
    const active = cands.filter((r) => {
      const b = clipBase(r.a!);
      return latestTrig(b, T - 40, T + 40) > -Infinity || latestState(b, T - 40, T + 40) > -Infinity;
    });
    if (active.length === 1) return active[0]!;
    if (active.length > 1) return active.includes(preferred) ? preferred : active[active.length - 1]!;
    return cands.some((r) => r !== preferred && Math.abs(r.at - preferred.at) <= 80) ? "wait" : preferred;
  }

  function claim(p: Pending) {
    cancel(p.timer);
    p.timer = null;
    pending = pending.filter((x) => x !== p);
  }

  function confirm(a: string, maxAge: number) {
    const c = confirms.get(a);
    if (!c || now() - c.at > maxAge) return;
    confirms.delete(a);
    ctx.takes.mergeClipRec(c.clipId, { press: { address: a, value: 1, type: "int", seen: true } });
  }

  // ---- companions ----
  function addCompanion(r: PressRecord, p: { address: string; a: string; from: string; at: number; ev: RecEvent }) {
    r.comps.push({ a: p.a, address: p.address, from: p.from, at: p.at, ev: p.ev, timer: null, done: false });
    timeCompanions(r);
  }
  function timeCompanions(r: PressRecord) {
    for (const c of r.comps) {
      if (c.done) continue;
      cancel(c.timer);
      if (r.relAt !== null || !r.h) c.timer = later(Math.max((r.relAt ?? r.at) + 290, c.at + 160) - now(), () => recordCompanion(r, c));
      else c.timer = later(400, () => (now() - r.at > 600_000 ? recordCompanion(r, c) : timeCompanions(r)));
    }
  }

  function recordCompanion(r: PressRecord, c: PressRecord["comps"][number]) {
    if (c.done) return;
    c.done = true;
    cancel(c.timer);
    const s = S();
    const clip = s.clips[r.clipId];
    const cue = clip?.cueId ? s.cues[clip.cueId] : undefined;
    const own = cueAddress(cue);
    if (!clip || !cue || !own || sameAddress(own, c.address)) return;
    const label = midiKeyLabel(r.key);
    const layer = clipLayer(c.address);
    const sameLayer = !!layer && layer === clipLayer(own);
    const rel = r.relAt ?? r.at;
    if (sameLayer) {
      let end = Math.min(Math.max(rel, r.at + 300), r.at + 1500);
      const next = records.find((x) => x.at > r.at);
      if (next) end = Math.min(end, Math.max(next.at, r.at + 60));
      let win = [own, c.address].reduce<string | null>((best, a) => (latestState(clipBase(a), r.at - 60, end) > (best ? latestState(clipBase(best), r.at - 60, end) : -Infinity) ? a : best), null);
      win ??= r.fired ? own : layerWinner([own, c.address], r.at - 60, end, own);
      if (clipBase(win) !== clipBase(c.address)) {
        ctx.log("·", t("midirec.logCompFlash", { key: label, slot: addressLabel(c.address) || c.address }));
        return;
      }
    }
    const hist = stateHist.filter((e) => e.base === clipBase(c.address) && e.time >= r.at - 60);
    const verdict = !hist.length ? null : hist.some((e) => e.value >= 3 && e.time <= rel + 40) && hist.some((e) => e.value <= 1 && e.time >= rel - 30 && e.time <= rel + 260) ? "piano" : "trigger";
    const piano = verdict === "piano" || (!verdict && cue.mode === "hold");
    const rate = ctx.takes.fps();
    const name = slotName(c.address);
    const out = outFor(c.from);
    const made = ctx.takes.writeTakeClip({ ...r.ev }, { address: c.address, name, label: `${label} + ${name}`, ...(out ? { oscOutId: out } : {}), dur: piano ? Math.max(1, r.heldFor ?? rate) : rate });
    if (!made) return;
    batch(api, (w) => {
      const k = w.clips[made.clip.id];
      if (!k) return;
      const after = sameLayer ? { after: r.clipId, ...(!piano && cue.mode === "hold" ? { startFrame: k.startFrame + 1 } : {}) } : {};
      w.patchClip(k.id, { ...after, rec: { ...((k.rec as object) ?? {}), comp: r.key, by: verdict } });
      if (piano) w.patchCue(made.cue.id, { mode: "hold", args: [{ type: "int", value: 1 }] });
      ctx.takes.fixLaneOverlap(w, k.id);
    });
    ctx.takes.markPrefired([made.clip.id]);
  }

  // ---- learning a key's target ----
  const takeClipsOf = (cueIds: Set<string>) => (ctx.take?.ids ?? []).filter((id) => cueIds.has(S().clips[id]?.cueId ?? ""));
  function setFollowFlags(cueIds: Set<string>) {
    batch(api, (w) => {
      for (const id of takeClipsOf(cueIds)) {
        const c = w.clips[id];
        const cue = c?.cueId ? w.cues[c.cueId] : undefined;
        const flags = cue ? ctx.takes.followFlags(cue) : {};
        if (c && flags.follow) w.patchClip(id, flags);
      }
    });
  }

  // Lengths of recorded clips that moved to a cue of another kind.
  function relength(w: Parameters<Parameters<typeof batch>[1]>[0], clip: Clip, cue: Cue) {
    const len = cue.mode === "hold" ? (ctx.heldLen.get(clip.id) ?? clip.durationFrames) : cue.mode === "float" ? clip.durationFrames : ctx.takes.fps();
    w.patchClip(clip.id, { durationFrames: ctx.takes.capToNext(w, clip, len) });
  }

  // The key's recorded cue moves onto a show cue of its folder that has the learned address.
  function adopt(key: string, recCueId: string, address: string): boolean {
    const s = S();
    const first = Object.values(s.clips).find((c) => c.cueId === recCueId);
    const folderId = first?.folderId ?? s.activeFolderId;
    const others = (s.folders.find((f) => f.id === folderId)?.children ?? []).map((id) => s.cues[id]).filter((c): c is Cue => !!c && c.id !== recCueId && sameAddress(cueAddress(c), address));
    const target = others.find((c) => !c.midiKey) ?? others.find((c) => c.midiKey === key) ?? others[0];
    if (!target) return false;
    const heldClips = new Set([...ctx.held.values()].map((h) => h.clipId));
    const moved: string[] = [];
    batch(api, (w) => {
      for (const c of Object.values(w.clips)) {
        if (c.cueId !== recCueId) continue;
        const next = w.patchClip(c.id, { cueId: target.id, color: target.color, name: target.name })!;
        moved.push(c.id);
        if (!heldClips.has(c.id) && !(target.mode === "float" && c.keyframes?.length)) relength(w, next, target);
      }
      if (!target.midiKey) w.patchCue(target.id, { midiKey: key, ...(target.recMade ? {} : { recAdopted: true }) });
      if (!Object.values(w.clips).some((c) => c.cueId === recCueId)) w.dropCue(recCueId);
      for (const id of moved) ctx.takes.fixLaneOverlap(w, id);
    });
    ctx.takes.markPrefired(moved);
    for (const h of ctx.held.values())
      if (h.cueId === recCueId) {
        h.cueId = target.id;
        h.auto = false;
      }
    if (ctx.take?.cues.has(recCueId)) ctx.take.cues.add(target.id);
    ctx.log("●", t("midirec.logAdopted", { key: midiKeyLabel(key), name: target.name }));
    return true;
  }

  function learnEvent(m: Member, address: string, from: string, chord: boolean) {
    const s = S();
    const clip = s.clips[m.clipId];
    const label = midiKeyLabel(m.key);
    const folderCues = (s.folders.find((f) => f.id === clip?.folderId)?.children ?? []).map((id) => s.cues[id]);
    if (folderCues.some((c) => c && c.id !== m.cueId && sameAddress(cueAddress(c), address)) && adopt(m.key, m.cueId, address)) {
      setFollowFlags(new Set([...Object.values(S().cues)].filter((c) => c.midiKey === m.key).map((c) => c.id)));
      ctx.log("●", t("midirec.logLearned", { key: label, address }));
      return;
    }
    const look = Object.values(s.cues).find((c) => !c.isFolder && c.midiKey !== m.key && sameAddress(cueAddress(c), address));
    const out = outFor(from);
    const changed = new Set<string>();
    batch(api, (w) => {
      for (const c of Object.values(w.cues)) {
        if (c.midiKey !== m.key || cueAddress(c)) continue;
        changed.add(c.id);
        const learn = { kind: "event", address, ...(chord ? { chord: true } : {}) };
        if (look) {
          const oscOutId = look.oscOutId ?? out;
          w.patchCue(c.id, { name: look.name, oscAddress: look.oscAddress, color: look.color, args: look.args, mode: look.mode, midiLearn: learn, ...(oscOutId ? { oscOutId } : {}) });
        } else {
          const slot = addressLabel(address);
          w.patchCue(c.id, {
            oscAddress: address, args: [{ type: "int", value: 1 }], mode: c.mode === "hold" ? "hold" : "trigger", midiLearn: learn,
            ...(c.name === label && slot ? { name: slot } : {}), ...(out ? { oscOutId: out } : {}),
          });
        }
      }
      for (const id of takeClipsOf(changed)) {
        const clip = w.clips[id]!;
        const cue = w.cues[clip.cueId!]!;
        w.patchClip(id, { name: cue.name, color: cue.color });
      }
    });
    setFollowFlags(changed);
    if (look) {
      const heldClips = new Set<string>();
      for (const h of ctx.held.values())
        if (changed.has(h.cueId)) {
          h.auto = false;
          heldClips.add(h.clipId);
        }
      batch(api, (w) => {
        for (const id of takeClipsOf(changed)) {
          const clip = w.clips[id]!;
          if (!heldClips.has(id) && ctx.heldLen.has(id)) relength(w, clip, w.cues[clip.cueId!]!);
        }
      });
    }
    ctx.log("●", t("midirec.logLearned", { key: label, address }));
  }

  function learnParam(m: Member, sample: ParamSample) {
    const address = sample.address;
    const arg = sampleArg(sample, address);
    const s = S();
    const clip = s.clips[m.clipId];
    const label = midiKeyLabel(m.key);
    const folderCues = (s.folders.find((f) => f.id === clip?.folderId)?.children ?? []).map((id) => s.cues[id]);
    const learn = { kind: "param", address, type: arg.type };
    const show = folderCues.find((c) => c && c.id !== m.cueId && sameAddress(cueAddress(c), address));
    if (show && adopt(m.key, m.cueId, address)) {
      if (!show.midiLearn) batch(api, (w) => w.patchCue(show.id, { midiLearn: learn }));
    } else {
      const out = outFor(sample.from);
      batch(api, (w) => {
        for (const c of Object.values(w.cues))
          if (c.midiKey === m.key && !cueAddress(c))
            w.patchCue(c.id, { oscAddress: address, args: [arg], mode: c.mode === "hold" ? "hold" : "trigger", midiLearn: learn, ...(c.name === label ? { name: paramLabel(address) } : {}), ...(out ? { oscOutId: out } : {}) });
      });
    }
    const c = S().clips[m.clipId];
    if (c) api.setState({ clips: { ...S().clips, [c.id]: { ...c, args: [arg] as OscArgRec[], rec: { ...((c.rec as object) ?? {}), press: { address, value: arg.value, type: arg.type, seen: true } } } } });
    for (const h of ctx.held.values()) if (h.clipId === m.clipId) h.pval = sample.value;
    consume(address);
    ctx.log("●", t("midirec.logLearned", { key: label, address }));
  }

  const tryParam = (m: Member, exclude: Set<string>) => {
    const sample = pickPadParam(samples, m.pressAt, new Set([...exclude, ...ctx.hooks.ownedAddresses(), ...ctx.hooks.knobAddresses()]));
    if (sample) learnParam(m, sample);
    else ctx.takes.mergeClipRec(m.clipId, { missing: true });
  };
  const seen = (m: Member, address: string) => ctx.takes.mergeClipRec(m.clipId, { press: { address, value: 1, type: "int", seen: true } });

  // ---- learn groups ----
  function settle(g: LearnGroup) {
    if (g.settling || g.done) return;
    g.settling = true;
    cancel(g.timer);
    g.endAt = now() + SETTLE_MS;
    g.timer = later(SETTLE_MS, () => endGroup(g));
  }

  // A chord cue's answer on a later press: the same address confirms it; another one that a second chord cue had
  // means the two were learned the wrong way round, and they swap.
  function endVerify(g: LearnGroup, cands: Pending[]) {
    const m = g.members[0]!;
    const best = pickTrigger(cands, latestFor(m.pressAt));
    if (!best || !g.verify) return;
    if (g.rec) {
      g.rec.a = best.a;
      for (const c of cands) if (c !== best && mayCompanion(g.rec, c.a)) addCompanion(g.rec, c);
    }
    const unchord = (c: Cue) => {
      const { chord: _chord, ...rest } = (c.midiLearn ?? {}) as Record<string, unknown>;
      return rest;
    };
    const moveTo = (c: Cue, address: string) => ({
      oscAddress: address,
      midiLearn: { ...unchord(c), address },
      ...(c.name === addressLabel(cueAddress(c)) && addressLabel(address) ? { name: addressLabel(address) } : {}),
    });
    const verified = g.verify;
    batch(api, (w) => {
      for (const c of Object.values(w.cues)) {
        if (c.midiKey === m.key) w.patchCue(c.id, sameAddress(best.address, verified) ? { midiLearn: unchord(c) } : moveTo(c, best.address));
        else if (!sameAddress(best.address, verified) && (c.midiLearn as { chord?: boolean } | undefined)?.chord && sameAddress(cueAddress(c), best.address))
          w.patchCue(c.id, moveTo(c, verified));
      }
    });
    if (sameAddress(best.address, verified)) return;
    seen(m, best.address);
    ctx.log("●", t("midirec.logLearned", { key: midiKeyLabel(m.key), address: best.address }));
  }

  function endGroup(g: LearnGroup) {
    if (g.done) return;
    g.done = true;
    cancel(g.timer);
    if (group === g) group = null;
    const seenA = new Set<string>();
    let cands = g.cands.filter((c) => !seenA.has(c.a) && seenA.add(c.a));
    if (g.verify) return endVerify(g, cands);
    if (g.members.length > 1) {
      const cols = new Set(cands.map((c) => columnOf(c.a)).filter((x): x is number => x !== null));
      cands = cands.filter((c) => !isSelectedAlias(c.a) && !cols.has(clipNumberOf(c.a) ?? -1));
      const members = [...g.members].sort((a, b) => a.pressAt - b.pressAt);
      members.forEach((m, i) => {
        const c = cands[i];
        if (c) {
          learnEvent(m, c.address, c.from, true);
          seen(m, c.address);
        } else tryParam(m, new Set(cands.map((x) => x.a)));
      });
      for (const c of g.cands) consume(c.a);
      return;
    }
    const m = g.members[0]!;
    if (!cands.length) return tryParam(m, new Set());
    const best = pickTrigger(cands, latestFor(m.pressAt))!;
    consume(best.a);
    for (const c of cands) expectAnswers(c.a, 3000, c === best);
    learnEvent(m, best.address, best.from, false);
    seen(m, best.address);
    if (g.rec) {
      g.rec.a = best.a;
      for (const c of cands) if (c !== best && mayCompanion(g.rec, c.a)) addCompanion(g.rec, c);
    } else for (const c of cands) consume(c.a);
  }

  function joinGroup(m: Member, rec: PressRecord | null) {
    const n = m.pressAt;
    const g = group;
    if (g && !g.done && !g.verify && n - g.lastPress <= CHORD_MS) {
      g.members.push(m);
      g.lastPress = n;
      g.until = Math.max(g.until, n + GROUP_MS);
      g.settling = false;
      cancel(g.timer);
      g.endAt = now() + GROUP_MS;
      g.timer = later(GROUP_MS, () => endGroup(g));
      return;
    }
    if (g && !g.done) endGroup(g);
    const own = ctx.hooks.ownedAddresses();
    const next: LearnGroup = { ...m, until: n + GROUP_MS, endAt: now() + GROUP_MS, cands: [], timer: null, settling: false, members: [m], lastPress: n, own, rec, verify: null, done: false };
    next.timer = later(GROUP_MS, () => endGroup(next));
    group = next;
    for (const p of [...pending])
      if (p.at >= n - 300 && !own.has(p.a)) {
        claim(p);
        next.cands.push(p);
      }
    if (next.cands.length) settle(next);
  }

  // ---- the press hand-over ----
  function pruneRecords() {
    const n = now();
    records = records.filter((r) => n - r.at < RECORD_MS || r.comps.some((c) => !c.done));
  }

  // Press times are the back end's stamps on the page clock, as the answers' times are: presses and answers
  // delivered late to a busy page still pair as they happened.
  function onPress(ev: RecEvent, key: string, made: Written, h: HoldRecord | null, opts: { sibling: boolean; record: boolean }) {
    const n = h?.atx ?? ctx.eventTime(ev.t_ms);
    const { cue, clip } = made;
    const address = cueAddress(cue);
    const a = address.toLowerCase();
    pruneRecords();
    for (const [x, c] of confirms) if (n - c.at > RECORD_MS) confirms.delete(x);
    let rec: PressRecord | null = null;
    if (opts.record) {
      const pc = ev.kind === "pc";
      rec = {
        key, clipId: clip.id, cueId: cue.id, a: address ? a : null, at: n, ev: { ...ev, frame: clip.startFrame }, h, comps: [],
        relAt: pc ? n : null, heldFor: pc ? Math.round(ctx.takes.fps() / 4) : null, fired: S().midiRec.fire && !(h?.resDoes ?? ctx.mapped.listensTo(ev.port)),
      };
      records.push(rec);
      if (h) h.press = rec;
    }
    const member = { cueId: cue.id, clipId: clip.id, key, pressAt: n };
    if (!address) {
      if (!opts.sibling) joinGroup(member, rec);
      return;
    }
    consume(a);
    expectAnswers(a, 3000, true);
    const own: Pending[] = [];
    for (const p of [...pending])
      if (p.a === a) {
        claim(p);
        consume(a);
        expectAnswers(a, 3000);
        own.push(p);
      }
    for (const r of records)
      if (r !== rec) for (const c of r.comps) if (!c.done && c.a === a && Math.abs(c.at - n) <= 300) [c.done, c.timer] = [true, (cancel(c.timer), null)];
    if (rec) {
      const owned = ctx.hooks.ownedAddresses();
      for (const p of [...pending])
        if (p.at >= n - 300 && mayCompanion(rec, p.a) && !owned.has(p.a)) {
          claim(p);
          addCompanion(rec, p);
        }
    }
    const learned = cue.midiLearn as { kind?: string; chord?: boolean } | undefined;
    if (learned?.kind === "param") later(GROUP_MS, () => readParam(clip.id, address, h, n));
    else confirms.set(a, { clipId: clip.id, at: n });
    if (learned?.chord && learned.kind !== "param" && !(group && !group.done)) {
      const g: LearnGroup = { ...member, until: n + GROUP_MS, endAt: now() + GROUP_MS, cands: own, timer: null, settling: false, members: [member], lastPress: n, own: ctx.hooks.ownedAddresses(), rec, verify: address, done: false };
      g.timer = later(GROUP_MS, () => endGroup(g));
      group = g;
      if (own.length) settle(g);
    }
  }

  // A parameter cue's value at the press, read once Resolume had time to report it.
  function readParam(clipId: string, address: string, h: HoldRecord | null, at: number) {
    const got = samplesOf(address, at - 300, at + 450)[0];
    const clip = S().clips[clipId];
    if (!clip) return;
    if (!got) {
      const cue = clip.cueId ? S().cues[clip.cueId] : undefined;
      if ((cue?.midiLearn as { cycle?: boolean } | undefined)?.cycle && !(clip.args as unknown[] | undefined)?.length) batch(api, (w) => w.dropClip(clipId));
      else ctx.takes.mergeClipRec(clipId, { press: null, missing: true });
      return;
    }
    const arg = sampleArg(got, address);
    api.setState({ clips: { ...S().clips, [clipId]: { ...clip, args: [arg], rec: { ...((clip.rec as object) ?? {}), press: { address, value: arg.value, type: arg.type, seen: true } } } } });
    if (h) h.pval = got.value;
  }

  function onRelease(h: HoldRecord, at: number, heldFor: number) {
    const r = h.press;
    if (!r) return;
    r.relAt = at;
    r.heldFor = heldFor;
    timeCompanions(r);
  }

  // ---- incoming reports ----
  function resolumeTake(p: Pending) {
    claim(p);
    const s = S();
    if (!ctx.armed() || !s.midiRec.osc || ctx.follower() || (consumed.get(p.a) ?? -Infinity) >= p.at - CONSUMED_MS || isExpected(p.a) || p.own) return;
    const name = slotName(p.address);
    const out = outFor(p.from);
    const made = ctx.takes.writeTakeClip(ctx.prepare({ ...p.ev }), { address: p.address, name, label: `Resolume ${name}`, ...(out ? { oscOutId: out } : {}) });
    consume(p.a);
    if (made) ctx.takes.mergeClipRec(made.clip.id, { src: "resolume" });
  }

  function lookUpOwner(p: Pending, retry: boolean): boolean {
    const r = owner(p.a, p.at);
    if (r === "wait" && retry) {
      later(60, () => {
        const again = owner(p.a, p.at);
        const o = again === "wait" ? records.filter((x) => x.at <= p.at + 15).pop() : again;
        if (o) addCompanion(o, p);
      });
      return true;
    }
    if (r && r !== "wait") {
      addCompanion(r, p);
      return true;
    }
    return false;
  }

  function recOsc(raw: unknown) {
    if (!ctx.armed()) return;
    const n = now();
    const e = readRecOsc(raw, n, (x) => ctx.eventTime(x));
    if (!e) return;
    const from = (raw as { from?: unknown }).from;
    if (!ctx.senders.accepts(from)) return ctx.senders.refuse(from, e.address);
    lastRecAt = n;
    if (e.kind === "state") {
      if (e.value === null) return;
      if (states.size > STATES_MAX) states = new Map();
      const base = clipBase(e.address);
      states.set(base, { value: e.value, time: e.time });
      stateHist.push({ base, value: e.value, time: e.time });
      if (stateHist.length > STATE_HIST_MAX || stateHist[0]!.time < n - 20_000) stateHist = stateHist.filter((x) => x.time >= n - 20_000).slice(-3000);
      lastStateAt = n;
      return;
    }
    if (e.kind === "release" || (e.kind === "trigger" && ctx.hooks.padSync(e.a))) return;
    if (e.kind === "param") {
      let old = 0;
      while (old < samples.length && samples[old]!.time < n - SAMPLES_MS) old++;
      if (old) samples = samples.slice(old);
      if (e.value !== null) {
        if (samples.length >= SAMPLES_MAX) samples = samples.slice(-SAMPLES_MAX / 2);
        if (lastParam.size > LAST_PARAM_MAX) lastParam.clear();
        lastParam.set(e.a, Math.min(1, Math.max(0, e.value)));
        const sample = { address: e.address, from: e.from, time: e.time, frame: e.ev.pos ?? e.ev.frame, running: e.ev.running, value: e.value, type: e.vtype, prevMs: e.prevMs };
        samples.push(sample);
        ctx.hooks.knobParam(sample);
      }
      return;
    }
    if (ctx.follower()) return;
    trigHist.push({ base: clipBase(e.address), a: e.a, time: e.time });
    if (trigHist.length > TRIG_HIST_MAX) trigHist = trigHist.slice(-2000);
    for (const [a, at] of consumed) if (at < n - CONSUMED_MS) consumed.delete(a);
    if (ctx.mapped.inWindow(e.time)) return consume(e.a);
    const own = e.own.some((x) => answers(x, e.a));
    const expect = isExpected(e.a);
    const owned = ctx.hooks.ownedAddresses().has(e.a);
    const p: Pending = { address: e.address, a: e.a, from: e.from, at: e.time, ev: e.ev, own, timer: null };
    const g = group;
    if (g && !g.done && e.time <= g.until && !g.own.has(e.a) && !owned && ((!own && !expect) || g.verify)) {
      g.cands.push(p);
      consume(e.a);
      return settle(g);
    }
    if (consumed.has(e.a)) return confirm(e.a, 450);
    const pressExact = expected.some((x) => x.press && x.until > n && x.a === e.a);
    if (!own && !pressExact && !owned && lookUpOwner(p, true)) return;
    if (own || expect) {
      confirm(e.a, 3000);
      return consume(e.a);
    }
    if (pending.length >= PENDING_MAX) return;
    p.timer = later(PENDING_MS, () => resolumeTake(p));
    pending.push(p);
  }

  // Claims the Resolume triggers of the last 300 ms as effects of a press Resolume's map handles.
  function claimRecent() {
    const n = now();
    for (const p of [...pending])
      if (p.at >= n - 300) {
        claim(p);
        consume(p.a);
      }
  }

  // A press that turned out to be a knob's first message: its press record goes, and it leaves an open learn
  // group (the next member becomes the main press; a group left without members ends without result).
  function dropPress(clipId: string) {
    records = records.filter((r) => r.clipId !== clipId);
    const g = group;
    if (!g || g.done || !g.members.some((m) => m.clipId === clipId)) return;
    g.members = g.members.filter((m) => m.clipId !== clipId);
    const next = g.members[0];
    if (next) {
      if (g.clipId === clipId) Object.assign(g, { cueId: next.cueId, clipId: next.clipId, key: next.key, pressAt: next.pressAt, rec: null });
      return;
    }
    g.done = true;
    cancel(g.timer);
    group = null;
  }

  function flushCompanions() {
    for (const r of records) for (const c of r.comps) if (!c.done) recordCompanion(r, c);
    records = [];
  }

  function clear() {
    for (const id of timers) clearTimeout(id);
    timers.clear();
    pending = [];
    consumed = new Map();
    expected = [];
    states = new Map();
    stateHist = [];
    trigHist = [];
    samples = [];
    confirms = new Map();
    records = [];
    group = null;
  }

  function samplesOf(address: string, from: number, to: number) {
    const a = address.toLowerCase();
    return samples.filter((x) => x.address.toLowerCase() === a && x.time >= from && x.time <= to);
  }

  const triggerSeen = (address: string) => {
    const a = address.toLowerCase();
    return trigHist.some((x) => x.a === a && x.time >= now() - 1000);
  };

  return {
    recOsc, onPress, onRelease, expectAnswers, claimRecent, dropPress, flushCompanions, clear, samplesOf, triggerSeen, outFor, layerWinner, consume,
    lastParam: (address: string) => lastParam.get(address.toLowerCase()),
    // The last value of every parameter (lower-case address), and the samples from a time on.
    paramValues: () => new Map(lastParam),
    samplesSince: (from: number) => samples.filter((x) => x.time >= from),
    adopt,
    clipState: (base: string) => states.get(base),
    lastRecAt: () => lastRecAt,
    lastStateAt: () => lastStateAt,
    groupEndFor: (clipId: string) => (group && !group.done && group.members.some((m) => m.clipId === clipId) ? group.endAt : null),
    groupCues: () => (group && !group.done ? group.members.map((m) => m.cueId) : []),
    sizes: () => ({ pending: pending.length, consumed: consumed.size, expected: expected.length, states: states.size, stateHist: stateHist.length, trigHist: trigHist.length, samples: samples.length, lastParam: lastParam.size, confirms: confirms.size, records: records.length }),
  };
}

export type Learning = ReturnType<typeof createLearning>;
