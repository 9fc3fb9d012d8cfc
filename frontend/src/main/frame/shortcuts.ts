// The main window's global keyboard shortcuts as a pure decision: which action a key press asks for.
export interface KeyLike {
  key: string;
  metaKey: boolean;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  repeat?: boolean;
  defaultPrevented?: boolean;
}

export interface ShortcutContext {
  inTextField: boolean;
  scissorMode: boolean;
  ltcReading: boolean;
  timelineMovesClips: boolean;
}

export type ShortcutAction =
  | "block" | "blockBack" | "new" | "open" | "saveAs" | "save" | "fullScreen" | "undo" | "redo" | "scissorsOn" | "scissorsOff"
  | "playPause" | "home" | "nudgeBack1" | "nudgeFwd1" | "nudgeBack5" | "nudgeFwd5";

export function shortcutFor(e: KeyLike, c: ShortcutContext): ShortcutAction | null {
  if (e.defaultPrevented) return null;
  const cmd = e.metaKey || e.ctrlKey;
  const k = e.key.length === 1 ? e.key.toLowerCase() : e.key;
  const none = !cmd && !e.shiftKey && !e.altKey;
  if ((cmd && k === "r") || k === "F5" || k === "BrowserRefresh") return "block";
  if (k === "Backspace" && !c.inTextField) return "blockBack";
  if (cmd) {
    if (k === "n" && !e.altKey) return "new";
    if (k === "o" && !e.altKey) return "open";
    if (k === "s") return e.shiftKey ? "saveAs" : "save";
    if (c.inTextField) return null;
    if (k === "f") return "fullScreen";
    if (k === "z") return e.shiftKey ? "redo" : "undo";
    if (k === "y") return "redo";
    return null;
  }
  if (c.inTextField) return null;
  if (none && k === "c") return "scissorsOn";
  if (none && k === "v") return "scissorsOff";
  if (none && k === "Escape" && c.scissorMode) return "scissorsOff";
  if (c.ltcReading || e.altKey) return null;
  if (none && k === " ") return "playPause";
  if (none && k === "Home") return "home";
  if ((k === "ArrowLeft" || k === "ArrowRight") && !c.timelineMovesClips && !e.altKey) {
    const back = k === "ArrowLeft";
    return e.shiftKey ? (back ? "nudgeBack5" : "nudgeFwd5") : back ? "nudgeBack1" : "nudgeFwd1";
  }
  return null;
}

// Space toggles the transport once per press: held-key repeats and presses within 180 ms are ignored.
export function createSpaceGate(windowMs = 180) {
  let last = -Infinity;
  return (now: number, repeat: boolean): boolean => {
    if (repeat || now - last < windowMs) return false;
    last = now;
    return true;
  };
}

const NOT_TEXT_INPUTS = new Set(["button", "checkbox", "radio", "range", "color", "submit", "reset", "file"]);
export function isTextField(el: { tagName?: string; type?: string; isContentEditable?: boolean } | null): boolean {
  if (!el || !el.tagName) return false;
  const tag = el.tagName.toLowerCase();
  if (tag === "textarea" || tag === "select" || el.isContentEditable) return true;
  return tag === "input" && !NOT_TEXT_INPUTS.has(String(el.type ?? "text").toLowerCase());
}
