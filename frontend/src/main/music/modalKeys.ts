// Keys while a notes modal is open: Escape closes it; other presses outside text fields stay in the modal, except
// with Ctrl or Cmd and except Tab and Enter.
import { useEffect } from "react";

const isTextField = (el: EventTarget | null) => el instanceof HTMLElement && (el.tagName === "INPUT" || el.tagName === "TEXTAREA" || el.isContentEditable);

export function useModalKeys(open: boolean, onClose: () => void): void {
  useEffect(() => {
    if (!open) return;
    const key = (e: KeyboardEvent) => {
      if (e.key === "Escape" && !isTextField(e.target)) {
        e.preventDefault();
        e.stopImmediatePropagation();
        return onClose();
      }
      if (isTextField(e.target) || e.ctrlKey || e.metaKey || e.key === "Tab" || e.key === "Enter") return;
      e.stopImmediatePropagation();
      if (e.key === " " || e.key === "Backspace") e.preventDefault();
    };
    window.addEventListener("keydown", key, true);
    return () => window.removeEventListener("keydown", key, true);
  }, [open, onClose]);
}
