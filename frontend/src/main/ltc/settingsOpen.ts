// Whether the LTC settings panel is open: the menu, the toolbar and the debug global open it, the frame mounts it.
import { useSyncExternalStore } from "react";

let open = false;
const listeners = new Set<() => void>();
const set = (v: boolean) => {
  if (open === v) return;
  open = v;
  listeners.forEach((l) => l());
};

export const openLtcSettings = () => set(true);
export const closeLtcSettings = () => set(false);

export function useLtcSettingsOpen(): boolean {
  return useSyncExternalStore(
    (l) => (listeners.add(l), () => listeners.delete(l)),
    () => open,
    () => open,
  );
}
