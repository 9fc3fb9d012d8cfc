// The recorder `midiRec`: preferences, arming and disarming (one arming = one take = one undo step), the
// back-end inputs it switches, and the routing of each "midi-in" event to the press, release and knob paths.
import { t } from "../../shared/texts/lang";
import { asConfig, asStatus } from "../backup/backupRules";
import { protectedCues, isRecCue } from "../store/editing";
import { folderPlayhead } from "../store/helpers";
import type { CoreState } from "../store/types";
import { pushLog } from "../store/log";
import { noHooks, type RecCtx, type RecDeps, type RecEvent, type RecHooks } from "./context";
import { BPM_PORT, midiKey } from "./keys";
import { createLearning } from "./learn";
import { createMapped } from "./mapped";
import { PREFS_KEY, readRecPrefs, recPrefsText, type RecPrefs } from "./prefs";
import { ccIsKnob, createDupFilter, createEventClock } from "./routing";
import { createTakes } from "./takes";
import { batch } from "./work";

export const PORT_POLL_MS = 2000;
const FOLLOWER_LOG_MS = 4000;
const KINDS = ["on", "off", "cc", "pc", "pb"];
const MAX_PORT = 200;

const isInt = (v: unknown, lo: number, hi: number): v is number => typeof v === "number" && Number.isInteger(v) && v >= lo && v <= hi;
const finite = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);

// A "midi-in" event as the paths read it; null for one with a missing or out-of-range field.
export function readMidiIn(raw: unknown): RecEvent | null {
  if (!raw || typeof raw !== "object") return null;
  const r = raw as Record<string, unknown>;
  const kind = String(r.kind);
  if (!KINDS.includes(kind) || !isInt(r.ch, 1, 16) || !isInt(r.val, 0, 127)) return null;
  if (kind !== "pb" && !isInt(r.num, 0, 127)) return null;
  const ev: RecEvent = {
    kind, ch: r.ch, num: kind === "pb" ? 0 : (r.num as number), val: r.val, fine: finite(r.fine), port: typeof r.port === "string" ? r.port.slice(0, MAX_PORT) : "",
    frame: Math.max(0, finite(r.frame) ?? 0), pos: finite(r.pos), t_ms: finite(r.t_ms), folder: typeof r.folder === "string" ? r.folder : null,
    running: r.running === true, src: typeof r.src === "string" ? r.src.slice(0, 16) : "",
  };
  if (r.link === "lanternix") ev.link = "lanternix";
  if (r.pad && typeof r.pad === "object") ev.pad = r.pad;
  return ev;
}

// A backup machine that follows another one does not record: the leader's show comes to it by itself.
export function followsMain(s: Pick<CoreState, "backupConfig" | "backupStatus">): boolean {
  const c = asConfig(s.backupConfig);
  const st = asStatus(s.backupStatus);
  return !!c?.enabled && !!c.follow && !!st?.source && typeof st.source === "object";
}
export const followerName = (s: Pick<CoreState, "backupStatus">): string => {
  const src = asStatus(s.backupStatus)?.source as { name?: unknown } | null | undefined;
  return typeof src?.name === "string" && src.name ? src.name : "?";
};

export function createMidiRec(deps: RecDeps, hooks: RecHooks = noHooks()) {
  const { api } = deps;
  const S = () => api.getState();
  const clock = createEventClock(deps.now, deps.wall);
  const dup = createDupFilter();
  const timing = { midi: [] as number[], osc: [] as number[] };
  let poll: ReturnType<typeof setInterval> | null = null;
  let started = false;
  let lastFollowerLog = -Infinity;

  const ctx = {
    ...deps,
    S,
    hooks,
    held: new Map(),
    heldLen: new Map(),
    take: null,
    armed: () => S().midiRec.armed,
    follower: () => followsMain(S()),
    log: (marker: string, text: string) => pushLog(api, marker, text),
    safely: (fn: () => void) => {
      try {
        fn();
      } catch (e) {
        console.error(e);
      }
    },
    nextPid: () => clock.nextPid(),
    eventTime: (x: unknown) => clock.eventTime(x),
    backNow: () => clock.backNow(),
    prepare: (ev: RecEvent) => {
      if (!ev.running) {
        const s = S();
        ev.running = true;
        ev.stopped = true;
        ev.folder = s.activeFolderId;
        ev.frame = Math.max(0, Math.round(folderPlayhead(s, s.activeFolderId)));
      }
      ev.pid = clock.nextPid();
      return ev;
    },
  } as unknown as RecCtx;
  ctx.takes = createTakes(ctx);
  ctx.learn = createLearning(ctx);
  ctx.mapped = createMapped(ctx);
  const { takes, learn, mapped } = ctx;

  const prefsOf = (s = S()): RecPrefs => {
    const { armed: _a, ...p } = s.midiRec;
    return p;
  };
  const storePrefs = () => deps.storage.set(PREFS_KEY, recPrefsText(prefsOf()));

  async function pollPorts() {
    try {
      const r = (await deps.bridge.midiList()) as { ports?: unknown; open?: unknown } | null;
      const list = (v: unknown) => (Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : []);
      const ports = list(r?.ports);
      const open = list(r?.open);
      const info = S().midiRecInfo;
      if (JSON.stringify([ports, open]) !== JSON.stringify([info.ports, info.open])) api.setState({ midiRecInfo: { ...S().midiRecInfo, ports, open } });
    } catch {
      /* the lists keep their last value */
    }
  }

  function applyInputs() {
    const r = S().midiRec;
    void deps.bridge.midiSetEnabled(r.armed && r.midi).catch(() => undefined);
    void deps.bridge.recOscSet(r.armed && (r.osc || r.midi)).catch(() => undefined);
    if (r.armed && !poll) {
      void pollPorts();
      poll = setInterval(() => void pollPorts(), PORT_POLL_MS);
    } else if (!r.armed && poll) {
      clearInterval(poll);
      poll = null;
    }
  }

  function setRecPrefs(patch: Partial<RecPrefs>) {
    const before = S().midiRec;
    api.setState({ midiRec: { ...before, ...patch } });
    storePrefs();
    applyInputs();
    if ("follow" in patch && patch.follow !== before.follow) void Promise.resolve(deps.native.push()).catch(() => undefined);
  }

  function clearArming() {
    takes.clear();
    learn.clear();
    mapped.clear();
    dup.clear();
  }

  function setRecArmed(on: boolean) {
    const s = S();
    if (on) {
      if (s.midiRec.armed) return;
      if (followsMain(s)) return ctx.log("!", t("midirec.logFollower", { name: followerName(s) }));
      clearArming();
      ctx.take = null;
      hooks.openReplacePass();
      api.setState({ midiRec: { ...s.midiRec, armed: true, shown: true }, midiRecInfo: { ...s.midiRecInfo, count: 0, last: "" } });
      storePrefs();
      ctx.log("●", t("midirec.logArmed"));
      applyInputs();
      void mapped.loadResolumeMap();
      return;
    }
    if (!s.midiRec.armed) return;
    hooks.endKnobs();
    learn.flushCompanions();
    const take = ctx.take;
    if (take) ctx.log("●", t("midirec.logDone", { n: take.count }));
    hooks.closeReplacePass();
    if (take?.cues.size)
      batch(api, (w) => {
        const used = new Set(Object.values(w.clips).map((c) => c.cueId));
        for (const id of take.cues) if (isRecCue(w.cues[id]) && !used.has(id)) w.dropCue(id);
      });
    clearArming();
    api.setState({ midiRec: { ...S().midiRec, armed: false, shown: true }, midiRecInfo: { ...S().midiRecInfo, last: "" } });
    storePrefs();
    applyInputs();
  }

  const measured = (list: number[], fn: () => void) => {
    const t0 = performance.now();
    ctx.safely(fn);
    list.push(performance.now() - t0);
    if (list.length > 4096) list.splice(0, 2048);
  };

  function route(raw: unknown) {
    const s = S();
    if (!s.midiRec.armed || !s.midiRec.midi) return;
    if (followsMain(s)) {
      if (deps.now() - lastFollowerLog >= FOLLOWER_LOG_MS) {
        lastFollowerLog = deps.now();
        ctx.log("!", t("midirec.logFollower", { name: followerName(s) }));
      }
      return;
    }
    const ev0 = readMidiIn(raw);
    if (!ev0) return;
    clock.eventTime(ev0.t_ms);
    const bpm = ev0.port === BPM_PORT;
    if (!bpm && !dup.accept(ev0, deps.now())) return;
    if (bpm && !ev0.running && ev0.kind !== "off") return;
    const ev = ctx.prepare(ev0);
    const key = midiKey(ev);
    if (hooks.padPress(ev, key)) return;
    const sibling = bpm || ev.link === "lanternix";
    if (!sibling) {
      const mt = mapped.targets(ev, ev.port);
      if (mt.ignore) return;
      if (mt.targets.length) return mapped.recordMapped(ev, key, mt.targets);
    }
    switch (ev.kind) {
      case "cc": {
        const h = ctx.held.get(key);
        const cue = Object.values(S().cues).find((c) => c.midiKey === key && !c.isFolder);
        const knob = ccIsKnob({ v: ev.val, knobRuns: hooks.knobRuns(key), held: h ? { fresh: h.fresh, val: h.val } : null, cueMode: cue ? cue.mode : null });
        if (!knob) return ev.val > 0 ? void takes.pressKey(ev, key) : takes.releaseKey(key, ev);
        if (h?.fresh) {
          // The first message of a knob looked like a button press: its provisional clip gives way to the knob take.
          ctx.held.delete(key);
          learn.dropPress(h.clipId);
          batch(api, (w) => w.dropClip(h.clipId));
          if (ctx.take) {
            ctx.take.count = Math.max(0, ctx.take.count - 1);
            ctx.take.ids = ctx.take.ids.filter((id) => id !== h.clipId);
          }
          hooks.knobFromPress(ev, key, { frame: h.stopped ? h.start : h.pos, value: Math.min(1, h.val / 127), at: h.atx });
        }
        return hooks.knobSample(ev, key);
      }
      case "pb":
        return hooks.knobSample(ev, key);
      case "off":
        return takes.releaseKey(key, ev);
      default:
        takes.pressKey(ev, key, { sibling: bpm || (ev.link === "lanternix" && !!(ev.pad as { address?: unknown } | undefined)?.address) });
    }
  }

  const recMidi = (raw: unknown) => measured(timing.midi, () => route(raw));
  const recOsc = (raw: unknown) => measured(timing.osc, () => learn.recOsc(raw));

  function startMidiRec() {
    if (started) return;
    started = true;
    api.setState({ midiRec: { ...readRecPrefs(deps.storage.get(PREFS_KEY)), armed: false } });
    protectedCues.provider = () => new Set([...[...ctx.held.values()].map((h) => h.cueId), ...learn.groupCues(), ...hooks.padCues()]);
    void deps.bridge.onMidiIn((e) => recMidi(e)).catch(() => undefined);
    void deps.bridge.onRecOsc((e) => recOsc(e)).catch(() => undefined);
    api.subscribe((s, p) => {
      if (s.midiRec.armed && (s.backupConfig !== p.backupConfig || s.backupStatus !== p.backupStatus) && followsMain(s)) setRecArmed(false);
    });
    applyInputs();
  }

  return {
    ctx,
    startMidiRec, setRecPrefs, setRecArmed, recMidi, recOsc, applyInputs,
    loadResolumeMap: mapped.loadResolumeMap,
    _setResolumeMap: mapped.setMap,
    timing: () => ({ midi: [...timing.midi], osc: [...timing.osc] }),
    sizes: () => ({ ...learn.sizes(), held: ctx.held.size, dup: dup.size() }),
  };
}

export type MidiRec = ReturnType<typeof createMidiRec>;
