// Keeps the two readers of the show current from one loop: a tick every 400 ms while the web remote runs, every
// 100 ms while the mini window is open. Each tick pushes the mini window's document first (when it is open), then
// the remote page's (when the server runs); each is rebuilt only when one of its inputs changed by identity and
// sent only when its text differs from the last one sent. Failures are ignored; the next change tries again.
import { miniStateInputs, miniStateText, type MiniStateEnv } from "../mini/miniState";
import { measureSince } from "../frame/debug";
import type { CoreApi, CoreState } from "../store/types";
import { buildWebState, webStateInputs, type WebStateEnv } from "./webState";

export interface WebStatePushDeps {
  webSetState(json: string): Promise<unknown>;
  env(): WebStateEnv & { theme: string; textsRevision: number };
  miniSetState?(json: string): Promise<unknown>;
  miniEnv?(): MiniStateEnv;
}

// One document's memory of what it last built from and sent; for the benches each build is timed as "<name>-build",
// each send as "<name>-push" (from the start of its build, its length as the detail).
function channel(name: string, send: (json: string) => Promise<unknown>) {
  let inputs: unknown[] | null = null;
  let lastText = "";
  return {
    forget() {
      inputs = null;
      lastText = "";
    },
    push(now: unknown[], build: () => string) {
      if (inputs && now.length === inputs.length && now.every((v, i) => Object.is(v, inputs![i]))) return;
      inputs = now;
      const start = performance.now();
      const text = build();
      measureSince(`${name}-build`, start);
      if (text === lastText) return;
      lastText = text;
      measureSince(`${name}-push`, start, text.length);
      send(text).catch(() => {
        if (lastText === text) lastText = "";
      });
    },
  };
}

export function createWebStatePush(api: CoreApi, deps: WebStatePushDeps): () => void {
  let timer: ReturnType<typeof setInterval> | null = null;
  let period = 0;
  let miniWasOpen = false;
  const web = channel("web-state", deps.webSetState);
  const mini = channel("mini-state", (json) => deps.miniSetState?.(json) ?? Promise.resolve());

  const tick = () => {
    const s = api.getState();
    if (s.miniOpen && deps.miniEnv) {
      const env = deps.miniEnv();
      mini.push(miniStateInputs(s, env), () => miniStateText(s, env));
    }
    if (s.webRemoteRunning) {
      const env = deps.env();
      web.push(webStateInputs(s, env.textsRevision, env.theme), () => JSON.stringify(buildWebState(s, env)));
    }
  };

  const follow = (s: CoreState) => {
    // Each opening of the mini window starts from nothing, so its first document is complete.
    if (s.miniOpen && !miniWasOpen) mini.forget();
    miniWasOpen = s.miniOpen;
    if (!s.webRemoteRunning) web.forget();
    const want = s.miniOpen ? 100 : s.webRemoteRunning ? 400 : 0;
    if (want === period) return;
    if (timer) clearInterval(timer);
    timer = null;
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
