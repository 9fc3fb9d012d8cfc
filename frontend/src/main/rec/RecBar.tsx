// The REC head row of the timeline: its label cell (fold button, "MIDI REC") and the bar of recorder controls.
import { useShallow } from "zustand/react/shallow";
import { useT } from "../../shared/texts/react";
import { useStore } from "../store/store";
import { midiRec } from "./index";
import { midiChip, nextPad, padLabel, recStatus } from "./recBar";
import { followerName, followsMain } from "./recorder";
import { recUiHooks } from "./uiHooks";
import "../../styles/rec.css";
import { Icon } from "../../shared/Icons";

const S = () => useStore.getState();
const stop = (e: { stopPropagation(): void }) => e.stopPropagation();

export function RecHeadLabel({ lanes }: { lanes: number }) {
  const t = useT();
  const { armed, shown } = useStore(useShallow((s) => ({ armed: s.midiRec.armed, shown: s.midiRec.shown })));
  return (
    <div className={`tl-label rec-head-label${armed ? " armed" : ""}`} style={{ height: 30 }} title={t("midirec.hint")}>
      <button className="rec-fold" data-testid="rec-fold" onPointerDown={stop} onClick={() => midiRec.setRecPrefs({ shown: !shown })}>
        {shown ? "▾" : "▸"}
      </button>
      <span className="tl-name">MIDI REC{!shown && lanes > 0 ? ` (${lanes})` : ""}</span>
    </div>
  );
}

// The bar stays in view at the left of the lanes, as wide as the visible part of them (it scrolls when narrower).
export function RecHeadRow({ labelWidth, visibleWidth }: { labelWidth: number; visibleWidth: number }) {
  const t = useT();
  const r = useStore((s) => s.midiRec);
  const info = useStore((s) => s.midiRecInfo);
  const follower = useStore((s) => (followsMain(s) ? followerName(s) : null));
  const links = useStore(useShallow((s) => ({ bpm: s.bpmLink.connected, pad: s.padLink.connected })));
  const midi = midiChip(r, info, t);
  const status = recStatus(r, info, follower, t);
  const chip = (on: boolean, extra = "") => `rec-chip${on ? " on" : ""}${extra}`;
  return (
    <div className={`tl-track rec-head${r.armed ? " armed" : ""}`} data-testid="rec-head" style={{ height: 30 }} onPointerDown={stop} onDoubleClick={stop} onContextMenu={stop}>
      <div className="rec-bar" data-testid="rec-bar" style={{ left: labelWidth, maxWidth: Math.max(120, visibleWidth) }}>
        <button
          className={`rec-btn${r.armed ? " on" : ""}`}
          data-testid="rec-arm"
          disabled={follower !== null && !r.armed}
          title={follower !== null ? t("midirec.follower", { name: follower }) : t("midirec.armHint")}
          onClick={() => midiRec.setRecArmed(!S().midiRec.armed)}
        >
          ● REC {r.armed ? t("midirec.on") : t("midirec.off")}
        </button>
        <button className="rec-chip on" data-testid="rec-pad" title={t("midirec.padHint")} onClick={() => midiRec.setRecPrefs({ pad: nextPad(S().midiRec.pad) })}>
          {padLabel(r.pad, t)}
        </button>
        <button className={chip(r.midi, midi.warn ? " warn" : "")} data-testid="rec-src-midi" title={midi.title} onClick={() => midiRec.setRecPrefs({ midi: !S().midiRec.midi })}>
          {midi.label}
        </button>
        <button className={chip(r.osc)} data-testid="rec-src-osc" title={t("midirec.oscHint")} onClick={() => midiRec.setRecPrefs({ osc: !S().midiRec.osc })}>
          Resolume
        </button>
        {r.armed && info.map && (
          <span className="rec-chip on" data-testid="rec-map" title={t("midirec.mapTip", { app: info.map.app, preset: info.map.preset, n: info.map.n })}>
            {t("midirec.mapChip")}
          </span>
        )}
        <button className={chip(r.fire)} data-testid="rec-fire" title={t("midirec.fireHint")} onClick={() => midiRec.setRecPrefs({ fire: !S().midiRec.fire })}>
          {t("midirec.fire")}
        </button>
        <button className={chip(r.follow === true)} data-testid="rec-follow" title={t("midirec.followHint")} onClick={() => midiRec.setRecPrefs({ follow: !S().midiRec.follow })}>
          <Icon name="follow" size={11} /> {t("midirec.followBtn")}
        </button>
        <button className={chip(r.replace !== false)} data-testid="rec-replace" title={t("midirec.replaceHint")} onClick={() => midiRec.setRecPrefs({ replace: !S().midiRec.replace })}>
          {r.replace !== false ? t("midirec.replace") : t("midirec.overdub")}
        </button>
        <button className="rec-chip" data-testid="rec-clean" title={t("midirec.cleanHint")} onClick={() => recUiHooks.clean()}>
          {t("midirec.clean")}
        </button>
        <button className="rec-chip add" data-testid="rec-add-lane" title={t("midirec.addLane")} onClick={() => S().addTrack("rec")}>
          + R
        </button>
        {links.bpm && (
          <span className="rec-chip on bpm" data-testid="rec-bpm" title={t("midirec.bpmHint")}>
            ● Pulsdrift
          </span>
        )}
        {links.pad && (
          <span className="rec-chip on bpm" data-testid="rec-lanternix" title={t("midirec.lanternixHint")}>
            ● Lanternix
          </span>
        )}
        {/* The line is cut at the bar's end in most languages: its whole text is the tooltip. */}
        <span className="rec-status" data-testid="rec-status" title={status}>
          {status}
        </span>
      </div>
    </div>
  );
}
