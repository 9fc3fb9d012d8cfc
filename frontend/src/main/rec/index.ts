// The window's recorder, wired to the store, the bridge, firing and the schedule, and started after the
// start-up restore steps.
import { bridge } from "../bridge";
import { firing } from "../cues/fired";
import { oscWait } from "../cues/resolume";
import { fire, native } from "../engine";
import { startupSteps } from "../frame/startupSequence";
import { senderGate } from "../osc";
import { mapSpec, mapTargets, paramLabel } from "../midimap";
import { isRecCue, protectedCues } from "../store/editing";
import { useStore } from "../store/store";
import type { CoreApi } from "../store/types";
import { safeGet, safeSet } from "../../shared/storage";
import { BPM_PORT, HOLD_MS, PAD_PORT, midiKey, midiKeyLabel, padColor, recColor } from "./keys";
import { answers, pickPadParam, pickTrigger, trigScore } from "./learnRules";
import { pianoByState } from "./modeRules";
import { noHooks } from "./context";
import { createMidiRec, followsMain } from "./recorder";
import { createPads } from "./pads";
import { replaceHooks } from "./replaceHooks";
import { recOscInfo } from "./recOscInfo";
import { findDupes, findOrphans, findWrongBpm } from "./cleanRules";
import { slotOf } from "./parkRules";
import { replaceSets } from "./replaceRules";
import { recUiHooks } from "./uiHooks";
import { dialogs } from "../dialogs/dialogQueue";
import { createKnobs } from "./knob";
import { corr, mappedPts, pickParam, scoreParams } from "./knobRules";

export { midiKey, midiKeyLabel, isRecCue, BPM_PORT, PAD_PORT, HOLD_MS };

// The knob takes, the replace and parking rules and the sibling pads fill these in (Object.assign); until then
// they do nothing.
export const recHooks = noHooks();

const rec = createMidiRec({
  api: useStore as unknown as CoreApi,
  bridge,
  fireCue: (cue) => fire.fireCue(cue),
  native: { push: () => native.push(), addPrefire: (ids) => native.addPrefire(ids) },
  fired: firing.fired,
  autoFollowSecs: (ids) => oscWait.autoFollowSecs(ids),
  cachedClipSecs: (a) => oscWait.cachedClipSecs(a),
  pushHistory: () => useStore.getState().pushHistory(),
  setActiveFolder: (id) => useStore.getState().setActiveFolder(id),
  storage: { get: safeGet, set: safeSet },
  now: () => performance.now(),
  wall: () => Date.now(),
  senders: senderGate,
}, recHooks);

const { takes, learn } = rec.ctx;
export const pads = createPads(rec.ctx);
Object.assign(recHooks, pads.hooks);

const cleanUp = replaceHooks(rec.ctx, {
  native: { muteClips: (ids) => native.muteClips(ids), unmuteClips: (ids) => native.unmuteClips(ids), push: () => native.push() },
  schedForget: (ids) => bridge.schedForget(ids),
  show: (d) => dialogs.show(d),
  padOf: (key) => pads.bpmPad(key),
});
Object.assign(recHooks, cleanUp.hooks);
Object.assign(recUiHooks, cleanUp.ui);
const knobs = createKnobs(rec.ctx);
Object.assign(recHooks, knobs.hooks);

// The recorder's export map, as the debug global shows it.
export const midiRec = {
  startMidiRec: rec.startMidiRec,
  setRecPrefs: rec.setRecPrefs,
  setRecArmed: rec.setRecArmed,
  followsMain: () => followsMain(useStore.getState()),
  recMidi: rec.recMidi,
  recOsc: rec.recOsc,
  midiKey,
  midiKeyLabel,
  isRecCue,
  BPM_PORT,
  PAD_PORT,
  HOLD_MS,
  pressKey: takes.pressKey,
  releaseKey: takes.releaseKey,
  writeTakeClip: takes.writeTakeClip,
  markPrefired: takes.markPrefired,
  fireRecCue: takes.fireRecCue,
  mergeClipRec: takes.mergeClipRec,
  recColor,
  padColor,
  answers,
  trigScore,
  pickTrigger,
  pickPadParam,
  pianoByState,
  expectAnswers: learn.expectAnswers,
  paramLabel,
  mapSpec,
  mapTargets,
  loadResolumeMap: rec.loadResolumeMap,
  _setResolumeMap: rec._setResolumeMap,
  setBpmPads: pads.setBpmPads,
  bpmPadCount: pads.bpmPadCount,
  setLanternixPads: pads.setLanternixPads,
  lanternixCount: pads.lanternixCount,
  lanternixPad: pads.lanternixPad,
  lanternixLamp: pads.lanternixLamp,
  plPadOf: pads.plPadOf,
  ownedAddresses: pads.hooks.ownedAddresses,
  padPress: pads.hooks.padPress,
  slotOf,
  replaceSets,
  findDupes,
  findWrongBpm,
  findOrphans: (s: Parameters<typeof findOrphans>[0], ignore?: string[]) => findOrphans(s, ignore, protectedCues.provider?.() ?? new Set()),
  cleanDupes: cleanUp.clean.cleanDupes,
  clearMidiKey: cleanUp.clean.clearMidiKey,
  recOscInfo,
  replacePass: cleanUp.replace.pass,
  scoreParams,
  pickParam,
  mappedPts,
  corr,
  endKnobTake: knobs.endKnobTake,
  timing: rec.timing,
  sizes: () => ({ ...rec.sizes(), knob: knobs.sizes() }),
  knobRedraws: knobs.redraws,
};

// While recorded follow clips do not follow, their auto-follow badge is hidden (and the start marks shown).
function watchFollowClass() {
  const sync = (on: boolean) => document.body?.classList.toggle("recfollow-off", !on);
  sync(useStore.getState().midiRec.follow);
  useStore.subscribe((s, p) => {
    if (s.midiRec.follow !== p.midiRec.follow) sync(s.midiRec.follow);
  });
}

const previousStart = startupSteps.startServices;
startupSteps.startServices = () => {
  const r = previousStart?.();
  rec.startMidiRec();
  watchFollowClass();
  return r;
};
