// Rules applied to every incoming MIDI event before it reaches a recording path: the duplicate filter, the
// back end's time stamps on the page's clock, press ids, and whether a "cc" is a button or a knob.

export interface DupEvent {
  kind: string;
  ch: number;
  num: number;
  val: number;
  port: string;
  t_ms?: unknown;
}

// The same message through two ports (a controller seen twice) within 30 ms, or a repeat of a non-continuous
// message on one port within 8 ms (contact bounce), is one event. A "cc" or "pb" repeating its value on one port
// is a control held still, not a duplicate.
export const DUP_WINDOW_MS = 30;
export const DUP_BOUNCE_MS = 8;
export const DUP_MAX = 64;

export function createDupFilter() {
  let list: { sig: string; port: string; t: number }[] = [];
  return {
    // True when the event is new (and remembers it); false for a duplicate.
    accept(ev: DupEvent, now: number): boolean {
      const t = typeof ev.t_ms === "number" && Number.isFinite(ev.t_ms) ? ev.t_ms : now;
      const sig = `${ev.kind}:${ev.ch}:${ev.num}:${ev.val}`;
      list = list.filter((e) => Math.abs(e.t - t) <= DUP_WINDOW_MS);
      const continuous = ev.kind === "cc" || ev.kind === "pb";
      if (list.some((e) => e.sig === sig && (e.port !== ev.port || (!continuous && Math.abs(e.t - t) <= DUP_BOUNCE_MS)))) return false;
      list.push({ sig, port: ev.port, t });
      if (list.length > DUP_MAX) list = list.slice(-DUP_MAX / 2);
      return true;
    },
    clear: () => void (list = []),
    size: () => list.length,
  };
}

// Recording compares times on the back end's clock: its stamps of presses and answers are exact, whatever the
// delay before this page handles them. The page's clock is carried over by the smallest difference seen so far
// between the two (the earliest-arriving event defines it), so "now" on the back end's clock never goes back.
export function createEventClock(now: () => number, wall: () => number = Date.now) {
  let offset = Infinity;
  let lastPid = 0;
  const backNow = () => (offset === Infinity ? now() : now() - offset);
  return {
    // The event's time on the back end's clock; without a stamp, now.
    eventTime(t_ms: unknown): number {
      if (typeof t_ms !== "number" || !Number.isFinite(t_ms)) return backNow();
      offset = Math.min(offset, now() - t_ms);
      return t_ms;
    },
    backNow,
    // Strictly increasing and ordered like the presses in time.
    nextPid(): number {
      lastPid = Math.max(lastPid + 1, wall());
      return lastPid;
    },
  };
}

export interface CcContext {
  v: number;
  knobRuns: boolean;
  // The held-key record of the key, when down; `fresh` when its press made a new cue.
  held: { fresh: boolean; val: number } | null;
  // The cue that plays the key, when one does.
  cueMode: string | null;
}

// A "cc" message is a knob move or a button edge.
export function ccIsKnob(c: CcContext): boolean {
  if (c.knobRuns) return true;
  const mid = c.v >= 1 && c.v <= 126;
  if (c.held?.fresh) return mid || c.v === c.held.val;
  if (c.cueMode !== null) return c.cueMode === "float";
  return mid || (c.v === 0 && !c.held);
}
