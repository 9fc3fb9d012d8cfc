// One OSC output in the "Address OSC" panel: its switch, name, host and port, the port checks and the status
// block with the search and the link test.
import { useEffect, useState } from "react";
import { useT } from "../../shared/texts/react";
import { bridge } from "../bridge";
import { readWebPort, WEB_PORT_KEY } from "../remote/webRemoteRules";
import type { OscOutput } from "../store/records";
import { useStore } from "../store/store";
import { safeGet } from "../../shared/storage";
import { oscNet, useOscNet } from ".";
import { failing, isLoopback, normalizeHost, targetKey, validPort } from "./host";
import { inputPortInUse } from "./netRules";
import { FIND_SHOWN_MS } from "./oscNet";
import { OutputPortChecks } from "./PortFindings";
import { statsText, statusLines, type RouteInfo } from "./statusBlock";

export const ROUTE_CHECK_AFTER_MS = 400;
const isMac = () => typeof navigator !== "undefined" && /Mac/.test(`${navigator.platform} ${navigator.userAgent}`);

// Asked 400 ms after the host last changed, only for a valid host that is not this computer.
function useRouteCheck(host: string): RouteInfo | null {
  const [route, setRoute] = useState<RouteInfo | null>(null);
  useEffect(() => {
    const h = normalizeHost(host);
    setRoute(null);
    if (!h.valid || isLoopback(h.host)) return;
    let alive = true;
    const timer = setTimeout(() => {
      bridge.oscRouteCheck(h.host).then(
        (r) => alive && setRoute((r as RouteInfo) ?? null),
        () => undefined,
      );
    }, ROUTE_CHECK_AFTER_MS);
    return () => {
      alive = false;
      clearTimeout(timer);
    };
  }, [host]);
  return route;
}

// Typed text is kept until it is a port; the field shows the stored port again when it changes elsewhere.
function PortField({ port, onPort }: { port: number; onPort: (p: number) => void }) {
  const t = useT();
  const [text, setText] = useState(String(port));
  useEffect(() => setText(String(port)), [port]);
  return (
    <input
      className="osc-port"
      type="number"
      min={1}
      max={65535}
      title={t("osc.port")}
      data-testid="osc-port"
      value={text}
      onChange={(e) => {
        setText(e.target.value);
        const n = Number(e.target.value);
        if (e.target.value.trim() !== "" && validPort(n)) onPort(n);
      }}
      onBlur={() => setText(String(port))}
    />
  );
}

// A search result disappears once it is older than it may be shown.
function useFindExpiry(at: number | undefined) {
  const [, redraw] = useState(0);
  useEffect(() => {
    if (at === undefined) return;
    const left = at + FIND_SHOWN_MS - Date.now();
    if (left <= 0) return;
    const timer = setTimeout(() => redraw((n) => n + 1), left + 10);
    return () => clearTimeout(timer);
  }, [at]);
}

export function connectOutput(out: OscOutput): void {
  const s = useStore.getState();
  if (!out.connected) {
    const h = normalizeHost(out.host);
    const port = h.port ?? out.port;
    if (h.valid && (h.host !== out.host || port !== out.port)) s.updateResolume(out.id, { host: h.host, port });
  }
  s.connectResolume(out.id);
  const now = useStore.getState().resolumeInstances.find((o) => o.id === out.id);
  if (now?.connected) void oscNet.testOscOut(out.id);
  else oscNet.clearOscTest(out.id);
}

export function OutputCard({ out, removable }: { out: OscOutput; removable: boolean }) {
  const t = useT();
  const s = useStore.getState();
  const inPort = useStore((st) => inputPortInUse(st));
  const webRunning = useStore((st) => st.webRemoteRunning);
  const test = useOscNet((n) => n.tests[out.id]);
  const find = useOscNet((n) => n.finds[out.id]);
  const stats = useOscNet((n) => n.stats);
  const localIps = useOscNet((n) => n.localIps);
  const route = useRouteCheck(out.host);
  useFindExpiry(find?.at);
  const h = normalizeHost(out.host);
  const st = stats[targetKey({ host: h.host, port: out.port })];
  const dot = !out.connected ? "off" : failing(st) ? "err" : "on";
  const lines = statusLines({ out, test, find, stats, route, localIps, inPort, webRunning, webPort: readWebPort(safeGet(WEB_PORT_KEY)), isMac: isMac(), now: Date.now() });
  const count = statsText(st);
  const testing = test?.state === "testing";
  const finding = find?.state === "finding";

  return (
    <div className={`osc-card${out.connected ? " on" : ""}`} data-testid="osc-card" data-output={out.id}>
      <div className="osc-card-head">
        <span className={`osc-dot ${dot}`} data-testid="osc-dot" />
        <input className="osc-name" value={out.name} placeholder={t("osc.instanceName")} data-testid="osc-name" onChange={(e) => s.updateResolume(out.id, { name: e.target.value })} />
        <button className={`btn osc-connect${out.connected ? " on" : ""}`} data-testid="osc-connect" onClick={() => connectOutput(out)}>
          {out.connected ? t("osc.on") : t("osc.connect")}
        </button>
        {removable && (
          <button className="iconbtn" title={t("osc.remove")} data-testid="osc-remove" onClick={() => s.removeResolume(out.id)}>
            ×
          </button>
        )}
      </div>
      <div className="osc-card-fields">
        <input
          className={`osc-host${h.host !== "" && !h.valid ? " invalid" : ""}`}
          value={out.host}
          placeholder={t("osc.hostPlaceholder")}
          title={t("osc.host")}
          data-testid="osc-host"
          spellCheck={false}
          onChange={(e) => s.updateResolume(out.id, { host: e.target.value.replace(/\s+/g, "") })}
          onBlur={() => {
            const n = normalizeHost(out.host);
            const port = n.port ?? out.port;
            if (n.host !== out.host || port !== out.port) s.updateResolume(out.id, { host: n.host, port });
          }}
        />
        <PortField port={out.port} onPort={(port) => s.updateResolume(out.id, { port })} />
      </div>
      <OutputPortChecks out={out} />
      <div className="osc-status" data-testid="osc-status">
        {lines.map((l) => (
          <div key={l.testid} className={`osc-line ${l.level}`} data-testid={l.testid}>
            <span>{l.text}</span>
            {l.hint && <span className="osc-hint">{l.hint}</span>}
            {l.list && (
              <ul>
                {l.list.map((x) => (
                  <li key={x}>{x}</li>
                ))}
              </ul>
            )}
          </div>
        ))}
      </div>
      <div className="osc-stats-row">
        <span className={`osc-count${count.failing ? " err" : ""}`} data-testid="osc-stats">
          {count.text}
        </span>
        <span className="osc-actions">
          <button className="btn sm" title={t("osc.findTitle")} data-testid="osc-find" disabled={finding} onClick={() => void oscNet.findResolume(out.id)}>
            {finding ? t("osc.finding") : t("osc.find")}
          </button>
          <button className="btn sm" title={t("osc.testTitle")} data-testid="osc-test" disabled={!h.valid || testing} onClick={() => void oscNet.testOscOut(out.id)}>
            {t("osc.test")}
          </button>
        </span>
      </div>
    </div>
  );
}
