// Follows the pointer for a drag until it ends: the release ends it, a cancel, the window losing focus or Escape
// (seen before any other key handler) cancel it. Ending happens once.
export type MoveHandler = (e: PointerEvent) => void;
export type EndHandler = (e: Event | null, cancelled: boolean) => void;

const TEXT_FIELDS = "input, textarea, select, [contenteditable]";

// WebKit hands the keyboard focus to a text field that a drag passes over, sometimes selecting its text; a field
// the drag only crossed must not keep it, or Space after the drag types a blank there instead of starting the show.
function dropCrossedFocus(before: Element | null): void {
  if (typeof document === "undefined") return;
  const now = document.activeElement;
  if (!now || now === before || !now.matches?.(TEXT_FIELDS)) return;
  (now as HTMLElement).blur();
  document.getSelection?.()?.removeAllRanges();
}

export function trackPointer(onMove: MoveHandler, onEnd: EndHandler): () => void {
  let live = true;
  const focusedBefore = typeof document === "undefined" ? null : document.activeElement;
  const guarded = (fn: () => void) => {
    try {
      fn();
    } catch (err) {
      console.error(err);
    }
  };
  const move = (e: PointerEvent) => {
    if (live) guarded(() => onMove(e));
  };
  const end = (e: Event | null, cancelled: boolean) => {
    if (!live) return;
    stop();
    // Before the end handler, which may itself open a field for typing.
    guarded(() => dropCrossedFocus(focusedBefore));
    guarded(() => onEnd(e, cancelled));
  };
  const up = (e: PointerEvent) => end(e, false);
  const cancel = (e: Event) => end(e, true);
  const key = (e: KeyboardEvent) => {
    if (e.key !== "Escape") return;
    e.preventDefault();
    e.stopImmediatePropagation();
    end(e, true);
  };
  function stop() {
    live = false;
    window.removeEventListener("pointermove", move);
    window.removeEventListener("pointerup", up);
    window.removeEventListener("pointercancel", cancel);
    window.removeEventListener("blur", cancel);
    window.removeEventListener("keydown", key, true);
  }
  window.addEventListener("pointermove", move);
  window.addEventListener("pointerup", up);
  window.addEventListener("pointercancel", cancel);
  window.addEventListener("blur", cancel);
  window.addEventListener("keydown", key, true);
  return stop;
}

// Applies the latest of many calls at most once per animation frame; `flush` applies a pending one at once.
export function frameThrottle<T>(apply: (v: T) => void, raf: (cb: () => void) => number = requestAnimationFrame, caf: (h: number) => void = cancelAnimationFrame) {
  let pending: { v: T } | null = null;
  let handle = 0;
  const run = () => {
    handle = 0;
    const p = pending;
    pending = null;
    if (p) apply(p.v);
  };
  return {
    push(v: T) {
      pending = { v };
      if (!handle) handle = raf(run);
    },
    flush() {
      if (handle) caf(handle);
      run();
    },
    cancel() {
      if (handle) caf(handle);
      handle = 0;
      pending = null;
    },
  };
}

// A drag applied once per animation frame with the pointer's latest position: the release applies the last
// position at once, a cancel runs `restore` instead, and `done` follows either. A press released where it began
// applies nothing: it is a click (a selection), and writing the unmoved position back would still be an edit.
export function trackThrottled(
  start: { clientX: number; clientY: number },
  apply: (p: { x: number; y: number }) => void,
  restore: () => void,
  done: () => void,
): void {
  const frames = frameThrottle(apply);
  let last = { x: start.clientX, y: start.clientY };
  let travelled = false;
  trackPointer(
    (m) => {
      last = { x: m.clientX, y: m.clientY };
      travelled ||= last.x !== start.clientX || last.y !== start.clientY;
      if (travelled) frames.push(last);
    },
    (_, cancelled) => {
      frames.cancel();
      if (cancelled) restore();
      else if (travelled) apply(last);
      done();
    },
  );
}
