// The "Backup" panel: on/off, this machine's state and show synchronisation, its settings and the other machines.
// Names, addresses and errors from other machines are shown as plain text.
import { useEffect, useState } from "react";
import { Markup, useT } from "../../shared/texts/react";
import { useStore } from "../store/store";
import { PanelFrame } from "../ui/PanelFrame";
import { backup } from ".";
import { asConfig, asStatus, countersLine, helpPorts, joinPeers, machineLines, modeKey, positionTc, roleKey, splitPeers, stateLine, syncLine, type BackupConfig } from "./backupRules";

function TextField({ label, hint, value, placeholder, onCommit }: { label: string; hint?: string; value: string; placeholder?: string; onCommit: (text: string) => void }) {
  const [text, setText] = useState(value);
  useEffect(() => setText(value), [value]);
  return (
    <label className="bk-field" title={hint}>
      <span>{label}</span>
      <input value={text} placeholder={placeholder} onChange={(e) => setText(e.target.value)} onBlur={() => onCommit(text)} />
    </label>
  );
}

function Settings({ c }: { c: BackupConfig }) {
  const t = useT();
  const save = (patch: Partial<BackupConfig>) => void backup.saveBackupConfig(patch);
  const peersText = joinPeers(c.peers);
  return (
    <div className="bk-fields">
      <label className="bk-field">
        <span>{t("backup.role")}</span>
        <select data-testid="backup-role" value={c.role === 1 || c.role === 2 ? c.role : 3} onChange={(e) => save({ role: Number(e.target.value) })}>
          {[1, 2, 3].map((r) => (
            <option key={r} value={r}>
              {t(roleKey(r))}
            </option>
          ))}
        </select>
      </label>
      <TextField label={t("backup.name")} value={c.name ?? ""} onCommit={(v) => v !== (c.name ?? "") && save({ name: v })} />
      <TextField label={t("backup.group")} hint={t("backup.groupTitle")} value={c.group ?? ""} onCommit={(v) => v !== (c.group ?? "") && save({ group: v })} />
      <TextField label={t("backup.peers")} hint={t("backup.peersTitle")} placeholder="192.168.1.21, 192.168.1.22" value={peersText} onCommit={(v) => save({ peers: splitPeers(v) })} />
      <label className="bk-check">
        <input type="checkbox" data-testid="backup-follow" checked={!!c.follow} onChange={(e) => save({ follow: e.target.checked })} />
        <span>{t("backup.follow")}</span>
      </label>
    </div>
  );
}

function Machines({ status }: { status: unknown }) {
  const t = useT();
  const lines = machineLines(status);
  const counters = countersLine(status);
  return (
    <div className="bk-machines" data-testid="backup-peers">
      <div className="bk-kind">{t("backup.machines")}</div>
      {lines.length === 0 && <div className="bk-muted">{t("backup.noneYet")}</div>}
      {lines.map((m) => (
        <div key={m.key} className={`bk-machine${m.alive ? "" : " gone"}`}>
          <span className={`bk-dot ${m.dot}`} />
          <b>{m.name}</b>
          <span>{m.ip}</span>
          <span>{t(m.roleKey)}</span>
          <span>{m.position === null ? t(m.mode.key) : `${t(m.mode.key)} ${m.position}`}</span>
          {m.otherShow && <span className="bk-warn">{` · ${t("backup.otherShow")}`}</span>}
        </div>
      ))}
      {counters && <div className="bk-muted">{t(counters.key, counters.params)}</div>}
    </div>
  );
}

export function BackupPanel() {
  const t = useT();
  const configRaw = useStore((s) => s.backupConfig);
  const statusRaw = useStore((s) => s.backupStatus);
  const c = asConfig(configRaw);
  const st = asStatus(statusRaw);
  const hide = () => useStore.getState().setPanel("backup", false);
  if (!c)
    return (
      <PanelFrame title={t("backup.title")} icon="tree" testid="backup-panel" onHide={hide}>
        <div className="bk-muted">{t("backup.unavailable")}</div>
      </PanelFrame>
    );
  const state = stateLine(c, st);
  const sync = syncLine(c, st);
  const othersAlive = machineLines(st).some((m) => m.alive);
  const me = c.enabled && st?.me && typeof st.me === "object" ? st.me : null;
  return (
    <PanelFrame title={t("backup.title")} icon="tree" testid="backup-panel" onHide={hide}>
      <div className="bk-head">
        <span className={`bk-dot ${c.enabled && othersAlive ? "on" : "off"}`} />
        <b>{c.enabled ? t("backup.on") : t("backup.off")}</b>
        <button className="btn" data-testid="backup-toggle" onClick={() => void backup.saveBackupConfig({ enabled: !c.enabled })}>
          {c.enabled ? t("backup.turnOff") : t("backup.turnOn")}
        </button>
      </div>
      <div className={`bk-line ${state.tone}`} data-testid="backup-state">
        {t(state.key, state.params)}
      </div>
      {me && (
        <div className="bk-me">
          {`${t("backup.thisMachine")}: `}
          <b>{c.name}</b>
          {` · ${t(roleKey(c.role))} · ${t(modeKey(me))} ${positionTc(me)}`}
        </div>
      )}
      {sync && (
        <div className="bk-sync" data-testid="backup-sync">
          {t(sync.key, sync.params)}
        </div>
      )}
      <Settings c={c} />
      {c.enabled && <Machines status={st} />}
      <Markup as="div" className="bk-help bk-muted" text={t("backup.help", helpPorts(st))} />
    </PanelFrame>
  );
}
