// What a press on a cue card does: modifier selections, or a click that opens the cue, or (past 5 px) a cue drag.
import type React from "react";
import { useStore } from "../store/store";
import { startCueDrag } from "../ui/dragService";
import { trackPointer } from "../ui/pointerTracker";
import { selectionAnchor } from "./anchor";
import { pastDragThreshold, shiftRange } from "./selectionRange";

const S = () => useStore.getState();

// Opening a cue selects it and every clip it has, in any folder.
export function openCue(cueId: string, folderId: string): void {
  const s = S();
  const ids = Object.values(s.clips)
    .filter((c) => c.cueId === cueId)
    .map((c) => c.id);
  useStore.setState({ selectedCueId: cueId, selectedClipIds: ids, selectedClipId: ids.length === 1 ? ids[0]! : null, selectedCueIds: [] });
  selectionAnchor.current = { folderId, cueId };
}

export function pressCard(e: React.PointerEvent, cueId: string, folderId: string): void {
  if (e.button !== 0) return;
  const s = S();
  s.setFocusedPanel("cues");
  if (e.ctrlKey || e.metaKey) {
    e.preventDefault();
    const ids = s.selectedCueIds.includes(cueId) ? s.selectedCueIds.filter((x) => x !== cueId) : [...s.selectedCueIds, cueId];
    s.setSelectedCueIds(ids);
    selectionAnchor.current = { folderId, cueId };
    return;
  }
  if (e.shiftKey) {
    e.preventDefault();
    const f = s.folders.find((x) => x.id === folderId);
    s.setSelectedCueIds(shiftRange(f?.children ?? [], folderId, selectionAnchor.current, cueId));
    return;
  }
  dragPastThreshold(
    e,
    (m) => {
      const st = S();
      const cue = st.cues[cueId];
      if (!cue) return;
      const group = st.selectedCueIds.length >= 2 && st.selectedCueIds.includes(cueId) ? st.selectedCueIds : null;
      startCueDrag(m, cue, group);
    },
    () => openCue(cueId, folderId),
  );
}

// A press on a card (a cue's or a song's): once the pointer has moved past the drag threshold `drag` starts the
// page's drag; a release before that is a click.
export function dragPastThreshold(e: { clientX: number; clientY: number }, drag: (m: PointerEvent) => void, click?: () => void): void {
  const x0 = e.clientX;
  const y0 = e.clientY;
  const stop = trackPointer(
    (m) => {
      if (!pastDragThreshold(m.clientX - x0, m.clientY - y0)) return;
      stop();
      drag(m);
    },
    (_, cancelled) => {
      if (!cancelled) click?.();
    },
  );
}
