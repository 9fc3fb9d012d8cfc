// The counters bar above the timeline: CURRENT, LTC INPUT, NEXT CUE and REMAINING, nudges and counter size.
import { useT } from "../../shared/texts/react";
import { useStore } from "../store/store";
import { countersModel } from "./counters";
import { Icon } from "../../shared/Icons";

export function CountersBar() {
  const t = useT();
  const s = useStore();
  const scale = s.counterScale;
  const m = countersModel(s);
  const ltcState = s.ltc.reading ? (s.ltc.locked ? "locked" : "waiting") : "off";
  const ltcText = { locked: "counters.ltcLocked", waiting: "counters.ltcWaiting", off: "counters.ltcOff" }[ltcState];
  const comp = Math.round((s.ltc.delayMs || 0) + (s.ltc.videoMs || 0));
  const nudge = (n: number) => s._transport?.nudge(n);
  const projectFps = Math.round(s.fps) || 30;
  const measured = s.ltcInfo.measuredFps;
  const mismatch = s.ltc.reading && s.ltc.locked && measured > 0 && Math.abs(measured - projectFps) > 0.6;
  const error = s.ltc.reading ? s.ltcInfo.error : null;
  return (
    <div className="counters-bar" data-testid="counters-bar">
      <div className="counter current">
        <span className="label">{t("counters.current")}</span>
        <span className="digits" data-testid="counter-current" style={{ fontSize: 22 * scale }}>
          {m.current.main}
          <span className="frames">
            {m.current.sep}
            {m.current.frames}
          </span>
        </span>
      </div>
      <div className="counter ltc">
        <span className="label">{t("counters.ltcInput")}</span>
        <span className={`ltc-pill ${ltcState}`} style={{ fontSize: 15 * scale }}>
          {t(ltcText)}
        </span>
        {comp !== 0 && (
          <span className="badge" data-testid="ltc-comp-badge" title={t("ltcDelay.title")}>
            <Icon name="stopwatch" size={11} /> {comp > 0 ? t("ltcDelay.badge", { ms: comp }) : t("ltcDelay.badgeLate", { ms: -comp })}
          </span>
        )}
        {mismatch && (
          <span className="warn" title={t("counters.fpsMismatchTitle")} style={{ color: "#ffc531" }}>
            {t("counters.fpsMismatch", { measured: measured.toFixed(2), fps: projectFps })}
          </span>
        )}
        {error && (
          <span className="warn" title={error} style={{ color: "#ff7b7b" }}>
            ⚠ {error.slice(0, 40)}
          </span>
        )}
      </div>
      <div className="counter next">
        <span className="label">{t("counters.nextCue")}</span>
        <span className="digits" data-testid="counter-next" style={{ fontSize: 18 * scale }}>
          {m.next.text}
        </span>
        <span className="cue-name">{m.next.name ?? t("counters.noUpcomingCue")}</span>
      </div>
      <div className="counter remaining">
        <span className="label">{t("counters.remaining")}</span>
        {[-5, -1].map((n) => (
          <button key={n} className="btn" title={t("counters.nudgeSeconds", { n: String(n) })} onClick={() => nudge(n)}>
            {n}
          </button>
        ))}
        <span className="digits" data-testid="counter-remaining" style={{ fontSize: 18 * scale }}>
          {m.remaining}
        </span>
        {[1, 5].map((n) => (
          <button key={n} className="btn" title={t("counters.nudgeSeconds", { n: `+${n}` })} onClick={() => nudge(n)}>
            +{n}
          </button>
        ))}
      </div>
      <div className="counter size" title={t("counters.counterSize")}>
        <button className="btn" onClick={() => s.setCounterScale(scale - 0.15)}>
          −
        </button>
        <span>{Math.round(scale * 100)}%</span>
        <button className="btn" onClick={() => s.setCounterScale(scale + 0.15)}>
          +
        </button>
      </div>
    </div>
  );
}
