// Installs the schedule in the cue engine and keeps it current with small patches. Pushes run one at a time;
// a refused patch falls back to a full install in the same push, and a failed install clears the engine's
// schedule and hands the firing back to the page (so the show still runs on the page's timing).
import type { Bridge } from "../bridge/bridge";
import type { CoreApi, CoreState } from "../store/types";
import type { Clip, Cue } from "../store/records";
import { recFollowOn } from "./follow";
import { clipNearOrAhead, clipOrd, createScheduleBuilder, diffSchedule, enteredAtPlayhead, prefireList, rememberInstalled, scheduleFps, scheduleMeta, type Held } from "./schedule";

type PushBridge = Pick<Bridge, "ltcSetSchedule" | "ltcPatchSchedule" | "ltcClearSchedule" | "isDesktop">;

export const PUSH_DELAY_MS = 120;

export function newGeneration(random = Math.random, now = Date.now): string {
  return random().toString(36).slice(2, 10) + now().toString(36);
}

export function createNativePush(api: CoreApi, bridge: PushBridge, gen = newGeneration()) {
  const builder = createScheduleBuilder();
  const state = { gen, seq: 0, held: null as Held | null, chain: Promise.resolve() as Promise<void>, deferred: false };
  const chase = { on: false, ltc: false, timer: null as ReturnType<typeof setTimeout> | null };
  const prefireIds = new Set<string>();
  const mutedClipIds = new Set<string>();
  const recFollow = () => recFollowOn(api.getState());
  // A new playing folder or a jump back drops the recorder's presses: the engine plays them anew from there.
  const restarts = (s: CoreState, p: CoreState) => s.currentFrame < p.currentFrame - 2 || s.playingFolderId !== p.playingFolderId;

  // The items of one clip as the schedule holds them (cached per clip object).
  const itemsFor = (clip: Clip, cue: Cue, s: CoreState) => {
    const tracks = s.folders.find((f) => f.id === clip.folderId)?.tracks ?? [];
    return builder.itemsOf(clip, cue, s, scheduleFps(s.fps), clipOrd(clip, new Map(tracks.map((t, i) => [t.id, i]))), recFollow());
  };

  const buildSchedule = (s: CoreState = api.getState()) => builder.build(s, { muted: mutedClipIds, recFollow: recFollowOn(s) });

  // `ahead`: the fields the store is about to take (a start of play), pushed before the store shows them.
  async function pushNow(ahead?: Partial<CoreState>): Promise<void> {
    state.deferred = false;
    try {
      const now = api.getState();
      const s = ahead ? { ...now, ...ahead } : now;
      if (ahead && restarts(s, now)) prefireIds.clear();
      const schedule = buildSchedule(s);
      // Only an edit while the show runs: a start of play (`ahead`) fires what lies under the playhead.
      const entered = !ahead && (s.running || s.ltc.reading) ? enteredAtPlayhead(schedule, state.held, s) : [];
      const prefire = [...new Set([...prefireList(prefireIds, s), ...entered])];
      const meta = scheduleMeta(schedule);
      const diff = diffSchedule(schedule, meta, state.held);
      if (diff && diff.empty && !prefire.length) {
        chase.on = true;
        return;
      }
      const settings = {
        preferred: schedule.preferred, catchUp: schedule.catchUp, maxLate: schedule.maxLate, strictTol: schedule.strictTol,
        mode: schedule.mode, internalFolder: schedule.internalFolder, prefire,
      };
      if (diff && state.held) {
        const seq = ++state.seq;
        try {
          await bridge.ltcPatchSchedule({ gen: state.gen, base: state.held.seq, seq, folders: diff.folders, ...settings });
          state.held = rememberInstalled(schedule, meta, seq);
          chase.on = true;
          return;
        } catch {
          /* refused ("base", "lock") or failed: install the whole schedule instead */
        }
      }
      const seq = ++state.seq;
      state.held = null;
      await bridge.ltcSetSchedule({ ...schedule, gen: state.gen, seq, prefire });
      state.held = rememberInstalled(schedule, meta, seq);
      chase.on = true;
    } catch {
      state.held = null;
      chase.on = false;
      await bridge.ltcClearSchedule().catch(() => undefined);
    }
  }

  function push(ahead?: Partial<CoreState>): Promise<void> {
    if (chase.timer) clearTimeout(chase.timer);
    chase.timer = null;
    if (!bridge.isDesktop) {
      chase.on = false;
      return Promise.resolve();
    }
    const run = () => pushNow(ahead);
    state.chain = state.chain.then(run, run);
    return state.chain;
  }

  function schedulePush(delay: number): void {
    if (chase.timer) return;
    chase.timer = setTimeout(() => {
      chase.timer = null;
      void push();
    }, delay);
  }

  const WATCHED = ["clips", "cues", "folders", "resolumeInstances", "playingFolderId", "activeFolderId", "fps", "followModes"] as const;

  // During a take, clip edits are judged once per turn against the clips as they were before its first change.
  let turnStart: CoreState | null = null;
  const judgeTurn = () => {
    const before = turnStart!;
    turnStart = null;
    const s = api.getState();
    if (s.clips === before.clips && s.followModes === before.followModes) return;
    for (const id of new Set([...Object.keys(before.clips), ...Object.keys(s.clips)])) {
      const was = before.clips[id];
      const is = s.clips[id];
      if (was === is || prefireIds.has(id)) continue; // the recorder's own presses are already in the engine
      if ((was && clipNearOrAhead(was, s)) || (is && clipNearOrAhead(is, s))) return schedulePush(PUSH_DELAY_MS);
    }
    state.deferred = true;
  };

  // Push triggers: every relevant change starts the 120 ms timer; recording defers only changes behind the playhead.
  function watch(): () => void {
    return api.subscribe((s, p) => {
      if (!p) return;
      const restart = restarts(s, p);
      if (restart) prefireIds.clear();
      const rec = (x: CoreState) => Boolean((x as CoreState & { midiRec?: { armed?: boolean } }).midiRec?.armed) && (x.running || x.ltc.reading);
      if (state.deferred && (restart || (rec(p) && !rec(s)))) {
        schedulePush(0);
        return;
      }
      const changed = WATCHED.filter((k) => s[k] !== p[k]);
      if (!changed.length && s.ltc.reading === p.ltc.reading) return;
      if (rec(s) && changed.every((k) => k === "clips" || k === "followModes") && s.ltc.reading === p.ltc.reading) {
        if (!turnStart) {
          turnStart = p;
          queueMicrotask(judgeTurn);
        }
        return;
      }
      schedulePush(PUSH_DELAY_MS);
    });
  }

  return {
    state,
    chase,
    prefireIds,
    mutedClipIds,
    buildSchedule,
    itemsFor,
    push,
    pushNow,
    schedulePush,
    watch,
    addPrefire: (ids: string[]) => ids.filter((id) => !prefireIds.has(id) && prefireIds.add(id)).length,
    muteClips: (ids: string[]) => {
      const n = ids.filter((id) => !mutedClipIds.has(id) && mutedClipIds.add(id)).length;
      if (n) schedulePush(0);
      return n;
    },
    unmuteClips: (ids: string[]) => {
      const n = ids.filter((id) => mutedClipIds.delete(id)).length;
      if (n) schedulePush(0);
      return n;
    },
  };
}

export type NativePush = ReturnType<typeof createNativePush>;
