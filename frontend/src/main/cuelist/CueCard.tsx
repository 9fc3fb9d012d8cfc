// One cue card, memoised: it renders again only for its own cue and its own selection state.
import { memo } from "react";
import { useT } from "../../shared/texts/react";
import type { Cue } from "../store/records";
import { useStore } from "../store/store";
import { trackPointer } from "../ui/pointerTracker";
import { pressCard } from "./cardPress";
import { cardMenu } from "./menus";

export interface CueCardProps {
  cue: Cue;
  folderId: string;
  selected: boolean;
  multi: boolean;
}

// Reordering by the grip: the cue moves before every other card the pointer passes, at once.
function pressGrip(e: React.PointerEvent, folderId: string, cueId: string) {
  if (e.button !== 0) return;
  e.preventDefault();
  e.stopPropagation();
  trackPointer(
    (m) => {
      const over = document.elementFromPoint(m.clientX, m.clientY)?.closest<HTMLElement>("[data-cue-id]");
      const before = over?.dataset.cueId;
      if (before && before !== cueId) useStore.getState().moveCueInFolder(folderId, cueId, before);
    },
    () => undefined,
  );
}

export const CueCard = memo(function CueCard({ cue, folderId, selected, multi }: CueCardProps) {
  const t = useT();
  const cls = ["cue-card"];
  if (selected) cls.push("selected");
  if (multi) cls.push("multi-selected");
  if (!cue.enabled) cls.push("disabled");
  if (cue.color) cls.push("tinted");
  return (
    <div
      className={cls.join(" ")}
      data-cue-id={cue.id}
      data-cue-card="1"
      data-testid="cue-card"
      title={t("cueList.cueCardTitle")}
      style={cue.color ? ({ "--tint": cue.color } as React.CSSProperties) : undefined}
      onPointerDown={(e) => pressCard(e, cue.id, folderId)}
      onContextMenu={(e) => cardMenu(e, cue.id)}
    >
      <span className="grip" title={t("cueList.dragToReorder")} onPointerDown={(e) => pressGrip(e, folderId, cue.id)}>
        ⋮⋮
      </span>
      <span className="cue-swatch" style={{ background: cue.color || "var(--orange)" }} />
      <span className="cue-texts">
        <span className="cue-name">{cue.name}</span>
        <span className="cue-addr">{cue.oscAddress}</span>
      </span>
      {cue.protocol && cue.protocol !== "OSC" && <span className="cue-proto">{cue.protocol}</span>}
      <button
        className="iconbtn danger cue-del"
        title={t("cueList.deleteCue")}
        onPointerDown={(e) => e.stopPropagation()}
        onClick={(e) => {
          e.stopPropagation();
          useStore.getState().deleteCue(cue.id);
        }}
      >
        ×
      </button>
    </div>
  );
});
