// Makes every mouse press also a pointer press: when the web view delivers a genuine mouse press without a
// genuine pointer press just before it, a synthetic pointer press (and later its release) is dispatched.
const MASK: Record<number, number> = { 0: 1, 1: 4, 2: 2, 3: 8, 4: 16 };
const RECENT_MS = 60;

interface ShimWindow {
  __VantorelPointerShim?: { handed: number };
  addEventListener(type: string, fn: (e: any) => void, capture: boolean): void;
  document: { contains(n: unknown): boolean; elementFromPoint(x: number, y: number): unknown; body: unknown };
  performance: { now(): number };
  PointerEvent: new (type: string, init: Record<string, unknown>) => unknown;
}

export function installPointerShim(win: ShimWindow | undefined = typeof window !== "undefined" ? (window as unknown as ShimWindow) : undefined): void {
  if (!win || win.__VantorelPointerShim) return;
  const flag = { handed: 0 };
  win.__VantorelPointerShim = flag;
  let lastPointerDown = -Infinity;
  let pending: number | null = null;

  const synth = (type: string, e: any, down: boolean) =>
    new win.PointerEvent(type, {
      bubbles: true, cancelable: true, composed: true, view: win,
      clientX: e.clientX, clientY: e.clientY, screenX: e.screenX, screenY: e.screenY,
      ctrlKey: e.ctrlKey, shiftKey: e.shiftKey, altKey: e.altKey, metaKey: e.metaKey,
      button: e.button, detail: e.detail, buttons: down ? (MASK[e.button] ?? 1) : 0,
      pointerId: 1, pointerType: "mouse", isPrimary: true, width: 1, height: 1, pressure: down ? 0.5 : 0,
    });

  win.addEventListener("pointerdown", (e) => {
    if (e.isTrusted) lastPointerDown = win.performance.now();
  }, true);
  win.addEventListener("pointerup", (e) => {
    if (e.isTrusted) pending = null;
  }, true);
  win.addEventListener("mousedown", (e) => {
    if (!e.isTrusted) return;
    const now = win.performance.now();
    if (now - lastPointerDown < RECENT_MS) return;
    if (!e.target || !win.document.contains(e.target)) return;
    pending = now;
    flag.handed += 1;
    e.target.dispatchEvent(synth("pointerdown", e, true));
  }, true);
  win.addEventListener("mouseup", (e) => {
    if (!e.isTrusted || pending === null) return;
    pending = null;
    const under = (win.document.elementFromPoint(e.clientX, e.clientY) ?? e.target ?? win.document.body) as { dispatchEvent(ev: unknown): void };
    under.dispatchEvent(synth("pointerup", e, false));
  }, true);
  win.addEventListener("blur", () => {
    pending = null;
  }, true);
}
