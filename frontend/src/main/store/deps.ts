// What the store's actions call outside the page state. The page wires the real bridge; tests put fakes here.
import type { Bridge } from "../bridge/bridge";

export interface StoreDeps {
  bridge: Pick<Bridge, "tcSetFps" | "tcSetOffset" | "tcStop" | "tcSeek" | "miniToggle" | "isDesktop"> & Partial<Bridge>;
  now(): number;
  releaseAudioUrls(urls: string[], delayMs: number): void;
  blobFromDataUrl(dataUrl: string): string | null;
}

export const deps: StoreDeps = {
  bridge: {
    tcSetFps: async () => undefined,
    tcSetOffset: async () => undefined,
    tcStop: async () => undefined,
    tcSeek: async () => undefined,
    miniToggle: async () => false,
    isDesktop: false,
  },
  now: () => Date.now(),
  releaseAudioUrls: () => {},
  blobFromDataUrl: () => null,
};

export function setDeps(patch: Partial<StoreDeps>): void {
  Object.assign(deps, patch);
}
