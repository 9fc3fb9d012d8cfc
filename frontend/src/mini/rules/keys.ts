// The mini window's keys: which action a key press asks for, or null for keys the page leaves alone.
export type KeyAction =
  | { a: "transport" }
  | { a: "escape" }
  | { a: "undo" | "redo" | "selectAll" | "copy" | "cut" | "paste" | "dup" | "del" | "hide" }
  | { a: "nudge"; frames: number };

export interface KeyLike {
  key: string;
  code: string;
  repeat: boolean;
  shiftKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
}

export function keyAction(e: KeyLike, fps: number): KeyAction | null {
  const cmd = e.ctrlKey || e.metaKey;
  const k = e.key.length === 1 ? e.key.toLowerCase() : e.key;
  if (e.code === "Space" || k === " ") return e.repeat || cmd ? null : { a: "transport" };
  if (k === "Escape") return { a: "escape" };
  if (cmd) {
    switch (k) {
      case "z":
        return { a: e.shiftKey ? "redo" : "undo" };
      case "y":
        return { a: "redo" };
      case "a":
        return { a: "selectAll" };
      case "c":
        return { a: "copy" };
      case "x":
        return { a: "cut" };
      case "v":
        return { a: "paste" };
      case "d":
        return { a: "dup" };
    }
  }
  if (k === "Delete" || k === "Backspace") return { a: "del" };
  if (k === "h" && !cmd && !e.shiftKey && !e.altKey) return { a: "hide" };
  if ((k === "ArrowLeft" || k === "ArrowRight") && !cmd) {
    const step = e.shiftKey ? Math.max(1, Math.round(fps > 0 ? fps : 25)) : 1;
    return { a: "nudge", frames: k === "ArrowLeft" ? -step : step };
  }
  return null;
}
