// A clip's start and length are whole frames that the cue engine reads as plain integers. Beyond the largest
// integer a double holds exactly, the schedule text would carry an exponent or lose digits and the engine would
// refuse the whole install, so every path that stores a clip's frames goes through these.
export const MAX_CLIP_FRAME = Number.MAX_SAFE_INTEGER;

const wholeWithin = (n: number, min: number) => Math.min(MAX_CLIP_FRAME, Math.max(min, Math.round(n)));

export const clipStartFrame = (n: number): number => wholeWithin(n, 0);
export const clipLengthFrames = (n: number): number => wholeWithin(n, 1);
