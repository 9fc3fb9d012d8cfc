// The pad-light sibling's pads light while the clips recorded from them play: a fired clip for its length (at
// least a flash of 150 ms), a hold clip from its down to its up. Every light goes dark by itself at the latest
// after ten minutes, so a lost up message never leaves a pad lit for the rest of the show.
import type { CueReport } from "../cues/firing";
import { scheduleFps } from "../cues/schedule";

export const MIN_LIGHT_MS = 150;
export const MAX_LIGHT_MS = 600_000;

// How long a fired clip lights its pad.
export function lightMs(durationFrames: unknown, fps: unknown): number {
  const rate = scheduleFps(fps);
  const frames = typeof durationFrames === "number" && Number.isFinite(durationFrames) && durationFrames > 0 ? durationFrames : rate;
  return Math.max(MIN_LIGHT_MS, (frames / rate) * 1000);
}

export interface LightIo {
  light(key: string, on: boolean): void;
  dark(): void;
}

interface ReportState {
  fps: number;
  clips: Record<string, { plKey?: unknown; durationFrames?: number }>;
}

export function createPadLights(io: LightIo) {
  const lit = new Map<string, ReturnType<typeof setTimeout> | null>();

  function off(key: string) {
    if (!lit.has(key)) return;
    const timer = lit.get(key);
    if (timer) clearTimeout(timer);
    lit.delete(key);
    io.light(key, false);
  }

  // A light of 0 ms stays on until its pad is darkened.
  function on(key: string, ms: number) {
    const timer = lit.get(key);
    if (timer) clearTimeout(timer);
    const d = Math.min(ms, MAX_LIGHT_MS);
    lit.set(key, d > 0 ? setTimeout(() => off(key), d) : null);
    io.light(key, true);
  }

  // Forgets every light without telling the sibling (the link is down).
  function drop() {
    for (const timer of lit.values()) if (timer) clearTimeout(timer);
    lit.clear();
  }

  function allDark() {
    if (!lit.size) return;
    drop();
    io.dark();
  }

  // One cue report of the engine; `lamp` tells whether a key's pad can be lit.
  function report(r: CueReport, s: ReportState, lamp: (key: string) => boolean) {
    const padOf = (id: unknown) => {
      const clip = s.clips[String(id).split("#")[0]!];
      const key = clip?.plKey;
      return typeof key === "string" && lamp(key) ? { key, clip } : null;
    };
    for (const id of r.up ?? []) {
      const p = padOf(id);
      if (p) off(p.key);
    }
    for (const id of r.ids ?? []) {
      const p = padOf(id);
      if (p) on(p.key, lightMs(p.clip.durationFrames, s.fps));
    }
    for (const id of r.down ?? []) {
      const p = padOf(id);
      if (p) on(p.key, 0);
    }
  }

  return { on, off, allDark, drop, report, lit: () => [...lit.keys()] };
}

export type PadLights = ReturnType<typeof createPadLights>;
