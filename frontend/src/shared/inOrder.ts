// Calls that must take effect in the order they are made: each starts once the one before has settled, however
// it ended. Two requests in flight at once can be served the other way round.
export type InOrder = <T>(run: () => Promise<T>) => Promise<T>;

export function inOrder(): InOrder {
  let last: Promise<unknown> = Promise.resolve();
  return (run) => {
    const next = last.then(run);
    last = next.catch(() => undefined);
    return next;
  };
}
