// The interface's side of the two sibling links: their status in the store (for the REC bar's chips), their pad
// tables handed to the recorder, the show state pushed to the tempo sibling whenever it changes, and the
// pad-light sibling's pads lit while the clips recorded from them play. Back-end calls are fire-and-forget.
import { inOrder } from "../../shared/inOrder";
import type { CueReport } from "../cues/firing";
import type { CoreState } from "../store/types";
import { createPadLights } from "./padLights";
import { bpmShowState, cachedShowCues, type ShowSource } from "./showState";

export const LINK_POLL_MS = 1500;
export const PUSH_DELAY_MS = 120;

type Cb = (payload: unknown) => void;
export interface LinkBridge {
  bpmLinkState(json: string): Promise<unknown>;
  bpmLinkStatus(): Promise<unknown>;
  padLinkStatus(): Promise<unknown>;
  padLinkPads(): Promise<unknown>;
  lanternix(key: string, on: boolean): Promise<unknown>;
  padDark(): Promise<unknown>;
  onBpmLink(cb: Cb): Promise<unknown>;
  onBpmPads(cb: Cb): Promise<unknown>;
  onPadLink(cb: Cb): Promise<unknown>;
  onPadPads(cb: Cb): Promise<unknown>;
}

type LinkState = ShowSource & Pick<CoreState, "bpmLink" | "padLink" | "running">;
export interface LinkStore {
  getState(): LinkState;
  setState(patch: Partial<LinkState>): void;
  subscribe(fn: (s: LinkState, prev: LinkState) => void): () => void;
}

export interface LinkPads {
  setBpmPads(payload: unknown): void;
  setLanternixPads(payload: unknown): void;
  lanternixCount(): number;
  lanternixLamp(key: unknown): boolean;
}

export interface LinkDeps {
  store: LinkStore;
  bridge: LinkBridge;
  pads: LinkPads;
  onReport(name: string, fn?: (r: CueReport, s: CoreState) => void): unknown;
}

const obj = (v: unknown): Record<string, unknown> => (v && typeof v === "object" ? (v as Record<string, unknown>) : {});
const str = (v: unknown) => (typeof v === "string" ? v : "");
const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const quiet = (p: Promise<unknown>) => void p.catch(() => undefined);

interface Follow {
  status(cb: Cb): Promise<unknown>;
  pads(cb: Cb): Promise<unknown>;
  setPads(payload: unknown): void;
  ask(): Promise<unknown>;
  // Whether a poll's answer differs from the store: the status event may have been missed.
  differs(answer: Record<string, unknown>): boolean;
  apply(status: unknown): void;
}

// A link's status and pads events, and its status poll at once and every 1.5 s. A pads payload that throws is
// written to the console; a failed poll changes nothing.
function followLink(f: Follow) {
  quiet(f.status(f.apply));
  quiet(
    f.pads((payload) => {
      try {
        f.setPads(payload);
      } catch (e) {
        console.error(e);
      }
    }),
  );
  const poll = async () => {
    try {
      const r = await f.ask();
      if (r && f.differs(obj(r))) f.apply(r);
    } catch {
      /* the store keeps its state */
    }
  };
  void poll();
  setInterval(() => void poll(), LINK_POLL_MS);
}

export function startBpmLink({ store, bridge, pads }: LinkDeps) {
  const S = () => store.getState();
  const cuesOf = cachedShowCues();
  let last: string | null = null;
  let pending: ReturnType<typeof setTimeout> | null = null;

  function push() {
    if (pending) clearTimeout(pending);
    pending = null;
    if (!S().bpmLink.connected) return;
    let text: string;
    try {
      text = JSON.stringify(bpmShowState(S(), cuesOf));
    } catch {
      return;
    }
    if (text === last) return;
    last = text;
    quiet(bridge.bpmLinkState(text));
  }

  function apply(raw: unknown) {
    const p = obj(raw);
    const was = S().bpmLink.connected;
    const connected = p.connected === true;
    store.setState({ bpmLink: { connected, app: str(p.app), ver: str(p.ver), presses: num(p.presses) } });
    if (connected && !was) {
      last = null;
      push();
    }
  }

  followLink({
    status: (cb) => bridge.onBpmLink(cb),
    pads: (cb) => bridge.onBpmPads(cb),
    setPads: (p) => pads.setBpmPads(p),
    ask: () => bridge.bpmLinkStatus(),
    differs: (p) => (p.connected === true) !== S().bpmLink.connected,
    apply,
  });
  store.subscribe((s, p) => {
    if (!s.bpmLink.connected) return;
    if (s.midiRec !== p.midiRec || s.playingFolderId !== p.playingFolderId) return push();
    const changed =
      s.folders !== p.folders || s.clips !== p.clips || s.cues !== p.cues || s.fps !== p.fps || s.activeFolderId !== p.activeFolderId ||
      s.resolumeInstances !== p.resolumeInstances || s.musicLibrary !== p.musicLibrary || !!s.ltc.reading !== !!p.ltc.reading;
    if (changed && !pending) pending = setTimeout(push, PUSH_DELAY_MS);
  });
  return { push };
}

export function startLanternixLink({ store, bridge, pads, onReport }: LinkDeps) {
  const S = () => store.getState();
  // Each light call waits for the one before: a dark overtaking its light would leave the pad lit.
  const lightsInOrder = inOrder();
  const send = (call: () => Promise<unknown>) => quiet(lightsInOrder(call));
  const lights = createPadLights({
    light: (key, on, sent) => send(() => bridge.lanternix(key, on).finally(() => sent?.())),
    dark: () => send(() => bridge.padDark()),
  });
  const listener = (r: CueReport, s: CoreState) => lights.report(r, s, (k) => pads.lanternixLamp(k));

  async function fetchPads() {
    try {
      const table = await bridge.padLinkPads();
      if (table && !pads.lanternixCount()) pads.setLanternixPads(table);
    } catch {
      /* the table stays empty until the next status change or pads event */
    }
  }

  function apply(raw: unknown) {
    const p = obj(raw);
    const was = S().padLink.connected;
    const next = { connected: p.connected === true, app: str(p.app), ver: str(p.ver), layout: str(p.layout), controller: str(p.controller), pads: num(p.pads), presses: num(p.presses) };
    store.setState({ padLink: next });
    if (next.connected && next.pads > 0 && !pads.lanternixCount()) void fetchPads();
    if (next.connected === was) return;
    if (next.connected) onReport("lanternix", listener);
    else {
      onReport("lanternix");
      lights.drop();
    }
  }

  followLink({
    status: (cb) => bridge.onPadLink(cb),
    pads: (cb) => bridge.onPadPads(cb),
    setPads: (p) => pads.setLanternixPads(p),
    ask: () => bridge.padLinkStatus(),
    // While up, a new layout, pad count or version counts too.
    differs: (p) => {
      const cur = S().padLink;
      const connected = p.connected === true;
      return connected !== cur.connected || (connected && (str(p.layout) !== cur.layout || num(p.pads) !== cur.pads || str(p.ver) !== cur.ver));
    },
    apply,
  });
  store.subscribe((s, p) => {
    if (p.running && !s.running && s.padLink.connected) lights.allDark();
  });
  return { lights };
}
