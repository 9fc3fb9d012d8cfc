// Zoom and lane height asked for by wheels, sliders and buttons, applied to the store at most once per animation
// frame; the last value of a frame wins. Later requests within the frame build on the pending value.
import { useStore } from "../store/store";

export interface PendingView {
  zoom(): number;
  height(): number;
  setZoom(v: number): void;
  setHeight(v: number): void;
  cancel(): void;
}

export function createPendingView(
  store: { zoom(): number; height(): number; setZoom(v: number): void; setHeight(v: number): void },
  frame: { request(fn: () => void): number; cancel(id: number): void } = { request: (fn) => requestAnimationFrame(fn), cancel: (id) => cancelAnimationFrame(id) },
): PendingView {
  let z: number | null = null;
  let h: number | null = null;
  let id = 0;
  const apply = () => {
    id = 0;
    if (z !== null) store.setZoom(z);
    if (h !== null) store.setHeight(h);
    z = h = null;
  };
  const schedule = () => {
    if (!id) id = frame.request(apply);
  };
  return {
    zoom: () => z ?? store.zoom(),
    height: () => h ?? store.height(),
    setZoom: (v) => {
      z = v;
      schedule();
    },
    setHeight: (v) => {
      h = v;
      schedule();
    },
    cancel: () => {
      if (id) frame.cancel(id);
      id = 0;
      z = h = null;
    },
  };
}

// The same, bound to the page's store.
export const storePendingView = () =>
  createPendingView({
    zoom: () => useStore.getState().zoom,
    height: () => useStore.getState().trackHeight,
    setZoom: (v) => useStore.getState().setZoom(v),
    setHeight: (v) => useStore.getState().setTrackHeight(v),
  });
