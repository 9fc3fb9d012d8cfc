// One armed learn: listens to what Resolume reports, ignores what was already moving when it was armed, and
// settles on the control the user touched: a pressed trigger at once, a new control or a decisive drag after a
// short quiet time, and whatever moved most when the minute runs out.
import { learnArgNumber } from "./argNumber";
import { isPressAddress } from "./pressAddress";
import type { OscFeedback, Timers } from "./timers";

export const LEARN_BASELINE_MS = 600;
export const LEARN_CAP_MS = 60_000;
export const SETTLE_PRESS_MS = 120;
export const SETTLE_NEW_MS = 180;
export const SETTLE_DRAG_MS = 220;
const BACKGROUND_LOG_MS = 250;
const LISTENING_LOG_MS = 1200;
const DRAG_WINDOW_MS = 500;
const RECORD_LIMIT = 2000;

interface AddressRecord {
  first: number;
  last: number;
  lastAt: number;
  n: number;
  lastArgs: unknown[];
  jump: number;
  jumpAt: number;
  jumpVal: number;
  burstN: number;
}

export interface LearnChoice {
  address: string;
  value: number | null;
}

const isSelected = (lower: string) => lower.includes("/composition/selected");

// Learn and auto-assign hear Resolume's composition only, never names, connection reports or "selected" mirrors.
export const learnIgnores = (lower: string): boolean =>
  !lower.startsWith("/composition") || lower.endsWith("/name") || lower.endsWith("/connected") || isSelected(lower);

export class LearnCapture {
  readonly armedAt: number;
  private baseline = new Set<string>();
  private baselineDone = false;
  private records = new Map<string, AddressRecord>();
  private best: string | null = null;
  private bestJump = 0;
  private settle: unknown = null;
  private cap: unknown = null;
  private backgroundLogAt = -Infinity;
  private listeningLogAt = -Infinity;

  constructor(
    readonly target: string,
    private readonly timers: Timers,
    private readonly log: OscFeedback,
    private readonly commit: () => void,
  ) {
    this.armedAt = timers.now();
  }

  feed(address: string, args: unknown[]): void {
    const a = address.toLowerCase();
    if (learnIgnores(a)) return;
    const now = this.timers.now();
    if (!this.baselineDone) {
      if (now - this.armedAt < LEARN_BASELINE_MS) {
        this.baseline.add(a);
        if (now - this.backgroundLogAt >= BACKGROUND_LOG_MS) {
          this.backgroundLogAt = now;
          this.log("·", "store.learnRecordingBackground");
        }
        this.startCap();
        return;
      }
      this.baselineDone = true;
      this.log("◉", "store.learnBackgroundDone");
    }
    const d = learnArgNumber(args[0]);
    const rec = this.record(address);
    if (isPressAddress(a) && d !== 0) {
      Object.assign(rec, { last: 1, n: rec.n + 1, lastArgs: args, jump: 1 });
      this.best = address;
      this.bestJump = 1;
      this.log("◎", "store.learnPressed", { address });
      return this.restartSettle(SETTLE_PRESS_MS);
    }
    let p = 0;
    if (!Number.isNaN(d)) {
      if (Number.isNaN(rec.first)) rec.first = d;
      if (!Number.isNaN(rec.last)) p = Math.abs(d - rec.last);
      rec.last = d;
      rec.lastAt = now;
    }
    rec.n++;
    rec.lastArgs = args;
    rec.jump = Math.max(rec.jump, p);
    const position = a.endsWith("/transport/position");
    const fromFirst = Math.abs(d - rec.first);
    if (!this.baseline.has(a) && !position && ((rec.n >= 2 && fromFirst >= 0.01) || p >= 0.03)) {
      if (rec.jump < 1) rec.jump = Math.max(fromFirst || 0, p, 0.5);
      if (this.best !== address) {
        this.best = address;
        this.bestJump = 1;
        this.log("◎", "store.learnCaughtNew", { address });
      }
      return this.restartSettle(SETTLE_NEW_MS);
    }
    if (position) return;
    this.trackDrag(address, rec, d, p, now);
    if (this.best === null) {
      if (now - this.listeningLogAt >= LISTENING_LOG_MS) {
        this.listeningLogAt = now;
        this.log("·", "store.learnListening");
      }
      this.startCap();
    } else {
      this.restartSettle(SETTLE_DRAG_MS);
    }
  }

  // What a commit now would take: the caught address, else the one that moved most (first heard on a tie).
  choice(): LearnChoice | null {
    let address = this.best;
    if (address === null) {
      let most = -Infinity;
      for (const [addr, rec] of this.records) {
        if (isSelected(addr.toLowerCase())) continue;
        if (rec.jump > most) {
          most = rec.jump;
          address = addr;
        }
      }
    }
    if (address === null) return null;
    const args = this.records.get(address)?.lastArgs ?? [];
    if (args.length === 0) return { address, value: null };
    const v = learnArgNumber(args[0]);
    return { address, value: Number.isNaN(v) ? null : v };
  }

  end(): void {
    this.timers.clear(this.settle);
    this.timers.clear(this.cap);
    this.settle = this.cap = null;
  }

  private trackDrag(address: string, rec: AddressRecord, d: number, p: number, now: number): void {
    const underWay = rec.jumpAt !== 0 && now - rec.jumpAt <= DRAG_WINDOW_MS;
    if (p >= 0.08) {
      if (!underWay) this.log("·", "store.learnSawDrag", { address });
      Object.assign(rec, { jumpAt: now, jumpVal: d, burstN: 1 });
    } else if (underWay) {
      if (Math.abs(d - rec.jumpVal) <= 0.12) rec.burstN++;
      else Object.assign(rec, { jumpAt: 0, burstN: 0 });
    }
    if (rec.jumpAt !== 0 && rec.burstN >= 3 && rec.jump > this.bestJump) {
      this.best = address;
      this.bestJump = rec.jump;
      this.log("◎", "store.learnCaughtDrag", { address, delta: Math.round(rec.jump * 1000) / 1000 });
    }
  }

  private record(address: string): AddressRecord {
    let rec = this.records.get(address);
    if (!rec) {
      // A flood of invented addresses must not grow without bound; the best one is kept.
      if (this.records.size >= RECORD_LIMIT) {
        for (const k of this.records.keys()) if (k !== this.best) this.records.delete(k);
      }
      rec = { first: NaN, last: NaN, lastAt: 0, n: 0, lastArgs: [], jump: 0, jumpAt: 0, jumpVal: NaN, burstN: 0 };
      this.records.set(address, rec);
    }
    return rec;
  }

  private restartSettle(ms: number): void {
    this.timers.clear(this.settle);
    this.settle = this.timers.set(() => this.commit(), ms);
    this.startCap();
  }

  private startCap(): void {
    if (this.cap === null) this.cap = this.timers.set(() => this.commit(), LEARN_CAP_MS);
  }
}
