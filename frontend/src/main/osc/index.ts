// The page's OSC network checks, wired to the bridge and the project store.
import { bridge } from "../bridge";
import { pushLog } from "../store/log";
import { useStore } from "../store/store";
import type { CoreApi } from "../store/types";
import { createOscNet } from "./oscNet";
import { createSenderGate } from "./senderGate";
import { realTimers } from "./timers";

export const RES_LISTEN_AFTER_PORT_MS = 1200;

// The Resolume follow module plugs in here; until it exists these do nothing.
export const followHooks = {
  followMissing: (): unknown[] => [],
  autoFollowMissing: (_force: boolean): void => {},
  autoFollowModes: (_ids: null): void => {},
};

export const oscNet = createOscNet({
  bridge: {
    resolumeOscPrefs: () => bridge.resolumeOscPrefs(),
    oscRouteCheck: (host) => bridge.oscRouteCheck(host),
    oscSources: () => bridge.oscSources(),
    oscTargetsStatus: () => bridge.oscTargetsStatus(),
    oscResListen: (port) => bridge.oscResListen(port),
    oscLinkTest: (host, port) => bridge.oscLinkTest(host, port),
    oscDiscover: (hosts, ports) => bridge.oscDiscover(hosts, ports),
  },
  project: () => useStore.getState(),
  updateResolume: (id, patch) => useStore.getState().updateResolume(id, patch),
  followMissing: () => followHooks.followMissing(),
  autoFollowMissing: (force) => followHooks.autoFollowMissing(force),
  autoFollowModes: (ids) => followHooks.autoFollowModes(ids),
  timers: realTimers,
});
export const useOscNet = oscNet.store;

export const senderGate = createSenderGate({
  outputs: () => useStore.getState().resolumeInstances,
  localIps: () => useOscNet.getState().localIps,
  routeCheck: (host) => bridge.oscRouteCheck(host),
  log: (mark, text) => pushLog(useStore as unknown as CoreApi, mark, text),
  now: realTimers.now,
});

// The poll for the window's life, the extra listener asked again after the input port changed, and the look-up
// of the outputs' host names for the sender check.
export function startOscNet(): () => void {
  const stopPoll = oscNet.startOscNetPolling();
  let port = useStore.getState().oscInputs[0]?.port;
  let timer: ReturnType<typeof setTimeout> | null = null;
  senderGate.resolveNames();
  const unsub = useStore.subscribe((s, prev) => {
    if (s.resolumeInstances !== prev.resolumeInstances) senderGate.resolveNames();
    const p = s.oscInputs[0]?.port;
    if (p === port) return;
    port = p;
    if (timer) clearTimeout(timer);
    timer = setTimeout(() => void oscNet.syncResListener(true), RES_LISTEN_AFTER_PORT_MS);
  });
  return () => {
    stopPoll();
    unsub();
    if (timer) clearTimeout(timer);
  };
}
