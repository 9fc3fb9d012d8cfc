// The store's state keys with the defaults of a freshly loaded page.
import type { SeenControl } from "../osc/picker";
import { defaultRecPrefs, type RecPrefs } from "../rec/prefs";
import { t } from "../../shared/texts/lang";
import {
  defaultAddressPresets, defaultInputs, defaultLtc, defaultOscOutputs, defaultOutputs, defaultPanels, newFolder,
  type AddressPresetEntry, type Clip, type Cue, type Folder, type LogEntry, type LtcSettings, type MusicItem, type OscEndpoint,
  type OscOutput, type Track,
} from "./records";

export interface Snapshot {
  folders: Folder[];
  cues: Record<string, Cue>;
  clips: Record<string, Clip>;
  musicLibrary: MusicItem[];
  fps: number;
  activeFolderId: string;
}

export interface Transport {
  playSmart(): unknown;
  pause(): unknown;
  stop(): unknown;
  seek(frame: number): unknown;
  nudge(seconds: number): unknown;
  playFolder(id: string, from?: number): unknown;
  resume(): unknown;
}

export interface LtcInfo {
  source: string | null;
  device: string;
  channel: number;
  channels: number;
  sampleRate: number;
  measuredFps: number;
  level: number;
  drop: boolean;
  error: string | null;
}

export const defaultLtcInfo = (): LtcInfo => ({ source: null, device: "", channel: 0, channels: 0, sampleRate: 0, measuredFps: 0, level: 0, drop: false, error: null });

export interface NoteLaneEdit {
  musicId: string;
  blockId: string;
  itemId?: string;
}
export interface MidiRecState extends RecPrefs {
  armed: boolean;
}
export interface MidiRecInfo {
  ports: string[];
  open: string[];
  last: string;
  count: number;
  map: { preset: string; app: string; n: number } | null;
}

export interface AutoAssigned {
  cueId: string;
  address: string;
  // the cue's address, protocol and arguments before the press
  was: { oscAddress: string; protocol: unknown; args: unknown };
  at: number;
}

export type CutMode = { kind: "cues" | "clips" | "music"; ids: string[] } | null;

export interface DocumentState {
  projectName: string;
  fps: number;
  offsetFrames: number;
  folders: Folder[];
  activeFolderId: string;
  cues: Record<string, Cue>;
  clips: Record<string, Clip>;
  tracks: Track[];
  musicLibrary: MusicItem[];
  resolumeInstances: OscOutput[];
  oscInputs: OscEndpoint[];
  oscOutputs: OscEndpoint[];
  oscAddresses: AddressPresetEntry[];
  ltc: LtcSettings;
  panels: Record<string, boolean>;
}

export interface UiState {
  running: boolean;
  transportMode: "stopped" | "playing" | "paused";
  currentFrame: number;
  playingFolderId: string | null;
  folderPlayheads: Record<string, number>;
  autoTrigger: boolean;
  followModes: Record<string, string>;
  oscQuerying: number;
  _transport: Transport | null;
  ltcInfo: LtcInfo;
  recording: boolean;
  selectedClipId: string | null;
  selectedClipIds: string[];
  selectedCueId: string | null;
  selectedCueIds: string[];
  selectedMusicIds: string[];
  selectedKeyframe: { clipId: string; index: number } | null;
  selectedKeyframeIdx: { clipId: string; idx: number[] } | null;
  clipNoteFor: string | null;
  musicNotesFor: string | null;
  noteLaneEdit: NoteLaneEdit | null;
  scissorMode: boolean;
  keyframeClipboard: unknown;
  clipsClipboard: unknown;
  cuesClipboard: unknown;
  musicClipboard: unknown;
  cutMode: CutMode;
  focusedPanel: "clips" | "cues" | "music" | null;
  _history: Snapshot[];
  _future: Snapshot[];
  dirty: boolean;
  oscLearnArmed: boolean;
  oscLearnTarget: string | null;
  oscPickerOpen: boolean;
  oscPickerForCue: string | null;
  _learnedFor: string | null;
  _learnedAddr: string | null;
  _learnBuf: unknown;
  _floatAct: Record<string, unknown>;
  _lastFloatLearnAt: number;
  _floatArmedAt: number;
  showOscMonitor: boolean;
  oscLog: LogEntry[];
  oscPickerOpenedAt: number;
  oscSeen: Record<string, SeenControl>;
  _noCueNudgeAt: number;
  _lastLearnAt: number;
  _floatHintAt: number;
  // the last address a press in Resolume gave a cue, with what it replaced, while the inspector offers its undo
  _autoAssigned: AutoAssigned | null;
  zoom: number;
  trackHeight: number;
  counterScale: number;
  webRemoteRunning: boolean;
  webRemotePort: number | null;
  miniOpen: boolean;
  bpmLink: { connected: boolean; app: string; ver: string; presses: number };
  padLink: { connected: boolean; app: string; ver: string; layout: string; controller: string; pads: number; presses: number };
  backupConfig: unknown;
  backupStatus: unknown;
  midiRec: MidiRecState;
  midiRecInfo: MidiRecInfo;
}

export function initialDocument(): DocumentState {
  const main = newFolder(t("store.mainFolderName"));
  return {
    projectName: t("store.untitledProject"),
    fps: 30,
    offsetFrames: 0,
    folders: [main],
    activeFolderId: main.id,
    cues: {},
    clips: {},
    tracks: main.tracks,
    musicLibrary: [],
    resolumeInstances: defaultOutputs(),
    oscInputs: defaultInputs(),
    oscOutputs: defaultOscOutputs(),
    oscAddresses: defaultAddressPresets(),
    ltc: defaultLtc(),
    panels: defaultPanels(),
  };
}

// Transport, selections, clipboards and learn state as a project load leaves them.
export function resetOnLoad(): Partial<UiState> {
  return {
    running: false, transportMode: "stopped", recording: false, currentFrame: 0, playingFolderId: null, folderPlayheads: {},
    selectedClipId: null, selectedCueId: null, selectedClipIds: [], selectedCueIds: [], selectedMusicIds: [],
    selectedKeyframe: null, selectedKeyframeIdx: null, clipNoteFor: null, musicNotesFor: null, noteLaneEdit: null,
    keyframeClipboard: null, clipsClipboard: null, cuesClipboard: null, musicClipboard: null, cutMode: null,
    _learnedFor: null, _learnedAddr: null, oscLearnTarget: null, _learnBuf: null, oscPickerForCue: null, oscLearnArmed: false, oscPickerOpen: false,
    dirty: false, followModes: {}, _history: [], _future: [],
  };
}

export function initialUi(): UiState {
  return {
    ...(resetOnLoad() as UiState),
    autoTrigger: true,
    oscQuerying: 0,
    _transport: null,
    ltcInfo: defaultLtcInfo(),
    scissorMode: false,
    _floatAct: {},
    _lastFloatLearnAt: 0,
    _floatArmedAt: 0,
    focusedPanel: null,
    showOscMonitor: false,
    oscLog: [],
    oscPickerOpenedAt: 0,
    oscSeen: {},
    _noCueNudgeAt: 0,
    _lastLearnAt: 0,
    _floatHintAt: 0,
    _autoAssigned: null,
    zoom: 4,
    trackHeight: 64,
    counterScale: 1,
    webRemoteRunning: false,
    webRemotePort: null,
    miniOpen: false,
    bpmLink: { connected: false, app: "", ver: "", presses: 0 },
    padLink: { connected: false, app: "", ver: "", layout: "", controller: "", pads: 0, presses: 0 },
    backupConfig: null,
    backupStatus: null,
    midiRec: { ...defaultRecPrefs(), armed: false },
    midiRecInfo: { ports: [], open: [], last: "", count: 0, map: null },
  };
}
