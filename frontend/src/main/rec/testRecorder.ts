// A recorder on the window's store with a bridge that answers nothing, for the recorder's Vitest cases; `hooks`
// are the later recording paths' entry points a case plugs in.
import { useStore } from "../store/store";
import type { Cue } from "../store/records";
import type { CoreApi } from "../store/types";
import { noHooks, type RecHooks } from "./context";
import { createMidiRec } from "./recorder";

export function testRecorder({ fireCue = () => undefined, hooks = noHooks() }: { fireCue?: (cue: Cue) => void; hooks?: RecHooks } = {}) {
  const S = () => useStore.getState();
  const bridge = {
    midiSetEnabled: async () => undefined,
    recOscSet: async () => undefined,
    midiList: async () => ({ ports: [], open: [] }),
    resolumeMidiMap: async () => null,
    schedPrefire: async () => undefined,
    onMidiIn: async () => () => undefined,
    onRecOsc: async () => () => undefined,
  };
  return createMidiRec(
    {
      api: useStore as unknown as CoreApi,
      bridge: bridge as never,
      fireCue,
      native: { push: () => undefined, addPrefire: () => 0 },
      fired: new Set(),
      autoFollowSecs: () => undefined,
      cachedClipSecs: () => null,
      pushHistory: () => S().pushHistory(),
      setActiveFolder: (id) => S().setActiveFolder(id),
      storage: { get: () => null, set: () => undefined },
      now: () => Date.now(),
      wall: () => Date.now(),
      senders: { accepts: () => true, refuse: () => undefined },
    },
    hooks,
  );
}
