// The monitor log: newest first, at most 80 entries; every line begins with its marker.
import { shortId } from "./ids";
import { deps } from "./deps";
import type { CoreApi } from "./types";

export const LOG_LIMIT = 80;

export function pushLog(api: CoreApi, dir: string, msg: string): void {
  const entry = { id: shortId(), t: deps.now(), dir, msg };
  api.setState({ oscLog: [entry, ...api.getState().oscLog].slice(0, LOG_LIMIT) });
}
