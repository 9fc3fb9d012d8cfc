// The interface's side of the two sibling links: their status in the store (for the REC bar's chips), their pad
// tables handed to the recorder, the show state pushed to the tempo sibling whenever it changes, and the
// pad-light sibling's pads lit while the clips recorded from them play. Back-end calls are fire-and-forget.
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

// A pads payload that throws is written to the console; the table keeps what it had.
function padsHandler(set: (payload: unknown) => void): Cb {
  return (payload) => {
    try {
      set(payload);
    } catch (e) {
      console.error(e);
    }
  };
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

  async function poll() {
    try {
      const r = await bridge.bpmLinkStatus();
      if (r && (obj(r).connected === true) !== S().bpmLink.connected) apply(r);
    } catch {
      /* a failed poll changes nothing */
    }
  }

  quiet(bridge.onBpmLink(apply));
  quiet(bridge.onBpmPads(padsHandler((p) => pads.setBpmPads(p))));
  void poll();
  setInterval(() => void poll(), LINK_POLL_MS);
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
  let queue: Promise<unknown> = Promise.resolve();
  const inOrder = (call: () => Promise<unknown>) => void (queue = queue.then(call).catch(() => undefined));
  const lights = createPadLights({ light: (key, on) => inOrder(() => bridge.lanternix(key, on)), dark: () => inOrder(() => bridge.padDark()) });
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

  async function poll() {
    try {
      const r = await bridge.padLinkStatus();
      if (!r) return;
      const p = obj(r);
      const cur = S().padLink;
      const connected = p.connected === true;
      if (connected !== cur.connected || (connected && (str(p.layout) !== cur.layout || num(p.pads) !== cur.pads || str(p.ver) !== cur.ver))) apply(r);
    } catch {
      /* a failed poll changes nothing */
    }
  }

  quiet(bridge.onPadLink(apply));
  quiet(bridge.onPadPads(padsHandler((p) => pads.setLanternixPads(p))));
  void poll();
  setInterval(() => void poll(), LINK_POLL_MS);
  store.subscribe((s, p) => {
    if (p.running && !s.running && s.padLink.connected) lights.allDark();
  });
  return { lights };
}
