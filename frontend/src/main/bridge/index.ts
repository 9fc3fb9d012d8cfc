// The page's one bridge, on the host object the page got before the app script (nothing else).
import { pickPath } from "../dialogs/pathPicker";
import { createBridge } from "./bridge";
import { PreviewClock } from "./previewClock";

const hasWindow = typeof window !== "undefined";

export const bridge = createBridge({
  getShell: () => (hasWindow ? window.__KSRN_SHELL__ : undefined),
  sleep: (ms) => new Promise((r) => setTimeout(r, ms)),
  pickPath,
  clock: new PreviewClock({
    request: (cb) => (hasWindow ? window.requestAnimationFrame(cb) : setTimeout(cb, 16)),
    now: () => performance.now(),
  }),
  log: (...args) => console.log(...args),
});

export type { Bridge } from "./bridge";
