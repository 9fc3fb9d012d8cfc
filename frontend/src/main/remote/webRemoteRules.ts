// Pure rules of the web remote panel: the stored port, subnet and age texts, interface and device labels, the
// firewall line and the addresses a phone opens.
export const WEB_PORT_KEY = "ksrn.webPort";
export const DEFAULT_WEB_PORT = 4040;

// How often the panel asks the server again: every 2 s while it runs, and sooner while the access key is unknown
// (a failed `web_diag`), since no address can be shown until it is.
export function refreshEveryMs(running: boolean, keyKnown: boolean): number | null {
  if (!running) return null;
  return keyKnown ? 2000 : 500;
}

export interface WebIface {
  name: string;
  ip: string;
  kind: string;
  port?: string;
  netmask?: string;
}
export interface WebClient {
  ip: string;
  device: string;
  agoMs: number;
  hits: number;
  path: string;
  local: boolean;
}
export interface WebFirewall {
  supported: boolean;
  enabled: boolean | null; // null: the state could not be read
  blockAll: boolean;
  app: string;
  appPath: string;
}
export interface WebDiag {
  running: boolean;
  port: number | null;
  ifaces: WebIface[];
  clients: WebClient[];
  firewall: WebFirewall | null;
  // The server's access key: phones need it in the address they open; null until the back end told it.
  key: string | null;
}
export type Tone = "ok" | "warn" | "err";
export interface Line {
  key: string;
  params?: Record<string, unknown>;
}

const validPort = (n: number) => Number.isInteger(n) && n >= 1 && n <= 65535;

export function readWebPort(raw: string | null | undefined): number {
  const n = /^\s*\d+\s*$/.test(raw ?? "") ? parseInt(raw!, 10) : NaN;
  return validPort(n) ? n : DEFAULT_WEB_PORT;
}

// What the port field takes from a typed value: any finite integer (the back end refuses bad ones at start).
export function typedPort(value: string): number | null {
  if (value.trim() === "") return null;
  const n = Number(value);
  return Number.isInteger(n) ? n : null;
}

const QUAD = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/;
function quad(text: string | undefined): number[] | null {
  const m = QUAD.exec(text ?? "");
  if (!m) return null;
  const parts = m.slice(1).map(Number);
  return parts.every((n) => n <= 255) ? parts : null;
}

export function subnetText(ip: string | undefined, netmask: string | undefined): string {
  const a = quad(ip);
  const m = quad(netmask);
  if (!a || !m) return ip ?? "";
  const bits = m.reduce((sum, n) => sum + n.toString(2).replace(/0/g, "").length, 0);
  if (bits === 24) return `${a.slice(0, 3).join(".")}.x`;
  if (bits === 16) return `${a.slice(0, 2).join(".")}.x.x`;
  return `${a.map((n, i) => n & m[i]!).join(".")}/${bits}`;
}

export function ageText(ms: number): Line {
  const n = Math.round(ms / 1000);
  if (n < 3) return { key: "remote.agoNow" };
  if (n < 90) return { key: "remote.agoSec", params: { n } };
  return { key: "remote.agoMin", params: { n: Math.round(n / 60) } };
}

const KINDS: Record<string, string> = {
  ethernet: "remote.kindEthernet",
  wifi: "remote.kindWifi",
  hotspot: "remote.kindHotspot",
  iphone: "remote.kindIphone",
  usb: "remote.kindUsb",
  bridge: "remote.kindBridge",
  direct: "remote.kindDirect",
  lan: "remote.kindLan",
};
const DEVICES: Record<string, string> = {
  iphone: "remote.devIphone",
  ipad: "remote.devIpad",
  android: "remote.devAndroid",
  windows: "remote.devWindows",
  mac: "remote.devMac",
  linux: "remote.devLinux",
  other: "remote.devOther",
};
export const kindLabelKey = (kind: unknown) => (typeof kind === "string" && Object.hasOwn(KINDS, kind) ? KINDS[kind]! : "remote.kindLan");
export const deviceLabelKey = (device: unknown) => (typeof device === "string" && Object.hasOwn(DEVICES, device) ? DEVICES[device]! : "remote.devOther");

// The key travels in the fragment, which browsers never send, so it stays out of request lines and server logs;
// the page path goes before it, or it would end up inside the fragment.
const origin = (ip: string, port: number) => `http://${ip}:${port}`;
const keyed = (path: string, key: string) => `${path}#k=${encodeURIComponent(key)}`;
export const pageAddress = (ip: string, port: number, key: string) => keyed(`${origin(ip, port)}/`, key);
export const reviewAddress = (ip: string, port: number, key: string) => keyed(`${origin(ip, port)}/review`, key);
// The Windows set-up page is opened on the PC that runs the video software and needs no key.
export const windowsAddress = (ip: string, port: number) => `${origin(ip, port)}/win`;

// The firewall line while the server runs: only when the firewall is supported and on, or its state could
// not be read (the repair reads it with the administrator's rights).
export function firewallLine(fw: WebFirewall | null | undefined): (Line & { tone: Tone; fixable: boolean }) | null {
  if (!fw || !fw.supported || fw.enabled === false) return null;
  if (fw.enabled === null) return { key: "remote.fwUnknown", tone: "warn", fixable: true };
  const allowed = fw.app === "allowed";
  const key = fw.blockAll ? "remote.fwBlockAll" : fw.app === "blocked" ? "remote.fwBlocked" : allowed ? "remote.fwAllowed" : "remote.fwOn";
  const tone: Tone = fw.blockAll || fw.app === "blocked" ? "err" : allowed ? "ok" : "warn";
  return { key, tone, fixable: !(allowed && !fw.blockAll) };
}

// The devices that reached the server from elsewhere, most recent first as the back end lists them.
export const otherClients = (clients: readonly WebClient[]) => clients.filter((c) => !c.local).slice(0, 8);
