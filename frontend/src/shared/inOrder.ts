// Calls that must take effect in the order they are made: each starts once the one before has settled, however
// it ended. Two requests in flight at once can be served the other way round.
// With `atOnce`, a call made while every call before it has settled starts in the caller's own turn instead of a
// later one: a request it sends is on its way before anything the caller does next.
export type InOrder = <T>(run: () => Promise<T>) => Promise<T>;

export function inOrder({ atOnce = false } = {}): InOrder {
  let last: Promise<unknown> = Promise.resolve();
  let idle = true;
  return (run) => {
    const next = atOnce && idle ? startNow(run) : last.then(run);
    const settled = next.catch(() => undefined);
    last = settled;
    if (atOnce) {
      // Off the chain, so that a call waiting its turn is not held back by this bookkeeping.
      idle = false;
      void settled.then(() => {
        if (last === settled) idle = true;
      });
    }
    return next;
  };
}

function startNow<T>(run: () => Promise<T>): Promise<T> {
  try {
    return Promise.resolve(run());
  } catch (e) {
    return Promise.reject(e);
  }
}
