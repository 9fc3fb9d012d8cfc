// The status chips of the title bar. Each chip subscribes to its own values only: the timecode chip is the one
// that renders with every frame.
import { useSyncExternalStore } from "react";
import { useT } from "../../shared/texts/react";
import { formatTc, rateOf } from "../../shared/timecode";
import { asConfig, backupState } from "../backup/backupRules";
import { useOscNet } from "../osc";
import { useStore } from "../store/store";
import { displayName } from "./displayName";
import { deskText, fileChip, outputsChip, versionText } from "./rules";

export interface FileState {
  readonly currentPath: string | null;
  readonly busy: boolean;
  subscribe(fn: () => void): () => void;
}

const Dot = ({ kind, color }: { kind?: string; color?: string }) => <span className={`dot${kind ? ` ${kind}` : ""}`} style={color ? { background: color } : undefined} />;

export function FileChip({ files }: { files: FileState }) {
  const t = useT();
  const key = useSyncExternalStore(files.subscribe, () => `${files.busy ? 1 : 0}${files.currentPath ?? ""}`);
  const name = useStore((s) => s.projectName);
  const dirty = useStore((s) => s.dirty);
  const c = fileChip(t, { path: key.slice(1) || null, busy: key[0] === "1", dirty, name: displayName(name) });
  return (
    <div className="statuschip" data-chip="file" title={c.title}>
      <Dot color={c.dot} />
      <span className="chip-txt">{c.text}</span>
    </div>
  );
}

function FpsChip() {
  const t = useT();
  const fps = useStore((s) => s.fps);
  return (
    <div className="statuschip" data-chip="fps" title={t("titlebar.frameRate")}>
      {fps} FPS
    </div>
  );
}

export function TcChip() {
  const t = useT();
  const frame = useStore((s) => s.currentFrame);
  const fps = useStore((s) => s.fps);
  return (
    <div className="statuschip tc" data-chip="tc" title={t("titlebar.masterTimecode")}>
      {formatTc(frame, rateOf(fps))}
    </div>
  );
}

function ResChip() {
  const t = useT();
  const outputs = useStore((s) => s.resolumeInstances);
  const stats = useOscNet((s) => s.stats);
  const c = outputsChip(outputs, stats);
  return (
    <div className="statuschip" data-testid="res-chip" title={c.failing ? t("titlebar.oscSendErrors", { n: c.failing }) : t("titlebar.resolumeConnections")}>
      <Dot kind={c.dot} />
      {` RES ${c.on}/${c.total}`}
    </div>
  );
}

const BACKUP_BADGE = { send: "backup.badgeSend", standby: "backup.badgeStandby", alone: "backup.badgeAlone" } as const;

function BackupChip() {
  const t = useT();
  const mode = useStore((s) => backupState(s.backupConfig, s.backupStatus));
  if (mode === "off") return null;
  return (
    <button type="button" className="statuschip" data-testid="backup-chip" data-mode={mode} title={t("backup.title")} onClick={() => useStore.getState().setPanel("backup", true)}>
      {mode === "standby" ? <Dot kind="warn" color="var(--orange,#f59e0b)" /> : <Dot kind={mode === "send" ? "on" : "off"} />}
      {" BACKUP "}
      <span className="chip-long">{t(BACKUP_BADGE[mode])}</span>
    </button>
  );
}

function LinkChips() {
  const t = useT();
  const bpm = useStore((s) => s.bpmLink);
  const pad = useStore((s) => s.padLink);
  return (
    <>
      {bpm.connected && (
        <div className="statuschip" data-testid="bpm-chip" title={`${t("titlebar.bpmLinked", { ver: versionText(bpm.ver) }).trim()}\n${t("midirec.bpmHint")}`}>
          <Dot kind="on" />
          <span className="chip-long">{t("titlebar.bpmLinked", { ver: versionText(bpm.ver) }).trim()}</span>
          <span className="chip-short">Pulsdrift</span>
        </div>
      )}
      {pad.connected && (
        <div className="statuschip" data-testid="pad-chip" title={`${t("titlebar.padTip", { ver: versionText(pad.ver), desk: deskText(pad.layout, pad.controller), n: pad.pads })}\n${t("midirec.lanternixHint")}`}>
          <Dot kind="on" />
          {" Lanternix"}
        </div>
      )}
    </>
  );
}

function EngineChip({ ready }: { ready: boolean }) {
  const t = useT();
  return (
    <div className="statuschip" data-chip="engine" title={t("titlebar.engineMode")}>
      <Dot kind={ready ? "on" : "off"} /> {t(ready ? "titlebar.engineNative" : "titlebar.engineSim")}
    </div>
  );
}

export function Chips({ files, engineReady }: { files: FileState; engineReady: boolean }) {
  return (
    <div className="chips">
      <FileChip files={files} />
      <FpsChip />
      <TcChip />
      <ResChip />
      <BackupChip />
      <LinkChips />
      <EngineChip ready={engineReady} />
    </div>
  );
}

// The bar is marked busy while a sibling link is connected or backup is enabled.
export const useTitleBusy = () => useStore((s) => s.bpmLink.connected || s.padLink.connected || !!asConfig(s.backupConfig)?.enabled);

// Named for the render counter: minified builds lose function names.
TcChip.displayName = "TcChip";
