// Store actions for the OSC outputs and inputs. The project keeps two lists of outputs in step index by index
// (`resolumeInstances` with the ON switch, `oscOutputs` as the LTC settings show them); every host or port change
// is mirrored to the other list at the same index.
import { t } from "../../shared/texts/lang";
import { dialogs } from "../dialogs/dialogQueue";
import { shortId } from "../store/ids";
import { pushLog } from "../store/log";
import type { AddressPresetEntry, OscEndpoint, OscOutput } from "../store/records";
import type { CoreApi } from "../store/types";
import { validPort } from "./host";

type History = { pushHistory(): void };
type Patch = Partial<Omit<OscOutput, "id">>;

function mirrorHostPort<T extends { host: string; port: number }>(list: T[], index: number, patch: Patch): T[] {
  if (!("host" in patch || "port" in patch) || index < 0 || index >= list.length) return list;
  const next = [...list];
  next[index] = { ...next[index]!, host: patch.host ?? next[index]!.host, port: patch.port ?? next[index]!.port };
  return next;
}

export function oscOutputsActions(api: CoreApi, history: History) {
  const { getState: get, setState: set } = api;
  const setConnected = (id: string, on: (o: OscOutput) => boolean) =>
    set({ resolumeInstances: get().resolumeInstances.map((o) => (o.id === id ? { ...o, connected: on(o) } : o)) });

  return {
    addResolume: () => {
      const list = get().resolumeInstances;
      const name = t("osc.outName", { n: list.length + 1 });
      const next = [...list, { id: shortId(), name, host: "", port: 7000, connected: false }];
      const outs = get().oscOutputs;
      set({ resolumeInstances: next, oscOutputs: outs.length < next.length ? [...outs, { id: shortId(), name, host: "", port: 7000 }] : outs });
    },
    updateResolume: (id: string, patch: Patch) => {
      const list = get().resolumeInstances;
      const i = list.findIndex((o) => o.id === id);
      if (i < 0) return;
      set({
        resolumeInstances: list.map((o) => (o.id === id ? { ...o, ...patch, id } : o)),
        oscOutputs: mirrorHostPort(get().oscOutputs, i, patch),
      });
    },
    removeResolume: (id: string) => {
      const list = get().resolumeInstances;
      const i = list.findIndex((o) => o.id === id);
      if (i < 0 || list.length <= 1) return;
      const named = Object.values(get().cues).filter((c) => c.oscOutId === id);
      if (named.length) history.pushHistory();
      const cues = { ...get().cues };
      for (const c of named) cues[c.id] = { ...c, oscOutId: "all" };
      const outs = get().oscOutputs;
      set({
        cues,
        resolumeInstances: list.filter((o) => o.id !== id),
        oscOutputs: i < outs.length ? outs.filter((_, k) => k !== i) : outs,
      });
      if (named.length) pushLog(api, "!", t("store.cuesRerouted", { n: named.length }));
    },
    toggleResolumeConn: (id: string) => setConnected(id, (o) => !o.connected),
    setResolumeConnected: (id: string, on: boolean) => setConnected(id, () => Boolean(on)),
    connectResolume: (id: string) => {
      const o = get().resolumeInstances.find((x) => x.id === id);
      if (!o) return;
      if (o.connected) {
        setConnected(id, () => false);
        pushLog(api, "·", t("store.resolumeDisconnected", { host: String(o.host ?? "").trim(), port: o.port }));
        return;
      }
      const host = String(o.host ?? "").trim();
      const port = Number(o.port);
      if (!host || !validPort(port)) {
        pushLog(api, "!", t("store.invalidHostPortLog", { name: o.name, host: o.host, port: o.port }));
        void dialogs.alert(t("store.connectFailedTitle"), t("store.connectFailedMessage", { name: o.name }), "error");
        return;
      }
      setConnected(id, () => true);
      pushLog(api, "✓", t("store.resolumeConnected", { host, port }));
    },
    addOscOutput: () => {
      const outs = get().oscOutputs;
      const entry = { id: shortId(), name: t("osc.outName", { n: outs.length + 1 }), host: "127.0.0.1", port: 7000 + outs.length };
      const next = [...outs, entry];
      const list = get().resolumeInstances;
      set({ oscOutputs: next, resolumeInstances: list.length < next.length ? [...list, { ...entry, id: shortId(), connected: false }] : list });
    },
    updateOscOutput: (id: string, patch: Partial<Omit<OscEndpoint, "id">>) => {
      const outs = get().oscOutputs;
      const i = outs.findIndex((o) => o.id === id);
      if (i < 0) return;
      set({ oscOutputs: outs.map((o) => (o.id === id ? { ...o, ...patch, id } : o)), resolumeInstances: mirrorHostPort(get().resolumeInstances, i, patch) });
    },
    removeOscOutput: (id: string) => set({ oscOutputs: get().oscOutputs.filter((o) => o.id !== id) }),
    addOscInput: () => {
      const ins = get().oscInputs;
      set({ oscInputs: [...ins, { id: shortId(), name: `OSC In ${ins.length + 1}`, host: "0.0.0.0", port: 7001 + ins.length }] });
    },
    updateOscInput: (id: string, patch: Partial<Omit<OscEndpoint, "id">>) =>
      set({ oscInputs: get().oscInputs.map((o) => (o.id === id ? { ...o, ...patch, id } : o)) }),
    removeOscInput: (id: string) => {
      const ins = get().oscInputs;
      if (ins.length <= 1) return;
      set({ oscInputs: ins.filter((o) => o.id !== id) });
    },
    // The project's address presets. A new list marks the project unsaved (dirty tracking watches the list); like
    // the outputs, these are settings rather than show edits and stay out of the undo history.
    addOscAddress: () => {
      const entry: AddressPresetEntry = { id: shortId(), preset: "clips", template: "/composition/layers/*/clips/*/connect", ignoreZero: true, color: "var(--neon-cyan)" };
      set({ oscAddresses: [...get().oscAddresses, entry] });
    },
    updateOscAddress: (id: string, patch: Partial<Omit<AddressPresetEntry, "id">>) => {
      const list = get().oscAddresses;
      if (!list.some((a) => a.id === id)) return;
      set({ oscAddresses: list.map((a) => (a.id === id ? { ...a, ...patch, id } : a)) });
    },
    removeOscAddress: (id: string) => {
      const list = get().oscAddresses;
      if (list.some((a) => a.id === id)) set({ oscAddresses: list.filter((a) => a.id !== id) });
    },
  };
}
