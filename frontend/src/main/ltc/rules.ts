// The LTC drive's pure rules: reader configuration, which folder a timecode belongs to, the gate that holds back
// page-reader frames until a second one confirms them, drop-frame labels, the cue pump's firing step and the
// latency compensation. DOM-free, so the drive and the tests share them.
import { numberOr } from "../store/helpers";

export interface LtcConfig {
  audio_output: string;
  audio_input: string;
  channel: string;
  frames: number;
  multitrack_enable: boolean;
  osc_input_port: number;
  osc_output_port: number;
  osc_output_ip: string;
}

export const DEFAULT_CHANNEL = "Input channel 1";

// The first run of digits in a channel label ("Stereo (3+4)" reads 3); 1 without digits.
export function channelNumber(label: unknown): number {
  const m = /\d+/.exec(String(label ?? ""));
  return m ? Math.max(1, parseInt(m[0], 10)) : 1;
}

export const roundedFps = (fps: unknown, fallback = 30) => Math.max(1, Math.round(numberOr(fps, fallback)) || fallback);

export function ltcConfig(deviceLabel: unknown, channelLabel: unknown, fps: unknown): LtcConfig {
  return {
    audio_output: "",
    audio_input: typeof deviceLabel === "string" ? deviceLabel : "",
    channel: typeof channelLabel === "string" && channelLabel ? channelLabel : DEFAULT_CHANNEL,
    frames: roundedFps(fps),
    multitrack_enable: true,
    osc_input_port: 0,
    osc_output_port: 0,
    osc_output_ip: "",
  };
}

// Delay compensation sent to the back end: both delays together, held to ±5 s.
export function compensationMs(ltc: { delayMs?: unknown; videoMs?: unknown }): number {
  const v = numberOr(ltc.delayMs, 0) + numberOr(ltc.videoMs, 0);
  return Math.min(5000, Math.max(-5000, v));
}

interface FolderLike {
  id: string;
  offsetFrames?: unknown;
}

// A folder's offset as the drive reads it: missing, blank or boolean gives 0, never below 0.
export function folderOffset(f: FolderLike): number {
  const v = f.offsetFrames;
  if (typeof v === "boolean" || v === null || v === undefined || (typeof v === "string" && !v.trim())) return 0;
  return Math.max(0, numberOr(v, 0));
}

// The folder whose timeline holds the absolute position `whole`: the latest offset at or below it, the playing
// folder kept while nothing starts between its offset and the position; before every offset, the earliest one.
export function chooseLtcFolder<F extends FolderLike>(folders: readonly F[], playingId: string | null, activeId: string | null, whole: number): F | null {
  if (!folders.length) return null;
  const byId = (id: string | null) => (id ? folders.find((f) => f.id === id) ?? null : null);
  const offsets = folders.map(folderOffset);
  if (offsets.every((o) => o === offsets[0])) return byId(playingId) ?? byId(activeId) ?? folders[0]!;
  const playing = byId(playingId);
  if (playing) {
    const po = folderOffset(playing);
    if (po <= whole && !folders.some((f, i) => f !== playing && offsets[i]! > po && offsets[i]! <= whole)) return playing;
  }
  let best: F | null = null;
  let bestOffset = -1;
  const preferred = (f: F) => f.id === playingId || f.id === activeId;
  folders.forEach((f, i) => {
    const o = offsets[i]!;
    if (o > whole) return;
    if (o > bestOffset || (o === bestOffset && best && !preferred(best) && preferred(f))) {
      best = f;
      bestOffset = o;
    }
  });
  if (best) return best;
  let first = folders[0]!;
  folders.forEach((f, i) => {
    if (offsets[i]! < folderOffset(first)) first = f;
  });
  return first;
}

export type GateVerdict = "ok" | "jump" | "resume" | "drop";

// Holds back a page-reader frame that does not follow the last one until a second frame confirms it.
export function createFrameGate() {
  let last: number | null = null;
  let lastAt = 0;
  let pend: number | null = null;
  let pendAt = 0;
  const consistent = (c: number, r: number, at: number, now: number, fps: number) => {
    const elapsed = (Math.max(0, now - at) / 1000) * fps;
    return Math.abs(c - (r + elapsed)) <= 2 + 0.02 * elapsed;
  };
  return {
    check(count: number, now: number, fps: number): GateVerdict {
      if (last !== null) {
        if (count === last) return "ok";
        if (consistent(count, last, lastAt, now, fps)) {
          last = count;
          lastAt = now;
          pend = null;
          return "ok";
        }
        const d = count - last;
        if (now - lastAt >= 200 && d >= -2 && d <= 4) {
          last = count;
          lastAt = now;
          pend = null;
          return "resume";
        }
      }
      if (pend !== null && count !== pend && consistent(count, pend, pendAt, now, fps)) {
        const had = last !== null;
        last = count;
        lastAt = now;
        pend = null;
        return had ? "jump" : "ok";
      }
      pend = count;
      pendAt = now;
      return "drop";
    },
    reset() {
      last = pend = null;
      lastAt = pendAt = 0;
    },
  };
}

// At 30 fps with the drop flag, the first two labels of every minute except each tenth do not exist.
export function dropFrameLabel(frame: number, offset: number, drop: boolean, fps: number): number {
  if (!drop || fps !== 30) return frame;
  const a = frame + offset;
  if (a % 30 < 2 && Math.floor(a / 30) % 60 === 0 && Math.floor(a / 1800) % 10 !== 0) return Math.max(0, frame - (a % 30) - 1);
  return frame;
}

export interface PumpStep {
  reset: boolean;
  fire: { from: number; to: number; land?: boolean; catchFrom?: number } | null;
  reconcile: boolean;
  last: number | null;
}

// One pass of the cue pump at folder frame `s`, given the last pumped frame and what the reader reported since.
export function pumpStep(s: number, last: number | null, fps: number, jumpSeen: boolean, resumeSeen: boolean): PumpStep {
  if (s < 0) return { reset: last === null || s < last - 2, fire: null, reconcile: true, last: -1 };
  const window = Math.max(2, Math.round(3 * fps));
  const catchFrom = s <= window ? -1 : s - window;
  if (resumeSeen && last !== null && last >= 0)
    return { reset: true, fire: { from: s, to: s, land: true, catchFrom: Math.max(last, catchFrom) }, reconcile: false, last: s };
  if (last === null || s < last - 2) return { reset: true, fire: { from: s, to: s, land: true, catchFrom }, reconcile: false, last: s };
  if (s > last) {
    if (jumpSeen || s - last > 10 * fps) return { reset: false, fire: { from: s, to: s, land: true, catchFrom: Math.max(last, catchFrom) }, reconcile: false, last: s };
    return { reset: false, fire: { from: last, to: s }, reconcile: false, last: s };
  }
  return { reset: false, fire: null, reconcile: false, last };
}

// The display loop's smoothing: eases the shown position towards where the reader's last frame says we are.
export interface Smooth {
  o: number | null;
  s: number;
}
export function smoothStep(st: Smooth, target: number, m: number, dt: number, advancing: boolean, held: boolean, locked: boolean, sinceReportMs: number): Smooth {
  let { o, s } = st;
  if (held && locked) {
    o = target;
    s = m;
  }
  if (o === null) {
    o = target;
    s = m;
  }
  if (advancing) {
    const expected = target + Math.min(0.25 * m, (m * sinceReportMs) / 1000);
    o += s * dt;
    const err = expected - o;
    if (Math.abs(err) > 2 * m) {
      o = expected;
      s = m;
    } else {
      o += 0.018 * err;
      s = Math.min(1.2 * m, Math.max(0.8 * m, s + err * dt));
    }
  }
  return { o: Math.max(0, o), s };
}
