// Pure rules of backup: the settings and status records as the back end sends them, the backup state shared by
// the panel and the title bar's chip, and the panel's texts (state, sync, roles, modes, positions).
import { formatTc, rateOf } from "../../shared/timecode";

export interface BackupConfig {
  enabled: boolean;
  group: string;
  role: number;
  name: string;
  peers: string[];
  follow: boolean;
}

export interface BackupMachine {
  id?: string;
  name?: string;
  ip?: string;
  role?: number;
  alive?: boolean;
  chasing?: boolean;
  src?: string;
  pos?: number;
  fps?: number;
  running?: boolean;
  sameShow?: boolean;
}

export interface BackupSource {
  id?: string;
  name?: string;
  src?: string;
  pos?: number;
  fps?: number;
  running?: boolean;
  folder?: string | null;
  ms?: number;
}

export interface BackupStatus {
  me?: BackupMachine;
  targets?: { mine?: number; others?: number; senders?: string[] };
  held?: number;
  replayed?: number;
  source?: BackupSource | null;
  peers?: BackupMachine[];
  sync?: { state?: string; from?: string; audio?: number; of?: number; error?: string } | null;
  udpPort?: number;
  httpPort?: number;
}

export type BackupState = "off" | "alone" | "standby" | "send";

const isObj = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

// The store holds what the back end answered; anything that is not an object reads as nothing.
export const asConfig = (v: unknown): BackupConfig | null => (isObj(v) ? (v as unknown as BackupConfig) : null);
export const asStatus = (v: unknown): BackupStatus | null => (isObj(v) ? (v as BackupStatus) : null);

const peersOf = (st: BackupStatus | null): BackupMachine[] => (Array.isArray(st?.peers) ? st.peers.filter(isObj) : []);
const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);

export function backupState(config: unknown, status: unknown): BackupState {
  const c = asConfig(config);
  if (!c?.enabled) return "off";
  const st = asStatus(status);
  if (!st || !peersOf(st).some((p) => p.alive)) return "alone";
  if (num(st.targets?.others) > 0 && num(st.targets?.mine) === 0) return "standby";
  return "send";
}

export const BADGE_KEYS: Record<BackupState, string | null> = {
  off: null,
  alone: "backup.badgeAlone",
  standby: "backup.badgeStandby",
  send: "backup.badgeSend",
};

export interface Line {
  key: string;
  params?: Record<string, unknown>;
}

const senders = (st: BackupStatus | null) => {
  const list = Array.isArray(st?.targets?.senders) ? st.targets.senders.filter((s) => typeof s === "string" && s) : [];
  return list.length ? list.join(", ") : "?";
};

export function stateLine(config: unknown, status: unknown): Line & { tone: "warn" | "ok" } {
  const st = asStatus(status);
  switch (backupState(config, status)) {
    case "off":
      return { key: "backup.stateOff", tone: "warn" };
    case "alone":
      return { key: "backup.stateAlone", tone: "warn" };
    case "standby":
      return { key: "backup.stateStandby", params: { name: senders(st) }, tone: "warn" };
    default:
      return num(st?.targets?.others) > 0 ? { key: "backup.stateMixed", params: { name: senders(st) }, tone: "ok" } : { key: "backup.stateSending", tone: "ok" };
  }
}

// The show synchronisation line; null when it is not shown (off, not following, no status yet).
export function syncLine(config: unknown, status: unknown): Line | null {
  const c = asConfig(config);
  const st = asStatus(status);
  if (!c?.enabled || !c.follow || !st) return null;
  const src = isObj(st.source) ? st.source : null;
  if (!src) return { key: "backup.syncLeader" };
  const sync = isObj(st.sync) ? st.sync : null;
  const name = sync?.from || src.name || "?";
  switch (sync?.state) {
    case "fetching":
      return num(sync.of) > 0 ? { key: "backup.syncFetchingSongs", params: { name, n: num(sync.audio), of: num(sync.of) } } : { key: "backup.syncFetching", params: { name } };
    case "error":
      return { key: "backup.syncError", params: { name, error: sync.error ?? "" } };
    case "applied":
    case "same":
    case "received":
      return { key: "backup.syncOk", params: { name } };
    default:
      return { key: "backup.syncWaiting", params: { name: src.name ?? "?" } };
  }
}

export const roleKey = (role: unknown): string => (role === 1 ? "backup.roleMain" : role === 2 ? "backup.roleBackup1" : "backup.roleBackup2");

export function modeKey(m: { src?: unknown; running?: unknown }): string {
  if (m.src === "ltc") return m.running ? "backup.modeLtc" : "backup.modeLtcNoSignal";
  return m.src === "clock" ? "backup.modePlay" : "backup.modeStopped";
}

export const positionTc = (m: { pos?: unknown; fps?: unknown }): string => formatTc(Math.max(0, Math.round(num(m.pos))), rateOf(m.fps));

// The peers field: addresses split at white space, commas and semicolons, blanks dropped.
export const splitPeers = (text: string): string[] =>
  text
    .split(/[\s,;]+/)
    .map((s) => s.trim())
    .filter(Boolean);

export const joinPeers = (peers: unknown): string => (Array.isArray(peers) ? peers.filter((p) => typeof p === "string").join(", ") : "");

export type DotState = "on" | "off" | "err";

export interface MachineLine {
  key: string;
  name: string;
  ip: string;
  roleKey: string;
  alive: boolean;
  dot: DotState;
  mode: Line;
  position: string | null;
  otherShow: boolean;
}

export function machineLines(status: unknown): MachineLine[] {
  return peersOf(asStatus(status)).map((p, i) => {
    const alive = !!p.alive;
    return {
      key: `${p.id ?? ""}:${i}`,
      name: String(p.name ?? ""),
      ip: String(p.ip ?? ""),
      roleKey: roleKey(p.role),
      alive,
      dot: alive ? (p.chasing ? "on" : "off") : "err",
      mode: alive ? { key: modeKey(p) } : { key: "backup.gone" },
      position: alive ? positionTc(p) : null,
      otherShow: alive && p.sameShow === false,
    };
  });
}

export const helpPorts = (status: unknown) => {
  const st = asStatus(status);
  return { udp: num(st?.udpPort) || 40404, tcp: num(st?.httpPort) || 40405 };
};

export const countersLine = (status: unknown): Line | null => {
  const st = asStatus(status);
  const held = num(st?.held);
  const replayed = num(st?.replayed);
  return held > 0 || replayed > 0 ? { key: "backup.counters", params: { held, replayed } } : null;
};
