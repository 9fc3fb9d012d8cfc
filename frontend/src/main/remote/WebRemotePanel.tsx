// The "Web Remote" panel: start and stop the remote's server, see the devices that reached it and the firewall,
// and the addresses to open, each with its QR code.
import { useCallback, useState } from "react";
import { useT } from "../../shared/texts/react";
import { useStore } from "../store/store";
import { Icon } from "../../shared/Icons";
import { PanelFrame } from "../ui/PanelFrame";
import { AddressRow } from "./AddressRow";
import { QrOverlay } from "./QrOverlay";
import { useWebRemotePanel, type WebRemotePanelState } from "./useWebRemotePanel";
import { ageText, deviceLabelKey, firewallLine, kindLabelKey, otherClients, pageAddress, subnetText, windowsAddress } from "./webRemoteRules";

function Head({ p }: { p: WebRemotePanelState }) {
  const t = useT();
  return (
    <div className="web-head">
      <span className={`web-dot${p.running ? " on" : ""}`} />
      <span data-testid="web-status">{p.running ? t("remote.serverRunning") : t("remote.serverStopped")}</span>
      {p.running ? (
        <button className="btn" data-testid="web-stop" onClick={() => void p.stop()}>
          {t("remote.stop")}
        </button>
      ) : (
        <button className="btn" data-testid="web-start" disabled={p.starting} onClick={() => void p.start()}>
          {p.starting ? t("remote.starting") : t("remote.startServer")}
        </button>
      )}
      <button className="iconbtn" title={t("remote.rescanTitle")} data-testid="web-rescan" onClick={() => void p.refresh()}>
        <Icon name="refresh" size={13} />
      </button>
      {!p.running && (
        <label className="web-port" title={t("remote.portTitle")}>
          {t("remote.portLabel")}
          <input type="number" min={1} max={65535} data-testid="web-port" value={p.portText} onChange={(e) => p.changePort(e.target.value)} />
        </label>
      )}
    </div>
  );
}

function Devices({ p }: { p: WebRemotePanelState }) {
  const t = useT();
  const fw = firewallLine(p.diag?.firewall);
  const clients = otherClients(p.diag?.clients ?? []);
  const subnet = p.ifaces[0] ? subnetText(p.ifaces[0].ip, p.ifaces[0].netmask) || "—" : "—";
  return (
    <div className="web-devices" data-testid="web-devices">
      {fw && (
        <div className={`web-line ${fw.tone}`} data-testid="web-fw">
          {t(fw.key)}
          {fw.fixable && (
            <button className="btn" data-testid="web-fw-fix" disabled={p.fixing} onClick={() => void p.fixFirewall()}>
              {t("remote.fwAllow")}
            </button>
          )}
        </div>
      )}
      {p.fwMessage && (
        <div className={`web-line ${p.fwMessage.tone}`} data-testid="web-fw-msg">
          {t(p.fwMessage.key, p.fwMessage.params)}
        </div>
      )}
      <div className={`web-line ${clients.length ? "ok" : "warn"}`}>
        <div className="web-kind">{t("remote.devicesTitle")}</div>
        {clients.length ? (
          <ul data-testid="web-devices-list">
            {clients.map((c) => {
              const age = ageText(c.agoMs);
              return <li key={c.ip}>{`${t(deviceLabelKey(c.device))} · ${c.ip} · ${t(age.key, age.params)}`}</li>;
            })}
          </ul>
        ) : (
          <div data-testid="web-devices-none">
            <div>{t("remote.devicesNone")}</div>
            <div className="web-muted">{t("remote.hintSameNetwork", { subnet })}</div>
            <div className="web-muted">{t("remote.hintIsolation")}</div>
            {p.diag?.firewall?.supported && <div className="web-muted">{t("remote.hintFirewall")}</div>}
          </div>
        )}
      </div>
    </div>
  );
}

export function WebRemotePanel() {
  const t = useT();
  const p = useWebRemotePanel();
  const [big, setBig] = useState<{ label: string; url: string } | null>(null);
  const closeBig = useCallback(() => setBig(null), []);
  const first = p.ifaces[0];
  // Without the key a scanned code would only open the page's request for it, so no address shows until it is known.
  const accessKey = p.running ? p.diag?.key : null;
  return (
    <PanelFrame title={t("remote.title")} icon="web" testid="panel-webremote" onHide={() => useStore.getState().setPanel("webremote", false)}>
      <Head p={p} />
      {p.running && <Devices p={p} />}
      {p.running && !accessKey && (
        <div className="web-muted" data-testid="web-addr-unknown">
          {t("remote.addressUnknown")}
        </div>
      )}
      {accessKey &&
        p.ifaces.map((iface, i) => (
          <AddressRow
            key={`${iface.name}|${iface.ip}`}
            iface={iface}
            port={p.shownPort}
            accessKey={accessKey}
            first={i === 0}
            several={p.ifaces.length > 1}
            copied={p.copied}
            onCopy={(text) => void p.copy(text)}
            onEnlarge={() => setBig({ label: t(kindLabelKey(iface.kind)), url: pageAddress(iface.ip, p.shownPort, accessKey) })}
          />
        ))}
      <div className="web-help web-muted">
        <div>{t("remote.helpEasiest")}</div>
        {p.running && first && <div>{t("remote.helpWindows", { url: windowsAddress(first.ip, p.shownPort) })}</div>}
        {p.running && <div>{t("remote.helpOtherDevices", { port: p.shownPort })}</div>}
        <div>{t("remote.helpUsb")}</div>
      </div>
      {big && <QrOverlay label={big.label} url={big.url} onClose={closeBig} />}
    </PanelFrame>
  );
}
