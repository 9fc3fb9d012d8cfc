// The "LTC Waveform" dock panel: the lamp of the LTC state, the large scope, and the frame rate, channel and input.
import { useStore } from "../store/store";
import { useT } from "../../shared/texts/react";
import { PanelFrame } from "../ui/PanelFrame";
import { LtcScopeBig } from "./LtcScopeBig";
import { channelOptionLabel } from "./settingsRules";
import "../../styles/ltc.css";

export function LtcWaveformPanel() {
  const t = useT();
  const locked = useStore((s) => s.ltc.locked);
  const reading = useStore((s) => s.ltc.reading);
  const running = useStore((s) => s.running);
  const frames = useStore((s) => s.ltc.frames);
  const channel = useStore((s) => s.ltc.channel);
  const input = useStore((s) => s.ltc.audioInput);
  const togglePanel = useStore((s) => s.togglePanel);
  // The whole name, cut by the panel's width only; the empty name is the system's default device.
  const inputLine = `${reading ? t("monitor.reading") : "—"} · ${String(input ?? "") || t("ltc.systemDefaultDevice")}`;
  const [color, key] = locked ? ["green", "monitor.ledLocked"] : running ? ["cyan", "monitor.ledRun"] : ["red", "monitor.ledIdle"];
  return (
    <PanelFrame
      title={t("monitor.ltcWaveform")}
      testid="ltc-waveform"
      onHide={() => togglePanel("waveform")}
      tools={
        <span className={`led ${color}`} data-testid="ltc-led">
          {t(key)}
        </span>
      }
    >
      <div className="wave-box">
        <LtcScopeBig />
      </div>
      <div className="ltc-wave-foot">
        <span>{t("monitor.fpsChannel", { fps: frames, channel: channelOptionLabel(String(channel ?? ""), t) })}</span>
        <span className="ltc-wave-input" title={inputLine}>
          {inputLine}
        </span>
      </div>
    </PanelFrame>
  );
}
