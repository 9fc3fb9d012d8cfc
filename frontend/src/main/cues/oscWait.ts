// Questions to Resolume over OSC: send the address with "?" and wait for its echo on the OSC input. On top of
// that, the lengths and play modes of followed Resolume clips and columns, their caches (one question per
// address at a time), and when the questions are asked by themselves. Answers come from the network: values
// that are not finite, out of range or unknown are ignored, and answers nobody waits for are dropped.
import type { OscInMessage } from "../osc/monitorFilter";
import type { Timers } from "../osc/timers";
import { isFollowMode } from "../store/helpers";
import type { Clip, Cue, FollowClip, FollowMode } from "../store/records";
import type { CoreApi, CoreState } from "../store/types";
import { clipPath, columnSlot, groupClipPath, layerClipSlot } from "./follow";
import { oscTargets, type Target } from "./messages";

export const QUERY_TIMEOUT_MS = 1500;
export const QUERY_SEND_DELAY_MS = 60;
export const WEEK_SECONDS = 604800;
export const MISSING_SPACING_MS = 20000;
export const MODES_AFTER_EMPTY_MS = 1500;
const LAYERS = 48;
const GROUP_LAYERS = 16;
const DURATION = "/transport/position/behaviour/duration";
const PLAYMODE = "/transport/position/behaviour/playmode";

const DECIMAL = /^\s*[-+]?(\d+\.?\d*|\.\d+)(e[-+]?\d+)?\s*$/i;
// A number, or a text that is a plain decimal number; anything else is NaN.
const plainNumber = (v: unknown): number => (typeof v === "number" ? v : typeof v === "string" && DECIMAL.test(v) ? Number(v) : NaN);

// A duration answer: a value up to 1 is a fraction of a week; lengths from 0.1 s to 24 h count, 3 decimals.
export function secondsOfAnswer(v: unknown): number | null {
  const n = plainNumber(v);
  if (!Number.isFinite(n) || n <= 0) return null;
  const s = n <= 1 ? n * WEEK_SECONDS : n;
  return s >= 0.1 && s <= 86400 ? Math.round(s * 1000) / 1000 : null;
}

const MODE_BY_NUMBER: Record<number, FollowMode> = { 0: "loop", 1: "bounce", 2: "random", 3: "once", 4: "hold", 5: "once", 6: "once" };

// Resolume's play mode as text or as its index (whole, or a quarter step of a normalised value).
export function playmodeOf(value: unknown): FollowMode | null {
  if (typeof value === "string" && !DECIMAL.test(value)) {
    const s = value.toLowerCase();
    if (s.includes("bounce")) return "bounce";
    if (s.includes("random")) return "random";
    if (s.includes("hold")) return "hold";
    if (s.includes("once") || s.includes("clear")) return "once";
    if (s.includes("loop")) return "loop";
    return null;
  }
  const v = plainNumber(value);
  if (!Number.isFinite(v) || v < 0) return null;
  let n: number | null = null;
  if (Math.abs(v - Math.round(v)) <= 0.000001) n = Math.round(v);
  else if (v < 1 && Math.abs(v * 4 - Math.round(v * 4)) <= 0.01) n = Math.round(v * 4);
  return n === null ? null : (MODE_BY_NUMBER[n] ?? null);
}

export interface OscWaitDeps {
  api: CoreApi;
  send(host: string, port: number, address: string, args: { type: "string"; value: string }[]): Promise<unknown>;
  // Settles once the back end forwards incoming OSC to the page (switched on as the question raises
  // `oscQuerying`); an answer that arrives before that never reaches the page.
  forwardingReady(): Promise<unknown>;
  timers: Timers;
}

interface Waiter {
  address: string;
  resolve(m: OscInMessage | null): void;
  timer: unknown;
}

type Ids = string[] | null;

export function createOscWait(d: OscWaitDeps) {
  const { api, timers } = d;
  const S = () => api.getState();
  const waiters = new Set<Waiter>();
  const clipSecs = new Map<string, number>();
  const modes = new Map<string, FollowMode>();
  const columns = new Map<string, FollowClip[]>();
  const inFlight = new Map<string, Promise<number | null>>();
  let modesRun: Promise<void> | null = null;
  let missingRun: Promise<number> | null = null;
  let missingAt = -Infinity;

  const raiseQuerying = (by: number) => api.setState({ oscQuerying: Math.max(0, S().oscQuerying + by) });

  function queryOsc(host: string, port: number, address: string, timeoutMs = QUERY_TIMEOUT_MS): Promise<OscInMessage | null> {
    raiseQuerying(1);
    return new Promise<OscInMessage | null>((resolve) => {
      const w: Waiter = {
        address,
        resolve: (m) => {
          waiters.delete(w);
          timers.clear(w.timer);
          raiseQuerying(-1);
          resolve(m);
        },
        timer: null,
      };
      w.timer = timers.set(() => w.resolve(null), timeoutMs);
      waiters.add(w);
      // The delay gives forwarding time to switch on; on a busy machine its request can take longer, and the
      // question waits for it rather than have its answer dropped.
      timers.set(() => {
        if (!waiters.has(w)) return;
        void d.forwardingReady().then(() => {
          if (waiters.has(w)) d.send(host, port, address, [{ type: "string", value: "?" }]).catch(() => undefined);
        });
      }, QUERY_SEND_DELAY_MS);
    });
  }

  function feedOscWaiters(m: OscInMessage): void {
    for (const w of [...waiters]) if (w.address === m.address) w.resolve(m);
  }

  // Asks each target in turn; the first answer that `read` accepts wins.
  async function askEach<T>(targets: Target[], address: string, read: (v: unknown) => T | null): Promise<T | null> {
    for (const tg of targets) {
      const m = await queryOsc(tg.host, tg.port, address);
      const v = m ? read(m.args[0]) : null;
      if (v !== null) return v;
    }
    return null;
  }

  const resolumeSecondsAt = (targets: Target[], path: string) => askEach(targets, path + DURATION, secondsOfAnswer);
  const resolumeModeAt = (targets: Target[], path: string) => askEach(targets, path + PLAYMODE, playmodeOf);
  const resolumeClipSeconds = (targets: Target[], layer: number, clip: number) => resolumeSecondsAt(targets, clipPath(layer, clip));

  async function cachedMode(targets: Target[], path: string): Promise<FollowMode | null> {
    const known = modes.get(path);
    if (known) return known;
    const m = await resolumeModeAt(targets, path);
    if (m) modes.set(path, m);
    return m;
  }

  async function resolumeClipInfo(targets: Target[], layer: number, clip: number): Promise<{ secs: number | null; mode: FollowMode | null }> {
    const path = clipPath(layer, clip);
    const secs = await resolumeSecondsAt(targets, path);
    if (secs === null) return { secs: null, mode: null };
    clipSecs.set(`${path}/connect`, secs);
    return { secs, mode: await cachedMode(targets, path) };
  }

  async function resolumeColumnClips(targets: Target[], column: number, group?: number): Promise<FollowClip[]> {
    const ask = async (layer: number, path: string, rel: boolean): Promise<FollowClip | null> => {
      const secs = await resolumeSecondsAt(targets, path);
      if (secs === null) return null;
      const mode = await cachedMode(targets, path);
      return { layer, secs, ...(rel ? { rel: true as const } : {}), ...(mode ? { mode } : {}) };
    };
    const plain = Array.from({ length: LAYERS }, (_, i) => ask(i + 1, clipPath(i + 1, column), false));
    const grouped = group === undefined ? [] : Array.from({ length: GROUP_LAYERS }, (_, i) => ask(i + 1, groupClipPath(group, i + 1, column), true));
    const [p, g] = await Promise.all([Promise.all(plain), Promise.all(grouped)]);
    const inGroup = g.filter((e): e is FollowClip => !!e);
    return inGroup.length ? inGroup : p.filter((e): e is FollowClip => !!e);
  }

  // One length question per layer clip address at a time; concurrent callers share it.
  function sharedClipSeconds(address: string, targets: Target[], slot: { layer: number; clip: number }): Promise<number | null> {
    const cached = clipSecs.get(address);
    if (cached !== undefined) return Promise.resolve(cached);
    let p = inFlight.get(address);
    if (!p) {
      p = resolumeClipSeconds(targets, slot.layer, slot.clip).then((secs) => {
        inFlight.delete(address);
        if (secs !== null) clipSecs.set(address, secs);
        return secs;
      });
      inFlight.set(address, p);
    }
    return p;
  }

  const cueOf = (s: CoreState, c: Clip): Cue | undefined => (c.cueId ? s.cues[c.cueId] : undefined);
  const targetsOf = (s: CoreState, cue: Cue) => oscTargets(cue, s.resolumeInstances);
  const followed = (s: CoreState, ids: Ids) => (ids ? ids.map((id) => s.clips[id]) : Object.values(s.clips)).filter((c): c is Clip => !!c && !c.isMusic && !!c.follow && !!c.cueId);

  // Writes `patch` into every clip of the current state that `pick` accepts, in one update.
  const patchClips = (pick: (c: Clip, cue: Cue) => boolean, patch: (c: Clip) => Partial<Clip>) => {
    const s = S();
    let next: Record<string, Clip> | null = null;
    for (const c of followed(s, null)) {
      const cue = cueOf(s, c);
      if (!cue || !pick(c, cue)) continue;
      next ??= { ...s.clips };
      next[c.id] = { ...c, ...patch(c) };
    }
    if (next) api.setState({ clips: next });
  };

  async function autoFollowSecs(ids: string[], force = false): Promise<void> {
    const s = S();
    const clips = followed(s, ids);
    const colAddrs = new Map<string, Cue>();
    const clipAddrs = new Map<string, Cue>();
    for (const c of clips) {
      const cue = cueOf(s, c)!;
      const addr = cue.oscAddress.trim();
      if (columnSlot(addr) && (force || !c.followClips?.length)) {
        if (!colAddrs.has(addr)) colAddrs.set(addr, cue);
      } else if (layerClipSlot(addr) && !((c.followSecs ?? 0) > 0) && !clipAddrs.has(addr)) clipAddrs.set(addr, cue);
    }
    await Promise.all([
      ...[...colAddrs].map(async ([addr, cue]) => {
        const slot = columnSlot(addr)!;
        let list = force ? undefined : columns.get(addr);
        if (!list) {
          list = await resolumeColumnClips(targetsOf(S(), cue), slot.column, slot.group);
          if (list.length) columns.set(addr, list);
        }
        if (!list.length) return;
        const entries = list;
        patchClips((c, q) => q.oscAddress.trim() === addr && (force || !c.followClips?.length), () => ({ followClips: entries.map((e) => ({ ...e })) }));
      }),
      ...[...clipAddrs].map(async ([addr, cue]) => {
        const slot = layerClipSlot(addr)!;
        const targets = targetsOf(S(), cue);
        const secs = await sharedClipSeconds(addr, targets, slot);
        if (secs === null) return;
        const mode = await cachedMode(targets, clipPath(slot.layer, slot.clip));
        patchClips((c, q) => q.oscAddress.trim() === addr && !((c.followSecs ?? 0) > 0), () => ({ followSecs: secs, ...(mode ? { followMode: mode } : {}) }));
      }),
    ]);
    await autoFollowModes(ids);
  }

  async function runModes(ids: Ids): Promise<void> {
    const s = S();
    const need = new Map<string, Target[]>();
    for (const c of followed(s, ids)) {
      const cue = cueOf(s, c)!;
      const slot = layerClipSlot(cue.oscAddress);
      const col = columnSlot(cue.oscAddress);
      const paths: string[] = [];
      if (slot && (c.followSecs ?? 0) > 0 && !isFollowMode(c.followMode)) paths.push(clipPath(slot.layer, slot.clip));
      if (col && c.followClips?.length)
        for (const e of c.followClips) if (!isFollowMode(e.mode)) paths.push(e.rel && col.group !== undefined ? groupClipPath(col.group, e.layer, col.column) : clipPath(e.layer, col.column));
      for (const p of paths) if (!isFollowMode(s.followModes[p]) && !need.has(p)) need.set(p, targetsOf(s, cue));
    }
    const found = await Promise.all([...need].map(async ([path, targets]) => [path, await cachedMode(targets, path)] as const));
    const known = found.filter(([, m]) => m !== null) as [string, FollowMode][];
    if (known.length) api.setState({ followModes: { ...S().followModes, ...Object.fromEntries(known) } });
  }

  function autoFollowModes(ids: Ids): Promise<void> {
    if (ids) return runModes(ids);
    if (!modesRun) modesRun = runModes(null).finally(() => (modesRun = null));
    return modesRun;
  }

  function followMissing(s: CoreState): string[] {
    return Object.values(s.clips)
      .filter((c) => {
        if (c.isMusic || !c.follow || !c.cueId) return false;
        const cue = s.cues[c.cueId];
        if (!cue) return false;
        if (columnSlot(cue.oscAddress)) return !c.followClips?.length;
        return !!layerClipSlot(cue.oscAddress) && !((c.followSecs ?? 0) > 0);
      })
      .map((c) => c.id);
  }

  function autoFollowMissing(force = false): Promise<number> {
    if (missingRun) return missingRun;
    if (!force && timers.now() - missingAt < MISSING_SPACING_MS) return Promise.resolve(0);
    const before = followMissing(S());
    if (!before.length) return Promise.resolve(0);
    missingAt = timers.now();
    missingRun = autoFollowSecs(before, force)
      .then(() => Math.max(0, before.length - followMissing(S()).length))
      .catch(() => 0)
      .finally(() => (missingRun = null));
    return missingRun;
  }

  // A new or loaded project empties the learnt modes: forget ours and ask again once things settle.
  let emptiedTimer: unknown = null;
  function watchFollowModes(): () => void {
    return api.subscribe((s, prev) => {
      if (s.followModes === prev.followModes || Object.keys(s.followModes).length) return;
      modes.clear();
      timers.clear(emptiedTimer);
      emptiedTimer = timers.set(() => {
        if (!Object.values(S().clips).some((c) => !c.isMusic && c.follow)) return;
        void autoFollowModes(null);
        void autoFollowMissing(true);
      }, MODES_AFTER_EMPTY_MS);
    });
  }

  return {
    queryOsc,
    feedOscWaiters,
    resolumeSecondsAt,
    resolumeClipSeconds,
    resolumeModeAt,
    playmodeOf,
    resolumeClipInfo,
    resolumeColumnClips,
    autoFollowSecs,
    autoFollowModes,
    followMissing,
    autoFollowMissing,
    cachedClipSecs: (address: string): number | null => clipSecs.get(address.trim()) ?? null,
    watchFollowModes,
    waiting: () => waiters.size > 0,
  };
}

export type OscWait = ReturnType<typeof createOscWait>;
