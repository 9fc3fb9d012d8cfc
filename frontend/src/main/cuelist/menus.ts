// The cue card's context menu and the cue list's copy, cut, paste, move and delete.
import { t as tr } from "../../shared/texts/lang";
import { useStore } from "../store/store";
import { openContextMenu } from "../ui/contextMenu";

const S = () => useStore.getState();
const hasClipboard = () => {
  const b = S().cuesClipboard;
  return Array.isArray(b) && b.length > 0;
};

export function cardMenu(e: React.MouseEvent, cueId: string): void {
  const s = S();
  if (!s.selectedCueIds.includes(cueId)) s.setSelectedCueIds([cueId]);
  openContextMenu(e, [
    { label: tr("cueList.copy"), on: () => S().copySelectedCues(false) },
    { label: tr("cueList.cut"), on: () => S().copySelectedCues(true) },
    { label: tr("cueList.paste"), disabled: !hasClipboard(), on: () => S().pasteCuesToActiveFolder() },
    { sep: true },
    { label: tr("cueList.moveUp"), on: () => S().moveSelectedCues(-1) },
    { label: tr("cueList.moveDown"), on: () => S().moveSelectedCues(1) },
    { sep: true },
    { label: tr("cueList.delete"), danger: true, on: () => S().deleteSelectedCues() },
  ]);
}

export { hasClipboard as cueClipboardFull };
