// Per-clip flags set from the inspector, the timeline's menu and keys: fire only at the start, hidden (no OSC),
// and which clip's note editor is open. Music clips carry none of them.
import { t } from "../../shared/texts/lang";
import { pushLog } from "./log";
import type { Clip } from "./records";
import type { CoreApi } from "./types";

type History = { pushHistory(): void };

const idList = (ids: string | string[] | null | undefined): string[] => (Array.isArray(ids) ? ids : ids ? [ids] : []);

export function clipFlagActions(api: CoreApi, history: History) {
  const { getState: get, setState: set } = api;
  const cueClips = (ids: string | string[] | null | undefined): Clip[] => {
    const clips = get().clips;
    return [...new Set(idList(ids))].map((id) => clips[id]).filter((c): c is Clip => !!c && !c.isMusic);
  };
  // Sets or removes one boolean flag on the clips whose flag differs, as one undo step; answers how many changed.
  const setFlag = (ids: string | string[] | null | undefined, flag: "startOnly" | "hidden", on: boolean): number => {
    const changed = cueClips(ids).filter((c) => Boolean(c[flag]) !== on);
    if (!changed.length) return 0;
    history.pushHistory();
    const next = { ...get().clips };
    for (const c of changed) {
      const copy: Clip = { ...c };
      if (on) copy[flag] = true;
      else delete copy[flag];
      next[c.id] = copy;
    }
    set({ clips: next });
    return changed.length;
  };
  const setClipsHidden = (ids: string | string[] | null | undefined, on: boolean): number => {
    const n = setFlag(ids, "hidden", Boolean(on));
    if (n) pushLog(api, "●", t(on ? "store.clipsHidden" : "store.clipsShown", { n }));
    return n;
  };
  return {
    setClipsStartOnly: (ids: string | string[] | null | undefined, on: boolean): number => setFlag(ids, "startOnly", Boolean(on)),
    setClipsHidden,
    toggleClipsHidden: (ids: string | string[] | null | undefined): number => {
      const clips = cueClips(ids);
      return clips.length ? setClipsHidden(clips.map((c) => c.id), clips.some((c) => !c.hidden)) : 0;
    },
    openClipNote: (id: string) => {
      const c = get().clips[id];
      if (c && !c.isMusic) set({ clipNoteFor: id });
    },
    closeClipNote: () => {
      if (get().clipNoteFor !== null) set({ clipNoteFor: null });
    },
  };
}
