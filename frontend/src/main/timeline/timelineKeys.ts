// The timeline's keys while it has the keyboard: first the focused keyframes, then the selected clips.
import { isTextField } from "../frame/shortcuts";
import { fpsOf, S } from "./editEnv";

const full = (v: unknown) => (Array.isArray(v) ? v.length > 0 : !!v);

function keyframeKey(e: KeyboardEvent, cmd: boolean, key: string): (() => void) | null {
  const s = S();
  const clipId = s.selectedKeyframe?.clipId;
  if (!clipId || !s.clips[clipId]) return null;
  if (cmd && key === "c") return () => s.copyKeyframes(clipId);
  // With a keyframe focused, paste means keyframes only: an empty keyframe clipboard must not paste clips instead.
  if (cmd && key === "v") return full(s.keyframeClipboard) ? () => s.pasteKeyframesAtPlayhead(clipId) : () => undefined;
  if (e.key === "Delete" || e.key === "Backspace") return () => s.deleteKeyframes(clipId);
  if (e.key === "Escape") return () => s.setSelectedKeyframes(clipId, []);
  return null;
}

function clipKey(e: KeyboardEvent, cmd: boolean, key: string): (() => void) | null {
  const s = S();
  const sel = s.selectedClipIds.filter((id) => s.clips[id]?.folderId === s.activeFolderId);
  const some = sel.length > 0;
  if (cmd && key === "a") return () => s.selectAllClipsInActiveFolder();
  if (cmd && key === "c" && some) return () => s.copySelectedClips(false);
  if (cmd && key === "x" && some) return () => s.copySelectedClips(true);
  if (cmd && key === "v" && full(s.clipsClipboard)) return () => s.pasteClipsToActiveFolder();
  if (cmd && key === "d" && some)
    return () => {
      S().copySelectedClips(false);
      S().pasteClipsToActiveFolder();
    };
  if (!some) return null;
  if (e.key === "Delete" || e.key === "Backspace") return () => s.deleteSelectedClips();
  if (e.key === "Escape") return () => s.clearClipSelection();
  if (key === "h" && !cmd && !e.altKey) return () => s.toggleClipsHidden(sel);
  if (!cmd && (e.key === "ArrowLeft" || e.key === "ArrowRight")) {
    const step = e.shiftKey ? fpsOf(s) : 1;
    return () => s.moveSelectedClipsBy(e.key === "ArrowLeft" ? -step : step);
  }
  return null;
}

export function timelineKey(e: KeyboardEvent): void {
  if (e.defaultPrevented || S().focusedPanel !== "clips" || isTextField(e.target as HTMLElement | null)) return;
  const cmd = e.metaKey || e.ctrlKey;
  const key = e.key.toLowerCase();
  const act = keyframeKey(e, cmd, key) ?? clipKey(e, cmd, key);
  if (!act) return;
  e.preventDefault();
  act();
}
