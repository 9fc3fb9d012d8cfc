// The "Address OSC" panel: the project's OSC outputs as cards, the Resolume senders no output reaches yet, and
// how to connect Resolume.
import { useEffect, useState } from "react";
import { useT } from "../../shared/texts/react";
import { bridge } from "../bridge";
import { useStore } from "../store/store";
import { HelpTip } from "../ui/HelpTip";
import { Icon } from "../../shared/Icons";
import { PanelFrame } from "../ui/PanelFrame";
import { oscNet, useOscNet } from ".";
import { normalizeHost } from "./host";
import { unmatchedResolume, type OscSource } from "./netRules";
import { OutputCard } from "./OutputCard";
import type { OscOutput } from "../store/records";

export const USE_IP_TEST_AFTER_MS = 50;

// The output a Resolume sender is offered to: the first whose host is not a Resolume sender, else the first.
export function outputForSender(outputs: readonly OscOutput[], sources: readonly OscSource[]): OscOutput | undefined {
  const resIps = new Set(sources.filter((x) => x.resolume).map((x) => x.ip));
  return outputs.find((o) => !resIps.has(normalizeHost(o.host).host)) ?? outputs[0];
}

// This computer's own addresses, read once when the panel opens.
function useOwnAddresses(): string[] {
  const [ips, setIps] = useState<string[]>([]);
  useEffect(() => {
    let alive = true;
    bridge.oscRouteCheck("127.0.0.1").then(
      (r) => alive && setIps(((r as { local?: { ip: string }[] } | null)?.local ?? []).map((l) => String(l.ip))),
      () => undefined,
    );
    return () => {
      alive = false;
    };
  }, []);
  return ips;
}

function SeenResolume() {
  const t = useT();
  const outputs = useStore((s) => s.resolumeInstances);
  const sources = useOscNet((n) => n.sources);
  const localIps = useOscNet((n) => n.localIps);
  const own = useOwnAddresses();
  const senders = unmatchedResolume(sources, outputs, localIps);
  const out = outputForSender(outputs, sources);
  if (!senders.length || !out) return null;
  const use = (ip: string) => {
    const host = own.includes(ip) || localIps.includes(ip) ? "127.0.0.1" : ip;
    useStore.getState().updateResolume(out.id, { host });
    oscNet.clearOscTest(out.id);
    setTimeout(() => void oscNet.testOscOut(out.id), USE_IP_TEST_AFTER_MS);
  };
  return (
    <>
      {senders.map((x) => (
        <div key={x.ip} className="osc-line warn" data-testid="osc-seen-resolume">
          <span>{t("osc.seenResolume", { ip: x.ip, name: out.name })}</span>
          <button className="btn sm" data-testid="osc-use-ip" onClick={() => use(x.ip)}>
            {t("osc.useIp", { ip: x.ip })}
          </button>
        </div>
      ))}
    </>
  );
}

function HelpFooter() {
  const t = useT();
  const lines = [t("osc.helpSameMachine", { ip: "127.0.0.1" }), t("osc.helpTwoMachines"), t("osc.helpStep1"), t("osc.helpStep2"), t("osc.helpStep3"), t("osc.helpNote")];
  return (
    <div className="osc-footer">
      <span>{t("osc.helpShort")}</span>
      <HelpTip text={lines.join("\n")} testid="osc-help">
        <div className="osc-help">
          {lines.map((l) => (
            <div key={l}>{l}</div>
          ))}
        </div>
      </HelpTip>
    </div>
  );
}

export function OscPanel() {
  const t = useT();
  const outputs = useStore((s) => s.resolumeInstances);
  return (
    <PanelFrame
      title={t("osc.title")}
      testid="panel-resolume"
      onHide={() => useStore.getState().setPanel("resolume", false)}
      tools={
        <button className="iconbtn" title={t("osc.add")} data-testid="osc-add" onClick={() => useStore.getState().addResolume()}>
          <Icon name="plus" size={13} />
        </button>
      }
    >
      <div className="osc-panel">
        <SeenResolume />
        {outputs.map((o) => (
          <OutputCard key={o.id} out={o} removable={outputs.length > 1} />
        ))}
        <HelpFooter />
      </div>
    </PanelFrame>
  );
}
