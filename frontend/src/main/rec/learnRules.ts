// How Resolume's answers are read: which incoming trigger answers a sent address, which of several triggers a
// press most likely made, and which moving parameter a press drove.

export const isSelectedAlias = (address: string): boolean => /\/selected|\/layers\/selected\/|\/columns\/selected\//i.test(address);

const COLUMN = /^\/composition\/columns\/\d+\/connect$/;
const GROUP_COLUMN = /^\/composition\/groups\/\d+\/columns\/\d+\/connect$/;
const LAYER_CLIP = /^\/composition\/layers\/\d+\/clips\/\d+\/connect$/;

// Lower is better: a column trigger fires the clips of its column itself, so it explains a press best.
export function trigScore(address: string): number {
  const a = address.toLowerCase();
  const base = isSelectedAlias(a) ? 100 : 0;
  if (COLUMN.test(a)) return base;
  if (GROUP_COLUMN.test(a)) return base + 1;
  if (LAYER_CLIP.test(a)) return base + 2;
  if (a.endsWith("/connect")) return base + 5;
  return base + 10;
}

// Layer of a clip trigger, with its group: "/composition/layers/2/clips/4/connect" → "l2".
export function clipLayer(address: string): string | null {
  const m = /^\/composition\/(?:groups\/(\d+)\/)?layers\/(\d+)\/clips\/\d+\/connect$/.exec(address.toLowerCase());
  return m ? `${m[1] ?? ""}l${m[2]}` : null;
}

export interface Candidate {
  address: string;
  at: number;
}

// The best-scoring candidate, earliest on a tie. Among clip triggers of one layer with the same score, the
// clip Resolume showed connected (or else triggered last) wins: `latest` answers that clip's time or -Infinity.
export function pickTrigger<C extends Candidate>(cands: readonly C[], latest?: (address: string) => number): C | null {
  let best: C | null = null;
  for (const c of cands) if (!best || trigScore(c.address) < trigScore(best.address)) best = c;
  if (!best || !latest) return best;
  const layer = clipLayer(best.address);
  if (!layer) return best;
  const score = trigScore(best.address);
  const rivals = cands.filter((c) => clipLayer(c.address) === layer && trigScore(c.address) === score);
  let win = best;
  let winAt = latest(best.address);
  for (const c of rivals) {
    const at = latest(c.address);
    if (at > winAt) [win, winAt] = [c, at];
  }
  return win;
}

const NEXT_CLIP = /^(\/composition\/(?:groups\/\d+\/)?layers\/\d+)\/connect(?:next|prev)clip$/;
const COLUMN_N = /^\/composition\/(?:groups\/\d+\/)?columns\/(\d+)\/connect$/;
const NEXT_COLUMN = /^\/composition\/(?:groups\/\d+\/)?connect(?:next|prev)column$/;
const ANY_CLIP = /^\/composition\/(?:groups\/\d+\/)?layers\/\d+\/clips\/(\d+)\/connect$/;

// True when `incoming` is Resolume's answer to the sent address.
export function answers(sent: string, incoming: string): boolean {
  const s = sent.toLowerCase();
  const i = incoming.toLowerCase();
  if (s === i) return true;
  if (!i.endsWith("/connect")) return false;
  const layer = NEXT_CLIP.exec(s);
  if (layer) return i.startsWith(`${layer[1]}/clips/`);
  const col = COLUMN_N.exec(s);
  if (col) return ANY_CLIP.exec(i)?.[1] === col[1];
  if (NEXT_COLUMN.test(s)) return COLUMN_N.test(i) || ANY_CLIP.test(i);
  return false;
}

// Column number of a column trigger, or null.
export const columnOf = (address: string): number | null => {
  const m = COLUMN_N.exec(address.toLowerCase());
  return m ? Number(m[1]) : null;
};
// Clip number of a clip trigger, or null.
export const clipNumberOf = (address: string): number | null => {
  const m = ANY_CLIP.exec(address.toLowerCase());
  return m ? Number(m[1]) : null;
};

export interface ParamSample {
  address: string;
  from: string;
  time: number;
  value: number;
  type: string;
}

// The parameter a press drove: moved at most 3 times near the press, closest to it; never a "selected" alias.
export function pickPadParam(samples: readonly ParamSample[], pressAt: number, exclude: ReadonlySet<string> = new Set()): ParamSample | null {
  const by = new Map<string, { n: number; first: ParamSample }>();
  for (const s of samples) {
    if (s.time < pressAt - 300 || s.time > pressAt + 450 || exclude.has(s.address.toLowerCase())) continue;
    const e = by.get(s.address);
    if (e) e.n++;
    else by.set(s.address, { n: 1, first: s });
  }
  let best: { score: number; first: ParamSample } | null = null;
  for (const [address, e] of by) {
    if (e.n > 3) continue;
    const score = (isSelectedAlias(address) ? 1000 : 0) + 10 * e.n + Math.abs(e.first.time - pressAt) / 100;
    if (!best || score < best.score) best = { score, first: e.first };
  }
  return best && !isSelectedAlias(best.first.address) ? best.first : null;
}
