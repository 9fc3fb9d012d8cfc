// The value of a Float cue: the selected keyframe's value, else the cue's first argument, as a number field and a
// slider that both go through one store step; what Resolume receives for it.
import { useEffect, useState } from "react";
import { Markup, useT } from "../../shared/texts/react";
import { inferValueType, normalise } from "../../shared/osc/valueTypes";
import type { Cue } from "../store/records";
import { useStore } from "../store/store";
import { shownValue, valueFormat, valueOfInput } from "./rules";

const S = () => useStore.getState();

export function ValueSection({ cue }: { cue: Cue }) {
  const t = useT();
  const kf = useStore((s) => s.selectedKeyframe);
  const kfClip = useStore((s) => (s.selectedKeyframe ? s.clips[s.selectedKeyframe.clipId] : undefined));
  const info = inferValueType(cue.oscAddress);
  const d = info.value && info.value.kind !== "string" ? info.value : null;
  const keyframe = kf && kfClip && kfClip.cueId === cue.id && kfClip.keyframes?.[kf.index] ? { clipId: kfClip.id, index: kf.index, v: kfClip.keyframes[kf.index]!.v } : null;
  const value = d ? shownValue(d, cue, keyframe ? keyframe.v : null) : 0;
  const fmt = d ? valueFormat(d) : { decimals: 0, step: 1 };
  const [text, setText] = useState(value.toFixed(fmt.decimals));
  useEffect(() => setText(value.toFixed(fmt.decimals)), [value, fmt.decimals]);
  if (!info.tag && !info.selected && !d) return null;

  const commit = (input: unknown) => {
    if (!d) return;
    const v = valueOfInput(d, input);
    if (keyframe) S().updateKeyframeValue(keyframe.clipId, keyframe.index, v);
    else S().updateCue(cue.id, { args: [{ type: d.kind === "int" ? "int" : "float", value: v }] });
    setText(v.toFixed(fmt.decimals));
  };
  const share = d && d.max !== d.min ? ((value - d.min) / (d.max - d.min)) * 100 : 0;
  return (
    <div className="insp-section" data-testid="insp-value">
      <div className="insp-mono">
        <span className="insp-label">{t("inspector.oscInput")}</span> {cue.oscAddress}
        {info.selected && <div>{info.selected}</div>}
      </div>
      {info.tag && (
        <div className="insp-mono">
          <span className="insp-label">{t("inspector.oscTypeTag")}</span> {info.tag}
        </div>
      )}
      {d && (
        <>
          <div className="insp-row">
            <span className="insp-label">
              {keyframe ? t("inspector.keyframeValue") : t("inspector.value")}
              {keyframe && <span className="insp-badge">{t("inspector.keyframeN", { n: keyframe.index + 1 })}</span>}
            </span>
            <input
              className="insp-value"
              data-testid="insp-value-field"
              type="number"
              step={fmt.step}
              min={d.min}
              max={d.max}
              value={text}
              onChange={(e) => setText(e.target.value)}
              onBlur={() => commit(text)}
              onKeyDown={(e) => e.key === "Enter" && e.currentTarget.blur()}
            />
          </div>
          <input type="range" className="insp-slider" min={d.min} max={d.max} step={fmt.step} value={value} style={{ ["--p" as string]: `${share}%` }} onChange={(e) => commit(e.target.value)} />
          {!keyframe && <div className="insp-note">{t("inspector.selectKeyframeHint")}</div>}
          <div className="insp-note">
            {`${d.min.toFixed(fmt.decimals)}${d.unit ?? ""} … ${d.max.toFixed(fmt.decimals)}${d.unit ?? ""}`}
          </div>
          <div className="insp-note">
            {d.kind === "int" ? (
              <Markup text={t("inspector.intLegend")} />
            ) : d.norm ? (
              `${t("inspector.sentNormalized")} ${Number(normalise(d, value)).toFixed(4)} (0.0–1.0)`
            ) : (
              `${t("inspector.sentDirect")} ${value.toFixed(4)}${d.unit ?? ""}`
            )}
          </div>
        </>
      )}
    </div>
  );
}
