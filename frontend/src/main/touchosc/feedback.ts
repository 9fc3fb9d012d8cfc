// The pad-light feedback: remembers the option last sent or pressed for every address a pad can show, and sends
// the pads whose state that changes. Everything the page provides (the map, the layout's controls, the back end,
// storage) comes in through `FeedbackDeps`, so the rules run in unit tests as they run in the page.
import { argValue } from "./cueLights";
import { buildLightTable, lightMapKey, lightMessage, lightMessages, type LightKey, type LightTable } from "./lights";
import type { MapIndex } from "../midimap";
import type { Target } from "./match";

export const LIGHTS_KEY = "ksrn.toscLights";

export interface FeedbackDeps {
  map(): MapIndex | null;
  device(): string;
  controlsForMapKey(key: string): string[];
  fbOn(): Record<string, true>;
  setFb(patch: { fbOn?: Record<string, true>; fbEnabled?: boolean }): void;
  sendLights(device: string, msgs: number[][]): void;
  load(): string | null;
  save(text: string): void;
}

export interface SentMessage {
  address: string;
  args: unknown[];
}

export function createFeedback(deps: FeedbackDeps) {
  const sel = new Map<string, number>();
  const sent = new Map<string, boolean>();
  let tableFor: { map: MapIndex | null; device: string; table: LightTable } | null = null;

  const table = () => {
    const map = deps.map();
    const device = deps.device();
    if (!tableFor || tableFor.map !== map || tableFor.device !== device) tableFor = { map, device, table: buildLightTable(map, device) };
    return tableFor.table;
  };

  function stored(): Record<string, unknown> {
    try {
      const v = JSON.parse(deps.load() ?? "null");
      return v && typeof v === "object" ? v : {};
    } catch {
      return {};
    }
  }
  const lightsOn = () => stored().on !== false;

  function markControls(fb: Record<string, true>, k: LightKey, on: boolean) {
    for (const id of deps.controlsForMapKey(lightMapKey(k))) {
      if (on) fb[id] = true;
      else delete fb[id];
    }
  }

  function sendKeys(keys: LightKey[], send: boolean) {
    if (!keys.length) return;
    const { states, byDevice } = lightMessages(keys, sel);
    const fb = { ...deps.fbOn() };
    for (const [k, on] of states) {
      sent.set(k.id, on);
      markControls(fb, k, on);
    }
    deps.setFb({ fbOn: fb });
    if (send) for (const [device, msgs] of byDevice) deps.sendLights(device, msgs);
  }

  function onSent(msgs: SentMessage[], send = true) {
    const t = table();
    if (!t.keys.size) return;
    const touched = new Set<string>();
    for (const m of msgs) {
      const path = String(m?.address ?? "").toLowerCase();
      const ids = t.byPath.get(path);
      const v = argValue(m?.args?.[0]);
      if (!ids || v === null) continue;
      sel.set(path, Math.round(v));
      ids.forEach((id) => touched.add(id));
    }
    if (touched.size && lightsOn()) sendKeys([...touched].map((id) => t.keys.get(id)!), send);
  }

  function resendAll() {
    const t = table();
    if (!t.keys.size || !sel.size) return;
    const ids = new Set<string>();
    for (const path of sel.keys()) t.byPath.get(path)?.forEach((id) => ids.add(id));
    sendKeys([...ids].map((id) => t.keys.get(id)!), true);
  }

  return {
    lightsOn,
    onSent,
    resendAll,
    onPanelPick(targets: Target[]) {
      const msgs = targets.filter((t) => t.kind === "set" && Number.isFinite(t.value)).map((t) => ({ address: t.address, args: [Math.round((t as { value: number }).value)] }));
      if (msgs.length) onSent(msgs);
    },
    // The iPad shows its own press: the options are taken and the pads marked, nothing is sent.
    onIpadPress(p: { kind: string; ch: number; num: number }) {
      const msgs: SentMessage[] = [];
      for (const k of table().keys.values())
        if (k.kind === p.kind && k.ch === p.ch && k.num === p.num) for (const o of k.opts) msgs.push({ address: o.path, args: [o.option] });
      if (msgs.length) onSent(msgs, false);
    },
    setLightsOn(on: boolean) {
      deps.save(JSON.stringify({ ...stored(), on: !!on }));
      deps.setFb({ fbEnabled: !!on });
      if (on) return resendAll();
      const byDevice = new Map<string, number[][]>();
      for (const [id, wasOn] of sent) {
        const k = table().keys.get(id);
        if (!wasOn || !k) continue;
        byDevice.set(k.device, [...(byDevice.get(k.device) ?? []), lightMessage(k, false)]);
      }
      sent.clear();
      deps.setFb({ fbOn: {} });
      for (const [device, msgs] of byDevice) deps.sendLights(device, msgs);
    },
    _state: () => ({ sel: new Map(sel), sent: new Map(sent) }),
    _reset() {
      sel.clear();
      sent.clear();
      deps.setFb({ fbOn: {} });
    },
  };
}

export type Feedback = ReturnType<typeof createFeedback>;
