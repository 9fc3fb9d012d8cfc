// The host behind the page has gone (quit or crashed): the page stays drawn but says so and drives nothing.
import { useSyncExternalStore } from "react";

let gone = false;
const watchers = new Set<() => void>();

export const hostGone = (): boolean => gone;

export function markHostGone() {
  if (gone) return;
  gone = true;
  watchers.forEach((w) => w());
}

const subscribe = (w: () => void) => {
  watchers.add(w);
  return () => void watchers.delete(w);
};

export const useHostGone = (): boolean => useSyncExternalStore(subscribe, hostGone);
