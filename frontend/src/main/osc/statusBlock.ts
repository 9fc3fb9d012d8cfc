// The status block under an OSC output: what is wrong with the host, the route, the last search and the last link
// test or the send statistics, in the words the user sees. Pure: the card passes in what the checks know.
import { t } from "../../shared/texts/lang";
import { failing, isLoopback, normalizeHost, targetKey, type TargetStats } from "./host";
import type { FindResult, LinkTest } from "./oscNet";
import { FIND_SHOWN_MS } from "./oscNet";

export type StatusLevel = "ok" | "warn" | "err" | "info";
export interface StatusLine {
  level: StatusLevel;
  text: string;
  hint?: string;
  list?: string[];
  testid: string;
}

export interface RouteInfo {
  sameSubnet?: boolean;
  via?: string | null;
  local?: { name?: string; ip: string }[];
}

export interface StatusInput {
  out: { host: string; port: unknown };
  test: LinkTest | undefined;
  find: FindResult | undefined;
  stats: Record<string, TargetStats>;
  route: RouteInfo | null;
  localIps: readonly string[];
  inPort: number;
  webRunning: boolean;
  webPort: number;
  isMac: boolean;
  now: number;
}

const ERROR_HINTS: Record<string, (host: string, isMac: boolean) => string | undefined> = {
  host_unreachable: (_h, mac) => t(mac ? "osc.errHostUnreachableMac" : "osc.errHostUnreachable"),
  network_unreachable: (host) => t("osc.errNetworkUnreachable", { host }),
  permission: () => t("osc.errPermission"),
  resolve: (host) => t("osc.errResolve", { host }),
  app: () => undefined,
};

export function errorHint(kind: string | null | undefined, host: string, isMac: boolean): string | undefined {
  const hint = ERROR_HINTS[kind ?? ""];
  return hint ? hint(host, isMac) : t("osc.errOther");
}

// This computer's address on the way to the host: the interface the route names, else the first one.
export function ownAddress(route: RouteInfo | null, localIps: readonly string[]): string | null {
  const local = route?.local ?? [];
  return local.find((l) => l.name && l.name === route?.via)?.ip ?? local[0]?.ip ?? localIps[0] ?? null;
}

export function statusLines(c: StatusInput): StatusLine[] {
  const h = normalizeHost(c.out.host);
  const port = Number(c.out.port);
  const lines: StatusLine[] = [];
  if (h.host === "") lines.push({ level: "warn", text: t("osc.needHost"), testid: "osc-need-host" });
  else if (!h.valid) lines.push({ level: "err", text: t("osc.hostInvalid"), testid: "osc-host-invalid" });
  const ips = c.localIps.length ? c.localIps.join(", ") : "—";
  if (h.valid && !isLoopback(h.host) && c.route && c.route.sameSubnet === false) lines.push({ level: "warn", text: t("osc.subnetWarn", { host: h.host, ips }), testid: "osc-subnet" });

  const me = ownAddress(c.route, c.localIps);
  if (c.find && c.find.state !== "finding" && c.now - c.find.at < FIND_SHOWN_MS) {
    if (c.find.state === "found") lines.push({ level: "ok", text: t("osc.foundAt", { host: c.find.host, port: c.find.port }), testid: "osc-found" });
    else lines.push({ level: "warn", text: t("osc.notFound", { ip: me ?? "127.0.0.1", inPort: c.inPort }), testid: "osc-not-found" });
  }

  const key = targetKey({ host: h.host, port });
  const test = c.test && c.test.target === key ? c.test : undefined;
  const st = c.stats[key];
  const local = Boolean(test?.localTarget) || isLoopback(h.host);
  if (test?.state === "testing") lines.push({ level: "info", text: t("osc.testing"), testid: "osc-testing" });
  else if (test?.state === "self") lines.push({ level: "err", text: t("osc.resultSelf", { port }), testid: "osc-result-self" });
  else if (failing(st) || test?.state === "error") {
    const fromStats = failing(st);
    const error = (fromStats ? st?.lastError : test?.error) || "?";
    lines.push({ level: "err", text: t("osc.resultError", { error }), hint: errorHint(fromStats ? st?.kind : test?.kind, h.host, c.isMac), testid: "osc-result-error" });
  } else if (test?.state === "echo") lines.push({ level: "ok", text: t("osc.resultEcho"), testid: "osc-result-echo" });
  else if (test?.state === "no_echo") {
    const present = test.neighbor?.present;
    if (present === false) lines.push({ level: "err", text: t("osc.resultNoHost", { host: h.host, ips }), testid: "osc-result-nohost" });
    else {
      const target = key;
      const head = present === true ? t("osc.resultReached", { host: h.host, target }) : local ? t("osc.resultNoEchoLocal", { target }) : t("osc.resultNoEcho", { target });
      const list = [t("osc.checkInput", { port })];
      if (!local) {
        const url = `http://${me ?? "<IP>"}:${c.webPort}/win`;
        list.push(c.webRunning && me ? t("osc.checkFirewallWin", { url }) : t("osc.checkFirewallWinOff", { url }));
      }
      list.push(t("osc.checkMonitor"));
      list.push(t("osc.checkOutgoing", { ip: local ? "127.0.0.1" : (me ?? "?"), inPort: c.inPort }));
      lines.push({ level: "warn", text: head, list, testid: "osc-result-noecho" });
    }
  }
  return lines;
}

// The count of sent messages and errors under the status block.
export function statsText(st: TargetStats | undefined): { text: string; failing: boolean } {
  if (!st) return { text: t("osc.statsNone"), failing: false };
  const text = t("osc.stats", { n: st.sent }) + (st.errors ? ` · ${t("osc.statsErr", { n: st.errors })}` : "");
  return { text, failing: failing(st) };
}
