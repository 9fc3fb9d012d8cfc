// The monitor log: newest first, at most 80 lines, each beginning with its marker. Lines other than warnings are
// kept only while someone can see them (the monitor, learn or the picker); kept lines are gathered for 350 ms.
import { shortId } from "./ids";
import { deps } from "./deps";
import type { CoreApi } from "./types";

export const LOG_LIMIT = 80;
export const LOG_BATCH_MS = 350;

// One batch per store: the store's own actions and the window's modules reach it through different handles
// (the store's inner api and the hook) that share its getState.
const pending = new WeakMap<CoreApi["getState"], { lines: { id: string; t: number; dir: string; msg: string }[]; timer: ReturnType<typeof setTimeout> | null }>();

export function pushLog(api: CoreApi, dir: string, msg: string): void {
  const s = api.getState();
  if (!(s.showOscMonitor || s.oscLearnArmed || s.oscPickerOpen || dir === "!")) return;
  let buf = pending.get(api.getState);
  if (!buf) pending.set(api.getState, (buf = { lines: [], timer: null }));
  buf.lines = [{ id: shortId(), t: deps.now(), dir, msg }, ...buf.lines].slice(0, LOG_LIMIT);
  if (buf.timer) return;
  const b = buf;
  b.timer = setTimeout(() => {
    b.timer = null;
    const lines = b.lines;
    b.lines = [];
    api.setState({ oscLog: [...lines, ...api.getState().oscLog].slice(0, LOG_LIMIT) });
  }, LOG_BATCH_MS);
}
