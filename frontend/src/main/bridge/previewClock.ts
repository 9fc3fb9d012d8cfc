// The browser preview's own clock: counts frames on animation frames while running and sends ticks shaped like
// the back end's "timecode-tick", so the interface runs without a host.
export interface TickPayload {
  timecode: { hours: number; minutes: number; seconds: number; frames: number; fps: number };
  total_frames: number;
  running: boolean;
}

export interface FrameScheduler {
  request(cb: () => void): unknown;
  now(): number; // milliseconds
}

export function tickPayload(frame: number, fps: number, running: boolean): TickPayload {
  const s = Math.floor(frame / fps);
  return {
    timecode: { hours: Math.floor(s / 3600), minutes: Math.floor((s % 3600) / 60), seconds: s % 60, frames: frame % fps, fps },
    total_frames: frame,
    running,
  };
}

export class PreviewClock {
  frame = 0;
  fps = 30;
  running = false;
  private pending: unknown = null;
  private last = 0;
  private acc = 0;
  private listeners = new Set<(p: TickPayload) => void>();

  constructor(private sched: FrameScheduler) {}

  listen(cb: (p: TickPayload) => void): () => void {
    this.listeners.add(cb);
    return () => this.listeners.delete(cb);
  }

  start(): void {
    this.running = true;
    if (this.pending !== null) return;
    this.last = this.sched.now();
    this.acc = 0;
    this.pending = this.sched.request(this.step);
  }

  stop(): void {
    this.running = false;
  }

  seek(frame: number): void {
    this.frame = frame;
    this.tick();
  }

  private step = (): void => {
    if (!this.running) {
      this.pending = null;
      return;
    }
    const now = this.sched.now();
    this.acc += ((now - this.last) / 1000) * this.fps;
    this.last = now;
    while (this.acc >= 1) {
      this.frame += 1;
      this.acc -= 1;
    }
    this.tick();
    this.pending = this.sched.request(this.step);
  };

  private tick(): void {
    const p = tickPayload(this.frame, this.fps, this.running);
    for (const l of [...this.listeners]) l(p);
  }
}
