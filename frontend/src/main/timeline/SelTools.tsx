// The selection tools of the timeline header: count, clipboard, hide/show, recolour and clear. They keep their room
// while nothing is selected.
import { useShallow } from "zustand/react/shallow";
import { useT } from "../../shared/texts/react";
import { colorToHex, VAR_HEX } from "../../shared/colors";
import { useStore } from "../store/store";
import { readCssVar } from "../../shared/cssVar";

const S = () => useStore.getState();

export function SelTools() {
  const t = useT();
  const v = useStore(
    useShallow((s) => {
      const sel = s.selectedClipIds.map((id) => s.clips[id]).filter((c) => !!c);
      const cues = sel.filter((c) => !c.isMusic);
      return {
        n: sel.length,
        music: sel.some((c) => c.isMusic),
        cueIds: cues.map((c) => c.id).join(","),
        allHidden: cues.length > 0 && cues.every((c) => c.hidden),
        color: sel[0] ? (sel[0].cueId ? s.cues[sel[0].cueId]?.color : "") || sel[0].color : "",
      };
    }),
  );
  const cueIds = v.cueIds ? v.cueIds.split(",") : [];
  return (
    <div className={`tl-seltools${v.n ? "" : " empty"}`} data-testid="sel-tools">
      <span className="chip">{t("timeline.selectedCount", { n: v.n })}</span>
      <button className="btn sm" title={t("timeline.copyShortcut")} onClick={() => S().copySelectedClips(false)}>
        {t("timeline.copy")}
      </button>
      <button className="btn sm" title={t("timeline.cutShortcut")} onClick={() => S().copySelectedClips(true)}>
        {t("timeline.cut")}
      </button>
      <button className="btn sm" title={t("timeline.pasteShortcut")} onClick={() => S().pasteClipsToActiveFolder()}>
        {t("timeline.paste")}
      </button>
      <button className="btn sm" title={t("timeline.deleteShortcut")} onClick={() => S().deleteSelectedClips()}>
        {t("timeline.delete")}
      </button>
      {cueIds.length > 0 && (
        <button className={`btn sm${v.allHidden ? " on" : ""}`} data-testid="sel-hide" title={t("timeline.hideSelHint")} onClick={() => S().toggleClipsHidden(cueIds)}>
          ⊘ {v.allHidden ? t("timeline.showSel") : t("timeline.hideSel")}
        </button>
      )}
      {!v.music && (
        <>
          <label className="btn sm tl-colour" title={t("timeline.recolorSelected")}>
            {t("timeline.colour")}
            <input type="color" value={colorToHex(v.color, "#ff7a1a", readCssVar, VAR_HEX)} onChange={(e) => S().recolorSelectedClips(e.target.value)} />
          </label>
          <button className="btn sm" title={t("timeline.clearShortcut")} onClick={() => S().clearClipSelection()}>
            {t("timeline.clear")}
          </button>
        </>
      )}
    </div>
  );
}
