// The web remote panel's own state: the port field, the interface list and diagnosis (refreshed on opening,
// every 2 s while the server runs and on demand), start and stop, the firewall repair and the copied address.
import { useCallback, useEffect, useRef, useState } from "react";
import { lang } from "../../shared/texts/lang";
import { bridge } from "../bridge";
import { dialogs } from "../dialogs/dialogQueue";
import { pushLog } from "../store/log";
import { useStore } from "../store/store";
import type { CoreApi } from "../store/types";
import { copyText } from "../ui/copyText";
import { safeGet, safeSet } from "../../shared/storage";
import { refreshInterfaces, toFirewall } from "./webRemoteData";
import { readWebPort, refreshEveryMs, typedPort, WEB_PORT_KEY, type Line, type Tone, type WebDiag, type WebIface } from "./webRemoteRules";

const api = useStore as unknown as CoreApi;
const log = (dir: string, key: string, params?: Record<string, unknown>) => pushLog(api, dir, lang.t(key, params));
const errorOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

export function useWebRemotePanel() {
  const running = useStore((s) => s.webRemoteRunning);
  const runningPort = useStore((s) => s.webRemotePort);
  const [port, setPort] = useState(() => readWebPort(safeGet(WEB_PORT_KEY)));
  const [portText, setPortText] = useState(() => String(port));
  const [ifaces, setIfaces] = useState<WebIface[]>([]);
  const [diag, setDiag] = useState<WebDiag | null>(null);
  const [starting, setStarting] = useState(false);
  const [fixing, setFixing] = useState(false);
  const [fwMessage, setFwMessage] = useState<(Line & { tone: Tone }) | null>(null);
  const [copied, setCopied] = useState<string | null>(null);
  const alive = useRef(true);
  const busy = useRef({ starting: false, fixing: false });

  const refresh = useCallback(async () => {
    const got = await refreshInterfaces(bridge);
    if (!alive.current) return;
    if (got.diag) setDiag(got.diag);
    setIfaces(got.ifaces);
  }, []);

  useEffect(() => {
    alive.current = true;
    void refresh();
    return () => {
      alive.current = false;
    };
  }, [refresh]);
  const every = refreshEveryMs(running, !!diag?.key);
  useEffect(() => {
    if (every === null) return;
    const timer = setInterval(() => void refresh(), every);
    return () => clearInterval(timer);
  }, [every, refresh]);

  const changePort = (value: string) => {
    setPortText(value);
    const n = typedPort(value);
    if (n === null) return;
    setPort(n);
    safeSet(WEB_PORT_KEY, String(n));
  };

  const start = async () => {
    if (busy.current.starting) return;
    busy.current.starting = true;
    setStarting(true);
    try {
      const url = await bridge.webStart(port);
      useStore.getState().setWebRemoteRunning(true, port);
      void refresh();
      log("·", "remote.logStarted", { url: String(url) });
    } catch (e) {
      const error = errorOf(e);
      log("!", "remote.logFailed", { error });
      void dialogs.alert(lang.t("remote.startFailedTitle"), lang.t("remote.startFailedMsg", { error, port }), "error");
    } finally {
      busy.current.starting = false;
      if (alive.current) setStarting(false);
    }
  };

  const stop = async () => {
    try {
      await bridge.webStop();
      useStore.getState().setWebRemoteRunning(false);
      log("·", "remote.logStopped");
    } catch (e) {
      log("!", "remote.logStopFailed", { error: errorOf(e) });
    }
  };

  const fixFirewall = async () => {
    if (busy.current.fixing) return;
    busy.current.fixing = true;
    setFixing(true);
    setFwMessage({ key: "remote.fwAllowing", tone: "warn" });
    try {
      const firewall = toFirewall(await bridge.webFixFirewall());
      if (!alive.current) return;
      setDiag((d) => (d ? { ...d, firewall } : d));
      setFwMessage({ key: "remote.fwDone", tone: "ok" });
    } catch (e) {
      const error = errorOf(e);
      if (alive.current) setFwMessage(error === "canceled" ? { key: "remote.fwCanceled", tone: "warn" } : { key: "remote.fwFailed", params: { error }, tone: "err" });
    } finally {
      busy.current.fixing = false;
      if (alive.current) setFixing(false);
    }
  };

  const copyTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (copyTimer.current && clearTimeout(copyTimer.current)), []);
  const copy = async (text: string) => {
    if (!(await copyText(text)) || !alive.current) return;
    setCopied(text);
    if (copyTimer.current) clearTimeout(copyTimer.current);
    copyTimer.current = setTimeout(() => setCopied(null), 1200);
  };

  return { running, port, portText, shownPort: running ? (runningPort ?? port) : port, ifaces, diag, starting, fixing, fwMessage, copied, refresh, changePort, start, stop, fixFirewall, copy };
}

export type WebRemotePanelState = ReturnType<typeof useWebRemotePanel>;
