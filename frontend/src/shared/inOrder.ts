// Calls that must take effect in the order they are made: each starts once the one before has settled, however
// it ended. Two requests in flight at once can be served the other way round.
// With `atOnce`, a call made while nothing before it is unsettled starts in the caller's own turn instead of a
// later one: a request it sends is on its way before anything the caller does next.
export type InOrder = <T>(run: () => Promise<T>) => Promise<T>;

export function inOrder({ atOnce = false } = {}): InOrder {
  let last: Promise<unknown> = Promise.resolve();
  let unsettled = 0;
  return (run) => {
    const next = atOnce && unsettled === 0 ? startNow(run) : last.then(run);
    unsettled++;
    last = next.catch(() => undefined).finally(() => unsettled--);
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
