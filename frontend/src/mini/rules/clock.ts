// The mini window's picture of the back end's clock between polls: it runs on by itself at the clock's rate and
// is pulled gently toward each report, so the timecode neither jumps on every poll nor drifts away.
export interface MiniClock {
  f: number;
  t: number;
  fps: number;
  running: boolean;
  src: string;
  off: number | null;
  folder: string | null;
  drop: boolean;
  have: boolean;
}

export const initialClock = (): MiniClock => ({ f: 0, t: 0, fps: 25, running: false, src: "clock", off: null, folder: null, drop: false, have: false });

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

// The clock after a report `r` arrived at time `now` (milliseconds).
export function adoptReport(prev: MiniClock, r: Record<string, unknown>, now: number): MiniClock {
  const fps = finite(r.fps) && r.fps > 0 ? r.fps : 25;
  const running = Boolean(r.running);
  const reported = finite(r.pos) ? r.pos : finite(r.frame) ? r.frame : 0;
  let f = reported;
  if (prev.have && running === prev.running && fps === prev.fps && running) {
    const predicted = prev.f + ((now - prev.t) / 1000) * prev.fps;
    f = Math.abs(reported - predicted) > 1.5 ? reported : predicted + (reported - predicted) * 0.25;
  }
  return {
    f,
    t: now,
    fps,
    running,
    src: typeof r.src === "string" ? r.src : "clock",
    off: finite(r.off) ? r.off : null,
    folder: typeof r.folder === "string" ? r.folder : null,
    drop: Boolean(r.drop),
    have: true,
  };
}

export const clockNow = (c: MiniClock, now: number): number => c.f + (c.running ? ((now - c.t) / 1000) * c.fps : 0);
