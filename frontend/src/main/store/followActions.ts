// The follow settings of clips: switching the timecode follow on or off, and a followed video's length and
// play mode. Music clips never follow.
import { isFollowMode } from "./helpers";
import type { Clip } from "./records";
import type { CoreApi } from "./types";

type History = { pushHistory(): void };

export function followActions(api: CoreApi, history: History) {
  const { getState: get, setState: set } = api;
  return {
    setClipsFollow: (ids: string[], on: boolean) => {
      const s = get();
      // A follow the recorder switched on is one the hand has not: switching on makes it the hand's own.
      const differs = (c: Clip) => (on ? !c.follow || !!c.followAuto : !!c.follow || !!c.followAuto);
      const changed = [...new Set(ids)].map((id) => s.clips[id]).filter((c): c is Clip => !!c && !c.isMusic && differs(c));
      if (!changed.length) return;
      history.pushHistory();
      const next = { ...get().clips };
      for (const c of changed) {
        const copy: Clip = { ...c };
        delete copy.followAuto;
        if (on) copy.follow = true;
        else delete copy.follow;
        next[c.id] = copy;
      }
      set({ clips: next });
    },
    setClipFollowSecs: (id: string, seconds: unknown, mode?: unknown) => {
      const c = get().clips[id];
      if (!c || c.isMusic) return;
      const n = typeof seconds === "string" && seconds.trim() === "" ? NaN : Number(seconds);
      const secs = Number.isFinite(n) && n > 0 ? Math.round(n * 1000) / 1000 : undefined;
      const m = isFollowMode(mode) ? mode : isFollowMode(c.followMode) ? c.followMode : undefined;
      if (secs === c.followSecs && m === c.followMode) return;
      history.pushHistory();
      const copy: Clip = { ...c };
      delete copy.followSecs;
      delete copy.followMode;
      if (secs !== undefined) copy.followSecs = secs;
      if (m) copy.followMode = m;
      set({ clips: { ...get().clips, [id]: copy } });
    },
  };
}
