// Shared by the shell's host tests: what a page saw of the harness's "burst 4 200" (four threads, 200
// numbered events each, every fourth as "order-mini" to the mini window only) must be each thread's numbers
// in its own order, payloads bare, nothing of another window's.
import assert from "node:assert/strict";

export const BURST = "burst 4 200";

const numbers = (keep) =>
  [0, 1, 2, 3].map((t) => Array.from({ length: 200 }, (_, i) => i).filter(keep).map((i) => ({ t, i })));
const byThread = (list) => [0, 1, 2, 3].map((t) => list.filter((p) => p.t === t));

// seen: {order: [...payloads of "order"], mini: [...of "order-mini"]}; done: the payload of "order-done".
export function assertOrder(label, seen, done) {
  assert.deepEqual(done, { threads: 4, count: 200 });
  assert.equal(seen.order.length, 600, label);
  assert.deepEqual(byThread(seen.order), numbers((i) => i % 4 !== 3), label);
  assert.equal(seen.mini.length, label === "mini" ? 200 : 0, label);
  if (label === "mini") assert.deepEqual(byThread(seen.mini), numbers((i) => i % 4 === 3));
}
