// Window-wide behaviours of the main window: Enter commits single-line inputs, file drops never navigate, a
// press elsewhere takes the focus from a text field, the click flash, range fill, the keyboard shortcuts.
import { bridge } from "../bridge";
import { hostWindow } from "../bridge/windowOps";
import { useStore } from "../store/store";
import { hostGone, markHostGone } from "./hostGone";
import { createSpaceGate, isTextField, shortcutFor, type ShortcutAction } from "./shortcuts";

const ENTER_SKIP = new Set(["checkbox", "radio", "range", "color", "file", "button", "submit"]);
const FLASH = [".btn", ".tbtn", ".iconbtn"].join(",");

// File operations of the menu register here when they exist; until then their shortcuts do nothing.
export const fileCommands: Partial<Record<"new" | "open" | "save" | "saveAs", () => unknown>> = {};

// Asks the shell for the opposite of its full-screen state; without a shell (a plain browser) the page's own.
export async function toggleFullScreen() {
  try {
    const w = hostWindow();
    if (w?.isFullscreen && w.setFullscreen) {
      await w.setFullscreen(!(await w.isFullscreen()));
      return;
    }
    if (document.fullscreenElement) await document.exitFullscreen();
    else await document.documentElement.requestFullscreen();
  } catch {
    /* full screen refused */
  }
}

function run(action: ShortcutAction) {
  const s = useStore.getState();
  const tr = s._transport;
  switch (action) {
    case "new":
    case "open":
    case "save":
    case "saveAs":
      void fileCommands[action]?.();
      return;
    case "fullScreen":
      void toggleFullScreen();
      return;
    case "undo":
      s.undo();
      return;
    case "redo":
      s.redo();
      return;
    case "scissorsOn":
      useStore.setState({ scissorMode: true });
      return;
    case "scissorsOff":
      useStore.setState({ scissorMode: false });
      return;
    case "playPause":
      if (s.transportMode === "playing") void tr?.pause();
      else void tr?.playSmart();
      return;
    case "home":
      void tr?.seek(0);
      return;
    case "nudgeBack1":
    case "nudgeFwd1":
    case "nudgeBack5":
    case "nudgeFwd5":
      void tr?.nudge((action.endsWith("5") ? 5 : 1) * (action.includes("Back") ? -1 : 1));
      return;
    default:
      return;
  }
}

export function installWindowBehaviours(): () => void {
  const space = createSpaceGate();
  const offs: (() => void)[] = [];
  const on = <K extends keyof WindowEventMap>(type: K, fn: (e: WindowEventMap[K]) => void, capture = false) => {
    window.addEventListener(type, fn as EventListener, capture);
    offs.push(() => window.removeEventListener(type, fn as EventListener, capture));
  };

  on("keydown", (e) => {
    const el = e.target as HTMLInputElement;
    if (e.key === "Enter" && !e.shiftKey && !e.altKey && !e.isComposing && !e.defaultPrevented && el?.tagName === "INPUT" && !ENTER_SKIP.has(el.type)) el.blur();
  });
  on("dragover", (e) => e.preventDefault());
  on("drop", (e) => e.preventDefault());
  on(
    "pointerdown",
    (e) => {
      // A press anywhere ends a coalesced edit, so a drag or a typed field is one undo step.
      useStore.getState()._flushEdit();
      const active = document.activeElement as HTMLElement | null;
      const target = e.target as Node | null;
      if (active && isTextField(active) && target && !active.contains(target)) active.blur();
      const btn = (e.target as Element | null)?.closest?.(FLASH);
      if (btn) {
        btn.classList.remove("clicked");
        void (btn as HTMLElement).offsetWidth;
        btn.classList.add("clicked");
        const done = () => btn.classList.remove("clicked");
        btn.addEventListener("animationend", done, { once: true });
        setTimeout(done, 800);
      }
    },
    true,
  );
  on("input", (e) => {
    const el = e.target as HTMLInputElement;
    if (el?.type !== "range") return;
    const min = el.min === "" ? 0 : Number(el.min);
    const max = el.max === "" ? 100 : Number(el.max);
    const p = max === min ? 50 : Math.min(100, Math.max(0, ((Number(el.value) - min) / (max - min)) * 100));
    el.style.setProperty("--p", `${p}%`);
  });
  on("keydown", (e) => {
    // Without a host no key may look as if it drove the show (Space would move a counter nothing follows).
    if (hostGone()) return e.preventDefault();
    const s = useStore.getState();
    const action = shortcutFor(e, {
      inTextField: isTextField(e.target as HTMLElement),
      scissorMode: s.scissorMode,
      ltcReading: s.ltc.reading,
      timelineMovesClips: s.focusedPanel === "clips" && s.selectedClipIds.length > 0,
    });
    if (!action) return;
    e.preventDefault();
    if (action === "block" || action === "blockBack") return;
    if (action === "playPause") {
      if (!space(performance.now(), e.repeat)) return;
      (document.activeElement as HTMLElement | null)?.blur?.();
    }
    run(action);
  });

  const gone = bridge.onHostGone(markHostGone);
  offs.push(() => void gone.then((off) => off()));
  const opened = bridge.onOpenProjectFile((path) => {
    void bridge.pendingOpenPath();
    void openRecentHook?.(path);
  });
  offs.push(() => void opened.then((off) => off()));
  return () => offs.forEach((off) => off());
}

// Opening a path like a recent file belongs to the file operations; they set this when they exist.
export let openRecentHook: ((path: string) => unknown) | null = null;
export function setOpenRecentHook(fn: (path: string) => unknown) {
  openRecentHook = fn;
}
