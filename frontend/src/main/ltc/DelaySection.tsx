// The delay compensation part of the LTC settings: the two delays of the working copy with their step buttons,
// the total badge, and the measurement that compares a song on the timeline with what an input hears.
import { useState } from "react";
import { Markup, useT } from "../../shared/texts/react";
import { bridge } from "../bridge";
import { useStore } from "../store/store";
import { CheckedInput } from "../ui/CheckedInput";
import { HelpTip } from "../ui/HelpTip";
import { errorText } from "./readers";
import {
  channelCount, clampDelay, delayBadge, frameMs, initialMeasureChannel, keptChannel, LISTEN_SECONDS, measureErrorText, measureRequest, measureVerdict,
  readDelay, songUnderPlayhead, type DeviceEntry, type MeasureResult,
} from "./settingsRules";
import type { LtcWorking } from "./LtcSettingsPanel";

type DelayKey = "delayMs" | "videoMs";

// The typed text is kept until the field is left; every readable text updates the working copy at once, and on
// leaving an unreadable one gives way to the working value with a line that says so.
function DelayInput({ field, value, onChange }: { field: DelayKey; value: number; onChange: (v: number) => void }) {
  const t = useT();
  const [draft, setDraft] = useState<string | null>(null);
  const [refused, setRefused] = useState(false);
  return (
    <CheckedInput
      className="ltc-num"
      inputMode="numeric"
      value={draft ?? String(value)}
      data-testid={`delay-${field}`}
      refusal={refused ? t("errors.wholeNumberRefused", { value: String(value) }) : null}
      onFocus={() => setRefused(false)}
      onChange={(e) => {
        setDraft(e.target.value);
        const v = readDelay(e.target.value);
        if (v !== null && v !== value) onChange(v);
      }}
      onBlur={() => {
        if (draft !== null && readDelay(draft) === null) setRefused(true);
        setDraft(null);
      }}
      onKeyDown={(e) => e.key === "Enter" && e.currentTarget.blur()}
    />
  );
}

function DelayRow({ field, label, hint, value, fps, onChange }: { field: DelayKey; label: string; hint: string; value: number; fps: number; onChange: (v: number) => void }) {
  const t = useT();
  const f = frameMs(fps);
  const step = (d: number) => onChange(clampDelay(value + d));
  return (
    <div className="ltc-delay-row">
      <span className="ltc-label" title={hint}>
        {label}
      </span>
      <DelayInput field={field} value={value} onChange={onChange} />
      <span className="ltc-unit">ms</span>
      <button className="btn sm" title={t("ltcDelay.oneFrame")} onClick={() => step(-f)}>
        −1f
      </button>
      <button className="btn sm" title={t("ltcDelay.oneFrame")} onClick={() => step(f)}>
        +1f
      </button>
      <button className="btn sm" onClick={() => step(-10)}>
        −10
      </button>
      <button className="btn sm" onClick={() => step(10)}>
        +10
      </button>
    </div>
  );
}

export function DelaySection({ work, patch, inputs }: { work: LtcWorking; patch: (p: Partial<LtcWorking>) => void; inputs: DeviceEntry[] }) {
  const t = useT();
  const fps = useStore((s) => s.fps);
  const ready = useStore((s) => s.ltc.reading && s.ltc.locked);
  const [device, setDevice] = useState("");
  const [channel, setChannel] = useState(() => initialMeasureChannel(useStore.getState().ltc.channel));
  const [secs, setSecs] = useState(8);
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState<MeasureResult | null>(null);

  const badge = delayBadge(work, fps, t);
  const connected = inputs.filter((d) => !d.missing);
  const measured = connected.find((d) => d.label === (device || work.audioInput));
  const channelChoices = Array.from({ length: channelCount(measured?.channels) }, (_, i) => `Input channel ${i + 1}`);
  const chosenChannel = keptChannel(channel, channelChoices);

  async function measure() {
    const s = useStore.getState();
    if (!s.ltc.reading || !s.ltc.locked) return setResult({ ok: false, text: t("ltcDelay.needLtc") });
    const under = songUnderPlayhead(s);
    if (!under?.audioId) return setResult({ ok: false, text: t("ltcDelay.needSong") });
    setBusy(true);
    setResult(null);
    try {
      const answer = await bridge.ltcMeasure(measureRequest({ ...under, audioId: under.audioId }, { device, channel: chosenChannel, secs }, work, s.ltc, s.fps));
      setResult(measureVerdict((answer ?? {}) as never, t));
    } catch (e) {
      setResult({ ok: false, text: measureErrorText(errorText(e), t) });
    } finally {
      setBusy(false);
    }
  }

  return (
    <div className="ltc-section ltc-delay" data-testid="ltc-delay">
      <div className="ltc-section-head">
        <span>{t("ltcDelay.title")}</span>
        <HelpTip text={t("ltcDelay.help")}>
          <Markup text={t("ltcDelay.help")} />
        </HelpTip>
        <span className={`ltc-badge${badge.active ? " on" : ""}`} data-testid="delay-total">
          {badge.text}
        </span>
      </div>
      <DelayRow field="delayMs" label={t("ltcDelay.ltcLate")} hint={t("ltcDelay.ltcLateHint")} value={work.delayMs} fps={fps} onChange={(v) => patch({ delayMs: v })} />
      <DelayRow field="videoMs" label={t("ltcDelay.video")} hint={t("ltcDelay.videoHint")} value={work.videoMs} fps={fps} onChange={(v) => patch({ videoMs: v })} />
      <div className="ltc-measure">
        <div className="ltc-measure-title">{t("ltcDelay.measureTitle")}</div>
        <div className="ltc-measure-row">
          <select value={device} data-testid="delay-dev" onChange={(e) => setDevice(e.target.value)}>
            <option value="">{t("ltcDelay.sameInput")}</option>
            {connected.map((d) => (
              <option key={d.label} value={d.label}>
                {d.label}
              </option>
            ))}
          </select>
          <select value={chosenChannel} data-testid="delay-ch" onChange={(e) => setChannel(e.target.value)}>
            {channelChoices.map((c) => (
              <option key={c} value={c}>
                {c.replace("Input channel", t("ltcDelay.ch"))}
              </option>
            ))}
          </select>
          <select value={secs} data-testid="delay-secs" onChange={(e) => setSecs(Number(e.target.value))}>
            {LISTEN_SECONDS.map((s) => (
              <option key={s} value={s}>{`${s} s`}</option>
            ))}
          </select>
          <button className="btn" data-testid="delay-measure" disabled={busy || !ready} title={busy || !ready ? t("ltcDelay.needLtc") : undefined} onClick={() => void measure()}>
            {busy ? t("ltcDelay.listening", { s: secs }) : t("ltcDelay.measure")}
          </button>
        </div>
        {result && (
          <div className={`ltc-result ${result.ok ? "ok" : "unsure"}`} data-testid="delay-result">
            <span>{result.text}</span>
            {typeof result.advanceMs === "number" && (
              <button className="btn sm" data-testid="delay-apply" onClick={() => patch({ delayMs: clampDelay(result.advanceMs) })}>
                {t("ltcDelay.apply")}
              </button>
            )}
          </div>
        )}
      </div>
    </div>
  );
}
