// What the recorder's parts share: its dependencies (store, bridge, firing, schedule, clock) and the state of one
// arming. Each part (routing, takes, learning, the MIDI map path) adds its functions to the same context, so
// they call each other without import cycles.
import type { Bridge } from "../bridge/bridge";
import type { Cue, OscArgRec } from "../store/records";
import type { CoreApi, CoreState } from "../store/types";
import type { DevTarget } from "../midimap";
import type { Takes } from "./takes";
import type { Learning } from "./learn";
import type { Mapped } from "./mapped";
import type { LanternixPad } from "./padsLight";

export interface RecDeps {
  api: CoreApi;
  bridge: Pick<Bridge, "midiSetEnabled" | "recOscSet" | "midiList" | "resolumeMidiMap" | "schedPrefire" | "onMidiIn" | "onRecOsc">;
  fireCue: (cue: Cue) => void;
  native: { push(): unknown; addPrefire(ids: string[]): unknown };
  fired: Set<string>;
  autoFollowSecs: (clipIds: string[]) => unknown;
  // The follow support's known length of the Resolume clip an address starts, or null.
  cachedClipSecs: (address: string) => number | null;
  pushHistory: () => void;
  setActiveFolder: (id: string) => void;
  storage: { get(key: string): string | null; set(key: string, value: string): void };
  // Monotonic milliseconds of the page.
  now: () => number;
  wall: () => number;
  // Who may record from Resolume: a report of another sender is listed as ignored, never recorded.
  senders: { accepts(from: unknown): boolean; refuse(from: unknown, address: unknown): void };
}

// A MIDI event as the paths read it, after the routing's checks and rewrites.
export interface RecEvent {
  kind: string;
  ch: number;
  num: number;
  val: number;
  fine: number | null;
  port: string;
  frame: number;
  pos: number | null;
  t_ms: number | null;
  folder: string | null;
  running: boolean;
  src: string;
  link?: string;
  pad?: unknown;
  stopped?: boolean;
  pid?: number;
}

export interface HoldRecord {
  clipId: string;
  cueId: string;
  start: number;
  folderId: string;
  at: number;
  atx: number;
  pos: number;
  auto: boolean;
  forced: boolean;
  fresh: boolean;
  val: number;
  stopped: boolean;
  bpm: boolean;
  resDoes: boolean;
  press?: PressRecord;
  mapClip?: boolean;
  cycle?: boolean;
  pval?: number;
  letGoSent?: boolean;
  heldMs?: number;
}

export interface Companion {
  a: string;
  address: string;
  from: string;
  at: number;
  ev: RecEvent;
  timer: ReturnType<typeof setTimeout> | null;
  done: boolean;
}

export interface PressRecord {
  key: string;
  clipId: string;
  cueId: string;
  a: string | null;
  at: number;
  ev: RecEvent;
  h: HoldRecord | null;
  comps: Companion[];
  relAt: number | null;
  heldFor: number | null;
  fired: boolean;
}

export interface ClipSpec {
  key?: string;
  address?: string;
  name: string;
  color?: string;
  label: string;
  mode?: Cue["mode"];
  args?: OscArgRec[];
  oscOutId?: string;
  dur?: number;
  keyframes?: { t: number; v: number }[];
  // The clip's first `rec` record, from the cue it is written for.
  recOf?: (cue: Cue) => Record<string, unknown> | null;
}

export interface Written {
  clip: { id: string; startFrame: number; durationFrames: number };
  cue: Cue;
  fresh: boolean;
  folderId: string;
  // The report line of the clip ("{label} → {cue} @ {time}").
  text: string;
}

export interface Take {
  count: number;
  ids: string[];
  cues: Set<string>;
}

// Entry points that the later recording paths (knob takes, replace and parking, the sibling pads) fill in.
export interface RecHooks {
  knobRuns(key: string): boolean;
  knobSample(ev: RecEvent, key: string): void;
  knobFromPress(ev: RecEvent, key: string, first: { frame: number; value: number; at: number }): void;
  knobMapped(ev: RecEvent, key: string, targets: DevTarget[]): void;
  knobParam(sample: unknown): void;
  endKnobs(): void;
  // Addresses (lower case) that live knob takes are learning: a press does not take them as its parameter.
  knobAddresses(): Set<string>;
  padPress(ev: RecEvent, key: string): boolean;
  // What a sibling's pad adds to a press's clip (name, colour, label, keyframes), or null to drop the press.
  padSpec(ev: RecEvent, key: string, sibling: boolean): Partial<ClipSpec> | null;
  // The pad-light pad of a key (any "@" suffix ignored) when the event came from the pad light.
  lightPad(ev: RecEvent, key: string): LanternixPad | null;
  ownedAddresses(): Set<string>;
  // A knob take of this key must not take this address: a pad-light pad of another key just sent it.
  padOwned(key: string, address: string): boolean;
  // Cues the sibling pads play: kept even while no clip uses them.
  padCues(): string[];
  // An address of the tempo sibling's sync list: Resolume's answers to its tempo sync are never recorded.
  padSync(address: string): boolean;
  openReplacePass(): void;
  closeReplacePass(): void;
  silenced(clipId: string): boolean;
  // A clip of this key (without keyframes) recorded in the open replace pass starts within a frame of `frame`.
  inPass(key: string, frame: number): boolean;
  // A replace pass is open (it tracks the clips recorded since arming, whatever the Replace preference).
  passOpen(): boolean;
  afterClip(clipId: string, stopped: boolean): void;
}

export interface RecCtx extends RecDeps {
  S: () => CoreState;
  hooks: RecHooks;
  held: Map<string, HoldRecord>;
  heldLen: Map<string, number>;
  take: Take | null;
  // The parts, set once each is built.
  takes: Takes;
  learn: Learning;
  mapped: Mapped;
  armed(): boolean;
  // Runs one handler; an exception goes to the console and the next event is handled as usual.
  safely(fn: () => void): void;
  nextPid(): number;
  // Times of events and answers are on the back end's clock (see createEventClock); backNow is "now" there.
  eventTime(t_ms: unknown): number;
  backNow(): number;
  // The stopped-show rewrite and the press id every path sees.
  prepare(ev: RecEvent): RecEvent;
  follower(): boolean;
  log(marker: string, text: string): void;
}

export const noHooks = (): RecHooks => ({
  knobRuns: () => false,
  knobSample: () => undefined,
  knobFromPress: () => undefined,
  knobMapped: () => undefined,
  knobParam: () => undefined,
  endKnobs: () => undefined,
  knobAddresses: () => new Set(),
  padPress: () => false,
  padSpec: () => ({}),
  lightPad: () => null,
  ownedAddresses: () => new Set(),
  padOwned: () => false,
  padCues: () => [],
  padSync: () => false,
  openReplacePass: () => undefined,
  closeReplacePass: () => undefined,
  silenced: () => false,
  inPass: () => false,
  passOpen: () => false,
  afterClip: () => undefined,
});
