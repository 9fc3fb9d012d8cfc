// The show as the tempo sibling reads it over its link: folders, songs (with the audio ids it fetches), the
// cues with the messages they send, and the outputs. The cue list is by far the largest part, so it is kept
// until the cues, folders or outputs change.
import { audioRefId } from "../audio/audioRefs";
import { cueMessages } from "../cues/messages";
import { scheduleFps } from "../cues/schedule";
import type { Clip, Cue, Folder, MusicItem, OscArgRec, OscOutput } from "../store/records";

export const MAX_SHOW_CUES = 3000;

export interface ShowSource {
  fps: number;
  projectName: string;
  activeFolderId: string | null;
  playingFolderId: string | null;
  midiRec: { armed: boolean; midi: boolean; osc: boolean };
  ltc: { reading?: boolean };
  folders: Folder[];
  clips: Record<string, Clip>;
  cues: Record<string, Cue>;
  musicLibrary: MusicItem[];
  resolumeInstances: OscOutput[];
}

type Message = { address: string; args: unknown[]; targets: { host: string; port: number }[] } | null;

const byText = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);
const num = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const HOLD_UP: OscArgRec[] = [{ type: "int", value: 0 }];

function message(cue: Cue, outputs: OscOutput[], args?: unknown): Message {
  const m = cueMessages(cue, outputs, args);
  return m.skip === undefined ? { address: m.address, args: m.args, targets: m.targets } : null;
}

type CueEntry = ReturnType<typeof cueEntry>;

function cueEntry(c: Cue, folderId: string | null, outputs: OscOutput[]) {
  const mode = c.mode || "trigger";
  return {
    id: c.id,
    name: c.name,
    color: c.color,
    mode,
    address: c.oscAddress || "",
    folderId,
    midiKey: typeof c.midiKey === "string" ? c.midiKey : null,
    enabled: c.enabled !== false,
    down: message(c, outputs),
    up: mode === "hold" ? message(c, outputs, c.upArgs?.length ? c.upArgs : HOLD_UP) : null,
  };
}

// The cue list; `memo` keeps the entries of unchanged cues (valid for one folder list and output list).
export function showCues(cues: Record<string, Cue>, folders: Folder[], outputs: OscOutput[], memo = new WeakMap<Cue, CueEntry>()): CueEntry[] {
  const folderOf = new Map<string, string>();
  for (const f of folders) for (const id of f.children) if (!folderOf.has(id)) folderOf.set(id, f.id);
  const list: CueEntry[] = [];
  for (const c of Object.values(cues)) {
    if (c.isFolder) continue;
    if (list.length === MAX_SHOW_CUES) break;
    let entry = memo.get(c);
    if (!entry) memo.set(c, (entry = cueEntry(c, folderOf.get(c.id) ?? null, outputs)));
    list.push(entry);
  }
  return list;
}

function showMusic(clips: Record<string, Clip>, library: MusicItem[]) {
  const songs = new Map(library.map((m) => [m.id, m]));
  return Object.values(clips)
    .filter((c) => c.isMusic)
    .map((c) => {
      const song = c.musicId ? songs.get(c.musicId) : undefined;
      return {
        id: c.id,
        folderId: c.folderId ?? null,
        musicId: c.musicId ?? null,
        name: c.name || song?.name || "",
        audio: audioRefId(c.audioData) ?? audioRefId(song?.dataUrl) ?? null,
        mime: c.audioMime || song?.mime || "",
        startFrame: num(c.startFrame),
        durationFrames: num(c.durationFrames),
        audioOffset: num(c.audioOffset),
        audioDuration: num(c.audioDuration) || num(song?.duration),
      };
    })
    .sort((a, b) => byText(a.folderId ?? "", b.folderId ?? "") || a.startFrame - b.startFrame);
}

// Builds the state; `cuesOf` answers the cue list (cached by the caller).
export function bpmShowState(s: ShowSource, cuesOf: (s: ShowSource) => unknown[] = (x) => showCues(x.cues, x.folders, x.resolumeInstances)) {
  return {
    app: "Kestrune",
    fps: scheduleFps(s.fps),
    project: s.projectName || "",
    activeFolderId: s.activeFolderId || null,
    playingFolderId: s.playingFolderId || null,
    rec: { armed: !!s.midiRec.armed, midi: !!s.midiRec.midi, osc: !!s.midiRec.osc },
    ltc: { reading: !!s.ltc.reading },
    folders: s.folders.map((f) => ({ id: f.id, name: f.name, offsetFrames: num(f.offsetFrames) })),
    music: showMusic(s.clips, s.musicLibrary),
    cues: cuesOf(s),
    outs: s.resolumeInstances.map((o) => ({ id: o.id, name: o.name, host: o.host, port: o.port })),
  };
}

// A cue-list builder that rebuilds only when the cue table, the folder list or the output list is another one;
// a new cue table reuses the entries of the cues that stayed the same.
export function cachedShowCues() {
  let last: { cues: unknown; folders: unknown; outs: unknown; list: CueEntry[] } | null = null;
  let entries = new WeakMap<Cue, CueEntry>();
  return (s: ShowSource): CueEntry[] => {
    if (last && last.cues === s.cues && last.folders === s.folders && last.outs === s.resolumeInstances) return last.list;
    if (!last || last.folders !== s.folders || last.outs !== s.resolumeInstances) entries = new WeakMap();
    last = { cues: s.cues, folders: s.folders, outs: s.resolumeInstances, list: showCues(s.cues, s.folders, s.resolumeInstances, entries) };
    return last.list;
  };
}
