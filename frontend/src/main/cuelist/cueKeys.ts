// The cue list's keys while it has the keyboard: copy, cut, paste and delete of the selected cues.
import { isTextField } from "../frame/shortcuts";
import { useStore } from "../store/store";
import { cueClipboardFull } from "./menus";

export function cueListKey(e: KeyboardEvent): void {
  const s = useStore.getState();
  if (e.defaultPrevented || s.focusedPanel !== "cues" || isTextField(e.target as HTMLElement | null)) return;
  const cmd = e.metaKey || e.ctrlKey;
  const key = e.key.toLowerCase();
  const some = s.selectedCueIds.length > 0;
  let act: (() => void) | null = null;
  if (cmd && key === "c" && some) act = () => s.copySelectedCues(false);
  else if (cmd && key === "x" && some) act = () => s.copySelectedCues(true);
  else if (cmd && key === "v" && cueClipboardFull()) act = () => s.pasteCuesToActiveFolder();
  else if ((e.key === "Delete" || e.key === "Backspace") && some) act = () => s.deleteSelectedCues();
  if (!act) return;
  e.preventDefault();
  act();
}
