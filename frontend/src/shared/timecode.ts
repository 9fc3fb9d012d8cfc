// Timecode text helpers: frames <-> hours, minutes, seconds, frames at a whole frame rate. Hours do not wrap at 24.
export interface TcParts {
  hours: number;
  minutes: number;
  seconds: number;
  frames: number;
}

export function rateOf(fps: unknown): number {
  const n = Math.round(Number(fps));
  if (fps === null || fps === undefined || !Number.isFinite(n)) return 30;
  return Math.max(1, n);
}

const whole = (v: unknown) => {
  const n = Number(v);
  return Number.isFinite(n) ? Math.max(0, Math.floor(n)) : 0;
};

export function framesToParts(count: unknown, fps?: unknown): TcParts {
  const rate = rateOf(fps);
  const c = whole(count);
  const s = Math.floor(c / rate);
  return { hours: Math.floor(s / 3600), minutes: Math.floor(s / 60) % 60, seconds: s % 60, frames: c % rate };
}

export function partsToFrames(p: Partial<TcParts>, fps?: unknown): number {
  const rate = rateOf(fps);
  return ((whole(p.hours) * 60 + whole(p.minutes)) * 60 + whole(p.seconds)) * rate + Math.min(rate - 1, whole(p.frames));
}

const two = (n: number) => String(n).padStart(2, "0");

export function formatTc(count: unknown, fps?: unknown): string {
  const p = framesToParts(count, fps);
  return `${two(p.hours)}:${two(p.minutes)}:${two(p.seconds)}:${two(p.frames)}`;
}

export function formatTcNoFrames(count: unknown, fps?: unknown): string {
  const p = framesToParts(count, fps);
  return `${two(p.hours)}:${two(p.minutes)}:${two(p.seconds)}`;
}

export function parseTc(text: unknown, fps?: unknown): number {
  const pieces = String(text ?? "")
    .trim()
    .split(/[:;.]/)
    .map((s) => (/^\s*[+-]?\d+\s*$/.test(s) ? parseInt(s, 10) : 0));
  const [a = 0, b = 0, c = 0, d = 0] = pieces;
  switch (pieces.length) {
    case 4:
      return partsToFrames({ hours: a, minutes: b, seconds: c, frames: d }, fps);
    case 3:
      return partsToFrames({ minutes: a, seconds: b, frames: c }, fps);
    case 2:
      return partsToFrames({ seconds: a, frames: b }, fps);
    case 1:
      return partsToFrames({ seconds: a }, fps);
    default:
      return 0;
  }
}

// The longest typed time worth reading: "hhhh:mm:ss:ff" with room for leading zeros. Anything longer is a paste
// gone wrong, not a time.
const TYPED_TC_LIMIT = 32;
const TYPED_TC = /^ *(\d+(?:[:;.]\d+){0,3}) *$/;

export type TcRefusal = "unreadable" | "frames";

// A typed time read strictly: the forms `parseTc` understands keep their meaning, and any other text is refused
// instead of counting as 0, so a typo can never move a cue to the start of the show. A frame count at or past the
// rate is a typo too (02:45 at 30 fps), not frame 29. A Japanese keyboard's full-width digits and separators read as
// their ASCII forms. Seconds and minutes past 59 still carry into the next unit.
export function readTypedTc(text: unknown, fps?: unknown): { frames: number } | { refused: TcRefusal } {
  if (typeof text !== "string" || text.length > TYPED_TC_LIMIT) return { refused: "unreadable" };
  const m = TYPED_TC.exec(text.normalize("NFKC"));
  if (!m) return { refused: "unreadable" };
  const pieces = m[1].split(/[:;.]/);
  if (!pieces.every((p) => Number.isSafeInteger(Number(p)))) return { refused: "unreadable" };
  if (pieces.length > 1 && Number(pieces[pieces.length - 1]) >= rateOf(fps)) return { refused: "frames" };
  const frames = parseTc(m[1], fps);
  return Number.isSafeInteger(frames) ? { frames } : { refused: "unreadable" };
}

export function readTc(text: unknown, fps?: unknown): number | null {
  const r = readTypedTc(text, fps);
  return "frames" in r ? r.frames : null;
}
