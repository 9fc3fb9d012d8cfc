// The OSC monitor of the bottom dock: the store's log, newest first. Pause keeps the rows as they were while the
// store goes on collecting; resume shows the current log.
import { useState } from "react";
import { useT } from "../../shared/texts/react";
import { useStore } from "../store/store";
import { PanelFrame } from "../ui/PanelFrame";
import { formatLogTime } from "./logTime";

export function OscMonitorPanel() {
  const t = useT();
  const log = useStore((s) => s.oscLog);
  const [frozen, setFrozen] = useState<typeof log | null>(null);
  const rows = frozen ?? log;
  return (
    <PanelFrame
      title={t("monitor.oscMonitor")}
      icon="monitor"
      testid="osc-monitor"
      onHide={() => useStore.getState().toggleOscMonitor()}
      tools={
        <>
          <button className={`btn sm${frozen ? " on" : ""}`} data-testid="monitor-pause" onClick={() => setFrozen(frozen ? null : log)}>
            {frozen ? t("monitor.resume") : t("monitor.pause")}
          </button>
          <button className="btn sm" data-testid="monitor-clear" onClick={() => useStore.setState({ oscLog: [] })}>
            {t("monitor.clear")}
          </button>
        </>
      }
    >
      <div className="osc-monitor" data-testid="monitor-rows">
        {rows.length === 0 ? (
          <div className="mon-empty" data-testid="monitor-empty">
            {t("monitor.noTraffic")}
          </div>
        ) : (
          rows.map((e) => (
            <div key={e.id} className="mon-row" data-testid="monitor-row">
              <span className="mon-mark">{e.dir}</span>
              <span className="mon-time">{formatLogTime(e.t)}</span>
              <span className="mon-text">{e.msg}</span>
            </div>
          ))
        )}
      </div>
    </PanelFrame>
  );
}
