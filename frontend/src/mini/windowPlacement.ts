// The mini window's place on the screen: restored once at start, kept on top (the pin), and remembered after the
// user moved or resized it. Window operations may fail on some hosts; the window then simply stays where it is.
import type { KsrnShell } from "../shell/host";
import { safeGet, safeSet } from "../shared/storage";
import { placementFrom } from "./rules/placement";

export const GEOM_KEY = "ksrn.mini.geom";
export const PIN_KEY = "ksrn.mini.pin";

type Win = KsrnShell["window"];

// Always on top unless the user unpinned it.
export const storedPin = (): boolean => safeGet(PIN_KEY) !== "false";

export interface PinState {
  on: boolean;
  // The last answer of the host: the flag it accepted, or "error".
  top: boolean | "error";
}

export function createWindowPlacement(win: Win, onPin: (p: PinState) => void) {
  const pin: PinState = { on: storedPin(), top: "error" };
  const applyPin = () =>
    win.setAlwaysOnTop(pin.on).then(
      () => ((pin.top = pin.on), onPin(pin)),
      () => ((pin.top = "error"), onPin(pin)),
    );

  async function restore() {
    const monitors = await win.monitors().catch(() => null);
    const { size, position } = placementFrom(safeGet(GEOM_KEY), monitors);
    if (size) await win.setSize(size.w, size.h).catch(() => undefined);
    if (position) await win.setPosition(position.x, position.y).catch(() => undefined);
    await applyPin();
  }

  // The host reports logical pixels for the inner size and outer position: stored as they come, rounded.
  let saveTimer: ReturnType<typeof setTimeout> | undefined;
  const save = () => {
    clearTimeout(saveTimer);
    saveTimer = setTimeout(async () => {
      const [size, pos] = await Promise.all([win.innerSize().catch(() => null), win.outerPosition().catch(() => null)]);
      if (!size || !pos) return;
      safeSet(GEOM_KEY, JSON.stringify({ w: Math.round(size.width), h: Math.round(size.height), x: Math.round(pos.x), y: Math.round(pos.y) }));
    }, 400);
  };

  return {
    pin,
    start() {
      void restore();
      // Some window managers drop the flag while they map the window: set it once more.
      const again = setTimeout(() => void applyPin(), 600);
      const offMoved = win.onMoved(save);
      const offResized = win.onResized(save);
      return () => {
        clearTimeout(again);
        clearTimeout(saveTimer);
        offMoved();
        offResized();
      };
    },
    togglePin() {
      pin.on = !pin.on;
      safeSet(PIN_KEY, String(pin.on));
      onPin(pin);
      return applyPin();
    },
  };
}
