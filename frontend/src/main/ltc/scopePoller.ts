// The window's one scope poller, shared by every view that shows the input scope: the first subscriber switches
// the back end's preview capture on, the last one switches it off. Polls `scope_get` every 70 ms with at most one
// request outstanding: synchronous commands run one at a time on the back end's main thread, so requests sent
// behind a slow one would queue there and each hold one of the host's request threads meanwhile.
import type { ScopeAnswer } from "../../shared/scope";
import type { Bridge } from "../bridge/bridge";
import type { DocumentState } from "../store/state";
import { DEFAULT_CHANNEL } from "./rules";

export const SCOPE_POLL_MS = 70;

export type ScopeListener = (a: ScopeAnswer | null) => void;

interface PollerStore {
  getState(): Pick<DocumentState, "ltc">;
  subscribe(listener: () => void): () => void;
}

export interface ScopePollerDeps {
  bridge: Pick<Bridge, "scopeSet" | "scopeGet">;
  store: PollerStore;
  every?: (fn: () => void, ms: number) => () => void;
}

const everyInterval = (fn: () => void, ms: number) => {
  const id = setInterval(fn, ms);
  return () => clearInterval(id);
};

export function createScopePoller({ bridge, store, every = everyInterval }: ScopePollerDeps) {
  const listeners = new Set<ScopeListener>();
  let latest: ScopeAnswer | null = null;
  let stopTimer: (() => void) | null = null;
  let unsubscribe: (() => void) | null = null;
  let inFlight = false;
  // A poll answered after the poller stopped (or stopped and started again) is not handed out.
  let run = 0;

  const selection = () => {
    const ltc = store.getState().ltc;
    return { device: ltc.audioInput || "", channel: ltc.channel || DEFAULT_CHANNEL };
  };
  const send = (on: boolean, device = "", channel = "") => void bridge.scopeSet(on, device, channel).catch(() => undefined);

  function hand(a: ScopeAnswer | null) {
    latest = a;
    for (const l of [...listeners]) {
      try {
        l(a);
      } catch {
        /* one view's failure does not stop the others */
      }
    }
  }

  function poll(my: number) {
    if (inFlight) return;
    inFlight = true;
    bridge
      .scopeGet()
      .then(
        (a) => my === run && hand((a as ScopeAnswer | null) ?? null),
        () => my === run && hand(null),
      )
      .finally(() => {
        if (my === run) inFlight = false;
      });
  }

  function start() {
    const my = ++run;
    inFlight = false;
    const first = selection();
    send(true, first.device, first.channel);
    // The first store change after the start always re-sends, as the selection may have changed meanwhile.
    let seen: string | null = null;
    unsubscribe = store.subscribe(() => {
      const now = selection();
      const pair = `${now.device}|${now.channel}`;
      if (pair === seen) return;
      seen = pair;
      send(true, now.device, now.channel);
    });
    stopTimer = every(() => poll(my), SCOPE_POLL_MS);
  }

  function stop() {
    run++;
    stopTimer?.();
    unsubscribe?.();
    stopTimer = unsubscribe = null;
    inFlight = false;
    latest = null;
    send(false);
  }

  return {
    subscribe(l: ScopeListener): () => void {
      if (listeners.has(l)) return () => undefined;
      listeners.add(l);
      if (listeners.size === 1) start();
      else if (latest) l(latest);
      let gone = false;
      return () => {
        if (gone) return;
        gone = true;
        listeners.delete(l);
        if (listeners.size === 0) stop();
      };
    },
    latest: () => latest,
    get subscribers() {
      return listeners.size;
    },
  };
}

export type ScopePoller = ReturnType<typeof createScopePoller>;

// While the mini window is open it polls the preview itself: the main window keeps the capture running for it.
export function keepScopeForMini(store: { getState(): { miniOpen: boolean }; subscribe(l: () => void): () => void }, poller: ScopePoller): () => void {
  let release: (() => void) | null = null;
  const follow = () => {
    const open = store.getState().miniOpen;
    if (open && !release) release = poller.subscribe(() => undefined);
    else if (!open && release) {
      release();
      release = null;
    }
  };
  follow();
  const off = store.subscribe(follow);
  return () => {
    off();
    release?.();
    release = null;
  };
}
