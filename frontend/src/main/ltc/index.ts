// The window's LTC drive, built on the bridge, the store and the firing and schedule modules.
import { bridge } from "../bridge";
import { dialogs } from "../dialogs/dialogQueue";
import { debugEnabled } from "../frame/debug";
import type { Firing } from "../cues/firing";
import type { NativePush } from "../cues/nativePush";
import { useStore } from "../store/store";
import type { CoreApi } from "../store/types";
import { createLtcDrive } from "./drive";
import { createLtcInput, createNativeLtcReader } from "./readers";
import { createScopePoller } from "./scopePoller";
import { createWebAudioLtcReader } from "./webReader";

// The window's one input-scope poller: every scope view and the mini window's keep-alive subscribe to it.
export const scopePoller = createScopePoller({ bridge, store: useStore });

// The web view's input whose label is the configured one, or whose label before " (" is part of it.
async function findInputDevice(label: string): Promise<string> {
  const list = (await navigator.mediaDevices?.enumerateDevices?.()) ?? [];
  const hit = list.find((d) => d.kind === "audioinput" && (d.label === label || (d.label && label.includes(d.label.split(" (")[0]!))));
  return hit?.deviceId ?? "";
}

export function createWindowLtcDrive(api: CoreApi, fire: Firing, native: NativePush, clearAnchors: () => void) {
  const input = createLtcInput(createNativeLtcReader(bridge), createWebAudioLtcReader(), () => bridge.isDesktop);
  return createLtcDrive({
    api,
    bridge,
    input,
    fire,
    native,
    clearAnchors,
    showError: (title, message) => void dialogs.alert(title, message, "error"),
    findInputDevice,
    now: () => performance.now(),
    // Only with the debug switch: the marks pile up in the page's timeline for as long as LTC runs.
    trace: debugEnabled()
      ? { tick: (start) => void performance.measure("ksrn-ltc-display", { start }), frame: (startTime) => void performance.mark("ksrn-ltc-frame", { startTime }) }
      : undefined,
    animationFrame: (cb) => {
      const id = requestAnimationFrame(cb);
      return () => cancelAnimationFrame(id);
    },
  });
}
