// The two sibling links of the main window, started once after the start-up restore steps (after the recorder,
// whose pad tables they fill).
import { bridge } from "../bridge";
import { fire } from "../engine";
import { startupSteps } from "../frame/startupSequence";
import { pads } from "../rec";
import { useStore } from "../store/store";
import { startBpmLink, startLanternixLink, type LinkDeps } from "./links";

const deps: LinkDeps = {
  store: useStore as unknown as LinkDeps["store"],
  bridge: bridge as unknown as LinkDeps["bridge"],
  pads,
  onReport: (name, fn) => fire.onReport(name, fn),
};

let bpm: ReturnType<typeof startBpmLink> | null = null;
let pad: ReturnType<typeof startLanternixLink> | null = null;

// Each link starts once and runs for the life of the window.
export const links = {
  startBpmLink: () => (bpm ??= startBpmLink(deps)),
  startLanternixLink: () => (pad ??= startLanternixLink(deps)),
  litPads: () => pad?.lights.lit() ?? [],
};

const previousStart = startupSteps.startServices;
startupSteps.startServices = () => {
  const r = previousStart?.();
  links.startBpmLink();
  links.startLanternixLink();
  return r;
};
