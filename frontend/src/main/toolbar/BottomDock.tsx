// The bottom dock: the LTC waveform in a 300 px cell and the OSC monitor taking the rest, side by side; either
// alone takes the whole width. The two
// panels come from their own modules and are handed in.
import type { ReactNode } from "react";
import { useT } from "../../shared/texts/react";
import { useStore } from "../store/store";

export function BottomDock({ waveform, monitor }: { waveform?: ReactNode; monitor?: ReactNode }) {
  const t = useT();
  const showWave = useStore((s) => !!s.panels.waveform);
  const showMonitor = useStore((s) => s.showOscMonitor);
  return (
    <div className="bottom-dock" data-testid="dock">
      {showWave && (
        <div className="dock-cell dock-wave" data-testid="dock-waveform">
          {waveform}
        </div>
      )}
      {showMonitor && (
        <div className="dock-cell dock-monitor" data-testid="dock-monitor">
          {monitor}
        </div>
      )}
      {!showWave && !showMonitor && <div className="dock-empty">{t("panel.allMonitorsHidden")}</div>}
    </div>
  );
}
