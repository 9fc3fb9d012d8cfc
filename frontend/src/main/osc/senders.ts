// Who may change the show over OSC. Auto-assign, learn, the picker and the recorder's Resolume source take a
// message only from the host of an OSC output that is ON: that is where the user said Resolume runs. Resolume
// on this computer sends from the loopback address, so an ON output pointing at this computer also admits
// 127.0.0.1. Any other machine on the network is only listed.
import { normalizeHost } from "./host";
import { isLocalHost } from "./netRules";

// A sender is an IPv4 address and a port ("192.168.1.20:7000"); anything longer is not one.
export const SENDER_TEXT_MAX = 21;
const LOOPBACK_SENDER = "127.0.0.1";

export interface SenderOutput {
  host: string;
  connected: boolean;
}

export interface SenderRules {
  addresses: ReadonlySet<string>;
  loopback: boolean;
}

// Dotted IPv4 text in its plain form ("192.168.001.20" is not one), else null.
export function ipv4Text(text: string): string | null {
  const m = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/.exec(text);
  if (!m) return null;
  const parts = m.slice(1).map(Number);
  if (parts.some((p, i) => p > 255 || String(p) !== m[i + 1])) return null;
  return parts.join(".");
}

// The address of a sender text, or null when it is none.
export function senderAddress(from: unknown): string | null {
  if (typeof from !== "string" || from.length > SENDER_TEXT_MAX) return null;
  const m = /^([\d.]+):(\d{1,5})$/.exec(from);
  if (!m || Number(m[2]) > 65535) return null;
  return ipv4Text(m[1]!);
}

// The host names of ON outputs that need a lookup before their senders can be recognised.
export function namesToResolve(outputs: readonly SenderOutput[]): string[] {
  const names = new Set<string>();
  for (const o of outputs) {
    if (!o.connected) continue;
    const h = normalizeHost(o.host);
    if (h.valid && !ipv4Text(h.host)) names.add(h.host.toLowerCase());
  }
  return [...names];
}

// `resolved` holds the addresses each host name stood for when its output last changed.
export function senderRules(outputs: readonly SenderOutput[], resolved: Readonly<Record<string, readonly string[]>>, localIps: readonly string[]): SenderRules {
  const addresses = new Set<string>();
  let loopback = false;
  for (const o of outputs) {
    if (!o.connected) continue;
    const h = normalizeHost(o.host).host.toLowerCase();
    if (!h) continue;
    const literal = ipv4Text(h);
    for (const ip of literal ? [literal] : (resolved[h] ?? [])) {
      addresses.add(ip);
      if (isLocalHost(ip, localIps)) loopback = true;
    }
    if (isLocalHost(h, localIps)) loopback = true;
  }
  return { addresses, loopback };
}

export function senderAccepted(from: unknown, rules: SenderRules): boolean {
  const ip = senderAddress(from);
  if (ip === null) return false;
  return rules.addresses.has(ip) || (rules.loopback && ip === LOOPBACK_SENDER);
}

// A text of the outside world as one short line of the monitor.
export function shownText(value: unknown, max: number): string {
  const s = typeof value === "string" ? value : value == null ? "" : JSON.stringify(value) ?? "";
  const line = s.replace(/[\u0000-\u001f\u007f]/g, " ");
  return line.length > max ? `${line.slice(0, max)}…` : line;
}
