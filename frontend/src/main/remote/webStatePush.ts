// Keeps the two readers of the show current from one loop: a tick every 400 ms while the web remote runs, every
// 100 ms while the mini window is open. Each tick pushes the mini window's document first (when it is open), then
// the remote page's (when the server runs); each is rebuilt only when one of its inputs changed by identity and
// sent only when its text differs from the last one wanted. One push per document is on its way at a time, and
// one that failed or was refused is sent again on the next tick until the back end takes it: with the show
// stopped nothing else would ever bring the reader the state it missed. The remote page's document goes in two
// parts, the show and the transport head, so that starting or stopping the clock sends a few fields.
import { miniStateInputs, miniStateText, type MiniStateEnv } from "../mini/miniState";
import { measureSince } from "../frame/debug";
import type { CoreApi, CoreState } from "../store/types";
import { transportFields, webBodyInputs, webHeadInputs, webStateBody, type WebStateEnv } from "./webState";

export interface WebStatePushDeps {
  // The whole document, which opens with the members of its head, and the head; or (whole null) a new head alone.
  webSetState(whole: string | null, head: string): Promise<unknown>;
  env(): WebStateEnv & { theme: string; textsRevision: number };
  // Answers the stamp the back end holds after the push (a number), or anything else for a text it ignores.
  miniSetState?(json: string, stamp: number): Promise<unknown>;
  miniEnv?(): MiniStateEnv;
}

// A send answers whether the back end took the text; a rejection counts as not taken.
type Send = (json: string) => Promise<boolean>;

// One text rebuilt only when its inputs changed by identity; each build timed as "<name>-build".
function builtPart(name: string) {
  let inputs: unknown[] | null = null;
  let text = "";
  return {
    text: () => text,
    forget() {
      inputs = null;
    },
    update(now: unknown[], build: () => string) {
      if (inputs && now.length === inputs.length && now.every((v, i) => Object.is(v, inputs![i]))) return;
      inputs = now;
      const start = performance.now();
      text = build();
      measureSince(`${name}-build`, start);
    },
  };
}

// One document's memory: what it last built from, the text the reader should have, and whether the back end took
// it. For the benches each build is timed as "<name>-build", each new text as "<name>-push" (from the start of its
// build, its length as the detail).
export function pushChannel(send: Send, name = "state") {
  const doc = builtPart(name);
  let wanted = "";
  let taken = true;
  let onItsWay = false;
  return {
    forget() {
      doc.forget();
      wanted = "";
      taken = true;
    },
    push(now: unknown[], build: () => string) {
      const start = performance.now();
      doc.update(now, build);
      if (doc.text() !== wanted) {
        [wanted, taken] = [doc.text(), false];
        measureSince(`${name}-push`, start, wanted.length);
      }
      if (taken || onItsWay) return;
      onItsWay = true;
      const text = wanted;
      send(text)
        .catch(() => false)
        .then((ok) => {
          onItsWay = false;
          if (ok && wanted === text) taken = true;
        });
    },
  };
}

// A document in two parts, a head and a body (each an object's text), for a back end that can replace the head of
// a document that opens with it: a changed body goes whole, the head's members first, with the head beside it; a
// changed head alone by itself. What the back end holds is remembered per part; a head it refused sends the whole
// document next. Each send is timed as "<name>-push" with the length it sent as the detail.
export const headFirst = (head: string, body: string) => `{${head.slice(1, -1)}${body.length > 2 ? `,${body.slice(1)}` : "}"}`;

export function headedChannel(send: (whole: string | null, head: string) => Promise<boolean>, name = "state") {
  const body = builtPart(name);
  const head = builtPart(name);
  let held = { body: "", head: "" };
  let onItsWay = false;
  return {
    forget() {
      body.forget();
      head.forget();
      held = { body: "", head: "" };
    },
    push(bodyNow: unknown[], buildBody: () => string, headNow: unknown[], buildHead: () => string) {
      body.update(bodyNow, buildBody);
      head.update(headNow, buildHead);
      if (onItsWay) return;
      const [b, h] = [body.text(), head.text()];
      const whole = b !== held.body ? headFirst(h, b) : null;
      if (whole === null && h === held.head) return;
      onItsWay = true;
      measureSince(`${name}-push`, performance.now(), (whole?.length ?? 0) + h.length);
      send(whole, h)
        .catch(() => false)
        .then((ok) => {
          onItsWay = false;
          if (ok) held = { body: b, head: h };
          else if (whole === null) held = { body: "", head: "" };
        });
    },
  };
}

// The mini window's pushes carry a stamp raised per push. Two pushes can be handled out of order (a failed one may
// still arrive after its resend), so the back end drops one stamped below the last it took and answers the stamp
// it holds; a page loaded anew starts below its predecessor's stamps, learns the held one and resends above it.
export function stampedSend(set: (json: string, stamp: number) => Promise<unknown>): Send {
  let stamp = 0;
  return async (json) => {
    const mine = ++stamp;
    const held = await set(json, mine);
    if (typeof held !== "number" || !Number.isFinite(held)) return true;
    stamp = Math.max(stamp, held);
    return held === mine;
  };
}

export function createWebStatePush(api: CoreApi, deps: WebStatePushDeps): () => void {
  let timer: ReturnType<typeof setInterval> | null = null;
  let period = 0;
  let miniWasOpen = false;
  const web = headedChannel((whole, head) => deps.webSetState(whole, head).then(() => true), "web-state");
  const miniSet = deps.miniSetState;
  const mini = pushChannel(miniSet ? stampedSend((json, stamp) => miniSet(json, stamp)) : async () => true, "mini-state");

  const tick = () => {
    const s = api.getState();
    if (s.miniOpen && deps.miniEnv) {
      const env = deps.miniEnv();
      mini.push(miniStateInputs(s, env), () => miniStateText(s, env));
    }
    if (s.webRemoteRunning) {
      const env = deps.env();
      web.push(webBodyInputs(s, env.textsRevision, env.theme), () => JSON.stringify(webStateBody(s, env)), webHeadInputs(s), () => JSON.stringify(transportFields(s)));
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
