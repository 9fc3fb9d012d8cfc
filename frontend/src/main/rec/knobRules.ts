// How a knob or fader take is read: which Resolume parameter it drives (scores from the correlation between the
// control's movement and Resolume's feedback), the line that maps the control's own dense points onto that
// parameter, the thinning of a curve to the points that matter, and the clip keyframes of a take.
import type { Keyframe } from "../store/records";
import { isSelectedAlias } from "./learnRules";

export const IDLE_MS = 500;
export const REDRAW_MS = 50;
export const LEARN_WINDOW_MS = 400;
export const LOOK_BACK_MS = 150;
export const EARLY_RECHECK_MS = 25;
export const BUSY_PREV_MS = 1000;
export const BUSY_BEFORE_MS = 40;
export const EPS = 0.9 / 127;
export const LAGS = [0, 4, 8, 12, 17, 25, 33, 50];
export const MOVE_SPAN = 0.02;

// One point of a take: fractional frame, normalised value, event time (ms).
export interface KnobPt {
  f: number;
  n: number;
  at: number;
}
export interface ParamPt {
  at: number;
  f: number;
  v: number;
}
export interface LearnEntry {
  n: number;
  from: string;
  samples: ParamPt[];
  busy: boolean;
}
// What the rules read of a take.
export interface TakeView {
  start: number;
  pts: KnobPt[];
  t0: number;
  firstF: number;
  before: ReadonlyMap<string, number>;
  prevN: number | null;
  learn: ReadonlyMap<string, LearnEntry>;
}

// A parameter sample as Resolume's feedback delivers it.
export interface KnobSample {
  address: string;
  from: string;
  time: number;
  frame: number;
  running: boolean;
  value: number;
  prevMs: number | null;
}

// Samples kept per address and take: a parameter streaming for minutes must not grow memory without end.
export const SAMPLES_PER_ADDRESS = 20_000;

export const clamp01 = (v: number): number => (v <= 0 ? 0 : v >= 1 ? 1 : v);
const round6 = (x: number) => Math.round(x * 1e6) / 1e6;

// Normalised value of a MIDI event: pitch bend by its 14-bit value when given, else the 7-bit value.
export function normValue(ev: { kind: string; val: number; fine: number | null }): number {
  const raw = ev.kind === "pb" && ev.fine !== null && Number.isFinite(ev.fine) ? ev.fine / 16383 : ev.val / 127;
  return Number.isFinite(raw) ? clamp01(raw) : 0;
}

// The first sample of an address tells whether the parameter was already moving before the take began (an
// LFO, another control): its previous change lies more than 40 ms before the take's start.
export function isBusy(sample: { time: number; prevMs: number | null }, takeStart: number): boolean {
  const p = sample.prevMs;
  return p !== null && Number.isFinite(p) && p <= BUSY_PREV_MS && sample.time - p < takeStart - BUSY_BEFORE_MS;
}

// One parameter sample learned by a take: every sample counts, a finite one is kept (value clamped to 0..1) in
// time order at its frame: for a take recorded stopped, or a sample taken while the show did not run, the
// frame the take's own clock gives; else the frame the show was at.
export function learnSample(take: Pick<TakeView, "start" | "t0" | "learn"> & { stopped: boolean; learn: Map<string, LearnEntry> }, s: KnobSample, fps: number): void {
  let e = take.learn.get(s.address);
  if (!e) {
    e = { n: 0, from: s.from, samples: [], busy: isBusy(s, take.t0) };
    take.learn.set(s.address, e);
  }
  e.n++;
  if (!Number.isFinite(s.value) || !Number.isFinite(s.time) || e.samples.length >= SAMPLES_PER_ADDRESS) return;
  const f = take.stopped || !s.running ? take.start + ((s.time - take.t0) / 1000) * fps : s.frame;
  if (!Number.isFinite(f)) return;
  const p = { at: s.time, f, v: clamp01(s.value) };
  const list = e.samples;
  // Feedback arriving out of order goes to its place: the fit and the curve read samples in time order.
  let i = list.length;
  while (i > 0 && list[i - 1]!.at > p.at) i--;
  list.splice(i, 0, p);
}

// Pearson correlation; 0 for fewer than 2 pairs or a series that (almost) does not vary.
export function corr(x: readonly number[], y: readonly number[]): number {
  const n = Math.min(x.length, y.length);
  if (n < 2) return 0;
  let mx = 0;
  let my = 0;
  for (let i = 0; i < n; i++) [mx, my] = [mx + x[i]!, my + y[i]!];
  mx /= n;
  my /= n;
  let sxy = 0;
  let sxx = 0;
  let syy = 0;
  for (let i = 0; i < n; i++) {
    const dx = x[i]! - mx;
    const dy = y[i]! - my;
    sxy += dx * dy;
    sxx += dx * dx;
    syy += dy * dy;
  }
  if (sxx / n < 1e-9 || syy / n < 1e-9) return 0;
  const r = sxy / Math.sqrt(sxx * syy);
  return Number.isFinite(r) ? r : 0;
}

// Index of the last point whose time is at most `time`, or -1.
function lastAtOrBefore(pts: readonly KnobPt[], time: number): number {
  let lo = 0;
  let hi = pts.length - 1;
  let found = -1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (pts[mid]!.at <= time) [found, lo] = [mid, mid + 1];
    else hi = mid - 1;
  }
  return found;
}

// The control's value as it stood at a time: its last point up to then (2 ms of jitter allowed).
export function heldValue(pts: readonly KnobPt[], time: number): number {
  const i = lastAtOrBefore(pts, time + 2);
  return pts[Math.max(0, i)]?.n ?? 0;
}

// The control's value at a time between two of its points: a fader passes through the values between two
// messages, so the lag fit compares the line between them (held at the ends).
export function movingValue(pts: readonly KnobPt[], time: number): number {
  const i = lastAtOrBefore(pts, time);
  if (i < 0) return pts[0]?.n ?? 0;
  const a = pts[i]!;
  const b = pts[i + 1];
  if (!b || b.at <= a.at) return a.n;
  return a.n + ((b.n - a.n) * (time - a.at)) / (b.at - a.at);
}

const span = (values: readonly number[]) => (values.length ? Math.max(...values) - Math.min(...values) : 0);

// |rises − falls| / (rises + falls), steps below 0.0001 ignored.
function monotony(values: readonly number[]): number {
  let up = 0;
  let down = 0;
  for (let i = 1; i < values.length; i++) {
    const d = values[i]! - values[i - 1]!;
    if (d >= 0.0001) up++;
    else if (d <= -0.0001) down++;
  }
  return up + down ? Math.abs(up - down) / (up + down) : 0;
}

export interface ParamScore {
  address: string;
  score: number;
  r: number;
  n: number;
  count: number;
  busy: boolean;
  alias: boolean;
}

export function scoreParams(take: Pick<TakeView, "pts" | "learn">): ParamScore[] {
  const moves = span(take.pts.map((p) => p.n)) > MOVE_SPAN;
  const out: ParamScore[] = [];
  for (const [address, e] of take.learn) {
    const values = e.samples.map((s) => s.v);
    let r = 0;
    if (values.length >= 2) r = moves ? Math.abs(corr(e.samples.map((s) => heldValue(take.pts, s.at)), values)) : monotony(values);
    const alias = isSelectedAlias(address);
    const score = (alias ? 0 : e.busy ? 1 : 10) + (r >= 0.5 ? 5 + r : 0) + Math.min(e.n, 50) / 100;
    out.push({ address, score, r, n: values.length, count: e.n, busy: e.busy, alias });
  }
  return out.sort((a, b) => b.score - a.score);
}

// The parameter a finished take drove: the best one that was not already moving, else a moving one that
// followed the control closely and often enough.
export function pickParam(take: Pick<TakeView, "pts" | "learn">): string | null {
  const scored = scoreParams(take);
  const calm = scored.find((s) => !s.busy);
  if (calm) return calm.address;
  return scored.find((s) => s.n >= 4 && s.r >= 0.8)?.address ?? null;
}

// The parameter learned while the take still runs: only an unambiguous one. `taken` are the addresses other
// live takes picked already.
export function earlyPick(take: Pick<TakeView, "pts" | "learn">, taken: ReadonlySet<string>): string | null {
  const c = scoreParams(take).filter((s) => !s.alias && !s.busy && !taken.has(s.address.toLowerCase()));
  if (!c.length) return null;
  if (c.length === 1) return c[0]!.address;
  if (c.some((s) => s.n < 4)) return null;
  return c[0]!.r >= 0.8 && c[1]!.r <= 0.5 ? c[0]!.address : null;
}

export interface Fit {
  pts: KnobPt[];
  step: number;
  lag: number;
  err: number;
  slope: number;
}

// The control's own points mapped onto a parameter by a straight line with a lag, fitted to Resolume's samples
// of that parameter; null when the samples do not support a fit.
export function mappedPts(take: TakeView, address: string): Fit | null {
  const e = take.learn.get(address);
  const samples = e?.samples ?? [];
  const pts = take.pts;
  if (samples.length < 3 || pts.length < 3) return null;
  if (span(pts.map((p) => p.n)) < MOVE_SPAN) return null;
  const newestS = samples[samples.length - 1]!;
  const newestP = pts[pts.length - 1]!;
  if (newestS.at < newestP.at) return null;
  const b = take.before.get(address.toLowerCase());
  let fixed: number | null = null;
  if (take.prevN !== null && b !== undefined && Math.abs(newestP.n - take.prevN) > 0.2) fixed = (newestS.v - b) / (newestP.n - take.prevN);
  let best: { lag: number; err: number; slope: number } | null = null;
  for (const lag of LAGS) {
    const x = samples.map((s) => movingValue(pts, s.at - lag));
    const y = samples.map((s) => s.v);
    let slope = fixed;
    if (slope === null) {
      const mx = x.reduce((a, v) => a + v, 0) / x.length;
      const my = y.reduce((a, v) => a + v, 0) / y.length;
      let sxy = 0;
      let sxx = 0;
      for (let i = 0; i < x.length; i++) [sxy, sxx] = [sxy + (x[i]! - mx) * (y[i]! - my), sxx + (x[i]! - mx) ** 2];
      slope = sxx > 0 ? sxy / sxx : 0;
    }
    if (!Number.isFinite(slope) || Math.abs(slope) < 0.0001) continue;
    const res = x.map((xi, i) => Math.abs(newestS.v + slope! * (xi - newestP.n) - y[i]!)).sort((p, q) => p - q);
    const err = res[Math.min(res.length - 1, Math.floor(0.95 * res.length))]!;
    if (!best || err < best.err) best = { lag, err, slope };
  }
  if (!best) return null;
  const step = Math.abs(best.slope) / 127;
  if (best.err > 1.6 * step + 0.0001) return null;
  const line = (n: number) => clamp01(newestS.v + best!.slope * (n - newestP.n));
  const first = samples[0]!;
  const keepAll = Math.abs(first.v - line(pts[0]!.n)) <= 2 * step + 0.0001;
  const from = first.at - best.lag - LOOK_BACK_MS;
  const kept = keepAll ? pts : pts.filter((p, i) => p.at >= from || i === pts.length - 1);
  const out: KnobPt[] = [];
  for (const p of kept) {
    const f = Math.max(take.start, p.f);
    const q = { f, n: line(p.n), at: p.at };
    const prev = out[out.length - 1];
    if (prev && f <= prev.f) prev.n = q.n;
    else out.push(q);
  }
  return { pts: out, step, lag: best.lag, err: best.err, slope: best.slope };
}

// The curve as Resolume reported it, held from the value the parameter had before the take.
export function resolumePts(take: TakeView, address: string): KnobPt[] {
  const samples = take.learn.get(address)?.samples ?? [];
  const out: KnobPt[] = [];
  for (const s of samples) {
    const f = Math.max(take.start, s.f);
    const prev = out[out.length - 1];
    if (prev && f <= prev.f) prev.n = s.v;
    else out.push({ f, n: s.v, at: s.at });
  }
  const head = Math.max(take.start, take.firstF);
  if (out.length && out[0]!.f > head) out.unshift({ f: head, n: take.before.get(address.toLowerCase()) ?? out[0]!.n, at: take.t0 });
  return out;
}

// Douglas–Peucker over (frame, value): a point stays when it lies more than `eps` above or below the straight
// line between the neighbours kept around it.
export function thin<P extends { f: number; n: number }>(pts: readonly P[], eps: number): P[] {
  if (pts.length <= 2) return [...pts];
  const keep = new Uint8Array(pts.length);
  keep[0] = keep[pts.length - 1] = 1;
  const stack: [number, number][] = [[0, pts.length - 1]];
  while (stack.length) {
    const [i, j] = stack.pop()!;
    const a = pts[i]!;
    const b = pts[j]!;
    let far = -1;
    let dist = eps;
    for (let k = i + 1; k < j; k++) {
      const p = pts[k]!;
      const lineN = b.f === a.f ? a.n : a.n + ((b.n - a.n) * (p.f - a.f)) / (b.f - a.f);
      const d = Math.abs(p.n - lineN);
      if (d > dist) [far, dist] = [k, d];
    }
    if (far < 0) continue;
    keep[far] = 1;
    stack.push([i, far], [far, j]);
  }
  return pts.filter((_, k) => keep[k]);
}

// Length and keyframes of a take's clip from its points; `convert` turns a normalised value into the value of
// the cue's address.
export function takeKeyframes(start: number, lastF: number, pts: readonly { f: number; n: number }[], convert: (n: number) => number): { length: number; keyframes: Keyframe[] } {
  let end = Number.isFinite(lastF) ? lastF : start;
  for (const p of pts) if (Number.isFinite(p.f) && p.f > end) end = p.f;
  const length = Math.max(1, Math.ceil(end - start - 0.000001));
  const keyframes: Keyframe[] = [];
  for (const p of pts) {
    const v = convert(clamp01(p.n));
    if (!Number.isFinite(v) || !Number.isFinite(p.f)) continue;
    keyframes.push({ t: clamp01(round6((p.f - start) / length)), v });
  }
  if (!keyframes.length) return { length, keyframes };
  if (keyframes[0]!.t > 0) keyframes.unshift({ t: 0, v: keyframes[0]!.v });
  if (keyframes[keyframes.length - 1]!.t < 1) keyframes.push({ t: 1, v: keyframes[keyframes.length - 1]!.v });
  return { length, keyframes };
}
