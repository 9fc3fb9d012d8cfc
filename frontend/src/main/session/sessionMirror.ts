// The session mirror: keeps the light session (the whole document with its path and flags) and the interface
// state in the back end, so a reload of the interface, a crash or a restart loses nothing; restores them at start.
import type { Bridge } from "../bridge/bridge";
import type { StoreState } from "../store/types";
import { convertTime } from "../transport/transport";

export const LIGHT_DELAY_STOPPED = 1000;
export const LIGHT_DELAY_RUNNING = 2500;
export const STATE_DELAY = 400;
export const STATE_PERIOD = 3000;

type Light = { v?: number; at?: number; path?: string | null; dirty?: boolean; discarded?: boolean; project?: Record<string, unknown> };

export interface RestoreResult {
  restored: boolean;
  source?: "ram" | "disk";
  path?: string | null;
  dirty?: boolean;
  missing?: string[];
  reopen?: string | null;
  discarded?: true;
  fallback?: Light;
}

export interface MirrorDeps {
  bridge: Pick<Bridge, "sessionPutLight" | "sessionGetLight" | "autosavePutState" | "autosaveLoad" | "autosaveLoadState" | "autosaveFlush" | "webStart">;
  store: { getState(): StoreState; setState(p: Partial<StoreState>): void; subscribe(l: (s: StoreState, prev: StoreState) => void): () => void };
  editSeq(): number;
  resolveAudioUrls(doc: unknown): Promise<{ urls: Record<string, string>; missing: string[] }>;
  now(): number;
  storedWebPort(): number;
  seekTo(frame: number): unknown;
  setLtcActive(on: boolean): unknown;
}

const parse = (text: unknown): unknown => {
  if (typeof text !== "string" || !text) return null;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
};
const isObj = (v: unknown): v is Record<string, unknown> => !!v && typeof v === "object" && !Array.isArray(v);
const validPort = (p: unknown) => Number.isInteger(Number(p)) && Number(p) >= 1 && Number(p) <= 65535;

export function createSessionMirror(d: MirrorDeps) {
  let started = false;
  let restoreDone = false;
  let restorePromise: Promise<RestoreResult> | null = null;
  let path: string | null = null;
  let discarded = false;
  let lightTimer: ReturnType<typeof setTimeout> | null = null;
  let inFlight: Promise<void> | null = null;
  let rerun = false;
  let last = { seq: -1, path: null as string | null, dirty: false, discarded: false };
  let stateTimer: ReturnType<typeof setTimeout> | null = null;
  let lastRest = "";
  let lastStateAt = 0;
  let lastPos = "";
  let extra: Record<string, unknown> = {};
  const restoredCallbacks: ((s: Record<string, unknown>) => void)[] = [];

  const S = () => d.store.getState();

  function scheduleLight(): void {
    if (lightTimer) clearTimeout(lightTimer);
    const s = S();
    lightTimer = setTimeout(() => {
      lightTimer = null;
      void pushLight();
    }, s.running || s.ltc.reading ? LIGHT_DELAY_RUNNING : LIGHT_DELAY_STOPPED);
  }

  function pushLight(): Promise<void> {
    if (!restoreDone) {
      scheduleLight();
      return Promise.resolve();
    }
    if (inFlight) {
      rerun = true;
      return inFlight;
    }
    const sig = { seq: d.editSeq(), path, dirty: Boolean(S().dirty), discarded };
    if (sig.seq === last.seq && sig.path === last.path && sig.dirty === last.dirty && sig.discarded === last.discarded) return Promise.resolve();
    const s = S();
    const light = { v: 3, at: d.now(), path, dirty: sig.dirty, discarded, project: s.exportProject() };
    inFlight = (async () => {
      try {
        await d.bridge.sessionPutLight(JSON.stringify(light), s.collectAudioRefs());
        last = sig;
      } catch {
        /* the next trigger pushes again */
      }
    })().finally(() => {
      inFlight = null;
      if (rerun) {
        rerun = false;
        scheduleLight();
      }
    });
    return inFlight;
  }

  function interfaceState(): Record<string, unknown> {
    const s = S();
    return {
      ltc: Boolean(s.ltc.reading),
      web: Boolean(s.webRemoteRunning),
      webPort: s.webRemotePort ?? d.storedWebPort(),
      activeFolderId: s.activeFolderId,
      playingFolderId: s.playingFolderId,
      // The rate the frames below are counted at: the show may be at another rate when they are restored.
      fps: s.fps,
      frame: s.currentFrame,
      folderPlayheads: s.folderPlayheads,
      transportMode: s.transportMode,
      showOscMonitor: s.showOscMonitor,
      autoTrigger: s.autoTrigger,
      zoom: s.zoom,
      ...extra,
    };
  }

  async function pushState(force: boolean): Promise<void> {
    if (!restoreDone) return;
    const st = interfaceState();
    const { frame, folderPlayheads, ...rest } = st;
    const restText = JSON.stringify(rest);
    const posText = JSON.stringify([frame, folderPlayheads]);
    const now = d.now();
    if (!force && restText === lastRest && (now - lastStateAt < STATE_PERIOD || posText === lastPos)) return;
    lastRest = restText;
    lastStateAt = now;
    lastPos = posText;
    try {
      await d.bridge.autosavePutState(JSON.stringify({ v: 1, at: now, ...st }));
    } catch {
      /* not retried until something changes */
    }
  }

  function scheduleState(): void {
    if (stateTimer) return;
    stateTimer = setTimeout(() => {
      stateTimer = null;
      void pushState(false);
    }, STATE_DELAY);
  }

  async function applyLight(light: unknown, source: "ram" | "disk", missing: string[]): Promise<RestoreResult | null> {
    if (!isObj(light)) return null;
    const l = light as Light;
    if (!isObj(l.project) || l.project.__format !== "kestrune-project" || S().validateProjectData(l.project)) return null;
    const { urls, missing: unresolved } = await d.resolveAudioUrls(l.project);
    try {
      S().importProject(l.project, { audioUrls: urls });
    } catch {
      return null;
    }
    d.store.setState({ dirty: Boolean(l.dirty) });
    path = l.path || null;
    last = { seq: d.editSeq(), path, dirty: Boolean(l.dirty), discarded: false };
    return { restored: true, source, path, dirty: Boolean(l.dirty), missing: [...new Set([...missing, ...unresolved])] };
  }

  async function runRestore(): Promise<RestoreResult> {
    try {
      const ram = parse(await d.bridge.sessionGetLight().catch(() => null));
      if (ram) {
        const r = await applyLight(ram, "ram", []);
        if (r) return r;
      }
      const saved = (await d.bridge.autosaveLoad().catch(() => null)) as { light?: unknown; missing?: string[] } | null;
      const light = saved && typeof saved.light === "string" ? parse(saved.light) : null;
      if (!isObj(light)) return { restored: false };
      const missing = Array.isArray(saved!.missing) ? saved!.missing : [];
      if (light.discarded === true) return { restored: false, reopen: (light.path as string) || null, discarded: true };
      if (!light.dirty && light.path) return { restored: false, reopen: light.path as string, fallback: light as Light, missing };
      return (await applyLight(light, "disk", missing)) ?? { restored: false };
    } finally {
      restoreDone = true;
    }
  }

  return {
    restoreSessionFromMirror(): Promise<RestoreResult> {
      if (restorePromise) return restorePromise.then(() => ({ restored: false }));
      restorePromise = runRestore();
      return restorePromise;
    },
    startSessionMirror(): void {
      if (started) return;
      started = true;
      let seq = d.editSeq();
      let dirty = S().dirty;
      let wasRunning = false;
      d.store.subscribe((s, prev) => {
        if (d.editSeq() !== seq || s.dirty !== dirty) {
          seq = d.editSeq();
          dirty = s.dirty;
          scheduleLight();
        }
        const running = s.running || s.ltc.reading;
        if (wasRunning && !running) scheduleLight();
        wasRunning = running;
        if (
          !prev || s.ltc.reading !== prev.ltc.reading || s.webRemoteRunning !== prev.webRemoteRunning || s.activeFolderId !== prev.activeFolderId ||
          s.playingFolderId !== prev.playingFolderId || s.currentFrame !== prev.currentFrame || s.transportMode !== prev.transportMode ||
          s.showOscMonitor !== prev.showOscMonitor || s.autoTrigger !== prev.autoTrigger || s.zoom !== prev.zoom || s.folderPlayheads !== prev.folderPlayheads
        )
          scheduleState();
      });
      setInterval(() => void pushState(false), STATE_PERIOD);
      scheduleLight();
      void pushState(true);
    },
    setSessionPath(p: string | null | undefined): void {
      path = p || null;
      if (started) scheduleLight();
    },
    getSessionPath: () => path,
    markDiscarded(): void {
      discarded = true;
    },
    forcePush(): void {
      last = { ...last, seq: -1 };
      if (started) scheduleLight();
    },
    async flushSession(): Promise<void> {
      if (lightTimer) clearTimeout(lightTimer);
      if (stateTimer) clearTimeout(stateTimer);
      lightTimer = stateTimer = null;
      try {
        if (inFlight) {
          await pushLight();
          rerun = false;
          if (lightTimer) clearTimeout(lightTimer);
          lightTimer = null;
        }
        await pushLight();
      } catch {
        /* ignored */
      }
      await pushState(true);
      await d.bridge.autosaveFlush().catch(() => undefined);
    },
    setExtraState(o: Record<string, unknown>): void {
      extra = { ...extra, ...o };
      if (started) scheduleState();
    },
    onStateRestored(cb: (s: Record<string, unknown>) => void): void {
      restoredCallbacks.push(cb);
    },
    async loadSavedState(): Promise<Record<string, unknown> | null> {
      try {
        const v = parse(await d.bridge.autosaveLoadState());
        if (!isObj(v)) return null;
        for (const cb of restoredCallbacks) {
          try {
            cb(v);
          } catch {
            /* skipped */
          }
        }
        return v;
      } catch {
        return null;
      }
    },
    async applySavedState(st: unknown): Promise<void> {
      if (!isObj(st)) return;
      const s0 = S();
      const valid = (id: unknown) => typeof id === "string" && s0.folders.some((f) => f.id === id);
      // Saved frames keep their time at the show's rate; without the rate they were counted at (a state written
      // before it was saved) they cannot be read and are left out.
      const savedRate = typeof st.fps === "number" && st.fps > 0 && Number.isFinite(st.fps) ? Math.round(st.fps) || 30 : null;
      const rate = Math.round(s0.fps) || 30;
      const frameOf = (v: unknown) => (savedRate !== null && typeof v === "number" && Number.isFinite(v) ? convertTime(v, savedRate, rate) : null);
      try {
        if (valid(st.activeFolderId) && st.activeFolderId !== s0.activeFolderId) S().setActiveFolder(st.activeFolderId as string);
        if (isObj(st.folderPlayheads)) {
          const heads = { ...S().folderPlayheads };
          for (const [id, v] of Object.entries(st.folderPlayheads)) {
            const f = frameOf(v);
            if (valid(id) && f !== null) heads[id] = f;
          }
          d.store.setState({ folderPlayheads: heads });
        }
        const head = S().folderPlayheads[S().activeFolderId];
        const target = Number.isFinite(head) ? head! : (frameOf(st.frame) ?? 0);
        if (target > 0) d.seekTo(target);
        if (Number.isFinite(st.zoom)) S().setZoom(st.zoom as number);
        if (typeof st.autoTrigger === "boolean" && st.autoTrigger !== S().autoTrigger) S().setAutoTrigger(st.autoTrigger);
        if (typeof st.showOscMonitor === "boolean" && st.showOscMonitor !== S().showOscMonitor) S().toggleOscMonitor();
      } catch {
        /* the rest of the saved view is left as it is */
      }
      if (st.web === true && !S().webRemoteRunning) {
        const port = validPort(st.webPort) ? Number(st.webPort) : d.storedWebPort();
        try {
          await d.bridge.webStart(port);
          S().setWebRemoteRunning(true, port);
        } catch {
          /* the web remote stays off */
        }
      }
      if (st.ltc === true && !S().ltc.reading) {
        try {
          await d.setLtcActive(true);
        } catch {
          /* LTC stays off */
        }
      }
    },
    async restoreFallback(light: unknown, missing: string[] = []): Promise<RestoreResult | null> {
      if (!light) return null;
      return applyLight(light, "disk", missing);
    },
  };
}

export type SessionMirror = ReturnType<typeof createSessionMirror>;
