// The recorded-OSC block of the cue inspector: what a recorded pad press made Resolume report, which rule set
// the clip's mode, and what the clip will send. Reads the recorder's summary; nothing without one.
import { Markup, useT } from "../../shared/texts/react";
import { formatTc } from "../../shared/timecode";

type Arg = { type?: string; value?: unknown } | unknown;
export interface RecOscInfo {
  send?: { at: "start" | "end" | "curve"; address: string; args?: Arg[]; to?: Arg[] | unknown; n?: number }[];
  rule?: string | null;
  by?: string | null;
  press?: { address?: string; value?: unknown; seen?: boolean } | null;
  release?: { address?: string; value?: unknown } | null;
  float?: { fromResolume?: boolean; address?: string; from?: unknown; to?: unknown; n?: number } | null;
  missing?: boolean;
  learn?: { kind?: string } | null;
}

const RULE_KEYS: Record<string, [string, string?]> = {
  state: ["recosc.ruleStatePiano", "recosc.ruleStateTrigger"],
  param: ["recosc.ruleParamPiano", "recosc.ruleParamTrigger"],
  time: ["recosc.ruleTime"],
  pad: ["recosc.rulePad"],
  cue: ["recosc.ruleCue"],
  float: ["recosc.ruleFloat"],
  floatKnob: ["recosc.ruleFloatKnob"],
};

export function modeLabel(mode: string | undefined): "Piano" | "Float" | "Trigger" {
  return mode === "hold" ? "Piano" : mode === "float" ? "Float" : "Trigger";
}

// Floats with 4 decimals, booleans as words, anything else as its text.
export function recValue(v: unknown, type?: string): string {
  if (typeof v === "boolean") return v ? "true" : "false";
  if (typeof v === "number" && (type === "float" || !Number.isInteger(v))) return v.toFixed(4);
  return String(v ?? "");
}

export function recArgs(args: unknown): string {
  const list = Array.isArray(args) ? args : args === undefined || args === null ? [] : [args];
  return list
    .map((a) => (a && typeof a === "object" && "value" in (a as object) ? recValue((a as { value: unknown }).value, (a as { type?: string }).type) : recValue(a)))
    .join(" ");
}

export function ruleKey(rule: string | null | undefined, by: string | null | undefined): string | null {
  const keys = rule ? RULE_KEYS[rule] : undefined;
  if (!keys) return null;
  return by === "piano" || !keys[1] ? keys[0] : keys[1];
}

export interface RecordedOscProps {
  info: RecOscInfo | null | undefined;
  mode: string | undefined;
  startFrame: number;
  endFrame: number;
  fps: number;
}

export function RecordedOscView({ info, mode, startFrame, endFrame, fps }: RecordedOscProps) {
  const t = useT();
  if (!info) return null;
  const label = modeLabel(mode);
  const tc = (f: number) => formatTc(Math.max(0, Math.round(f)), fps);
  const rk = ruleKey(info.rule, info.by);
  return (
    <div className="rec-osc" data-testid="rec-osc">
      <div className="rec-osc-title">
        <span>{t("recosc.title")}</span>
        <span className={`rec-lamp ${label.toLowerCase()}`} data-testid="rec-osc-mode">
          {label}
        </span>
      </div>
      {info.missing ? (
        <div className="rec-osc-missing" data-testid="rec-osc-missing">
          <Markup text={t("recosc.missing")} />
        </div>
      ) : (
        <>
          <Reported info={info} mode={mode} />
          {rk && (
            <div className="rec-osc-rule" data-testid="rec-osc-rule">
              {t(rk, { v: recValue(info.release?.value), mode: label })}
            </div>
          )}
        </>
      )}
      <div className="rec-osc-send" data-testid="rec-osc-send">
        <div>{t("recosc.send")}</div>
        {(info.send ?? []).map((s, i) => (
          <div key={i} className="rec-osc-item">
            {s.at === "curve"
              ? `∿ ${tc(startFrame)} → ${tc(endFrame)}\u00a0${s.address} ${recArgs(s.args)} → ${recArgs(s.to)} (${t("recosc.points", { n: s.n ?? 0 })})`
              : `${s.at === "end" ? "▲ " : "▼ "}${tc(s.at === "end" ? endFrame : startFrame)}\u00a0${s.address} ${recArgs(s.args)}`}
          </div>
        ))}
      </div>
    </div>
  );
}

function Reported({ info, mode }: { info: RecOscInfo; mode: string | undefined }) {
  const t = useT();
  if (info.float?.fromResolume)
    return (
      <div className="rec-osc-reported">
        {`${t("recosc.reported")} ${info.float.address ?? ""} ${recValue(Number(info.float.from), "float")} → ${recValue(Number(info.float.to), "float")} (${t("recosc.points", { n: info.float.n ?? 0 })})`}
      </div>
    );
  if (!info.press && !info.release) return null;
  const clipLine = info.by && mode !== "float" && info.learn?.kind !== "param" ? t(info.by === "piano" ? "recosc.clipStopped" : "recosc.clipKept") : null;
  return (
    <div className="rec-osc-reported">
      <div>{t("recosc.reported")}</div>
      {info.press && (
        <div>
          {`${t("recosc.onPress")} ${info.press.address ?? ""} ${recValue(info.press.value)}`}
          {info.press.seen === false && <span className="rec-osc-noecho">{` · ${t("recosc.noEcho")}`}</span>}
        </div>
      )}
      {info.release && <div>{`${t("recosc.onRelease")} ${info.release.address ?? ""} ${recValue(info.release.value)}`}</div>}
      {clipLine && <div>{clipLine}</div>}
    </div>
  );
}
