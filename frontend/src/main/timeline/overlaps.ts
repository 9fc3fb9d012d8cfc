// Overlap marks: every pair of rendered clips on one lane whose frame ranges intersect.
import type { Clip } from "../store/records";

export interface Overlap {
  left: number;
  width: number;
}

// Busy lanes skip slivers under 3 px: they cannot be seen and cost an element each.
export function overlaps(clips: readonly Pick<Clip, "startFrame" | "durationFrames">[], zoom: number): Overlap[] {
  const sorted = [...clips].sort((a, b) => a.startFrame - b.startFrame);
  const minFrames = sorted.length > 400 ? 3 / zoom : 0;
  const out: Overlap[] = [];
  for (let i = 0; i < sorted.length; i++) {
    const a = sorted[i]!;
    const aEnd = a.startFrame + a.durationFrames;
    for (let j = i + 1; j < sorted.length && sorted[j]!.startFrame < aEnd; j++) {
      const b = sorted[j]!;
      const shared = Math.min(aEnd, b.startFrame + b.durationFrames) - b.startFrame;
      if (shared <= 0 || shared < minFrames) continue;
      out.push({ left: b.startFrame * zoom, width: Math.max(2, shared * zoom) });
    }
  }
  return out;
}
