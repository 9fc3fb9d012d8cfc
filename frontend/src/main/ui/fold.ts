// A row that gives up room step by step when its content does not fit: step n puts the class "folded-n" on the
// row (with every lower step's), and the style sheet hides or narrows what that step gives up (".fold-n").
import { useLayoutEffect, type DependencyList, type RefObject } from "react";

// The first step at which `overflows` answers false, else the last; the row is left at that step.
export function foldToFit(row: HTMLElement, steps: number, overflows: () => boolean): number {
  for (let step = 0; ; step++) {
    for (let i = 1; i <= steps; i++) row.classList.toggle(`folded-${i}`, i <= step);
    if (step === steps || !overflows()) return step;
  }
}

// Runs `fit` on the element now, whenever its box changes size and once a font has loaded (the texts' widths
// change then, the box does not); again when `deps` change.
export function useFit<T extends HTMLElement>(ref: RefObject<T | null>, fit: (el: T) => void, deps: DependencyList) {
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const run = () => fit(el);
    run();
    const ro = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(run);
    ro?.observe(el);
    const fonts = typeof document === "undefined" ? undefined : document.fonts;
    fonts?.addEventListener?.("loadingdone", run);
    return () => {
      ro?.disconnect();
      fonts?.removeEventListener?.("loadingdone", run);
    };
  }, deps);
}
