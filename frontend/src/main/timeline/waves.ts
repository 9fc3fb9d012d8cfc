// Bar waves of clips on audio lanes: the part of a clip's peaks it covers, or a decorative wave seeded by its
// position, drawn as 500 bars in a 1000 × 100 view box.
import type { Clip } from "../store/records";

const MAX_PAD = 20_000;
const BARS = 500;

// The peaks under the clip, padded with silence past the song's end.
export function barValues(clip: Pick<Clip, "peaks" | "audioDuration" | "audioOffset" | "durationFrames">, fps: number): number[] {
  const peaks = Array.isArray(clip.peaks) ? clip.peaks.map((p) => (Number.isFinite(p) ? Math.abs(p) : 0)) : [];
  const D = Number(clip.audioDuration);
  if (!(D > 0) || !peaks.length) return peaks;
  const n = peaks.length;
  const d = Math.max(0, Number(clip.durationFrames) || 0) / fps;
  const a = Math.max(0, Number(clip.audioOffset) || 0);
  const from = Math.min(n, Math.floor((a / D) * n));
  const to = Math.min(n, Math.max(from + 1, Math.ceil(((a + d) / D) * n)));
  // An offset past the song's end covers no peak: the clip is all padding.
  const out = peaks.slice(from, to);
  const want = Math.max(1, Math.round((d / D) * n));
  const pad = Math.min(MAX_PAD, want - out.length);
  for (let i = 0; i < pad; i++) out.push(0);
  return out;
}

// 240 values between 0.12 and 0.95; the same start and length always give the same wave.
export function decorativeWave(startFrame: number, durationFrames: number): number[] {
  const input = startFrame + durationFrames + 7;
  let s = (((input % 233280) + 233280) % 233280) + 1;
  const next = () => {
    s = (s * 9301 + 49297) % 233280;
    return s / 233280;
  };
  const out: number[] = [];
  for (let i = 0; i < 240; i++) {
    const c = Math.sin((i / 239) * 3 * Math.PI + input) * 0.5 + 0.5;
    out.push(0.12 + 0.83 * (0.35 * next() + 0.65 * c * c));
  }
  return out;
}

// Path data of vertical bars around the middle line y = 50, each the maximum of the values it covers.
export function barPath(values: readonly number[]): string {
  const n = values.length;
  const parts: string[] = [];
  for (let k = 0; k < BARS; k++) {
    const i0 = Math.floor((k * n) / BARS);
    const i1 = Math.max(i0 + 1, Math.floor(((k + 1) * n) / BARS));
    let u = 0;
    for (let i = i0; i < i1 && i < n; i++) u = Math.max(u, values[i]!);
    const h = Math.max(0.4, u * 46);
    const x = (((k + 0.5) / BARS) * 1000).toFixed(1);
    parts.push(`M${x} ${(50 - h).toFixed(1)}V${(50 + h).toFixed(1)}`);
  }
  return parts.join("");
}
