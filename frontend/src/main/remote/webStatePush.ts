// Keeps the remote page's copy of the show current: while the web remote runs, a tick every 400 ms (100 ms
// while the mini window is open) compares the store's inputs by identity and, when one changed, pushes the
// document if its text differs from the last one pushed. Failures are ignored; the next change tries again.
import type { CoreApi, CoreState } from "../store/types";
import { buildWebState, webStateInputs, type WebStateEnv } from "./webState";

export interface WebStatePushDeps {
  webSetState(json: string): Promise<unknown>;
  env(): WebStateEnv & { theme: string };
}

export function createWebStatePush(api: CoreApi, deps: WebStatePushDeps): () => void {
  let timer: ReturnType<typeof setInterval> | null = null;
  let period = 0;
  let inputs: unknown[] | null = null;
  let lastText = "";

  const tick = () => {
    const s = api.getState();
    const env = deps.env();
    const now = webStateInputs(s, env.lang, env.theme);
    if (inputs && now.every((v, i) => Object.is(v, inputs![i]))) return;
    inputs = now;
    const text = JSON.stringify(buildWebState(s, env));
    if (text === lastText) return;
    lastText = text;
    deps.webSetState(text).catch(() => {
      if (lastText === text) lastText = "";
    });
  };

  const follow = (s: CoreState) => {
    const want = s.webRemoteRunning ? (s.miniOpen ? 100 : 400) : 0;
    if (want === period) return;
    if (timer) clearInterval(timer);
    timer = null;
    if (!period) {
      inputs = null;
      lastText = "";
    }
    period = want;
    if (want) timer = setInterval(tick, want);
  };

  follow(api.getState());
  const unsubscribe = api.subscribe((s) => follow(s));
  return () => {
    unsubscribe();
    if (timer) clearInterval(timer);
    timer = null;
    period = 0;
  };
}
