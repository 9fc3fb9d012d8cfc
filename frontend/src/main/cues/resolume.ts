// The page's Resolume questions: one instance on the bridge and the store, plugged into the OSC input's dispatch
// and forwarding and into the OSC network checks.
import { bridge } from "../bridge";
import { followHooks } from "../osc";
import { oscForwarding, oscInHooks } from "../osc/oscInput";
import { realTimers } from "../osc/timers";
import { useStore } from "../store/store";
import type { CoreApi } from "../store/types";
import { createOscWait } from "./oscWait";

export const oscWait = createOscWait({
  api: useStore as unknown as CoreApi,
  send: (host, port, address, args) => bridge.oscSend(host, port, address, args),
  forwardingReady: () => oscForwarding.ready(),
  timers: realTimers,
});

oscInHooks.feedOscWaiters = (m) => oscWait.feedOscWaiters(m);
oscInHooks.queryWaiting = () => useStore.getState().oscQuerying > 0;
followHooks.followMissing = () => oscWait.followMissing(useStore.getState());
followHooks.autoFollowMissing = (force) => void oscWait.autoFollowMissing(force);
followHooks.autoFollowModes = (ids) => void oscWait.autoFollowModes(ids);
