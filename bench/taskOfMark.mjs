// The main-thread task of a page in which a user-timing mark fell, from a trace taken while `during` runs: its wall
// time and its thread CPU time in ms (null without the mark). The long-task observer sees only tasks over 50 ms,
// and on a loaded machine much of a task's wall time is its wait for a core; the CPU time is its own cost.
import { pageTrace } from "../tests/integration/frontend-browser.mjs";

export async function taskOfMark(page, mark, during) {
  const { events } = await pageTrace(page, "toplevel,blink.user_timing", during);
  const m = events.find((e) => e.name === mark);
  // the outermost slice of the mark's thread around it
  const task = m && events.filter((e) => e.pid === m.pid && e.tid === m.tid && e.ph === "X" && e.ts <= m.ts && e.ts + e.dur >= m.ts).sort((a, b) => b.dur - a.dur)[0];
  return task ? { wall: task.dur / 1000, cpu: (task.tdur ?? 0) / 1000 } : null;
}
