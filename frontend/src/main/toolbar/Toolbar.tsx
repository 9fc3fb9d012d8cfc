// The toolbar under the title bar: transport, the AUTO TRIGGER and LTC switches, the input scope slot, timeline
// tools, offset and frame rate, zoom and lane height, and the switches of the mini window and the panels.
// It subscribes only to values that change on a click, never to the playhead, so a running show does not
// render it; the cue jumps read the playhead when pressed.
import { useEffect, useRef, type ReactNode } from "react";
import { useShallow } from "zustand/react/shallow";
import { useT, useTextsRevision } from "../../shared/texts/react";
import { rateOf } from "../../shared/timecode";
import { useTimeEntry } from "../ui/timeEntry";
import { CheckedInput } from "../ui/CheckedInput";
import { backupState } from "../backup/backupRules";
import type { Transport } from "../store/state";
import { useStore } from "../store/store";
import { Icon, type IconName } from "../../shared/Icons";
import { storePendingView } from "../ui/pendingView";
import { foldToFit, useFit } from "../ui/fold";
import { wheelHeight, wheelZoom } from "../timeline/view";
import { wheelDeltas } from "../../shared/wheel";
import { FPS_CHOICES, heightFill, nextCueFrame, positionToZoom, previousCueFrame, zoomStep, zoomToPosition } from "./rules";

export interface ToolbarOps {
  transport: Pick<Transport, "playSmart" | "pause" | "stop" | "seek">;
  setFps(fps: number): unknown;
  setOffsetFrames(frames: number): unknown;
  setLtcActive(on: boolean): unknown;
}

const S = () => useStore.getState();
const Vsep = () => <div className="vsep" />;

function TransportGroup({ transport }: { transport: ToolbarOps["transport"] }) {
  const t = useT();
  const mode = useStore((s) => s.transportMode);
  const ltc = useStore((s) => s.ltc.reading);
  const jump = (to: number | null) => {
    if (to !== null) void transport.seek(to);
  };
  const btn = (icon: IconName, title: string, on: () => void, armed = false) => (
    <button type="button" className={`tbtn${armed ? " armed" : ""}`} title={title} disabled={ltc} onClick={on}>
      <Icon name={icon} size={15} />
    </button>
  );
  const cueTitle = (key: string) => (ltc ? t("toolbar.ltcBlocksTransport") : t(key));
  return (
    <div className={`group transport${ltc ? " ltc-locked" : ""}`} data-testid="tb-transport">
      {btn("previous", cueTitle("toolbar.previousCue"), () => jump(previousCueFrame(S().clips, S().activeFolderId, S().currentFrame)))}
      {btn("play", ltc ? t("toolbar.ltcChasing") : t("toolbar.playFromRedBar"), () => void transport.playSmart(), mode === "playing")}
      {btn("pause", t("toolbar.pause"), () => void transport.pause(), mode === "paused")}
      {btn("stop", t("toolbar.stop"), () => void transport.stop(), mode === "stopped")}
      {btn("next", cueTitle("toolbar.nextCue"), () => jump(nextCueFrame(S().clips, S().activeFolderId, S().currentFrame)))}
    </div>
  );
}

function OffsetField({ setOffsetFrames }: { setOffsetFrames: ToolbarOps["setOffsetFrames"] }) {
  const t = useT();
  const fps = rateOf(useStore((s) => s.fps));
  const offset = useStore((s) => s.offsetFrames);
  const entry = useTimeEntry(offset, fps, (f) => void setOffsetFrames(f), t("toolbar.offsetTitle"));
  return (
    <div className="group">
      <span className="tb-label fold-4">{t("toolbar.offset")}</span>
      <CheckedInput {...entry.input} refusal={entry.refusal} className="tb-offset" data-testid="tb-offset" />
    </div>
  );
}

// A slider that also zooms with Command/Control and the wheel (a passive listener could not keep the page still).
function useModWheel(ref: React.RefObject<HTMLInputElement | null>, onDelta: (dy: number) => void) {
  const cb = useRef(onDelta);
  cb.current = onDelta;
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    const onWheel = (e: WheelEvent) => {
      if (!e.ctrlKey && !e.metaKey) return;
      e.preventDefault();
      cb.current(wheelDeltas(e).dy);
    };
    el.addEventListener("wheel", onWheel, { passive: false });
    return () => el.removeEventListener("wheel", onWheel);
  }, [ref]);
}

function ViewSizes() {
  const t = useT();
  const zoom = useStore((s) => s.zoom);
  const height = useStore((s) => s.trackHeight);
  const pending = useRef(storePendingView());
  useEffect(() => () => pending.current.cancel(), []);
  const zoomRef = useRef<HTMLInputElement>(null);
  const heightRef = useRef<HTMLInputElement>(null);
  useModWheel(zoomRef, (dy) => pending.current.setZoom(wheelZoom(pending.current.zoom(), dy)));
  useModWheel(heightRef, (dy) => pending.current.setHeight(wheelHeight(pending.current.height(), dy)));
  const pos = zoomToPosition(zoom);
  return (
    <>
      <div className="group" title={t("toolbar.laneWidthTitle")}>
        <span className="tb-label fold-3">{t("toolbar.laneWidth")}</span>
        <button type="button" className="iconbtn" data-testid="zoom-out" onClick={() => pending.current.setZoom(zoomStep(pending.current.zoom(), -1))}>
          <Icon name="zoomOut" size={14} />
        </button>
        <input
          ref={zoomRef}
          type="range"
          className="tb-zoom"
          data-testid="zoom-range"
          min={0}
          max={1000}
          step={1}
          value={Math.round(pos)}
          style={{ ["--p" as string]: `${pos / 10}%` }}
          onChange={(e) => pending.current.setZoom(positionToZoom(Number(e.target.value)))}
        />
        <button type="button" className="iconbtn" data-testid="zoom-in" onClick={() => pending.current.setZoom(zoomStep(pending.current.zoom(), 1))}>
          <Icon name="zoomIn" size={14} />
        </button>
      </div>
      <div className="group" title={t("toolbar.laneHeightTitle")}>
        <span className="tb-label fold-3">{t("toolbar.laneHeight")}</span>
        <input
          ref={heightRef}
          type="range"
          className="tb-height"
          data-testid="height-range"
          min={36}
          max={200}
          step={1}
          value={Math.round(height)}
          style={{ ["--p" as string]: `${heightFill(height) * 100}%` }}
          onChange={(e) => pending.current.setHeight(Number(e.target.value))}
        />
      </div>
    </>
  );
}

function PanelSwitch(props: { icon: IconName; title: string; on: boolean; onClick: () => void; dot?: string | null; testid?: string; mode?: string }) {
  return (
    <button type="button" className={`iconbtn tb-panel${props.on ? " on" : ""}`} title={props.title} onClick={props.onClick} data-testid={props.testid} data-mode={props.mode}>
      <Icon name={props.icon} size={15} />
      {props.dot && <span className="tb-dot" style={{ background: props.dot }} />}
    </button>
  );
}

function PanelSwitches() {
  const t = useT();
  const v = useStore(
    useShallow((s) => ({
      panels: s.panels,
      monitor: s.showOscMonitor,
      connected: s.resolumeInstances.some((o) => o.connected),
      web: s.webRemoteRunning,
      mini: s.miniOpen,
      backup: backupState(s.backupConfig, s.backupStatus),
    })),
  );
  const toggle = (name: string) => S().togglePanel(name);
  const backupDot = v.backup === "send" ? "var(--neon-green)" : v.backup === "standby" ? "var(--orange,#f59e0b)" : null;
  return (
    <>
      <button type="button" className={`btn sm mini-btn${v.mini ? " on" : ""}`} data-testid="mini-btn" title={t("mini.hint")} aria-label={t("mini.button")} onClick={() => void S().toggleMini()}>
        <Icon name="mini" size={14} />
        <span className="fold-1">{t("mini.button")}</span>
      </button>
      <button type="button" className={`btn sm tosc-btn${v.panels.touchosc ? " on" : ""}`} data-testid="tosc-btn" title={t("touchosc.btnHint")} aria-label="TouchOSC" onClick={() => toggle("touchosc")}>
        <Icon name="tablet" size={14} />
        <span className="fold-1">TouchOSC</span>
      </button>
      <div className="group tb-panels" title={t("toolbar.togglePanels")}>
        <PanelSwitch icon="monitor" title={t("toolbar.oscMonitor")} on={v.monitor} onClick={() => S().toggleOscMonitor()} />
        <PanelSwitch icon="pulse" title={t("toolbar.ltcWaveform")} on={!!v.panels.waveform} onClick={() => toggle("waveform")} />
        <PanelSwitch icon="bolt" title="Resolume" on={!!v.panels.resolume} onClick={() => toggle("resolume")} dot={v.connected ? "var(--neon-green)" : null} />
        <PanelSwitch icon="web" title={t("toolbar.webRemote")} on={!!v.panels.webremote} onClick={() => toggle("webremote")} dot={v.web ? "var(--neon-green)" : null} />
        <PanelSwitch icon="tree" title={t("backup.title")} on={!!v.panels.backup} onClick={() => toggle("backup")} dot={backupDot} testid="backup-btn" mode={v.backup} />
      </div>
    </>
  );
}

// Steps of a toolbar too narrow for its row, in the order it gives them up: the words beside the mini window's
// and TouchOSC's icons; room between and inside the groups; the lane labels (the zoom buttons and the tooltips
// tell them); the offset and FPS labels. Past the last, the row scrolls.
const TOOLBAR_FOLDS = 4;

export function Toolbar({ ops, scope }: { ops: ToolbarOps; scope?: ReactNode }) {
  const t = useT();
  const v = useStore(useShallow((s) => ({ auto: s.autoTrigger, ltc: s.ltc.reading, scissor: s.scissorMode, fps: s.fps })));
  const fpsValue = FPS_CHOICES.find((f) => Math.abs(f - v.fps) < 0.005);
  const row = useRef<HTMLDivElement>(null);
  useFit(row, (el) => foldToFit(el, TOOLBAR_FOLDS, () => el.scrollWidth > el.clientWidth), [useTextsRevision(), v.auto, v.ltc]);
  return (
    <div ref={row} className="toolbar" data-testid="toolbar">
      <TransportGroup transport={ops.transport} />
      <Vsep />
      <button
        type="button"
        className={`btn sm tb-auto${v.auto ? " on" : " ghost"}`}
        data-testid="tb-auto"
        title={t("toolbar.autoTriggerTitle")}
        onClick={() => S().setAutoTrigger(!S().autoTrigger)}
      >
        {v.auto ? t("toolbar.autoTriggerOn") : t("toolbar.autoTriggerOff")}
      </button>
      <button type="button" className={`btn sm tb-ltc${v.ltc ? " on" : " ghost"}`} data-testid="tb-ltc" title={t("toolbar.ltcTitle")} onClick={() => void ops.setLtcActive(!S().ltc.reading)}>
        {v.ltc ? t("toolbar.ltcReceiverOn") : t("toolbar.ltcOff")}
      </button>
      <div className="tb-scope" data-testid="tb-scope">
        {scope}
      </div>
      <Vsep />
      <div className="group" title={t("toolbar.toolsTitle")}>
        <button type="button" className={`tbtn tb-pointer${v.scissor ? "" : " on"}`} title={t("toolbar.pointerTool")} onClick={() => S().setScissorMode(false)}>
          <Icon name="pointer" size={15} />
        </button>
        <button type="button" className={`tbtn tb-scissors${v.scissor ? " on" : ""}`} title={t("toolbar.scissorsTool")} onClick={() => S().setScissorMode(true)}>
          <Icon name="scissors" size={15} />
        </button>
      </div>
      <Vsep />
      <OffsetField setOffsetFrames={ops.setOffsetFrames} />
      <div className="group">
        <span className="tb-label fold-4">FPS</span>
        <select className="tb-fps" data-testid="tb-fps" title={t("toolbar.projectFrameRate")} value={fpsValue ?? ""} onChange={(e) => void ops.setFps(Number(e.target.value))}>
          {FPS_CHOICES.map((f) => (
            <option key={f} value={f}>
              {f}
            </option>
          ))}
        </select>
      </div>
      <Vsep />
      <ViewSizes />
      <div className="tb-flex" />
      <PanelSwitches />
    </div>
  );
}

// Named for the render counter: minified builds lose function names.
Toolbar.displayName = "Toolbar";
