// The TouchOSC module: the layout loaded from a .tosc file, Resolume's MIDI map, TouchOSC's MIDI port, the flashes
// of pressed controls, and assigning what a clicked control does to the selected cue. Its state lives in its own
// small container; the page provides the back end, the project store and the clock.
import { create } from "zustand";
import { t } from "../../shared/texts/lang";
import { buildMapIndex, devNormName, mapKeyOf, type MapIndex } from "../midimap";
import type { Cue } from "../store/records";
import { onPage, parseLayout, type Control, type Layout } from "./layout";
import { clickValue, controlsForKey, cueSetting, matchLayout, targetsOf, type Target } from "./match";

export const STORE_KEY = "ksrn.touchosc";
export const CHECK_MS = 3000;
export const FLASH_EVERY_MS = 150;
export const FLASH_MS = 450;
export const HINT_MS = 4000;
export const CONNECTED_MS = 8000;
// Presence and port are written at most this often while messages stream in.
const PRESENCE_MS = 500;

export interface Hint {
  text: string;
  at: number;
  ok: boolean;
}
export interface TouchOscState {
  path: string;
  name: string;
  layout: Layout | null;
  error: string;
  modified: number;
  pages: Record<string, number>;
  lit: Record<string, number>;
  lastMsgAt: number;
  port: string;
  present: boolean;
  map: MapIndex | null;
  hint: Hint | null;
  picked: { id: string; at: number } | null;
  fbOn: Record<string, true>;
  fbEnabled: boolean;
}

export interface TouchOscBridge {
  touchoscRead(path: string): Promise<{ name?: unknown; modified?: unknown; xml?: unknown }>;
  touchoscModified(path: string): Promise<unknown>;
  touchoscPick(): Promise<string>;
  touchoscListen(on: boolean): Promise<unknown>;
  resolumeMidiMap(): Promise<unknown>;
  midiList(): Promise<{ ports?: unknown } | null>;
  onTouchOscMidi(cb: (p: unknown) => void): Promise<() => void>;
}

export interface TouchOscStore {
  getState(): {
    panels: Record<string, boolean>;
    autoTrigger: boolean;
    selectedCueId: string | null;
    cues: Record<string, Cue>;
    setPanel(name: string, on: boolean): void;
    updateCue(id: string, patch: Record<string, unknown>): void;
  };
  setState(p: Record<string, unknown>): void;
  subscribe(fn: (s: { panels: Record<string, boolean> }, prev: { panels: Record<string, boolean> }) => void): () => void;
}

export interface TouchOscDeps {
  bridge: TouchOscBridge;
  store: TouchOscStore;
  log(mark: string, msg: string): void;
  now(): number;
  wallNow(): number;
  load(key: string): string | null;
  save(key: string, text: string): void;
  every(fn: () => void, ms: number): () => void;
}

export interface ClickResult {
  ok: boolean;
  text?: string;
  address?: string;
  more?: { address: string; args: unknown[] }[];
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : typeof e === "string" ? e : "") || "?";

export function createTouchOsc(deps: TouchOscDeps) {
  const { bridge, store } = deps;
  const useTouchOsc = create<TouchOscState>()(() => ({
    path: "", name: "", layout: null, error: "", modified: 0, pages: {}, lit: {}, lastMsgAt: 0, port: "", present: false, map: null,
    hint: null, picked: null, fbOn: {}, fbEnabled: true,
  }));
  const S = () => useTouchOsc.getState();
  const set = (p: Partial<TouchOscState>) => useTouchOsc.setState(p);
  let hooks: { pick: (targets: Target[]) => void; press: (p: { kind: string; ch: number; num: number }) => void } = { pick: () => {}, press: () => {} };
  let listening: boolean | null = null;
  let userClosed = false;
  // Whether the last port check saw TouchOSC's port; the first check only sets it (a port that was always there
  // has not just shown up).
  let lastPortSeen: boolean | null = null;
  let stops: (() => void)[] = [];

  function stored(): Record<string, unknown> {
    try {
      const v = JSON.parse(deps.load(STORE_KEY) ?? "null");
      return v && typeof v === "object" ? v : {};
    } catch {
      return {};
    }
  }
  const remember = (patch: Record<string, unknown>) => deps.save(STORE_KEY, JSON.stringify({ ...stored(), ...patch }));

  function updateListen() {
    const want = !!S().layout;
    if (listening === want) return;
    listening = want;
    void bridge.touchoscListen(want).catch(() => undefined);
  }

  async function loadLayout(path: string): Promise<boolean> {
    try {
      const r = await bridge.touchoscRead(path);
      const layout = parseLayout(String(r?.xml ?? ""));
      const same = S().path === path;
      set({ path, name: String(r?.name ?? ""), layout, modified: Number(r?.modified) || 0, error: "", pages: same ? S().pages : {} });
      remember({ path });
      updateListen();
      return true;
    } catch (e) {
      set({ path, error: errorText(e) });
      return false;
    }
  }

  async function pickLayout(): Promise<boolean> {
    const path = await bridge.touchoscPick().catch(() => "");
    return path ? loadLayout(path) : false;
  }

  async function refreshMap() {
    let answer: unknown;
    try {
      answer = await bridge.resolumeMidiMap();
    } catch {
      return;
    }
    const next = buildMapIndex(answer);
    const old = S().map;
    if (!next || !old || next.modified !== old.modified || next.n !== old.n || next.preset !== old.preset) set({ map: next });
  }

  const match = () => matchLayout(S().layout, S().map);
  const layoutDevice = () => match().device;
  const controlsForMapKey = (key: string) => controlsForKey(S().layout, S().map, key);

  function setPanel(on: boolean) {
    store.getState().setPanel("touchosc", on);
  }
  function autoOpen() {
    if (!userClosed && !store.getState().panels.touchosc) setPanel(true);
  }

  async function checkPorts() {
    let ports: string[] = [];
    try {
      const r = await bridge.midiList();
      ports = Array.isArray(r?.ports) ? r.ports.filter((p): p is string => typeof p === "string") : [];
    } catch {
      return;
    }
    const wanted = [devNormName("TouchOSC"), devNormName(layoutDevice())].filter(Boolean);
    const port = ports.find((p) => wanted.some((w) => devNormName(p).includes(w)));
    const present = port !== undefined;
    if (present !== S().present || (present && port !== S().port)) set(present ? { present, port } : { present });
    if (present && lastPortSeen === false) autoOpen();
    lastPortSeen = present;
  }

  function _midi(raw: unknown) {
    const m = (raw ?? {}) as { kind?: unknown; ch?: unknown; num?: unknown; val?: unknown; port?: unknown };
    const now = deps.now();
    const s = S();
    const port = typeof m.port === "string" ? m.port : "";
    if (!s.present || now - s.lastMsgAt > PRESENCE_MS || (port && port !== s.port)) set({ lastMsgAt: now, port: port || s.port, present: true });
    const kind = String(m.kind ?? "");
    const ch = Number(m.ch);
    const num = Number(m.num);
    if (s.layout && ["on", "cc", "pc", "pb"].includes(kind)) {
      const ids = controlsForMapKey(mapKeyOf(kind, ch, num));
      const lit = S().lit;
      const due = ids.filter((id) => !(now - (lit[id] ?? -Infinity) < FLASH_EVERY_MS));
      if (due.length) set({ lit: { ...lit, ...Object.fromEntries(due.map((id) => [id, now])) } });
    }
    if (kind === "on" || (kind === "cc" && Number(m.val) > 0)) {
      try {
        hooks.press({ kind: kind === "on" ? "note" : "cc", ch, num });
      } catch {
        /* a failing light hook never stops the panel */
      }
    }
    autoOpen();
  }

  const hint = (key: string, params: Record<string, unknown> = {}, ok = false) => set({ hint: { text: t(key, params), at: deps.now(), ok } });
  const fail = (key: string): ClickResult => {
    hint(key);
    return { ok: false, text: t(key) };
  };

  function clickControl(c: Control, value?: number): ClickResult {
    set({ picked: { id: c.id, at: deps.now() } });
    if (!c.interactive) return { ok: false };
    const targets = targetsOf(c, S().map, match());
    if (!targets.length) return fail("touchosc.notMapped");
    try {
      hooks.pick(targets);
    } catch {
      /* as above */
    }
    const st = store.getState();
    if (!st.autoTrigger) return fail("touchosc.needAuto");
    const cue = st.selectedCueId ? st.cues[st.selectedCueId] : undefined;
    if (!cue) return fail("touchosc.needCue");
    const usable = targets.flatMap((tg) => {
      const setting = cueSetting(tg, value);
      return setting ? [{ tg, setting }] : [];
    });
    if (!usable.length) return fail("touchosc.cycleOnly");
    const [{ tg, setting }] = usable as [(typeof usable)[number]];
    const more = setting.mode === "trigger" ? usable.slice(1).filter((u) => u.setting.mode === "trigger").map((u) => ({ address: u.tg.address, args: u.setting.args })) : [];
    st.updateCue(cue.id, { oscAddress: tg.address, protocol: "OSC", mode: setting.mode, args: setting.args, more, ...(setting.upArgs ? { upArgs: setting.upArgs } : {}) });
    store.setState({ _learnedFor: cue.id, _learnedAddr: tg.address, _lastLearnAt: deps.wallNow() });
    deps.log("⊕", t("touchosc.logAssigned", { control: c.name || c.type, address: tg.address, n: more.length, name: cue.name }));
    hint("touchosc.assigned", { name: cue.name, n: 1 + more.length }, true);
    return { ok: true, address: tg.address, more };
  }

  // A click on the panel's area of a control, at a relative position inside it.
  const clickAt = (c: Control, relX: number, relY: number) => clickControl(c, clickValue(c, relX, relY));

  async function tick() {
    const open = !!store.getState().panels.touchosc;
    if (open) void refreshMap();
    const { path, modified } = S();
    if (open && path) {
      const m = Number(await bridge.touchoscModified(path).catch(() => 0)) || 0;
      if (m && m !== S().modified && path === S().path && modified === S().modified) await loadLayout(path);
    }
    updateListen();
    await checkPorts();
  }

  let started = false;
  function startTouchOsc() {
    if (started) return;
    started = true;
    const saved = stored();
    if (!S().layout && typeof saved.path === "string" && saved.path) void loadLayout(saved.path);
    if (saved.open === true) setPanel(true);
    stops.push(
      store.subscribe((s, prev) => {
        const on = !!s.panels.touchosc;
        if (on === !!prev.panels.touchosc) return;
        // The automatic opening only ever opens: every close is the user's.
        if (!on) userClosed = true;
        remember({ open: on });
      }),
    );
    const off = bridge.onTouchOscMidi(_midi);
    stops.push(() => void off.then((f) => f()).catch(() => undefined));
    updateListen();
    void refreshMap();
    void checkPorts();
    stops.push(deps.every(() => void tick().catch(() => undefined), CHECK_MS));
  }

  function stopTouchOsc() {
    stops.forEach((f) => f());
    stops = [];
    started = false;
    if (listening) void bridge.touchoscListen(false).catch(() => undefined);
    listening = null;
  }

  return {
    useTouchOsc,
    loadLayout,
    pickLayout,
    parseLayout,
    matchLayout,
    onPage,
    targetsOf,
    clickControl,
    clickAt,
    refreshMap,
    startTouchOsc,
    stopTouchOsc,
    setPanel,
    layoutDevice,
    controlsForMapKey,
    devNormName,
    setLightHooks(pick: (targets: Target[]) => void, press: (p: { kind: string; ch: number; num: number }) => void) {
      hooks = { pick, press };
    },
    _midi,
    _setMap: (answer: unknown) => set({ map: buildMapIndex(answer) }),
    _tick: tick,
  };
}

export type TouchOsc = ReturnType<typeof createTouchOsc>;
