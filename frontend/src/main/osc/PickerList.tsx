// "Pick from OSC" in the cue inspector: the button that opens and closes the picker for a float cue, and the
// list of controls touched in Resolume since it opened.
import { useEffect, useState } from "react";
import { t as tt } from "../../shared/texts/lang";
import { useT } from "../../shared/texts/react";
import { useStore } from "../store/store";
import { autoTriggerActive } from "./learnSlice";
import { inputPortInUse } from "./netRules";
import { PICKER_CAPTURING_MS, pickerEntries } from "./picker";

export function needsBothText(): string {
  return tt("inspector.oscInNeedsBoth", { panel: tt("osc.title"), on: tt("osc.on"), auto: tt("toolbar.autoTriggerOn") });
}

export function PickButton({ cueId }: { cueId: string }) {
  const t = useT();
  const active = useStore((s) => autoTriggerActive(s));
  const openHere = useStore((s) => s.oscPickerOpen && s.oscPickerForCue === cueId);
  const title = active ? t("inspector.pickFromOscTitle") : needsBothText().replace(/\*\*/g, "");
  return (
    <button
      className={`btn sm${openHere ? " on" : ""}`}
      data-testid="pick-from-osc"
      disabled={!active && !openHere}
      title={title}
      onClick={() => (openHere ? useStore.getState().closeOscPicker() : useStore.getState().openOscPicker(cueId))}
    >
      {openHere ? t("inspector.close") : t("inspector.pickFromOsc")}
    </button>
  );
}

// Shows the capturing line for its first 1,050 ms, counted from the opening or from a change of the cue.
function useCapturing(openedAt: number, cueId: string): boolean {
  const [since, setSince] = useState(() => Date.now());
  const [, redraw] = useState(0);
  useEffect(() => setSince(Date.now()), [cueId]);
  const from = Math.max(openedAt, since);
  const left = from + PICKER_CAPTURING_MS - Date.now();
  useEffect(() => {
    if (left <= 0) return;
    const timer = setTimeout(() => redraw((n) => n + 1), left + 10);
    return () => clearTimeout(timer);
  }, [left]);
  return left > 0;
}

export function PickerList({ cueId }: { cueId: string }) {
  const t = useT();
  const open = useStore((s) => s.oscPickerOpen && s.oscPickerForCue === cueId);
  const seen = useStore((s) => s.oscSeen);
  const openedAt = useStore((s) => s.oscPickerOpenedAt);
  const port = useStore((s) => inputPortInUse(s));
  const capturing = useCapturing(openedAt, cueId);
  if (!open) return null;
  const entries = pickerEntries(seen);
  return (
    <div className="osc-picker" data-testid="osc-picker">
      <div className="osc-picker-head">
        <span className="osc-hint">{t("inspector.pickerHint")}</span>
        <button className="btn sm" title={t("inspector.recaptureTitle")} data-testid="picker-recapture" onClick={() => useStore.getState().clearOscSeen()}>
          {t("inspector.recapture")}
        </button>
      </div>
      {entries.length ? (
        <>
          <div className="osc-picker-title">{t("inspector.touchedControls")}</div>
          {entries.map(([address, c]) => (
            <button key={address} className="osc-picker-item" title={t("inspector.assignAddressTitle")} data-testid="picker-item" onClick={() => useStore.getState().pickOscAddress(address)}>
              <span className="osc-picker-addr">{address}</span>
              {c.value !== null && <span className="osc-picker-val">{`= ${Number(c.value.toFixed(3))}`}</span>}
              <span className="osc-picker-new">{t("inspector.justTouched")}</span>
            </button>
          ))}
        </>
      ) : (
        <div className="osc-hint" data-testid="picker-empty">
          {capturing ? t("inspector.pickerCapturing") : t("inspector.pickerEmpty", { port })}
        </div>
      )}
    </div>
  );
}
