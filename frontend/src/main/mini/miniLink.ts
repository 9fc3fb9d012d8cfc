// The main window's side of the mini window: while it is open, its edit requests are applied to the store and the
// sequence number of the last one applied travels back in the pushed document.
import { recFollowOn } from "../cues/follow";
import { lang } from "../../shared/texts/lang";
import type { CoreApi, StoreState } from "../store/types";
import { applyMiniEdit } from "./miniEdits";
import type { MiniStateEnv } from "./miniState";

export interface MiniLinkBridge {
  onMiniEdit(cb: (text: string) => void): Promise<() => void>;
}

export function createMiniLink(api: CoreApi, bridge: MiniLinkBridge) {
  let ack = 0;
  let off: Promise<() => void> | null = null;
  const follow = (open: boolean) => {
    if (open && !off) off = bridge.onMiniEdit((text) => (ack = applyMiniEdit(() => api.getState() as StoreState, String(text), ack)));
    if (!open && off) {
      void off.then((stop) => stop());
      off = null;
    }
  };
  follow(api.getState().miniOpen);
  const unsubscribe = api.subscribe((s) => follow(s.miniOpen));
  const env = (): MiniStateEnv => {
    const style = getComputedStyle(document.documentElement);
    return { lang: lang.current, css: (p) => style.getPropertyValue(p).trim(), recFollow: recFollowOn(api.getState()), ack };
  };
  return {
    env,
    stop() {
      unsubscribe();
      follow(false);
    },
  };
}
