// The back end's answers about the web remote, read defensively, and the interface list with its fall-backs:
// the diagnosis, then the plain interface list, then the one local address.
import type { WebClient, WebDiag, WebFirewall, WebIface } from "./webRemoteRules";

const obj = (v: unknown): Record<string, unknown> | null => (v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : null);
const str = (v: unknown) => (typeof v === "string" ? v : "");
const optStr = (v: unknown) => (typeof v === "string" && v ? v : undefined);

export function toIfaces(v: unknown): WebIface[] {
  if (!Array.isArray(v)) return [];
  return v.flatMap((e) => {
    const o = obj(e);
    if (!o || !str(o.ip)) return [];
    return [{ name: str(o.name), ip: str(o.ip), kind: str(o.kind) || "lan", port: optStr(o.port), netmask: optStr(o.netmask) }];
  });
}

function toClients(v: unknown): WebClient[] {
  if (!Array.isArray(v)) return [];
  return v.flatMap((e) => {
    const o = obj(e);
    if (!o) return [];
    return [{ ip: str(o.ip), device: str(o.device), agoMs: Number(o.agoMs) || 0, hits: Number(o.hits) || 0, path: str(o.path), local: o.local === true }];
  });
}

export function toFirewall(v: unknown): WebFirewall | null {
  const o = obj(v);
  if (!o) return null;
  return { supported: o.supported === true, enabled: typeof o.enabled === "boolean" ? o.enabled : null, blockAll: o.blockAll === true, app: str(o.app), appPath: str(o.appPath) };
}

export function toDiag(v: unknown): WebDiag | null {
  const o = obj(v);
  if (!o) return null;
  const port = Number(o.port);
  return { running: o.running === true, port: Number.isInteger(port) && port > 0 ? port : null, ifaces: toIfaces(o.ifaces), clients: toClients(o.clients), firewall: toFirewall(o.firewall), key: optStr(o.key) ?? null };
}

export interface IfaceSource {
  webDiag(): Promise<unknown>;
  webListIps(): Promise<unknown>;
  webLocalIp(): Promise<string>;
}

export async function refreshInterfaces(src: IfaceSource): Promise<{ ifaces: WebIface[]; diag: WebDiag | null }> {
  let diag: WebDiag | null = null;
  try {
    diag = toDiag(await src.webDiag());
    if (diag && diag.ifaces.length) return { ifaces: diag.ifaces, diag };
  } catch {
    /* next source */
  }
  try {
    const listed = toIfaces(await src.webListIps());
    if (listed.length) return { ifaces: listed, diag };
  } catch {
    /* next source */
  }
  let ip = "";
  try {
    ip = str(await src.webLocalIp());
  } catch {
    /* the loopback address below */
  }
  return { ifaces: [{ name: "local", ip: ip || "127.0.0.1", kind: "lan" }], diag };
}
