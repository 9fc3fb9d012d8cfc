// Setters defined with the state: panels, view sizes, focus, the registered transport, mini and web remote state.
import { deps } from "./deps";
import type { Transport } from "./state";
import type { CoreApi } from "./types";

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

export function baseActions(api: CoreApi) {
  const { getState: get, setState: set } = api;
  return {
    setFocusedPanel: (panel: "clips" | "cues" | "music" | null) => {
      if (get().focusedPanel !== panel) set({ focusedPanel: panel });
    },
    registerTransport: (transport: Transport | null) => set({ _transport: transport }),
    setWebRemoteRunning: (running: unknown, port?: unknown) => {
      const p = Number(port);
      set(Number.isInteger(p) && p >= 1 && p <= 65535 ? { webRemoteRunning: Boolean(running), webRemotePort: p } : { webRemoteRunning: Boolean(running) });
    },
    setMiniOpen: (open: unknown) => {
      if (get().miniOpen !== Boolean(open)) set({ miniOpen: Boolean(open) });
    },
    toggleMini: async (show?: boolean | null): Promise<boolean> => {
      try {
        const open = Boolean(await deps.bridge.miniToggle(show));
        set({ miniOpen: open });
        return open;
      } catch {
        return get().miniOpen;
      }
    },
    setZoom: (v: number) => set({ zoom: clamp(v, 0.05, 80) }),
    setTrackHeight: (v: number) => set({ trackHeight: clamp(v, 36, 200) }),
    setCounterScale: (v: number) => set({ counterScale: clamp(v, 0.6, 3) }),
    togglePanel: (name: string) => set({ panels: { ...get().panels, [name]: !get().panels[name] } }),
    setPanel: (name: string, on: boolean) => set({ panels: { ...get().panels, [name]: on } }),
    toggleOscMonitor: () => set({ showOscMonitor: !get().showOscMonitor }),
    setAutoTrigger: (on: boolean) => set({ autoTrigger: on }),
    updateLtc: (fields: Record<string, unknown>) => set({ ltc: { ...get().ltc, ...fields } }),
  };
}
