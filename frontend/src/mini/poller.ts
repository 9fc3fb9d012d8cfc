// The mini window's one line to the show: polls `mini_state` with at most one request in flight, keeps the
// interpolated clock and the last pushed document, and tells its listener after every answer or failure.
import { adoptReport, initialClock, type MiniClock } from "./rules/clock";
import type { MiniDoc } from "./rules/counters";

export interface MiniAppDoc extends MiniDoc {
  lang?: string;
  running?: boolean;
  mode?: string;
  sel?: string[];
  ack?: number;
  cb?: boolean;
  undo?: boolean;
  redo?: boolean;
}

export interface PollView {
  clock: MiniClock;
  doc: MiniAppDoc | null;
  connected: boolean;
  answered: boolean;
  // The slowest of the last four answers, question to answer in milliseconds. Each answer's date is uncertain by
  // half its round trip, and the clock keeps a quarter of a small error for the next answer, so an error lingers
  // over a few answers: the clock is as good as this figure says only when all of them were quick.
  roundTrip: number;
}

export interface PollDeps {
  invoke(name: string, args: Record<string, unknown>): Promise<unknown>;
  now(): number;
  // A new document arrived (before `onUpdate`).
  onDoc?(app: MiniAppDoc): void;
  onUpdate(view: PollView): void;
}

const asObject = (v: unknown): Record<string, unknown> | null => {
  if (typeof v === "string") {
    try {
      v = JSON.parse(v);
    } catch {
      return null;
    }
  }
  return v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : null;
};

export function createMiniPoller(deps: PollDeps) {
  const view: PollView = { clock: initialClock(), doc: null, connected: false, answered: false, roundTrip: Infinity };
  let seq = 0;
  let inFlight = false;
  let lastStart = -Infinity;
  let polls = 0;
  const trips: number[] = [];

  const poll = () => {
    if (inFlight) return;
    inFlight = true;
    polls++;
    const started = (lastStart = deps.now());
    deps
      .invoke("mini_state", { seq })
      .then((raw) => {
        const answer = asObject(raw);
        if (!answer) throw new Error("unreadable answer");
        const clock = asObject(answer.clock);
        // The back end read its clock somewhere between the question and the answer: taking the middle keeps the
        // display from trailing by the answer's way back when the machine is busy.
        const answeredAt = deps.now();
        trips.push(answeredAt - started);
        if (trips.length > 4) trips.shift();
        view.roundTrip = Math.max(...trips);
        if (clock) view.clock = adoptReport(view.clock, clock, (started + answeredAt) / 2);
        const app = asObject(answer.app);
        if (app && Array.isArray(app.folders)) {
          view.doc = app as unknown as MiniAppDoc;
          if (typeof answer.seq === "number") seq = answer.seq;
          deps.onDoc?.(view.doc);
        }
        view.connected = true;
        view.answered = true;
      })
      .catch(() => {
        view.connected = false;
      })
      .finally(() => {
        inFlight = false;
        deps.onUpdate(view);
      });
  };

  return {
    view,
    poll,
    get polls() {
      return polls;
    },
    // From an animation frame: at most one start every 12 ms.
    onFrame() {
      if (deps.now() - lastStart >= 12) poll();
    },
    // From the 250 ms timer, for when animation frames stop (hidden window).
    onTimer() {
      if (deps.now() - lastStart > 240) poll();
    },
  };
}
