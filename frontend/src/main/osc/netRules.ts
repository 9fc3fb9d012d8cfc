// Pure rules of the OSC network checks: which port this program listens on, where Resolume answers, whether its
// answers can reach us, and which hosts and ports the search probes.
import { isLoopback, normalizeHost, validPort } from "./host";

export interface ResolumePrefs {
  found: boolean;
  product?: string | null;
  inputOn?: boolean;
  inputPort?: number | null;
  outOn?: boolean;
  outHost?: string | null;
  outPort?: number | null;
}

export interface OscSource {
  ip: string;
  port: number;
  agoMs: number;
  count: number;
  resolume: boolean;
}

export interface OutputTarget {
  id?: string;
  name?: string;
  host: string;
  port: number;
}

export interface PortState {
  oscInputs?: { port?: number | null }[];
  ltc?: { oscInputPort?: number | null } | null;
  resolumeInstances?: OutputTarget[];
}

export const SOURCE_FRESH_MS = 15_000;
export const DEFAULT_IN_PORT = 7000;

// As it stands: the checks compare the user's value, the listener start cleans it up itself.
export function inputPortInUse(s: PortState): number {
  const first = s.oscInputs?.[0]?.port;
  if (first) return first;
  return s.ltc?.oscInputPort || DEFAULT_IN_PORT;
}

export function listenerPort(s: PortState): number {
  const p = Math.round(Number(inputPortInUse(s)));
  return validPort(p) ? p : DEFAULT_IN_PORT;
}

// This computer, in the sense of the port checks: loopback or one of its own addresses.
export function isLocalHost(host: string | null | undefined, localIps: readonly string[]): boolean {
  const h = normalizeHost(host).host.toLowerCase();
  if (h === "localhost" || h === "::1" || /^127\.\d+\.\d+\.\d+$/.test(h)) return true;
  return h !== "" && localIps.includes(h);
}

function isThisComputer(host: string | null | undefined, localIps: readonly string[]): boolean {
  const h = normalizeHost(host).host;
  return isLoopback(h) || localIps.includes(h);
}

// The port of this computer on which Resolume sends its answers and nothing listens yet, else 0.
export function resAnswersPort(s: PortState, prefs: ResolumePrefs | null, localIps: readonly string[]): number {
  if (!prefs?.found || !prefs.outOn || !validPort(prefs.outPort)) return 0;
  const port = prefs.outPort;
  if (!isThisComputer(prefs.outHost, localIps)) return 0;
  if (port === inputPortInUse(s) || port === prefs.inputPort) return 0;
  const taken = (s.resolumeInstances ?? []).some((o) => Number(o.port) === port && isThisComputer(o.host, localIps));
  return taken ? 0 : port;
}

export interface HearingState {
  sources: readonly OscSource[];
  resolume: ResolumePrefs | null;
  localIps: readonly string[];
  alsoIn: number;
}

export function canHearResolume(net: HearingState, inPort: number): boolean {
  if (net.sources.some((x) => x.resolume && x.agoMs < SOURCE_FRESH_MS)) return true;
  const r = net.resolume;
  if (!r?.found || !r.outOn || !isThisComputer(r.outHost, net.localIps)) return false;
  return r.outPort === inPort || (net.alsoIn !== 0 && net.alsoIn === r.outPort);
}

export const FIND_PORTS = [7000, 7001, 7002, 7003, 7004, 7005, 7010, 8000, 8001, 9000, 9001, 10000];
export const FIND_HOST_LIMIT = 4;

export function findCandidates(sources: readonly OscSource[], out: { host: string; port: unknown }): { hosts: string[]; ports: number[] } {
  const own = normalizeHost(out.host);
  const hosts = [...sources.filter((x) => x.resolume).map((x) => x.ip), ...(own.valid ? [own.host] : []), "127.0.0.1", ...sources.map((x) => x.ip)];
  const ports = [Number(out.port), ...FIND_PORTS].filter(validPort);
  return { hosts: [...new Set(hosts)].slice(0, FIND_HOST_LIMIT), ports: [...new Set(ports)] };
}

// Senders flagged as Resolume that no output points to.
export function unmatchedResolume(sources: readonly OscSource[], outputs: readonly OutputTarget[], localIps: readonly string[]): OscSource[] {
  const same = (host: string, ip: string) => {
    const h = normalizeHost(host).host;
    return h === ip || (isThisComputer(h, localIps) && isThisComputer(ip, localIps));
  };
  return sources.filter((x) => x.resolume && !outputs.some((o) => same(o.host, x.ip)));
}
