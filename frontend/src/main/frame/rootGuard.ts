// The root error guard's restore rule: one automatic restore per 30 s, so a page that keeps failing stays on the
// error screen (from which the project can still be saved) instead of looping.
export interface GuardState {
  error: unknown;
  generation: number;
  autoTries: number;
  lastAuto: number;
}

export const AUTO_RESTORE_MS = 30_000;

export const initialGuard = (): GuardState => ({ error: null, generation: 0, autoTries: 0, lastAuto: 0 });

export function afterFailure(s: GuardState, error: unknown, now: number): { state: GuardState; autoRestore: boolean } {
  const failed = { ...s, error };
  if (s.autoTries === 0 || now - s.lastAuto > AUTO_RESTORE_MS) {
    return { state: { error: null, generation: s.generation + 1, autoTries: s.autoTries + 1, lastAuto: now }, autoRestore: true };
  }
  return { state: failed, autoRestore: false };
}

export function manualRestore(s: GuardState, now: number): GuardState {
  return { error: null, generation: s.generation + 1, autoTries: 0, lastAuto: now };
}
