// Everything the mini page runs besides its components: the poller, the local session, the timeline's view and
// canvas, the frame loop, the keys, and the `__mini` globals for diagnosis.
import { safeGet, safeSet } from "../shared/storage";
import { lang } from "../shared/texts/lang";
import { createMiniPoller } from "./poller";
import { keyAction } from "./rules/keys";
import { shownFolder } from "./rules/counters";
import { storedZoom } from "./rules/zoom";
import { MiniSession } from "./session";
import { startScopePreview } from "./scopePreview";
import { createTimeline, type MiniView } from "./timeline/controller";

type Invoke = (name: string, args: Record<string, unknown>) => Promise<unknown>;

export const ZOOM_KEY = "ksrn.mini.zoom";
const GAPS_KEPT = 600;

declare global {
  interface Window {
    __mini?: unknown;
    __miniTop?: boolean | "error";
  }
}

// clamp(min(width / 46, height / 25), 9, 30): every size of the page follows it.
export const miniFontPx = (w: number, h: number) => Math.min(30, Math.max(9, Math.min(w / 46, h / 25)));

export function createMiniPage(invoke: Invoke | null, onChange: () => void) {
  const session = new MiniSession(invoke);
  const view: MiniView = { zoom: storedZoom(safeGet(ZOOM_KEY), safeGet(`${ZOOM_KEY}.s`)), pan: null, lastPan: 0 };
  let fontPx = miniFontPx(window.innerWidth, window.innerHeight);
  let docSeq = 0;
  const cmd = (action: string) => void invoke?.("mini_cmd", { action }).catch(() => undefined);

  const poller = createMiniPoller({
    invoke: invoke ?? (() => Promise.reject(new Error("no bridge"))),
    now: () => performance.now(),
    onDoc: (app) => {
      docSeq++;
      session.adopt(app);
      if (typeof app.lang === "string" && app.lang !== lang.current) lang.set(app.lang);
    },
    onUpdate: () => onChange(),
  });

  const setZoom = (seconds: number) => {
    view.zoom = seconds;
    safeSet(ZOOM_KEY, String(seconds));
    safeSet(`${ZOOM_KEY}.s`, "true");
    timeline.redraw();
    onChange();
  };

  const timeline = createTimeline({
    doc: () => poller.view.doc,
    docSeq: () => docSeq,
    clock: () => poller.view.clock,
    session,
    view,
    setZoom,
    cmd,
    fontPx: () => fontPx,
    now: () => performance.now(),
  });

  let scopeCanvas: HTMLCanvasElement | null = null;
  const gaps: number[] = [];
  let lastFrame = 0;

  function key(e: KeyboardEvent) {
    const target = e.target as HTMLElement | null;
    if (target && (target.tagName === "INPUT" || target.tagName === "TEXTAREA" || target.isContentEditable)) return;
    const doc = poller.view.doc;
    const action = keyAction(e, typeof doc?.fps === "number" ? doc.fps : 25);
    if (!action) return;
    e.preventDefault();
    switch (action.a) {
      case "transport":
        return cmd(poller.view.clock.running ? "pause" : "play");
      case "escape":
        if (!timeline.escape() && session.selection.size) {
          session.setSelection([]);
          session.sendSelection();
        }
        return;
      case "selectAll":
        session.setSelection((shownFolder(doc)?.clips ?? []).map((c) => c.id));
        return session.sendSelection();
      case "nudge":
        return session.edit("nudge", action.frames);
      default:
        session.edit(action.a);
        onChange();
    }
  }

  const debug = {
    get doc() {
      return poller.view.doc;
    },
    get selection() {
      return [...session.selection];
    },
    get geometry() {
      return timeline.geometry;
    },
    get overrides() {
      return Object.fromEntries(session.overrides);
    },
    get clock() {
      return poller.view.clock;
    },
    get head() {
      return timeline.head;
    },
    get draws() {
      return timeline.draws;
    },
    get polls() {
      return poller.polls;
    },
    get roundTrip() {
      return poller.view.roundTrip;
    },
    gaps,
    redraw: () => timeline.redraw(),
  };

  return {
    poller,
    session,
    view,
    timeline,
    cmd,
    setZoom,
    get fontPx() {
      return fontPx;
    },
    attachScope(el: HTMLCanvasElement | null) {
      scopeCanvas = el;
    },
    start() {
      window.__mini = debug;
      if (invoke) poller.poll();
      let raf = 0;
      const frame = (now: number) => {
        if (lastFrame) {
          gaps.push(now - lastFrame);
          if (gaps.length > GAPS_KEPT) gaps.shift();
        }
        lastFrame = now;
        if (invoke) poller.onFrame();
        timeline.frame(performance.now());
        onChange();
        raf = requestAnimationFrame(frame);
      };
      raf = requestAnimationFrame(frame);
      const timer = setInterval(() => invoke && poller.onTimer(), 250);
      const resize = () => {
        fontPx = miniFontPx(window.innerWidth, window.innerHeight);
        onChange();
      };
      window.addEventListener("resize", resize);
      window.addEventListener("keydown", key);
      const stopScope = invoke ? startScopePreview(invoke, () => scopeCanvas, () => fontPx) : () => undefined;
      // The canvas draws its texts in Montserrat: ask for the weights it uses and draw again once they are in.
      const sample = "Kestrune 0123 ĂăĐđƠơẠế";
      const fonts = document.fonts;
      if (fonts) {
        void Promise.all([600, 700, 800].map((w) => fonts.load(`${w} 16px Montserrat`, sample)))
          .catch(() => undefined)
          .then(() => timeline.redraw());
        void fonts.ready.then(() => timeline.redraw());
        fonts.addEventListener?.("loadingdone", timeline.redraw);
      }
      return () => {
        cancelAnimationFrame(raf);
        clearInterval(timer);
        stopScope();
        window.removeEventListener("resize", resize);
        window.removeEventListener("keydown", key);
        fonts?.removeEventListener?.("loadingdone", timeline.redraw);
      };
    },
  };
}

export type MiniPage = ReturnType<typeof createMiniPage>;
