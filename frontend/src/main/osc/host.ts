// Host and target texts of the OSC outputs. Users paste whatever they have at hand (an osc:// link, an address
// typed with a numeric keypad's comma), so every field goes through normalizeHost before anything reaches the
// back end.

export interface NormalizedHost {
  host: string;
  port: number | null;
  valid: boolean;
}

const DOTTED = /^\d+(\.\d+){3}$/;
const NAME = /^[a-z0-9](?:[a-z0-9.-]*[a-z0-9])?$/i;

export function isValidHost(host: string): boolean {
  if (!host) return false;
  if (/^[\d.]+$/.test(host)) return DOTTED.test(host) && host.split(".").every((g) => Number(g) <= 255);
  return NAME.test(host);
}

export function validPort(port: unknown): port is number {
  return typeof port === "number" && Number.isInteger(port) && port >= 1 && port <= 65535;
}

export function normalizeHost(text: string | null | undefined): NormalizedHost {
  let s = String(text ?? "").trim();
  s = s.replace(/^[a-z]+:\/\//i, "");
  const slash = s.indexOf("/");
  if (slash >= 0) s = s.slice(0, slash);
  let port: number | null = null;
  const hp = /^([^:]*):(\d{1,5})$/.exec(s);
  if (hp) {
    s = hp[1];
    port = Number(hp[2]);
  }
  const groups = /^\s*(\d{1,3})\s*[,;]\s*(\d{1,3})\s*[,;]\s*(\d{1,3})\s*[,;]\s*(\d{1,3})\s*$/.exec(s);
  if (groups) s = groups.slice(1).join(".");
  const host = s.replace(/\s+/g, "");
  return { host, port: validPort(port) ? port : null, valid: isValidHost(host) };
}

export function isLoopback(host: string | null | undefined): boolean {
  const h = String(host ?? "").trim().toLowerCase();
  return h.startsWith("127.") || h === "localhost" || h === "::1" || h === "0.0.0.0";
}

export function targetKey(t: { host: string | null | undefined; port: unknown }): string {
  return `${String(t.host ?? "").trim()}:${Number(t.port)}`;
}

export interface TargetStats {
  target: string;
  sent: number;
  errors: number;
  lastError?: string | null;
  kind?: string | null;
  lastOkAgoMs?: number | null;
  lastErrAgoMs?: number | null;
}

// The last thing that happened to this target was an error.
export function failing(s: TargetStats | null | undefined): boolean {
  if (!s || s.lastErrAgoMs == null) return false;
  return s.lastOkAgoMs == null || s.lastErrAgoMs < s.lastOkAgoMs;
}
