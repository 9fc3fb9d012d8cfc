// The page's side of the OSC input: the listener on the input port, the forwarding switch, and the dispatch of
// every incoming message (clip queries first, then the monitor, then learning) and of transport errors.
import { t } from "../../shared/texts/lang";
import { inOrder } from "../../shared/inOrder";
import { dialogs } from "../dialogs/dialogQueue";
import { pushLog } from "../store/log";
import type { CoreApi, CoreState } from "../store/types";
import { autoTriggerActive } from "./learnSlice";
import { createMonitorFilter, type OscInMessage } from "./monitorFilter";
import { listenerPort } from "./netRules";
import { realTimers, type Timers } from "./timers";

export const LISTENER_RESTART_MS = 400;

// The Resolume clip queries plug in here; until they exist nothing waits.
export const oscInHooks = {
  feedOscWaiters: (_m: OscInMessage): void => {},
  queryWaiting: (): boolean => false,
};

// When the back end last confirmed (or failed to confirm) that it forwards incoming OSC to the page.
export const oscForwarding = {
  ready: (): Promise<unknown> => Promise.resolve(),
};

export interface OscInputBridge {
  onOscIn(cb: (p: unknown) => void): Promise<() => void>;
  onOscError(cb: (p: unknown) => void): Promise<() => void>;
  oscSetForward(on: boolean): Promise<unknown>;
  oscStartListener(port: number): Promise<unknown>;
}

type Learner = { recordIncomingOsc(address: string, args: unknown[]): void };
type Senders = { accepts(from: unknown): boolean; refuse(from: unknown, address: unknown): void };

export interface OscInputOptions {
  timers?: Timers;
  // The listener starts once this settles, on the port of the show the start ended with.
  showChosen?: Promise<unknown>;
  // Who may teach cues: other senders are listed as ignored and never reach learning.
  senders: Senders;
}

// Learn, the picker or auto-assign can use what arrives.
export function learningListens(s: CoreState): boolean {
  return autoTriggerActive(s) && (s.oscLearnArmed || s.oscPickerOpen || (!s.running && !!s.selectedCueId));
}

export function wantsForwarding(s: CoreState, queryWaiting: boolean): boolean {
  return s.showOscMonitor || queryWaiting || learningListens(s);
}

function toMessage(p: unknown): OscInMessage & { sender: unknown } {
  const o = (p ?? {}) as { address?: unknown; args?: unknown; from?: unknown };
  return { address: String(o.address ?? ""), args: Array.isArray(o.args) ? o.args : [], from: String(o.from ?? ""), sender: o.from };
}

export function startOscInput(api: CoreApi, learner: () => Learner, bridge: OscInputBridge, options: OscInputOptions): () => void {
  const { timers = realTimers, showChosen = Promise.resolve(), senders } = options;
  const monitor = createMonitorFilter(timers.now);
  const dispatch = (p: unknown) => {
    try {
      const m = toMessage(p);
      if (!m.address) return;
      oscInHooks.feedOscWaiters(m);
      const s = api.getState();
      if (s.showOscMonitor) {
        const line = monitor(m);
        if (line !== null) pushLog(api, "←", line);
      }
      if (!learningListens(s)) return;
      if (senders.accepts(m.sender)) learner().recordIncomingOsc(m.address, m.args);
      else senders.refuse(m.sender, m.address);
    } catch (e) {
      console.error("OSC input handler failed", e);
    }
  };
  const offs = [bridge.onOscIn(dispatch), bridge.onOscError((p) => pushLog(api, "!", String(p ?? "")))];

  let forwarding: boolean | null = null;
  // One switch request at a time: two in flight can be served the other way round, and an "off" served after
  // the "on" that followed it leaves forwarding off while the page counts on it.
  const switchInOrder = inOrder();
  const syncForward = () => {
    const want = wantsForwarding(api.getState(), oscInHooks.queryWaiting());
    if (want === forwarding) return;
    forwarding = want;
    const done = switchInOrder(() => bridge.oscSetForward(want)).catch(() => {});
    if (want) oscForwarding.ready = () => done;
  };

  let port: number | null = null;
  let pending: unknown = null;
  let chosen = false;
  const startListener = (p: number) =>
    bridge.oscStartListener(p).then(
      () => pushLog(api, "·", t("app.oscInListening", { port: p })),
      (e) => {
        const error = String((e as Error)?.message ?? e);
        pushLog(api, "!", t("app.oscInError", { error }));
        void dialogs.alert(t("app.oscInFailedTitle"), t("app.oscInFailedMessage", { port: p, error, menu: `${t("menu.edit")} ▸ ${t("menu.ltcSettings")}` }), "error");
      },
    );
  const syncListener = () => {
    if (!chosen) return;
    const p = listenerPort(api.getState());
    if (p === port) return;
    const first = port === null;
    port = p;
    timers.clear(pending);
    if (first) void startListener(p);
    else pending = timers.set(() => void startListener(p), LISTENER_RESTART_MS);
  };

  let stopped = false;
  void showChosen.then(() => {
    chosen = true;
    if (!stopped) syncListener();
  });
  syncForward();
  const unsub = api.subscribe(() => {
    syncForward();
    syncListener();
  });
  return () => {
    stopped = true;
    unsub();
    timers.clear(pending);
    offs.forEach((o) => void o.then((off) => off()));
  };
}
