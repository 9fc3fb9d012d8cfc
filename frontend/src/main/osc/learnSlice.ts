// Store actions that let Resolume teach cues their addresses: auto-assign of pressed triggers, the picker for
// float controls and the armed learn capture. The capture and the picker's tables live beside the store, only
// their published results are store state.
import { t } from "../../shared/texts/lang";
import { inferValueType } from "../../shared/osc/valueTypes";
import { pushLog } from "../store/log";
import type { CoreApi } from "../store/types";
import { learnArgNumber } from "./argNumber";
import { LearnCapture, learnIgnores } from "./learnCapture";
import { OscPicker } from "./picker";
import { realTimers, type Timers } from "./timers";
import { learnedArg } from "./valueRule";

const NO_CUE_NUDGE_MS = 4000;
const FLOAT_HINT_MS = 5000;
const ASSIGN_GUARD_MS = 250;
const AUTO_ADDRESS = /\/composition\/(columns\/\d+\/connect|layers\/\d+\/clips\/\d+\/connect|decks\/\d+\/select|groups\/\d+\/columns\/\d+\/connect)$/;

type CueEdit = { updateCue(id: string, patch: Record<string, unknown>): void };

export function autoTriggerActive(s: { autoTrigger: boolean; resolumeInstances: { connected: boolean }[] }): boolean {
  return s.autoTrigger && s.resolumeInstances.some((o) => o.connected);
}

export function oscLearnActions(api: CoreApi, edit: CueEdit, timers: Timers = realTimers) {
  const { getState: get, setState: set } = api;
  const log = (mark: string, key: string, params?: Record<string, unknown>) => pushLog(api, mark, t(key, params));
  const picker = new OscPicker();
  let capture: LearnCapture | null = null;

  const endCapture = () => {
    capture?.end();
    capture = null;
  };

  // The cue takes the address and its one argument; a float cue's curves all take the value.
  const applyToCue = (id: string, address: string, value: unknown) => {
    const arg = learnedArg(address, value);
    edit.updateCue(id, { oscAddress: address, protocol: "OSC", args: [arg] });
    if (arg.type === "float") {
      const clips = { ...get().clips };
      for (const c of Object.values(clips)) if (c.cueId === id && c.keyframes?.length) clips[c.id] = { ...c, keyframes: c.keyframes.map((k) => ({ ...k, v: arg.value })) };
      set({ clips });
    }
    return arg;
  };
  const unitOf = (address: string) => {
    const spec = inferValueType(address).value;
    return spec && spec.kind === "float" ? (spec.unit ?? "") : "";
  };

  const actions = {
    openOscPicker: (cueId?: string | null) => {
      const id = cueId ?? get().selectedCueId;
      const cue = id ? get().cues[id] : undefined;
      if (!cue) return;
      endCapture();
      picker.reset();
      set({ oscPickerOpen: true, oscPickerForCue: cue.id, oscSeen: {}, oscPickerOpenedAt: timers.now(), oscLearnArmed: false, oscLearnTarget: null });
      log("◉", "store.pickerOpened", { name: cue.name });
    },
    closeOscPicker: () => set({ oscPickerOpen: false, oscPickerForCue: null }),
    clearOscSeen: () => {
      picker.reset();
      set({ oscSeen: {}, oscPickerOpenedAt: timers.now() });
      log("·", "store.pickerCleared");
    },
    pickOscAddress: (address: string) => {
      const id = get().oscPickerForCue;
      if (id && address) actions._assignOscAddress(id, address, picker.lastValue(address));
      actions.closeOscPicker();
    },
    _assignOscAddress: (cueId: string, address: string, value: unknown) => {
      const cue = get().cues[cueId];
      if (!cue || !address) return;
      const arg = applyToCue(cueId, address, value);
      log("⊕", "store.assignedValue", { address, value: arg.value, unit: unitOf(address), name: cue.name });
    },
    armOscLearn: (cueId?: string | null) => {
      const id = cueId ?? get().selectedCueId;
      const cue = id ? get().cues[id] : undefined;
      if (!cue) return;
      endCapture();
      set({ oscLearnArmed: true, oscLearnTarget: cue.id, showOscMonitor: true });
      log("◉", "store.learnArmed", { name: cue.name });
    },
    disarmOscLearn: () => {
      endCapture();
      if (get().oscLearnArmed) log("·", "store.learnCancelled");
      set({ oscLearnArmed: false, oscLearnTarget: null });
    },
    _commitLearn: () => {
      const c = capture;
      const choice = c?.choice() ?? null;
      const cue = c ? get().cues[c.target] : undefined;
      endCapture();
      set({ oscLearnArmed: false, oscLearnTarget: null });
      if (!choice || !cue) return;
      const arg = applyToCue(cue.id, choice.address, choice.value);
      const tag = inferValueType(choice.address).tag;
      log("⊕", "store.learnedValue", { address: choice.address, tag: tag ? `  [${tag}]` : "", value: arg.value, unit: arg.type === "float" ? unitOf(choice.address) : "", name: cue.name });
    },
    // Puts back what the last press in Resolume replaced, unless the address was changed again since.
    undoAutoAssign: () => {
      const s = get();
      const done = s._autoAssigned;
      set({ _autoAssigned: null });
      if (done && s.cues[done.cueId]?.oscAddress === done.address) edit.updateCue(done.cueId, { ...done.was });
    },
    recordIncomingOsc: (address: string, args: unknown[]) => {
      const s = get();
      if (!autoTriggerActive(s)) return;
      const a = String(address).toLowerCase();
      const now = timers.now();
      if (s.oscPickerOpen && s.oscPickerForCue && s.cues[s.oscPickerForCue]) {
        const published = picker.feed(address, args, s.oscPickerOpenedAt, now);
        if (published) set({ oscSeen: published });
        return;
      }
      if (s.oscLearnArmed && s.oscLearnTarget && s.cues[s.oscLearnTarget]) {
        if (learnIgnores(a)) return;
        if (!capture || capture.target !== s.oscLearnTarget) {
          endCapture();
          capture = new LearnCapture(s.oscLearnTarget, timers, log, () => actions._commitLearn());
        }
        capture.feed(address, args);
        return;
      }
      if (s.running) return;
      const cue = s.selectedCueId ? s.cues[s.selectedCueId] : undefined;
      if (!cue) {
        if (a.startsWith("/composition") && now - s._noCueNudgeAt >= NO_CUE_NUDGE_MS) {
          set({ _noCueNudgeAt: now });
          log("!", "store.noCueSelected");
        }
        return;
      }
      if (learnIgnores(a)) return;
      const mode = cue.mode || "trigger";
      if ((mode === "trigger" || mode === "hold") && AUTO_ADDRESS.test(a)) {
        const v = args.length ? learnArgNumber(args[0]) : 1;
        if (v === 0) return;
        if (cue.oscAddress === address || now - s._lastLearnAt < ASSIGN_GUARD_MS) return;
        const was = { oscAddress: String(cue.oscAddress ?? ""), protocol: cue.protocol, args: cue.args };
        set({ _lastLearnAt: now, _autoAssigned: { cueId: cue.id, address, was, at: now } });
        edit.updateCue(cue.id, { oscAddress: address, protocol: "OSC", args: [{ type: "int", value: 1 }] });
        // An address that was there (typed, or taken earlier) is named, so that a press in Resolume that replaced
        // it by surprise can be found and undone; the line stays in the log with the monitor hidden.
        if (cue.oscAddress) log("!", "store.assignedReplaced", { old: cue.oscAddress, address, name: cue.name });
        else log("⊕", "store.assignedAddress", { address, name: cue.name });
      } else if (mode === "float" && inferValueType(address).value?.kind === "float" && now - s._floatHintAt >= FLOAT_HINT_MS) {
        set({ _floatHintAt: now });
        log("·", "store.floatUseLearn");
      }
    },
  };
  return actions;
}
