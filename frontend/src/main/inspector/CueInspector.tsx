// The properties panel of the selected cue or clip: a song clip's name and timing, batch routing and colour of
// several clips, or the whole cue panel. Every edit goes to a store action; nothing here holds document state.
import { useEffect, useState } from "react";
import { useShallow } from "zustand/react/shallow";
import { colorToHex, SWATCHES } from "../../shared/colors";
import { isFloatAddress } from "../../shared/osc/valueTypes";
import { t as tr } from "../../shared/texts/lang";
import { Markup, useT } from "../../shared/texts/react";
import { rateOf } from "../../shared/timecode";
import { recFollowOn, smpteFollow } from "../cues/follow";
import { autoTriggerActive } from "../osc/learnSlice";
import { pushLog } from "../store/log";
import type { Clip, Cue, OscOutput } from "../store/records";
import { useStore } from "../store/store";
import type { CoreApi } from "../store/types";
import { HelpTip } from "../ui/HelpTip";
import { PanelFrame } from "../ui/PanelFrame";
import { PickButton, PickerList } from "../osc/PickerList";
import { ReceivePortChecks } from "../osc/PortFindings";
import { RecordedOscView } from "../osc/RecordedOscView";
import { RouteLines } from "../osc/RouteLines";
import { midiKeyLabel } from "../rec/keys";
import { recOscInfo } from "../rec/recOscInfo";
import { recUiHooks } from "../rec/uiHooks";
import { FollowBox } from "./FollowBox";
import { addressMark, inspectorPanel, playNowPlan, timingClip, type Panel } from "./rules";
import { TcField } from "./TcField";
import { ValueSection } from "./ValueSection";
import { Icon } from "../../shared/Icons";
import { readCssVar } from "../../shared/cssVar";

const S = () => useStore.getState();
const hexOf = (c: string | null | undefined) => colorToHex(c, "#ff7a1a", readCssVar);
const outputLabel = (o: OscOutput) => `${o.name} — ${o.host}:${o.port}`;

export interface InspectorOps {
  fireCue(cue: Cue): unknown;
}

// Play Now: the active folder from the cue's earliest visible clip, a warning when they are all hidden, or the
// cue fired at once when it has no clip there.
export function playNow(cue: Cue, fireCue: InspectorOps["fireCue"]) {
  const s = S();
  const plan = playNowPlan(s, cue.id);
  if (plan.kind === "hidden") return pushLog(useStore as unknown as CoreApi, "!", tr("clipx.allHidden", { name: cue.name }));
  if (plan.kind === "fire") return void fireCue(cue);
  const tp = s._transport as (typeof s._transport & { playFrom?: (id: string, f: number) => unknown }) | null;
  if (tp?.playFrom) return void tp.playFrom(plan.folderId, plan.frame);
  useStore.setState({ playingFolderId: plan.folderId });
  void tp?.seek(plan.frame);
  setTimeout(() => void tp?.resume(), 30);
}

function Swatches({ active, onPick }: { active?: string; onPick: (c: string) => void }) {
  return (
    <div className="insp-swatches">
      {SWATCHES.map((c) => (
        <button key={c} type="button" className={`insp-swatch${active === c ? " active" : ""}`} title={c} style={{ background: c }} onClick={() => onPick(c)} />
      ))}
    </div>
  );
}

// "All OSC outs" and one entry per output; uncontrolled (starting at "all") without a value.
function OutputSelect({ label, title, value, onChange }: { label: string; title?: string; value?: string; onChange: (id: string) => void }) {
  const t = useT();
  const outputs = useStore((s) => s.resolumeInstances);
  return (
    <label className="insp-field">
      <span className="insp-label">{label}</span>
      <select title={title} {...(value === undefined ? { defaultValue: "all" } : { value })} onChange={(e) => onChange(e.target.value)}>
        <option value="all">{t("inspector.allOscOuts")}</option>
        {outputs.map((o) => (
          <option key={o.id} value={o.id}>
            {outputLabel(o)}
          </option>
        ))}
      </select>
    </label>
  );
}

function SongPanel({ clip, fps }: { clip: Clip; fps: number }) {
  const t = useT();
  return (
    <PanelFrame title={t("inspector.musicTitle")} testid="inspector">
      <div className="insp-body" data-panel="song">
        <label className="insp-field">
          <span className="insp-label">{t("inspector.musicClipName")}</span>
          <input value={clip.name} onChange={(e) => S().updateClip(clip.id, { name: e.target.value })} />
        </label>
        <div className="insp-row">
          <label className="insp-field">
            <span className="insp-label">{t("inspector.triggerTime")}</span>
            <TcField value={clip.startFrame} fps={fps} onCommit={(f) => S().updateClip(clip.id, { startFrame: f })} />
          </label>
          <label className="insp-field">
            <span className="insp-label">{t("inspector.length")}</span>
            <TcField value={clip.durationFrames} fps={fps} onCommit={(f) => S().updateClip(clip.id, { durationFrames: Math.max(1, f) })} />
          </label>
        </div>
      </div>
    </PanelFrame>
  );
}

function BatchPanel({ clips, cues }: { clips: number; cues: number }) {
  const t = useT();
  return (
    <PanelFrame title={t("inspector.clipsSelected", { n: clips })} testid="inspector">
      <div className="insp-body" data-panel="batch">
        <Markup as="div" className="insp-note" text={t("inspector.batchHint", { n: cues })} data-testid="insp-batch-hint" />
        <OutputSelect label={t("inspector.sendToOscOutAll")} onChange={(id) => S().setSelectedCuesOscOut(id)} />
        <span className="insp-label">{t("inspector.colorAll")}</span>
        <Swatches onPick={(c) => S().setSelectedCuesColor(c)} />
        <input type="color" defaultValue="#3dffa0" onChange={(e) => S().setSelectedCuesColor(e.target.value)} />
      </div>
    </PanelFrame>
  );
}

function ClipOptions({ clip, cue }: { clip: Clip; cue: Cue }) {
  const t = useT();
  const recFollow = useStore(recFollowOn);
  return (
    <div className="insp-section">
      {clip.startOnly && !smpteFollow(clip, cue, recFollow) && (
        <button type="button" className="btn insp-toggle on-white" data-testid="insp-startonly" title={t("clipx.startOnlyHint")} onClick={() => S().setClipsStartOnly([clip.id], false)}>
          {`⇥ ${t("clipx.startOnly")} ✓`}
        </button>
      )}
      <button type="button" className="btn" data-testid="insp-note" onClick={() => S().openClipNote(clip.id)}>
        {`✎ ${clip.note ? t("clipx.editNote") : t("clipx.addNote")}`}
      </button>
      {clip.note && <div className="insp-clip-note">{clip.note}</div>}
      <button
        type="button"
        className={`btn insp-wide${clip.hidden ? " on-amber" : ""}`}
        data-testid="insp-hide"
        title={t("clipx.hideHint")}
        onClick={() => S().setClipsHidden([clip.id], !clip.hidden)}
      >
        {`⊘ ${t("clipx.hide")}${clip.hidden ? " ✓" : ""}`}
      </button>
    </div>
  );
}

// Shown while Resolume's clicks cannot reach the page and the cue has no address yet.
function OscInOff() {
  const t = useT();
  const v = useStore(useShallow((s) => ({ connected: s.resolumeInstances.some((o) => o.connected), auto: s.autoTrigger })));
  const turnOnBoth = () => {
    const s = S();
    if (!s.autoTrigger) s.setAutoTrigger(true);
    const first = s.resolumeInstances[0];
    if (first && !s.resolumeInstances.some((o) => o.connected)) void s.connectResolume(first.id);
  };
  return (
    <div className="insp-warnbox" data-testid="osc-in-off">
      <Markup as="div" text={t("inspector.oscInNeedsBoth", { panel: t("osc.title"), on: t("osc.on"), auto: t("toolbar.autoTriggerOn") })} />
      <div className="insp-row">
        <span className={`insp-badge ${v.connected ? "good" : "bad"}`}>{`${t("osc.title")}: ${v.connected ? t("inspector.stateOn") : t("inspector.stateOff")}`}</span>
        <span className={`insp-badge ${v.auto ? "good" : "bad"}`}>{v.auto ? t("toolbar.autoTriggerOn") : t("toolbar.autoTriggerOff")}</span>
      </div>
      <button type="button" className="btn primary" data-testid="turn-on-both" onClick={turnOnBoth}>
        {t("inspector.turnOnBoth")}
      </button>
    </div>
  );
}

// How long the inspector shows that a press in Resolume set the address, with its undo.
const AUTO_ASSIGNED_SHOWN_MS = 6000;

// A press in Resolume replaces the selected trigger cue's address by design (it is how an operator assigns by
// pressing); said here, where the operator looks, with what it replaced, for a few seconds.
function AutoAssignedNote({ cueId }: { cueId: string }) {
  const t = useT();
  const done = useStore((s) => (s._autoAssigned?.cueId === cueId ? s._autoAssigned : null));
  const [, expire] = useState(0);
  const left = done ? done.at + AUTO_ASSIGNED_SHOWN_MS - Date.now() : 0;
  useEffect(() => {
    if (left <= 0) return;
    const id = setTimeout(() => expire((n) => n + 1), left);
    return () => clearTimeout(id);
  }, [done, left]);
  if (!done || left <= 0) return null;
  return (
    <div className="insp-note good insp-auto-assigned" data-testid="insp-auto-assigned">
      <div className="insp-ellipsis" title={done.address}>
        {t("inspector.autoAssigned", { address: done.address })}
      </div>
      <div className="insp-row">
        <span className="insp-mono insp-ellipsis insp-grow" title={done.was.oscAddress}>
          {t("inspector.autoAssignedWas", { old: done.was.oscAddress || "—" })}
        </span>
        <button type="button" className="btn sm" data-testid="insp-auto-undo" onClick={() => S().undoAutoAssign()}>
          {t("inspector.autoAssignedUndo")}
        </button>
      </div>
    </div>
  );
}

function CuePanel({ cue, clip, fps, ops }: { cue: Cue; clip: Clip | null; fps: number; ops: InspectorOps }) {
  const t = useT();
  const live = useStore(autoTriggerActive);
  const update = (patch: Record<string, unknown>) => S().updateCue(cue.id, patch);
  const timing = useStore((s) => timingClip(s, cue.id, clip));
  const start = timing ? timing.startFrame : cue.triggerFrame;
  const length = timing ? timing.durationFrames : cue.durationFrames;
  const mode = cue.mode === "hold" || cue.mode === "float" ? cue.mode : "trigger";
  const address = String(cue.oscAddress ?? "");
  const more = mode === "trigger" && Array.isArray(cue.more) ? (cue.more as { address?: string; args?: { value?: unknown }[] }[]) : [];
  return (
    <PanelFrame
      title={
        <>
          {t("inspector.title")} <span className="insp-osc-badge" style={{ background: hexOf(cue.color) }}>OSC</span>
        </>
      }
      testid="inspector"
    >
      <div className="insp-body" data-panel="cue">
        <label className="insp-field">
          <span className="insp-label">{clip ? t("inspector.nameFromMapping") : t("inspector.name")}</span>
          <input data-testid="insp-name" value={cue.name} onChange={(e) => update({ name: e.target.value })} />
        </label>
        {!!cue.midiKey && (
          <div className="insp-midikey" data-testid="insp-midikey">
            <span>{t("midirec.inspMidi", { key: midiKeyLabel(cue.midiKey) })}</span>
            <button className="btn" onClick={() => recUiHooks.clearMidiKey(cue.id)}>
              {t("midirec.inspClear")}
            </button>
          </div>
        )}
        {!!(cue.midiKey || clip?.rec) && (
          <RecordedOscView info={recOscInfo(cue, clip)} mode={mode} startFrame={start} endFrame={start + length} fps={fps} />
        )}
        <div className="insp-row">
          <label className="insp-field">
            <span className="insp-label">{t("inspector.triggerTime")}</span>
            <TcField
              testid="insp-start"
              value={start}
              fps={fps}
              onCommit={(f) => {
                if (timing) S().updateClip(timing.id, { startFrame: f });
                update({ triggerFrame: f });
              }}
            />
          </label>
          <label className="insp-field">
            <span className="insp-label">{t("inspector.length")}</span>
            <TcField
              testid="insp-length"
              value={length}
              fps={fps}
              onCommit={(f) => {
                if (timing) S().updateClip(timing.id, { durationFrames: Math.max(1, f) });
                update({ durationFrames: Math.max(1, f) });
              }}
            />
          </label>
        </div>
        {clip && <ClipOptions clip={clip} cue={cue} />}
        {clip && mode === "trigger" && <FollowBox clip={clip} cue={cue} fps={fps} />}
        <div className="insp-section">
          <span className="insp-label">{t("inspector.cueMode")}</span>
          <div className="insp-row">
            <button type="button" className={`btn${mode === "trigger" ? " on-yellow" : ""}`} title={t("inspector.modeTriggerTitle")} onClick={() => S().setCueMode(cue.id, "trigger")}>
              {t("inspector.modeTrigger")}
            </button>
            <button type="button" className={`btn${mode === "hold" ? " on-cyan" : ""}`} title={t("inspector.modePianoTitle")} onClick={() => S().setCueMode(cue.id, "hold")}>
              <Icon name="piano" size={12} /> {t("inspector.modePiano")}
            </button>
            <button type="button" className={`btn${mode === "float" ? " on-green" : ""}`} title={t("inspector.modeFloatTitle")} onClick={() => S().setCueMode(cue.id, "float")}>
              {t("inspector.modeFloat")}
            </button>
          </div>
          {mode === "float" && !address && <div className="insp-note">{t("inspector.floatNeedsAddress")}</div>}
          {mode !== "float" && !address && live && <div className="insp-note">{t("inspector.triggerNeedsAddress")}</div>}
        </div>
        <div className="insp-field">
          <span className="insp-label">
            <label htmlFor={`insp-address-${cue.id}`}>{t("inspector.oscAddress")}</label> <AddressMarkView cue={cue} />
          </span>
          <div className="insp-row">
            <input id={`insp-address-${cue.id}`} className="insp-mono insp-grow" data-testid="insp-address" placeholder="/composition/layers/1/clips/1/connect" value={address} onChange={(e) => update({ oscAddress: e.target.value })} />
            {mode === "float" && <PickButton cueId={cue.id} />}
          </div>
          <AutoAssignedNote cueId={cue.id} />
        </div>
        {more.length > 0 && (
          <div className="insp-section" data-testid="cue-more">
            <div className="insp-row">
              <span className="insp-label">{t("touchosc.moreLine", { n: more.length })}</span>
              <button type="button" className="btn sm" data-testid="cue-more-clear" title={t("touchosc.moreClear")} onClick={() => update({ more: [] })}>
                ✕
              </button>
            </div>
            {more.slice(0, 8).map((m, i) => {
              const args = Array.isArray(m.args) && m.args.length ? ` = ${m.args.map((a) => String(a?.value ?? a)).join(", ")}` : "";
              const line = `${String(m.address ?? "")}${args}`;
              return (
                <div key={i} className="insp-mono insp-ellipsis" title={line}>
                  {line}
                </div>
              );
            })}
            {more.length > 8 && <div>…</div>}
          </div>
        )}
        {!live && !address && <OscInOff />}
        {live && <ReceivePortChecks />}
        <OutputSelect label={t("inspector.sendToOscOut")} title={t("inspector.oscOutTitle")} value={cue.oscOutId || "all"} onChange={(id) => update({ oscOutId: id })} />
        <RouteLines cue={cue} />
        {mode === "float" && <PickerList cueId={cue.id} />}
        {address && !address.includes("*") && (
          <div className={`insp-note ${isFloatAddress(address) ? "good" : "warn"}`}>{isFloatAddress(address) ? t("inspector.learnableFloat") : t("inspector.notLearnable")}</div>
        )}
        {mode === "float" && <ValueSection cue={cue} />}
        <div className="insp-section">
          <span className="insp-label">{t("inspector.color")}</span>
          <Swatches active={cue.color} onPick={(c) => update({ color: c })} />
          <div className="insp-row">
            <input type="color" title={t("inspector.pickAnyColor")} value={hexOf(cue.color)} onChange={(e) => update({ color: e.target.value })} />
            <input className="insp-hex" placeholder="#rrggbb" value={cue.color?.startsWith("var(") ? hexOf(cue.color) : (cue.color ?? "")} onChange={(e) => update({ color: e.target.value })} />
          </div>
        </div>
        <label className="insp-check">
          <input type="checkbox" checked={cue.enabled !== false} onChange={(e) => update({ enabled: e.target.checked })} />
          {t("inspector.enabled")}
        </label>
        <div className="insp-row">
          <button type="button" className="btn primary" data-testid="insp-play-now" onClick={() => playNow(cue, ops.fireCue)}>
            {t("inspector.playNow")}
          </button>
          <button type="button" className="btn danger" title={t("inspector.deleteCue")} onClick={() => S().deleteCue(cue.id)}>
            <Icon name="trash" size={14} />
          </button>
        </div>
      </div>
    </PanelFrame>
  );
}

// The pick list belongs to the shown Float cue: it closes when that is gone; Escape closes it and disarms learn.
function usePickListRules(panel: Panel) {
  const forCue = panel.kind === "cue" && panel.cue.mode === "float" ? panel.cue.id : null;
  const open = useStore((s) => s.oscPickerOpen);
  const owner = useStore((s) => s.oscPickerForCue);
  useEffect(() => {
    if (open && owner !== forCue) S().closeOscPicker();
  }, [open, owner, forCue]);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const s = S();
      if (e.key !== "Escape" || !(s.oscLearnArmed || s.oscPickerOpen)) return;
      s.closeOscPicker();
      s.disarmOscLearn();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
}

// The marker or help mark after the address label (the pick list of a Float cue is open here: listening).
function AddressMarkView({ cue }: { cue: Cue }) {
  const t = useT();
  const openHere = useStore((s) => s.oscPickerOpen && s.oscPickerForCue === cue.id);
  const mark = addressMark(cue.mode, openHere);
  if (mark.listening) {
    return (
      <span className="insp-listening" data-testid="insp-listening">
        {t("inspector.listening")}
      </span>
    );
  }
  const text = `${t(mark.hint)}\n${t(mark.howTo)}`;
  return (
    <HelpTip text={text} testid="insp-address-help">
      <div>{t(mark.hint)}</div>
      <div>{t(mark.howTo)}</div>
    </HelpTip>
  );
}

export function CueInspector({ ops }: { ops: InspectorOps }) {
  const t = useT();
  const panel = useStore(useShallow((s) => inspectorPanel(s)));
  const fps = rateOf(useStore((s) => s.fps)) || 25;
  usePickListRules(panel);
  if (panel.kind === "song") return <SongPanel clip={panel.clip} fps={fps} />;
  if (panel.kind === "batch") return <BatchPanel clips={panel.clips} cues={panel.cues} />;
  if (panel.kind === "empty")
    return (
      <PanelFrame title={t("inspector.title")} testid="inspector">
        <Markup as="div" className="insp-empty" text={t("inspector.emptyHint")} />
      </PanelFrame>
    );
  return <CuePanel cue={panel.cue} clip={panel.clip} fps={fps} ops={ops} />;
}

// Named for the render counter: minified builds lose function names.
CueInspector.displayName = "CueInspector";
