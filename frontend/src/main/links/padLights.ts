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
  // `sent` is told once the sibling has the light: when its call is answered, which the back end does after
  // sending it. A light may wait its turn behind earlier calls, and a busy back end may answer late.
  light(key: string, on: boolean, sent?: () => void): void;
  dark(): void;
}

interface ReportState {
  fps: number;
  clips: Record<string, { plKey?: unknown; durationFrames?: number }>;
}

interface Light {
  timer: ReturnType<typeof setTimeout> | null;
}

export function createPadLights(io: LightIo) {
  const lit = new Map<string, Light>();
  const stop = (l: Light | undefined) => l?.timer && clearTimeout(l.timer);

  function off(key: string) {
    if (!lit.has(key)) return;
    stop(lit.get(key));
    lit.delete(key);
    io.light(key, false);
  }

  // A light of 0 ms stays on until its pad is darkened. The time counts from the light's answer, so a light
  // that waited behind a slow answer, or was answered late, still shows for its whole length on the sibling.
  function on(key: string, ms: number) {
    stop(lit.get(key));
    const light: Light = { timer: null };
    lit.set(key, light);
    const d = Math.min(ms, MAX_LIGHT_MS);
    io.light(key, true, () => {
      if (d > 0 && lit.get(key) === light) light.timer = setTimeout(() => off(key), d);
    });
  }

  // Forgets every light without telling the sibling (the link is down).
  function drop() {
    for (const l of lit.values()) stop(l);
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
