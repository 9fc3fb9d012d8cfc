// The OSC network checks: a one-second poll of the back end's sender table, send statistics, Resolume's OSC
// preferences and this computer's addresses; the extra listener for Resolume's answers; link tests and the
// search for Resolume. Kept in a small container of its own (`useOscNet`), never saved.
import { create } from "zustand";
import type { CoreState } from "../store/types";
import { normalizeHost, targetKey, validPort, type TargetStats } from "./host";
import { canHearResolume as hears, findCandidates, inputPortInUse, resAnswersPort, SOURCE_FRESH_MS, type OscSource, type ResolumePrefs } from "./netRules";
import type { Timers } from "./timers";

export interface LinkTest {
  state: string;
  kind?: string;
  error?: string;
  echoFrom?: string;
  neighbor?: { present?: boolean } | null;
  listenPort?: number;
  localTarget?: boolean;
  route?: unknown;
  target?: string;
  seq?: number;
  at?: number;
}
export interface FindResult {
  state: "finding" | "found" | "none";
  host?: string;
  port?: number;
  hosts?: string[];
  at: number;
}
export interface OscNetState {
  sources: OscSource[];
  finds: Record<string, FindResult>;
  stats: Record<string, TargetStats>;
  tests: Record<string, LinkTest>;
  testing: number;
  resolume: ResolumePrefs | null;
  localIps: string[];
  alsoIn: number;
  alsoErr: string | null;
}

export interface OscNetBridge {
  resolumeOscPrefs(): Promise<unknown>;
  oscRouteCheck(host: string): Promise<unknown>;
  oscSources(): Promise<unknown[]>;
  oscTargetsStatus(): Promise<unknown[]>;
  oscResListen(port: number): Promise<unknown>;
  oscLinkTest(host: string, port: number): Promise<unknown>;
  oscDiscover(hosts: string[], ports: number[]): Promise<unknown>;
}
export interface OscNetEnv {
  bridge: OscNetBridge;
  project(): Pick<CoreState, "resolumeInstances" | "oscInputs" | "ltc">;
  updateResolume(id: string, patch: { host?: string; port?: number }): void;
  // The follow module's hooks; no-ops until it is there.
  followMissing(): unknown[];
  autoFollowMissing(force: boolean): void;
  autoFollowModes(ids: null): void;
  timers: Timers;
}

export const POLL_MS = 1000;
export const RES_LISTEN_RETRY_MS = 30_000;
export const FIND_SHOWN_MS = 60_000;

const initial = (): OscNetState => ({ sources: [], finds: {}, stats: {}, tests: {}, testing: 0, resolume: null, localIps: [], alsoIn: 0, alsoErr: null });
const errorText = (e: unknown) => String((e as Error)?.message ?? e);

export function createOscNet(env: OscNetEnv) {
  const store = create<OscNetState>()(initial);
  const get = store.getState;
  const set = (p: Partial<OscNetState>) => store.setState(p);
  const now = () => env.timers.now();
  let prefsJson = "";
  let statsJson = "";
  let sourcesKey = "";
  let resRequested: { port: number; at: number } | null = null;
  let syncing: Promise<number> | null = null;
  let testSeq = 0;
  let polling = false;

  const net = {
    store,
    canHearResolume: () => hears(get(), inputPortInUse(env.project())),

    syncResListener(force = false): Promise<number> {
      if (syncing) return syncing;
      const target = resAnswersPort(env.project(), get().resolume, get().localIps);
      if (!force && resRequested?.port === target && (get().alsoIn === target || now() - resRequested.at < RES_LISTEN_RETRY_MS)) return Promise.resolve(get().alsoIn);
      resRequested = { port: target, at: now() };
      const before = get().alsoIn;
      syncing = env.bridge
        .oscResListen(target)
        .then(
          (ans) => {
            const port = Number(ans) || 0;
            set({ alsoIn: port, alsoErr: null });
            if (port !== 0 && port !== before) env.timers.set(() => env.autoFollowMissing(true), 400);
            return port;
          },
          (e) => {
            set({ alsoIn: 0, alsoErr: errorText(e) });
            return 0;
          },
        )
        .finally(() => (syncing = null));
      return syncing;
    },

    async refreshResolumePrefs(): Promise<void> {
      try {
        const p = (await env.bridge.resolumeOscPrefs()) as ResolumePrefs | null;
        const json = JSON.stringify(p ?? null);
        if (json !== prefsJson) {
          prefsJson = json;
          set({ resolume: p?.found ? p : null });
        }
      } catch {
        /* the previous preferences stay */
      }
      await net.syncResListener(false);
    },

    async tick(k: number): Promise<void> {
      if (k % 5 === 0) {
        await net.refreshResolumePrefs();
        try {
          if (env.followMissing().length && net.canHearResolume()) env.autoFollowMissing(false);
        } catch {
          /* the follow module reports on its own */
        }
      }
      if (k % 30 === 0) {
        try {
          const r = (await env.bridge.oscRouteCheck("127.0.0.1")) as { local?: { ip: string }[] } | null;
          const ips = (r?.local ?? []).map((l) => String(l.ip));
          if (ips.join(",") !== get().localIps.join(",")) set({ localIps: ips });
        } catch {
          /* keep the known addresses */
        }
      }
      if (k % 2 === 0) {
        try {
          const list = ((await env.bridge.oscSources()) as OscSource[]).filter((x) => x.agoMs < SOURCE_FRESH_MS);
          const key = list.map((x) => `${x.ip}|${x.resolume}`).join(",");
          if (key !== sourcesKey) {
            sourcesKey = key;
            set({ sources: list });
          }
        } catch {
          /* keep the known senders */
        }
      }
      try {
        const list = (await env.bridge.oscTargetsStatus()) as TargetStats[];
        const json = JSON.stringify(list);
        if (json !== statsJson) {
          statsJson = json;
          set({ stats: Object.fromEntries(list.map((s) => [s.target, s])) });
        }
      } catch {
        /* keep the last statistics */
      }
    },

    startOscNetPolling(): () => void {
      if (polling) return () => {};
      polling = true;
      let k = 0;
      let handle: unknown = null;
      let stopped = false;
      const run = () => {
        void net.tick(k++).finally(() => {
          if (!stopped) handle = env.timers.set(run, POLL_MS);
        });
      };
      run();
      return () => {
        stopped = true;
        polling = false;
        env.timers.clear(handle);
      };
    },

    clearOscTest(id: string): void {
      if (!(id in get().tests)) return;
      const tests = { ...get().tests };
      delete tests[id];
      set({ tests });
    },

    async testOscOut(id: string): Promise<string | null> {
      const out = env.project().resolumeInstances.find((o) => o.id === id);
      if (!out) return null;
      const seq = ++testSeq;
      const h = normalizeHost(out.host);
      const port = Number(out.port);
      const record = (t: LinkTest) => set({ tests: { ...get().tests, [id]: t } });
      if (!h.valid || !validPort(port)) {
        record({ state: "invalid", seq, at: now() });
        return "invalid";
      }
      const target = targetKey({ host: h.host, port });
      record({ state: "testing", target, seq, at: now() });
      set({ testing: get().testing + 1 });
      let result: LinkTest;
      try {
        const ans = (await env.bridge.oscLinkTest(h.host, port)) as LinkTest | null;
        result = ans ? { ...ans, state: ans.state || "no_echo" } : { state: "no_echo" };
      } catch (e) {
        result = { state: "error", kind: "app", error: errorText(e) };
      }
      set({ testing: Math.max(0, get().testing - 1) });
      // A later test of the same output wins.
      if (seq === testSeq || get().tests[id]?.seq === seq) record({ ...result, target, seq, at: now() });
      if (result.state === "echo") {
        env.timers.set(() => {
          env.autoFollowModes(null);
          env.autoFollowMissing(true);
        }, 300);
      }
      return result.state;
    },

    async findResolume(id: string): Promise<{ host: string; port: number; echoFrom?: string } | null> {
      const out = env.project().resolumeInstances.find((o) => o.id === id);
      if (!out) return null;
      set({ finds: { ...get().finds, [id]: { state: "finding", at: now() } } });
      const { hosts, ports } = findCandidates(get().sources, out);
      type Hit = { host: string; port: number; echoFrom?: string };
      const hit = (await env.bridge.oscDiscover(hosts, ports).catch(() => null)) as Hit | null;
      if (hit && hit.host && validPort(Number(hit.port))) {
        env.updateResolume(id, { host: hit.host, port: Number(hit.port) });
        set({ finds: { ...get().finds, [id]: { state: "found", host: hit.host, port: Number(hit.port), at: now() } } });
        net.clearOscTest(id);
        return hit;
      }
      set({ finds: { ...get().finds, [id]: { state: "none", hosts, at: now() } } });
      return null;
    },
  };
  return net;
}

export type OscNet = ReturnType<typeof createOscNet>;
