// The edit sequence and the suppress flag of the dirty tracking: the counter rises with every tracked change of
// the project outside a suppressed section (opening, creating, applying a leader's show, marking saved).
export const edits = { seq: 0, suppress: false };

export function suppressed<T>(fn: () => T): T {
  const was = edits.suppress;
  edits.suppress = true;
  try {
    return fn();
  } finally {
    edits.suppress = was;
  }
}
