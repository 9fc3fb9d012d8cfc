// The window's TouchOSC module and pad lights, started by the start-up sequence with the other services.
import { bridge } from "../bridge";
import { fire } from "../engine";
import { startupSteps } from "../frame/startupSequence";
import { pushLog } from "../store/log";
import { useStore } from "../store/store";
import type { CoreApi } from "../store/types";
import { safeGet, safeSet } from "../../shared/storage";
import { createFeedback, LIGHTS_KEY } from "./feedback";
import { CH_SHIFT } from "./lights";
import { startLights } from "./toscFeedback";
import { createTouchOsc, type TouchOscBridge, type TouchOscStore } from "./touchOsc";

const api = useStore as unknown as CoreApi;

export const touchOsc = createTouchOsc({
  bridge: bridge as unknown as TouchOscBridge,
  store: useStore as unknown as TouchOscStore,
  log: (mark, msg) => pushLog(api, mark, msg),
  now: () => performance.now(),
  wallNow: () => Date.now(),
  load: safeGet,
  save: safeSet,
  every: (fn, ms) => {
    const h = setInterval(fn, ms);
    return () => clearInterval(h);
  },
});
export const useTouchOsc = touchOsc.useTouchOsc;

const feedback = createFeedback({
  map: () => useTouchOsc.getState().map,
  device: () => touchOsc.layoutDevice(),
  controlsForMapKey: (key) => touchOsc.controlsForMapKey(key),
  fbOn: () => useTouchOsc.getState().fbOn,
  setFb: (p) => useTouchOsc.setState(p),
  sendLights: (device, msgs) => void Promise.resolve(bridge.touchoscLights(device, msgs)).catch(() => undefined),
  load: () => safeGet(LIGHTS_KEY),
  save: (text) => safeSet(LIGHTS_KEY, text),
});

let lightsStarted = false;
export const toscFeedback = {
  ...feedback,
  CH_SHIFT,
  startToscFeedback() {
    if (lightsStarted) return;
    lightsStarted = true;
    startLights(feedback, touchOsc, useStore as never, fire as never, feedback.lightsOn());
  },
};

const previousStart = startupSteps.startServices;
startupSteps.startServices = () => {
  const r = previousStart?.();
  touchOsc.startTouchOsc();
  toscFeedback.startToscFeedback();
  return r;
};
