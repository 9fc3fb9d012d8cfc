// Records of the project document and their factories. Factories answer new records and touch no store.
import { presetById } from "../../shared/osc/presets";
import { inferValueType } from "../../shared/osc/valueTypes";
import { t } from "../../shared/texts/lang";
import { longId, shortId } from "./ids";

export type OscArgType = "int" | "float" | "string";
export interface OscArgRec {
  type: OscArgType | "bool";
  value: unknown;
}

export type TrackKind = "video" | "audio" | "rec";
export interface Track {
  id: string;
  name: string;
  kind: TrackKind;
  locked: boolean;
  [extra: string]: unknown;
}

export interface Folder {
  id: string;
  name: string;
  isFolder: true;
  color: string;
  offsetFrames: number;
  children: string[];
  tracks: Track[];
  collapsed?: boolean;
  [extra: string]: unknown;
}

export type CueMode = "trigger" | "hold" | "float";
export interface Cue {
  id: string;
  name: string;
  presetId: string;
  protocol: string;
  oscAddress: string;
  mode: CueMode;
  host: string;
  port: number;
  color: string;
  args: OscArgRec[];
  enabled: boolean;
  triggerFrame: number;
  durationFrames: number;
  isFolder: false;
  oscOutId?: string;
  upArgs?: OscArgRec[];
  midiKey?: unknown;
  midiLearn?: unknown;
  recMade?: boolean;
  recAdopted?: boolean;
  [extra: string]: unknown;
}

export interface Keyframe {
  t: number;
  v: number;
}

export interface Clip {
  id: string;
  folderId: string;
  track: string;
  cueId: string | null;
  name: string;
  color: string;
  startFrame: number;
  durationFrames: number;
  isMusic: boolean;
  musicId?: string | null;
  audioUrl?: string | null;
  audioData?: string | null;
  audioMime?: string | null;
  peaks?: number[] | null;
  audioDuration?: number | null;
  audioOffset?: number | null;
  keyframes?: Keyframe[];
  note?: string;
  startOnly?: boolean;
  hidden?: boolean;
  follow?: boolean;
  followAuto?: boolean;
  followSecs?: number;
  followMode?: string;
  followClips?: FollowClip[];
  fired?: boolean;
  [extra: string]: unknown;
}

export interface FollowClip {
  layer: number;
  secs: number;
  rel?: true;
  mode?: FollowMode;
}

export const FOLLOW_MODES = ["loop", "bounce", "random", "once", "hold"] as const;
export type FollowMode = (typeof FOLLOW_MODES)[number];

export interface MusicItem {
  id: string;
  name: string;
  duration: number;
  size: number;
  peaks?: number[] | null;
  url?: string | null;
  dataUrl?: string | null;
  mime?: string | null;
  notes?: unknown[];
  [extra: string]: unknown;
}

export interface OscOutput {
  id: string;
  name: string;
  host: string;
  port: number;
  connected: boolean;
  connecting?: boolean;
  [extra: string]: unknown;
}
export interface OscEndpoint {
  id: string;
  name: string;
  host: string;
  port: number;
  [extra: string]: unknown;
}
export interface AddressPresetEntry {
  id: string;
  preset: string;
  template: string;
  ignoreZero: boolean;
  color: string;
  [extra: string]: unknown;
}

export interface LogEntry {
  id: string;
  t: number;
  dir: string;
  msg: string;
}

export interface LtcSettings {
  audioOutput: string;
  outputDeviceId: string;
  audioInput: string;
  inputDeviceId: string;
  channel: string;
  frames: number;
  multitrackEnable: boolean;
  oscInputPort: number;
  oscInputIp: string;
  oscOutputPort: number;
  oscOutputIp: string;
  delayMs: number;
  videoMs: number;
  generating: boolean;
  reading: boolean;
  locked: boolean;
  [extra: string]: unknown;
}

export function newTrack(name: string, kind: string = "video"): Track {
  return { id: shortId(), name, kind: kind === "audio" || kind === "rec" ? kind : "video", locked: false };
}

export function defaultTracks(): Track[] {
  return [newTrack("V3", "video"), newTrack("V2", "video"), newTrack("V1", "video"), newTrack("A1", "audio")];
}

export function newFolder(name?: string): Folder {
  return { id: longId(), name: name || t("store.newFolderName"), isFolder: true, color: "var(--orange)", offsetFrames: 0, children: [], tracks: defaultTracks() };
}

const TRIGGER_ENDINGS = [
  "connect", "select", "clear", "play", "pause", "resync", "tempotap", "disconnectall", "disconnectlayers", "connectnextcolumn",
  "connectprevcolumn", "connectnextclip", "connectprevclip", "tempoinc", "tempodec", "tempopush", "tempopull", "tempodividetwo",
  "tempomultiplytwo",
];

// Arguments and mode a cue takes from its address when the caller gives none.
export function argsForAddress(address: string): { args: OscArgRec[]; float: boolean } {
  if (!address) return { args: [{ type: "int", value: 1 }], float: false };
  try {
    const spec = inferValueType(address).value;
    if (spec?.kind === "int") return { args: [{ type: "int", value: spec.def ?? 1 }], float: false };
    if (spec?.kind === "string") return { args: [{ type: "string", value: "" }], float: false };
    if (spec) return { args: [{ type: "float", value: spec.def ?? 1 }], float: true };
    const lower = address.toLowerCase();
    if (TRIGGER_ENDINGS.some((e) => lower.endsWith(e))) return { args: [{ type: "int", value: 1 }], float: false };
    return { args: [{ type: "float", value: 1 }], float: false };
  } catch {
    return { args: [{ type: "int", value: 1 }], float: false };
  }
}

export interface CueFields {
  oscAddress?: string | null;
  presetId?: string | null;
  name?: string | null;
  protocol?: string | null;
  mode?: CueMode | null;
  host?: string | null;
  port?: number | null;
  color?: string | null;
  args?: OscArgRec[] | null;
  enabled?: boolean | null;
  triggerFrame?: number | null;
  durationFrames?: number | null;
  [extra: string]: unknown;
}

const given = <T,>(v: T | null | undefined): v is T => v !== null && v !== undefined;

export function newCue(f: CueFields = {}): Cue {
  const presetId = f.presetId || "clips";
  const preset = presetById(presetId);
  const address = !f.oscAddress && !f.presetId ? "" : (f.oscAddress || preset.template).replace(/\*/g, "1");
  const derived = argsForAddress(address);
  return {
    id: longId(),
    name: f.name || t("store.newCueName"),
    presetId,
    protocol: f.protocol || "OSC",
    oscAddress: address,
    mode: f.mode || (address && derived.float ? "float" : "trigger"),
    host: given(f.host) ? f.host : "127.0.0.1",
    port: given(f.port) ? f.port : 7000,
    color: f.color || preset.color,
    args: f.args && f.args.length ? f.args : derived.args,
    enabled: given(f.enabled) ? f.enabled : true,
    triggerFrame: given(f.triggerFrame) ? f.triggerFrame : 0,
    durationFrames: given(f.durationFrames) ? f.durationFrames : 90,
    isFolder: false,
  };
}

export type MusicFields = Partial<Pick<Clip, "isMusic" | "musicId" | "audioUrl" | "audioData" | "audioMime" | "peaks" | "audioDuration">>;

// The caller sets `folderId`.
export function newClip(cueId: string | null, track: string, startFrame: number, length: number, color: string, name: string, music: MusicFields = {}): Clip {
  return {
    id: longId(),
    folderId: "",
    track,
    cueId,
    name,
    color,
    startFrame,
    durationFrames: length,
    isMusic: music.isMusic ?? false,
    musicId: music.musicId ?? null,
    audioUrl: music.audioUrl ?? null,
    audioData: music.audioData ?? null,
    audioMime: music.audioMime ?? null,
    peaks: music.peaks ?? null,
    audioDuration: music.audioDuration ?? null,
  };
}

export function defaultAddressPresets(): AddressPresetEntry[] {
  return [
    { id: shortId(), preset: "columns", template: "/composition/columns/*/connect", ignoreZero: true, color: "var(--orange)" },
    { id: shortId(), preset: "clips", template: "/composition/layers/*/clips/*/connect", ignoreZero: true, color: "var(--neon-green)" },
    { id: shortId(), preset: "layer_opacity", template: "/composition/layers/*/video/opacity", ignoreZero: false, color: "var(--neon-purple)" },
    { id: shortId(), preset: "decks", template: "/composition/decks/*/select", ignoreZero: true, color: "var(--neon-red)" },
  ];
}

export function defaultLtc(): LtcSettings {
  return {
    audioOutput: "", // the system's default device, until the user picks one
    outputDeviceId: "",
    audioInput: "",
    inputDeviceId: "",
    channel: "Input channel 1",
    frames: 25,
    multitrackEnable: true,
    oscInputPort: 7000,
    oscInputIp: "0.0.0.0",
    oscOutputPort: 7001,
    oscOutputIp: "127.0.0.1",
    delayMs: 0,
    videoMs: 0,
    generating: false,
    reading: false,
    locked: false,
  };
}

export const defaultOutputs = (): OscOutput[] => [{ id: shortId(), name: "OSC Out 1", host: "127.0.0.1", port: 7001, connected: false }];
export const defaultInputs = (): OscEndpoint[] => [{ id: shortId(), name: "OSC In 1", host: "0.0.0.0", port: 7000 }];
export const defaultOscOutputs = (): OscEndpoint[] => [{ id: shortId(), name: "OSC Out 1", host: "127.0.0.1", port: 7001 }];
export const defaultPanels = (): Record<string, boolean> => ({ resolume: true, waveform: false, blackmagic: false, webremote: false, backup: false, touchosc: false });

// Keyframes: finite entries only, t clamped to 0..1, sorted by t.
export function normalizeKeyframes(list: unknown): Keyframe[] {
  if (!Array.isArray(list)) return [];
  return list
    .filter((k) => k && Number.isFinite(k.t) && Number.isFinite(k.v))
    .map((k) => ({ ...k, t: Math.min(1, Math.max(0, k.t)) }))
    .sort((a, b) => a.t - b.t);
}
