// Starts the pad lights in the page: what the page fires, what the cue engine reports, the selected cue, clicks in
// the panel and presses on the iPad all tell the light rules which option each Resolume choice holds.
import type { CueReport } from "../cues/firing";
import type { Cue, OscOutput } from "../store/records";
import { cueLightMessages, lightsIgnore } from "./cueLights";
import type { Feedback, SentMessage } from "./feedback";
import type { TouchOsc } from "./touchOsc";

interface LightsStore {
  getState(): LightsState;
  subscribe(fn: (s: LightsState, prev: LightsState) => void): () => void;
}
interface LightsState {
  selectedCueId: string | null;
  selectedClipId: string | null;
  cues: Record<string, Cue>;
  clips: Record<string, { cueId?: string | null; args?: unknown }>;
  resolumeInstances: OscOutput[];
}
interface LightsFiring {
  onReport(key: string, fn?: (r: CueReport, s: LightsState) => void): unknown;
  setFireHook(fn: (msgs: SentMessage[], cue: Cue) => void): unknown;
}

export function startLights(fb: Feedback, tosc: TouchOsc, store: LightsStore, fire: LightsFiring, stored: boolean) {
  tosc.useTouchOsc.setState({ fbEnabled: stored });
  fire.onReport("tosc", (r, s) => {
    for (const id of r.ids ?? []) {
      const clip = s.clips[id];
      const cue = clip?.cueId ? s.cues[clip.cueId] : undefined;
      const msgs = cueLightMessages(cue, s.resolumeInstances, clip?.args);
      if (msgs.length) fb.onSent(msgs);
    }
  });
  fire.setFireHook((msgs, cue) => {
    if (!lightsIgnore(cue)) fb.onSent(msgs);
  });
  tosc.setLightHooks(
    (targets) => fb.onPanelPick(targets),
    (p) => fb.onIpadPress(p),
  );
  const unsel = store.subscribe((s, prev) => {
    if ((s.selectedCueId === prev.selectedCueId && s.selectedClipId === prev.selectedClipId) || !s.selectedCueId) return;
    const cue = s.cues[s.selectedCueId];
    const clip = s.selectedClipId ? s.clips[s.selectedClipId] : undefined;
    const msgs = cueLightMessages(cue, s.resolumeInstances, clip && clip.cueId === s.selectedCueId ? clip.args : undefined);
    if (msgs.length) fb.onSent(msgs);
  });
  // A new port, map or layout may show other pads: replay what is known once the change has settled.
  const untosc = tosc.useTouchOsc.subscribe((s, prev) => {
    const changed = (s.present && !prev.present) || s.map !== prev.map || s.layout !== prev.layout;
    if (changed && fb.lightsOn()) setTimeout(() => fb.resendAll(), 0);
  });
  return () => {
    unsel();
    untosc();
    fire.onReport("tosc");
  };
}
